// keldra --elf against the real tools: GNU as and ld for m68k build the
// programs, NASM assembles what keldra writes, and objcopy and nm say what
// the bytes must be. The checks read nothing of the converter but where its
// DB file's level lines are: each segment's three header bytes and its
// bytes, from NASM's image, against the linked image at the address nm
// gives for the segment's label, and every loaded byte in exactly one
// segment. Also: the committed ELF fixtures are what their sources build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf/elfbuild.h"
#include "elf/elfimage.h"
#include "elf/linetable.h"
#include "testutil.h"

namespace {

const std::string kPrefix = KELDRA_M68K_PREFIX;  // "" where binutils for m68k are not installed
const std::string kData = KELDRA_TEST_DATA;

class ElfToolchain : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the m68k toolchain runs in the Linux suite";
#endif
    bool nasm = *KELDRA_NASM != '\0' && Exists(KELDRA_NASM);
    if (!kPrefix.empty() && Exists(kPrefix + "as") && nasm) return;
    if (std::getenv("CI") != nullptr) FAIL() << "binutils-m68k-linux-gnu and nasm are needed in CI";
    GTEST_SKIP() << "no m68k toolchain (apt-get install binutils-m68k-linux-gnu nasm)";
  }
};

// Runs `argv` in `dir` and expects it to succeed; returns its output.
std::string Run(const std::string& dir, const std::vector<std::string>& argv) {
  RunResult r = RunProgram(dir, argv);
  EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.errors;
  return r.console;
}

// Builds `elf` in `dir` from its .s files, in name order, and prog.ld: the
// fixtures' recipe (tools/elf-fixtures.sh). `flags` go to the assembler
// (a line table: -g); the line table then names the folder it was built in
// ".", so that the program reads its sources wherever it is copied with them.
void Build(const std::string& dir, const std::string& elf,
           const std::vector<std::string>& flags = {}) {
  std::vector<std::string> objects;
  for (const auto& [name, bytes] : DirContents(dir)) {
    if (name.size() < 3 || name.substr(name.size() - 2) != ".s") continue;
    std::string object = name.substr(0, name.size() - 2) + ".o";
    std::vector<std::string> as = {kPrefix + "as", "-m68000"};
    as.insert(as.end(), flags.begin(), flags.end());
    if (!flags.empty()) as.push_back("--debug-prefix-map=" + dir + "=.");
    as.insert(as.end(), {"-o", object, name});
    Run(dir, as);
    objects.push_back(object);
  }
  std::vector<std::string> ld = {kPrefix + "ld", "-T", "prog.ld", "-o", elf};
  ld.insert(ld.end(), objects.begin(), objects.end());
  Run(dir, ld);
}

// A loaded section: where it runs, its size, and where it is loaded.
struct Range {
  uint32_t addr, size, lma;
};

// The sections that objdump -h lists with every flag in `wanted` and some
// bytes: where each runs, its size, and where it is loaded.
std::vector<Range> SectionsFlagged(const std::string& dir, const std::string& elf,
                                   const std::vector<std::string>& wanted) {
  std::vector<Range> found;
  std::istringstream lines(Run(dir, {kPrefix + "objdump", "-h", elf}));
  std::string line, flags;
  while (std::getline(lines, line)) {
    // "  0 .text  00000004  00000400  00000400  00000400  2**2", then its flags
    std::istringstream fields(line);
    std::string index, name, size, vma, lma;
    if (!(fields >> index >> name >> size >> vma >> lma) ||
        index.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (!std::getline(lines, flags)) break;
    bool all = true;
    for (const std::string& flag : wanted) all = all && flags.find(flag) != std::string::npos;
    uint32_t n = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
    if (all && n != 0)
      found.push_back({static_cast<uint32_t>(std::stoul(vma, nullptr, 16)), n,
                       static_cast<uint32_t>(std::stoul(lma, nullptr, 16))});
  }
  return found;
}

// The loaded sections with bytes: those whose flags say ALLOC, LOAD and
// CONTENTS, whatever their ELF type (the bytes that objcopy -O binary
// writes).
std::vector<Range> LoadedSections(const std::string& dir, const std::string& elf) {
  return SectionsFlagged(dir, elf, {"ALLOC", "LOAD", "CONTENTS"});
}

// Every symbol's address, as nm gives it.
std::map<std::string, uint32_t> Symbols(const std::string& dir, const std::string& elf) {
  std::map<std::string, uint32_t> symbols;
  std::istringstream lines(Run(dir, {kPrefix + "nm", elf}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string addr, type, name;
    if (f >> addr >> type >> name)
      symbols[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
  }
  return symbols;
}

// Every symbol nm lists, the local ones of each unit too, with its address.
std::multimap<std::string, uint32_t> AllSymbols(const std::string& dir, const std::string& elf) {
  std::multimap<std::string, uint32_t> all;
  std::istringstream lines(Run(dir, {kPrefix + "nm", elf}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string addr, type, name;
    if (f >> addr >> type >> name)
      all.insert({name, static_cast<uint32_t>(std::stoul(addr, nullptr, 16))});
  }
  return all;
}

// The labels of keldra's that a DB file says stand for a name of the
// program ("; twice_00000420 stands for twice, local to b.c"), with it.
std::map<std::string, std::string> StandsFor(const std::string& db) {
  std::map<std::string, std::string> made;
  for (std::size_t at = 0; (at = db.find(" stands for ", at)) != std::string::npos; at += 12) {
    std::size_t start = db.rfind("\n; ", at);
    std::size_t end = db.find_first_of("\r\n", at);
    if (start == std::string::npos) continue;
    std::string name = db.substr(at + 12, end - at - 12);
    made[db.substr(start + 3, at - start - 3)] = name.substr(0, name.find(", local to "));
  }
  return made;
}

// Converts `elf` in `dir` with `args` and checks the round trip. `ends`:
// the names given to --end.
void ExpectRoundTrip(const std::string& dir, const std::string& elf,
                     const std::vector<std::string>& args, const std::set<std::string>& ends,
                     const std::string& what) {
  std::vector<std::string> all = {"--elf", elf};
  all.insert(all.end(), args.begin(), args.end());
  RunResult run = RunKeldra(dir, all);
  ASSERT_EQ(run.status, 0) << what << ": " << run.errors;
  std::string db = elf.substr(0, elf.size() - 4) + ".DB";
  RunResult as = RunProgram(dir, {KELDRA_NASM, "-f", "bin", "-o", "db.bin", db});
  ASSERT_EQ(as.status, 0) << what << ": " << as.errors;
  EXPECT_EQ(as.console + as.errors, "") << what;
  Run(dir, {kPrefix + "objcopy", "-O", "binary", elf, "image.bin"});
  std::string out = ReadFile(dir + "/db.bin");
  std::string image = ReadFile(dir + "/image.bin");
  std::vector<Range> loaded = LoadedSections(dir, elf);
  std::map<std::string, uint32_t> symbols = Symbols(dir, elf);
  std::multimap<std::string, uint32_t> everyName = AllSymbols(dir, elf);
  std::map<std::string, std::string> made = StandsFor(ReadFile(dir + "/" + db));
  ASSERT_FALSE(loaded.empty()) << what;
  uint32_t base = loaded[0].lma;
  uint64_t loadedBytes = 0;
  for (const Range& r : loaded) {
    base = std::min(base, r.lma);
    loadedBytes += r.size;
  }
  // Where the byte a label names is loaded: objcopy's image is in load
  // addresses. A label that nm does not know is one keldra made: its name
  // ends in the load address, where a loaded section begins (a run that
  // begins at no label) or where nm lists the name it stands for.
  auto loadOf = [&](const std::string& label, uint32_t* at) {
    if (made.count(label) != 0) {
      if (label.size() < 9) return false;
      *at = static_cast<uint32_t>(std::stoul(label.substr(label.size() - 8), nullptr, 16));
      for (auto [it, end] = everyName.equal_range(made[label]); it != end; ++it)
        for (const Range& r : loaded)
          if (it->second >= r.addr && it->second - r.addr < r.size &&
              it->second - r.addr + r.lma == *at)
            return true;
      return false;
    }
    if (symbols.count(label) == 0) {
      if (label.size() < 10 || label[0] != '_') return false;
      *at = static_cast<uint32_t>(std::stoul(label.substr(label.size() - 8), nullptr, 16));
      return std::any_of(loaded.begin(), loaded.end(),
                         [at](const Range& r) { return r.lma == *at; });
    }
    uint32_t run = symbols[label];
    for (const Range& r : loaded)
      if (run >= r.addr && run - r.addr < r.size) {
        *at = run - r.addr + r.lma;
        return true;
      }
    return false;
  };
  std::set<uint32_t> endAt;
  for (const std::string& name : ends) {
    uint32_t at = 0;
    if (loadOf(name, &at)) endAt.insert(at);
  }

  // The segments: each level line's label and how many bytes its DB lines
  // hold, from the text; the bytes themselves are NASM's.
  std::vector<DbSegment> segments = DbSegments(ReadFile(dir + "/" + db));
  ASSERT_FALSE(segments.empty()) << what;
  ASSERT_NE(segments[0].label, "") << what << ": bytes before the first level line";

  std::vector<Range> covered;
  std::size_t pos = 0;
  for (const DbSegment& segment : segments) {
    const std::string& label = segment.label;
    int bytes = static_cast<int>(segment.bytes.size()) - 3;  // without the header
    ASSERT_GE(bytes, 0) << what << ": " << label;
    uint32_t addr = 0;
    ASSERT_TRUE(loadOf(label, &addr)) << what << ": " << label;
    ASSERT_LE(pos + 3 + bytes, out.size()) << what;
    EXPECT_EQ(static_cast<unsigned char>(out[pos]), addr & 0xFF) << what << ": " << label;
    EXPECT_EQ(static_cast<unsigned char>(out[pos + 1]), bytes & 0xFF) << what << ": " << label;
    EXPECT_EQ(out[pos + 2], endAt.count(addr) ? 0 : 1) << what << ": " << label;
    ASSERT_LE(addr - base + bytes, image.size()) << what << ": " << label;
    EXPECT_EQ(out.substr(pos + 3, bytes), image.substr(addr - base, bytes))
        << what << ": " << label;
    // Each segment lies in the loaded bytes.
    for (uint32_t a = addr; a < addr + static_cast<uint32_t>(bytes); a++)
      EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(),
                              [a](const Range& r) { return a >= r.lma && a - r.lma < r.size; }))
          << what << ": " << label << " at " << a;
    covered.push_back({addr, static_cast<uint32_t>(bytes), addr});
    pos += 3 + static_cast<std::size_t>(bytes);
  }
  EXPECT_EQ(pos, out.size()) << what;
  // No byte in two segments, and as many as are loaded: each exactly once.
  std::sort(covered.begin(), covered.end(),
            [](const Range& a, const Range& b) { return a.addr < b.addr; });
  uint64_t total = 0;
  for (std::size_t i = 0; i < covered.size(); i++) {
    total += covered[i].size;
    if (i > 0) {
      EXPECT_LE(uint64_t{covered[i - 1].addr} + covered[i - 1].size, covered[i].addr) << what;
    }
  }
  EXPECT_EQ(total, loadedBytes) << what;
}

// The fixtures' linked programs are what their sources build.
TEST_F(ElfToolchain, FixturesAreWhatTheirSourcesBuild) {
  int built = 0;
  for (const char* fixture : {"elf-monitor", "elf-nasm-names", "elf-no-label", "elf-statements"}) {
    std::string base = kData + "/" + fixture;
    // A fixture's sources are its src/, or the project's folder that its
    // file `sources` names (the ELF example's, for elf-monitor).
    std::string src = base + "/src";
    if (Exists(base + "/sources")) {
      std::string named = ReadFile(base + "/sources");
      src = std::string(KELDRA_EXAMPLES) + "/../" + named.substr(0, named.find('\n'));
    }
    // The assembler's flags, where the fixture has a line table.
    std::vector<std::string> flags;
    if (Exists(base + "/asflags")) {
      std::istringstream words(ReadFile(base + "/asflags"));
      for (std::string w; words >> w;) flags.push_back(w);
    }
    ScratchDir work;
    for (const auto& [name, bytes] : DirContents(src)) WriteFile(work / name, bytes);
    for (const auto& [name, bytes] : DirContents(base + "/in")) {
      if (name.size() < 4 || name.substr(name.size() - 4) != ".elf") continue;
      Build(work.path(), name, flags);
      EXPECT_EQ(ReadFile(work / name), bytes) << fixture << ": rebuild with tools/elf-fixtures.sh";
      built++;
    }
  }
  EXPECT_EQ(built, 4);
}

TEST_F(ElfToolchain, FixturesRoundTrip) {
  ScratchDir work;
  WriteFile(work / "monitor.elf", ReadFile(kData + "/elf-monitor/in/monitor.elf"));
  ExpectRoundTrip(work.path(), "monitor.elf", {"--end=_VECTORS,BUSERR"}, {"_VECTORS", "BUSERR"},
                  "monitor");
  ExpectRoundTrip(work.path(), "monitor.elf", {"/U"}, {}, "monitor /U");
}

// The ELF example builds with its own Makefile, as the README says, to the
// DB file shipped beside it.
TEST_F(ElfToolchain, ExampleBuildsWithItsMakefile) {
  if (*KELDRA_MAKE == '\0') GTEST_SKIP() << "no make";
  for (const char* example : {"elf", "c"}) {
    if (std::string(example) == "c" && !Exists(kPrefix + "gcc")) {
      if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
      continue;
    }
    const std::string from = std::string(KELDRA_EXAMPLES) + "/" + example;
    ScratchDir work;
    for (const auto& [name, bytes] : DirContents(from))
      if (name == "Makefile" || name.find(".DB") == std::string::npos)
        WriteFile(work / name, bytes);
    RunResult r = RunProgram(
        work.path(), {KELDRA_MAKE, "PREFIX=" + kPrefix, std::string("KELDRA=") + KELDRA_EXE});
    ASSERT_EQ(r.status, 0) << example << ": " << r.errors;
    EXPECT_TRUE(ReadFile(work / "prog.DB") == ReadFile(from + "/prog.DB")) << example;
  }
}

// The map of the C example, with the regions of its linker script's
// MEMORY: each region's use and percentage as ld --print-memory-usage tells
// them, and the RAM that .data and .bss take where objdump -h says they
// run, .data with the address it is loaded at.
TEST_F(ElfToolchain, MapTellsWhatEachRegionHolds) {
  if (*KELDRA_MAKE == '\0') GTEST_SKIP() << "no make";
  if (!Exists(kPrefix + "gcc")) {
    if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
    GTEST_SKIP() << "no gcc for m68k";
  }
  const std::string from = std::string(KELDRA_EXAMPLES) + "/c";
  ScratchDir work;
  for (const auto& [name, bytes] : DirContents(from))
    if (name.find(".DB") == std::string::npos) WriteFile(work / name, bytes);
  RunResult made = RunProgram(work.path(), {KELDRA_MAKE, "PREFIX=" + kPrefix, "prog.elf"});
  ASSERT_EQ(made.status, 0) << made.errors;
  RunResult usage =
      RunProgram(work.path(), {kPrefix + "ld", "-T", "prog.ld", "--print-memory-usage", "-o",
                               "again.elf", "start.o", "main.o", "arith.o"});
  ASSERT_EQ(usage.status, 0) << usage.errors;
  RunResult run = RunKeldra(work.path(), {"-q", "--elf", "prog.elf", "p.DB", "--map=p.map",
                                          "--memory=rom:0-0xFFFF,ram:0x100000-0x10FFFF"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::string map = ReadFile(work / "p.map");
  // ld: "             rom:        1804 B        64 KB      2.75%"
  std::istringstream told(usage.console);
  int regions = 0;
  for (std::string line; std::getline(told, line);) {
    std::istringstream f(line);
    std::string name, b, size, unit, percent;
    long long used = 0;
    if (!(f >> name >> used >> b >> size >> unit >> percent) || name.back() != ':') continue;
    name.pop_back();
    std::string row;
    std::istringstream rows(map);
    for (std::string r; std::getline(rows, r);)
      if (r.rfind("; " + name + " ", 0) == 0) row = r;
    ASSERT_FALSE(row.empty()) << name << "\n" << map;
    std::istringstream g(row.substr(2));
    std::string n, first, last, pct;
    long long mapUsed = 0, mapSize = 0, mapFree = 0;
    ASSERT_TRUE(g >> n >> first >> last >> mapUsed >> mapSize >> mapFree >> pct) << row;
    EXPECT_EQ(mapUsed, used) << row;
    EXPECT_EQ(mapSize, std::stoll(size) * 1024) << row;
    EXPECT_EQ(mapFree, mapSize - mapUsed) << row;
    EXPECT_EQ(pct + "%", percent) << row;
    regions++;
  }
  EXPECT_EQ(regions, 2) << usage.console;
  // objdump -h: ".data 00000004 00100000 00000708 ..."
  std::istringstream sections(::Run(work.path(), {kPrefix + "objdump", "-h", "prog.elf"}));
  int ram = 0;
  for (std::string line; std::getline(sections, line);) {
    std::istringstream f(line);
    std::string index, name, size, vma, lma;
    if (!(f >> index >> name >> size >> vma >> lma) || (name != ".data" && name != ".bss"))
      continue;
    uint32_t at = static_cast<uint32_t>(std::stoul(vma, nullptr, 16));
    uint32_t n = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
    char loaded[48], row[160];
    std::snprintf(loaded, sizeof loaded, "loaded at %08lX, copied at start-up",
                  std::stoul(lma, nullptr, 16));
    std::snprintf(row, sizeof row, ";        %-18s %08X  %08X  %6u  %6X        %s", name.c_str(),
                  at, at + n - 1, n, n, name == ".data" ? loaded : "no bytes: cleared at start-up");
    EXPECT_NE(map.find(row), std::string::npos) << row << "\n" << map;
    ram++;
  }
  EXPECT_EQ(ram, 2);
  // The same as JSON, read by Python's own reader: each segment and region
  // of the text, member by member.
  ASSERT_EQ(RunKeldra(work.path(), {"-q", "--elf", "prog.elf", "p.DB", "--map=p.json",
                                    "--memory=rom:0-0xFFFF,ram:0x100000-0x10FFFF"})
                .status,
            0);
  RunResult read = RunProgram(
      work.path(),
      {"/usr/bin/python3", "-c",
       "import json\n"
       "d = json.load(open('p.json'))\n"
       "assert d['format'] == 'keldra-map' and d['version'] == 1\n"
       "for s in d['segments']:\n"
       "  print('%7d  %-17s  %08X  %08X  %6d  %6X  %4d  %s' % (s['index'], s['name'], "
       "s['address'], s['address'] + s['length'] - 1, s['length'], s['length'], s['next'], "
       "s['from']))\n"
       "for r in d['rooms']:\n"
       "  print(';        %-17s  %08X  %08X  %6d  %6X' % (r['kind'], r['address'], "
       "r['address'] + r['length'] - 1, r['length'], r['length']))\n"
       "for r in d['regions']:\n"
       "  print('; %-6s  %08X  %08X  %10d  %10d  %10d  %6.2f %%  %10d' % (r['name'], "
       "r['address'], r['address'] + r['size'] - 1, r['used'], r['size'], r['free'], "
       "100.0 * r['used'] / r['size'], r['bytes']))\n"});
  if (!Exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  ASSERT_EQ(read.status, 0) << read.errors;
  std::istringstream jsonRows(read.console);
  int shown = 0;
  for (std::string row; std::getline(jsonRows, row); shown++)
    EXPECT_NE(map.find(row + "\r\n"), std::string::npos) << row << "\n" << map;
  EXPECT_EQ(shown, 18);
}

// The README's map of the C example, by its own command: the lines it
// shows are what keldra writes.
TEST_F(ElfToolchain, TheReadmesMapIsWhatKeldraWrites) {
  if (*KELDRA_MAKE == '\0') GTEST_SKIP() << "no make";
  if (!Exists(kPrefix + "gcc")) {
    if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
    GTEST_SKIP() << "no gcc for m68k";
  }
  const std::string readme = ReadFile(std::string(KELDRA_EXAMPLES) + "/../README.md");
  const std::string command = "    $ cd examples/c && make && keldra ";
  std::size_t at = readme.find(command);
  ASSERT_NE(at, std::string::npos);
  std::size_t eol = readme.find('\n', at);
  std::string line = readme.substr(at + command.size(), eol - at - command.size());
  std::size_t cat = line.find(" && cat ");
  ASSERT_NE(cat, std::string::npos) << line;
  std::istringstream words(line.substr(0, cat));
  std::vector<std::string> args;
  for (std::string w; words >> w;) args.push_back(w);
  std::string shown;
  for (std::size_t p = eol + 1; p < readme.size() && readme.compare(p, 4, "    ") == 0;) {
    std::size_t end = readme.find('\n', p);
    shown += readme.substr(p + 4, end - p - 4) + "\r\n";
    p = end + 1;
    if (readme.compare(p, 1, "\n") == 0 && readme.compare(p + 1, 4, "    ") == 0) {
      shown += "\r\n";
      p++;
    }
  }
  const std::string from = std::string(KELDRA_EXAMPLES) + "/c";
  ScratchDir work;
  for (const auto& [name, bytes] : DirContents(from))
    if (name.find(".DB") == std::string::npos) WriteFile(work / name, bytes);
  RunResult made = RunProgram(
      work.path(), {KELDRA_MAKE, "PREFIX=" + kPrefix, std::string("KELDRA=") + KELDRA_EXE});
  ASSERT_EQ(made.status, 0) << made.errors;
  RunResult run = RunKeldra(work.path(), args);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ReadFile(work / "prog.map"), shown);
  // The picture the README shows: the same conversion with --map=prog.svg.
  for (std::string& a : args)
    if (a == "--map=prog.map") a = "--map=prog.svg";
  run = RunKeldra(work.path(), args);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(ReadFile(work / "prog.svg") ==
              ReadFile(std::string(KELDRA_EXAMPLES) + "/../doc/c-example-map.svg"))
      << "doc/c-example-map.svg is not what keldra writes";
}

// Loaded sections of every type that holds bytes: notes, the init and fini
// arrays, and a build ID that makes ld type the whole of .rodata a note.
TEST_F(ElfToolchain, SectionsOfEveryLoadedType) {
  const char* source =
      "        .text\n        .globl _start\n_start: moveq #1,%d0\n        rts\n"
      "        .section .rodata,\"a\"\nmsg:    .ascii \"read-only data\"\n"
      "        .section .init_array,\"aw\",@init_array\ninit:   .long _start\n"
      "        .section .fini_array,\"aw\",@fini_array\nfini:   .long _start\n"
      "        .section .preinit_array,\"aw\",@preinit_array\npre:    .long _start\n"
      "        .section .note.board,\"a\",@note\nnote:   .long 4, 4, 1\n"
      "        .ascii \"abc\\0\"\n        .long 0x11223344\n";
  const char* script =
      "SECTIONS\n{\n  .text 0x400 : { *(.text) }\n"
      "  .rodata : { *(.note.gnu.build-id) *(.rodata) }\n"
      "  .init_array : { *(.init_array) }\n  .fini_array : { *(.fini_array) }\n"
      "  .preinit_array : { *(.preinit_array) }\n  .note.board : { *(.note.board) }\n}\n";
  ScratchDir work;
  WriteFile(work / "prog.s", source);
  WriteFile(work / "prog.ld", script);
  ::Run(work.path(), {kPrefix + "as", "-m68000", "-o", "prog.o", "prog.s"});
  ::Run(work.path(), {kPrefix + "ld", "--build-id", "-T", "prog.ld", "-o", "prog.elf", "prog.o"});
  std::string types = ::Run(work.path(), {kPrefix + "readelf", "-SW", "prog.elf"});
  for (const char* type : {"NOTE", "INIT_ARRAY", "FINI_ARRAY", "PREINIT_ARRAY"})
    ASSERT_NE(types.find(type), std::string::npos) << type;
  ExpectRoundTrip(work.path(), "prog.elf", {}, {}, "every loaded type");
}

// A made-up program from `seed`: code, constants and data in four sections
// (two of them one after the other), labels local and global,
// some two at one address, strings of odd length; with `underline` every
// section begins at a label with "_". Names given to --end go to `ends`.
std::string MadeUpProgram(unsigned seed, bool underline, std::set<std::string>* ends) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s;
  int counter = 0;
  std::vector<std::string> anchors;
  auto label = [&](bool first) {
    bool under = first ? underline : pick(2) == 0;
    std::string name = (under ? "_lab" : "lab") + std::to_string(counter++);
    if (pick(2)) s += "        .globl  " + name + "\n";
    s += name + ":\n";
    // A name given to --end: one that opens a segment in either mode.
    if (under && pick(6) == 0) ends->insert(name);
    if (pick(8) == 0) s += "v" + std::to_string(counter++) + ":\n";  // a second name
    anchors.push_back(name);
  };
  const char* sections[] = {".text", ".rodata", ".data", ".sdata"};
  for (const char* section : sections) {
    s += std::string("        .section ") + section +
         (section[1] == 't' ? ", \"ax\"\n" : ", \"a\"\n");
    label(true);
    int items = 4 + pick(20);
    for (int i = 0; i < items; i++) {
      if (pick(4) == 0) label(false);
      const std::string& to =
          anchors[static_cast<std::size_t>(pick(static_cast<int>(anchors.size())))];
      if (section[1] == 't') {
        switch (pick(7)) {
          case 0:
            s += "        moveq   #" + std::to_string(pick(100)) + ",%d0\n";
            break;
          case 1:
            s += "        move.l  #" + std::to_string(pick(1 << 20)) + ",%d1\n";
            break;
          case 2:
            s += "        lea     " + to + ",%a0\n";
            break;
          case 3:
            s += "        jsr     " + to + "\n";
            break;
          case 4:
            s += "        nop\n";
            break;
          case 5:
            s += "        .long   " + to + "\n";
            break;
          default:
            s += "        rts\n";
            break;
        }
      } else {
        switch (pick(5)) {
          case 0:
            s += "        .byte   " + std::to_string(pick(256)) + "\n";
            break;
          case 1:
            s += "        .ascii  \"str" + std::to_string(pick(1000)) + "\"\n";
            break;
          case 2:
            s += "        .even\n        .long   " + to + "\n";
            break;
          case 3:
            s += "        .even\n        .word   " + std::to_string(pick(65536)) + "\n";
            break;
          default:
            s += "        .byte   1, 2, 3\n";
            break;
        }
      }
    }
    if (section[1] == 't') s += "        .even\n";
  }
  return s;
}

TEST_F(ElfToolchain, MadeUpProgramsRoundTrip) {
  const char* script =
      "SECTIONS\n{\n  .text 0x400 : { *(.text) }\n  .rodata : { *(.rodata) }\n"
      "  .data 0x4000 : { *(.data) }\n  .sdata 0x6000 : { *(.sdata) }\n}\n";
  for (unsigned seed = 1; seed <= 12; seed++) {
    for (bool underline : {false, true}) {
      std::set<std::string> ends;
      ScratchDir work;
      WriteFile(work / "prog.s", MadeUpProgram(seed, underline, &ends));
      WriteFile(work / "prog.ld", script);
      Build(work.path(), "prog.elf");
      std::vector<std::string> args;
      if (underline) args.push_back("/U");
      std::string list;
      for (const std::string& e : ends) list += (list.empty() ? "" : ",") + e;
      if (!list.empty()) args.push_back("--end=" + list);
      ExpectRoundTrip(work.path(), "prog.elf", args, ends,
                      "seed " + std::to_string(seed) + (underline ? " /U" : ""));
    }
  }
}

}  // namespace

namespace {

// The rows of `elf` in `dir` as keldra's reader gives them.
std::vector<std::string> ReaderRows(const std::string& dir, const std::string& elf) {
  std::string bytes = ReadFile(dir + "/" + elf);
  ElfImage image;
  Failure failure;
  Failure* why = &failure;
  std::vector<std::string> rows;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_TRUE(ReadElfImage(data, bytes.size(), &image, why)) << failure.text;
  LineTable table;
  KeptLineRows kept;
  EXPECT_TRUE(ReadLineTable(image, &table, KeepLineRows, &kept, why)) << failure.text;
  EXPECT_EQ(kept.pieceFault, "");
  const std::vector<LineRow>& got = kept.rows;
  EXPECT_EQ(table.skipped, 0) << table.skipWhy;
  for (const LineRow& r : got)
    rows.push_back(LineRowText(table.files[r.file].name,
                               r.endSequence ? "-" : std::to_string(r.line), r.address));
  FreeLineTable(&table);
  FreeElfImage(&image);
  return rows;
}

// The same as objdump --dwarf=decodedline prints them: its own reading.
std::vector<std::string> ObjdumpRows(const std::string& dir, const std::string& elf) {
  return DecodedLineRows(::Run(dir, {kPrefix + "objdump", "--dwarf=decodedline", elf}));
}

// The DB file's bytes as NASM assembles them.
std::string Assembled(const std::string& dir, const std::string& db) {
  RunResult as = RunProgram(dir, {KELDRA_NASM, "-f", "bin", "-o", "db.bin", db});
  EXPECT_EQ(as.status, 0) << as.errors;
  return ReadFile(dir + "/db.bin");
}

const char* const kLineFlags[] = {"-g", "--gdwarf-2", "--gdwarf-3", "--gdwarf-4", "--gdwarf-5"};

}  // namespace

// The line tables GNU as writes, of every version, read as objdump reads
// them; and the DB file of each shows the same statements.
TEST_F(ElfToolchain, LineTablesReadAsObjdumpReadsThem) {
  const std::string fixture = kData + "/elf-statements";
  for (const char* flag : kLineFlags) {
    ScratchDir work;
    for (const auto& [name, bytes] : DirContents(fixture + "/in"))
      if (name != "prog.elf") WriteFile(work / name, bytes);
    Build(work.path(), "prog.elf", {flag});
    std::vector<std::string> rows = ReaderRows(work.path(), "prog.elf");
    EXPECT_EQ(rows, ObjdumpRows(work.path(), "prog.elf")) << flag;
    EXPECT_EQ(rows.size(), 19u) << flag;
    RunResult run = RunKeldra(work.path(), {"-q", "--elf", "prog.elf"});
    ASSERT_EQ(run.status, 0) << flag << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << flag;
    EXPECT_TRUE(ReadFile(work / "prog.DB") == ReadFile(fixture + "/out/prog.DB")) << flag;
  }
}

// With a line table the DB lines break at the statements, and their bytes,
// level lines and segments stay what they are without one.
TEST_F(ElfToolchain, LineTablesLeaveTheBytesAsTheyAre) {
  const char* script =
      "SECTIONS\n{\n  .text 0x400 : { *(.text) }\n  .rodata : { *(.rodata) }\n"
      "  .data 0x4000 : { *(.data) }\n  .sdata 0x6000 : { *(.sdata) }\n}\n";
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::set<std::string> ends;
    std::string source = MadeUpProgram(seed, false, &ends);
    ScratchDir plain;
    WriteFile(plain / "prog.s", source);
    WriteFile(plain / "prog.ld", script);
    Build(plain.path(), "prog.elf");
    ASSERT_EQ(RunKeldra(plain.path(), {"-q", "--elf", "prog.elf"}).status, 0);
    std::string without = Assembled(plain.path(), "prog.DB");
    std::string plainDb = ReadFile(plain / "prog.DB");
    for (const char* flag : kLineFlags) {
      std::string what = "seed " + std::to_string(seed) + " " + flag;
      ScratchDir work;
      WriteFile(work / "prog.s", source);
      WriteFile(work / "prog.ld", script);
      Build(work.path(), "prog.elf", {flag});
      EXPECT_EQ(ReaderRows(work.path(), "prog.elf"), ObjdumpRows(work.path(), "prog.elf")) << what;
      ExpectRoundTrip(work.path(), "prog.elf", {}, {}, what);
      EXPECT_TRUE(Assembled(work.path(), "prog.DB") == without) << what;
      std::string db = ReadFile(work / "prog.DB");
      EXPECT_NE(db, plainDb) << what << ": no statement shown";
      EXPECT_NE(db.find("; moveq     #"), std::string::npos) << what;
    }
  }
}

// A program built without a prefix map names its sources by the folder it
// was built in: they are found from there, wherever keldra runs.
TEST_F(ElfToolchain, SourcesFoundThroughTheCompilationDirectory) {
  const std::string fixture = kData + "/elf-statements";
  for (const char* flag : {"-g", "--gdwarf-2", "--gdwarf-5"}) {
    ScratchDir work;
    for (const auto& [name, bytes] : DirContents(fixture + "/in"))
      if (name != "prog.elf") WriteFile(work / name, bytes);
    for (const char* s : {"lib", "main"})
      ::Run(work.path(),
            {kPrefix + "as", "-m68000", flag, "-o", std::string(s) + ".o", std::string(s) + ".s"});
    ::Run(work.path(), {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf", "lib.o", "main.o"});
    ScratchDir elsewhere;
    RunResult run = RunKeldra(elsewhere.path(), {"-q", "--elf", work / "prog.elf", "prog.DB"});
    ASSERT_EQ(run.status, 0) << flag << ": " << run.errors;
    EXPECT_EQ(run.errors, "") << flag;
    EXPECT_TRUE(ReadFile(elsewhere / "prog.DB") == ReadFile(fixture + "/out/prog.DB")) << flag;
  }
}

namespace {

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A source line as the DB comment is to show it, made here from the text
// (the test's sources hold no comment marker inside a string): C as
// written, its comments out and its blanks squeezed; GNU as its labels and
// "|" comment out, the mnemonic in a field of 10.
std::string Expected(const std::string& line, bool c) {
  std::string s = line;
  if (c) {
    std::size_t open;
    while ((open = s.find("/*")) != std::string::npos) {
      std::size_t close = s.find("*/", open + 2);
      s = s.substr(0, open) + " " + (close == std::string::npos ? "" : s.substr(close + 2));
    }
    if (s.find("//") != std::string::npos) s = s.substr(0, s.find("//"));
    return Squeezed(s);
  }
  if (s.find('|') != std::string::npos) s = s.substr(0, s.find('|'));
  s = Squeezed(s);
  if (!s.empty() && s[0] == ' ') s = s.substr(1);
  std::size_t colon = s.find(':');
  if (colon != std::string::npos && s.find(' ') > colon) s = Squeezed(s.substr(colon + 1));
  if (!s.empty() && s[0] == ' ') s = s.substr(1);
  std::size_t blank = s.find(' ');
  if (blank == std::string::npos) return s;
  std::string mnemonic = s.substr(0, blank);
  return mnemonic + std::string(mnemonic.size() < 10 ? 10 - mnemonic.size() : 1, ' ') +
         s.substr(blank + 1);
}

// The statement objdump's reading of the line table gives each run
// address of the code: the last row there, in the table's order, whose
// line is known; "-" for an end of sequence.
// The rows of objdump's reading of the line table that belong to live
// sequences: those that begin where nm lists a name of the code (t, T, w,
// W), and not at address 0, where the 68000's reset vectors are. A
// sequence of a function --gc-sections removed begins at its address 0.
std::vector<std::string> LiveRows(const std::string& dir, const std::string& elf) {
  std::set<uint32_t> starts;
  std::istringstream listed(Run(dir, {kPrefix + "nm", elf}));
  for (std::string line; std::getline(listed, line);) {
    std::istringstream f(line);
    std::string addr, type, name;
    if (f >> addr >> type >> name && std::string("tTwW").find(type) != std::string::npos)
      starts.insert(static_cast<uint32_t>(std::stoul(addr, nullptr, 16)));
  }
  std::vector<std::string> live, sequence;
  bool alive = false;
  for (const std::string& row : ObjdumpRows(dir, elf)) {
    std::size_t colon = row.rfind(':'), sign = row.rfind('@');
    uint32_t address = static_cast<uint32_t>(std::stoul(row.substr(sign + 1), nullptr, 16));
    if (sequence.empty()) alive = address != 0 && starts.count(address) != 0;
    sequence.push_back(row);
    if (row.substr(colon + 1, sign - colon - 1) == "-") {
      if (alive) live.insert(live.end(), sequence.begin(), sequence.end());
      sequence.clear();
    }
  }
  return live;
}

std::map<uint32_t, std::pair<std::string, int>> Statements(const std::string& dir,
                                                           const std::string& elf) {
  std::map<uint32_t, std::pair<std::string, int>> at;
  for (const std::string& row : LiveRows(dir, elf)) {
    // "name:line@address"
    std::size_t colon = row.rfind(':'), sign = row.rfind('@');
    std::string name = row.substr(0, colon), line = row.substr(colon + 1, sign - colon - 1);
    uint32_t address = static_cast<uint32_t>(std::stoul(row.substr(sign + 1), nullptr, 16));
    if (line == "-" || line == "0") {
      at.emplace(address, std::make_pair(std::string(), 0));
      continue;
    }
    at[address] = {name, std::stoi(line)};
  }
  return at;
}

// Checks every DB line of `db` against objdump and the sources: a line
// that begins at a run address where a statement is known (in a section of
// code) shows that statement, made from the source text; a line with an
// address in its comment stands at that load address, where none is
// known. `code` are the sections of code, `skip` run addresses where two
// sequences overlap (not shown). Returns how many statements were checked.
int ExpectStatements(const std::string& dir, const std::string& elf, const std::string& db,
                     const std::vector<Range>& code, const std::set<uint32_t>& skip,
                     const std::string& what) {
  auto statements = Statements(dir, elf);
  std::map<std::string, std::vector<std::string>> sources;
  std::map<std::string, uint32_t> symbols = Symbols(dir, elf);
  std::vector<Range> loaded = LoadedSections(dir, elf);
  int checked = 0;
  uint64_t at = 0;                     // the load address of the next byte
  const Range* statementIn = nullptr;  // the code of the statement whose bytes go on
  for (const std::string& line : Lines(ReadFile(dir + "/" + db))) {
    if (line.empty() || line[0] == ';') continue;
    std::size_t semi = line.find(';');
    std::string comment = semi == std::string::npos ? "" : line.substr(semi + 2);
    while (!comment.empty() && comment.back() == ' ') comment.pop_back();
    if (line[0] != ' ') {  // a level line: the segment's label
      statementIn = nullptr;
      std::string label = line.substr(0, line.find(' '));
      if (symbols.count(label) == 0) {
        at = std::stoul(label.substr(label.size() - 8), nullptr, 16);
      } else {
        for (const Range& r : loaded)
          if (symbols[label] >= r.addr && symbols[label] - r.addr < r.size)
            at = symbols[label] - r.addr + r.lma;
      }
      continue;
    }
    std::string operands = line.substr(line.find("DB ") + 3, semi - line.find("DB ") - 3);
    int bytes = static_cast<int>(std::count(operands.begin(), operands.end(), 'H'));
    // The run address of the line's first byte, where it lies in code.
    const Range* in = nullptr;
    for (const Range& r : code)
      if (at >= r.lma && at - r.lma < r.size) in = &r;
    // A line without a comment goes on with the statement before it,
    // which ends with its section of code.
    if (comment.empty() && statementIn != nullptr) {
      EXPECT_EQ(in, statementIn) << what << ": a statement runs on past its code: " << line;
    }
    if (!comment.empty()) statementIn = nullptr;
    bool isAddress =
        comment.size() == 8 && comment.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    if (isAddress) {
      EXPECT_EQ(std::stoul(comment, nullptr, 16), at) << what << ": " << line;
      if (in != nullptr) {
        uint32_t run = static_cast<uint32_t>(at - in->lma + in->addr);
        auto known = statements.find(run);
        EXPECT_TRUE(known == statements.end() || known->second.second == 0 || skip.count(run))
            << what << ": " << line << " hides " << known->second.first << ":"
            << known->second.second;
      }
    } else if (!comment.empty()) {
      EXPECT_NE(in, nullptr) << what << ": a statement outside the code: " << line;
      if (in == nullptr) return checked;
      uint32_t run = static_cast<uint32_t>(at - in->lma + in->addr);
      auto known = statements.find(run);
      EXPECT_FALSE(skip.count(run)) << what << ": " << line;
      if (known == statements.end() || known->second.second == 0) {
        ADD_FAILURE() << what << ": no statement at " << run << ": " << line;
      } else {
        const std::string& file = known->second.first;
        if (sources.count(file) == 0) sources[file] = Lines(ReadFile(dir + "/" + file));
        // The unit's language shows its lines: C, C++ and their headers as
        // written, GNU as's sources as mnemonic and operand; a .S file as
        // the C preprocessor leaves it, without its "//" comments.
        std::string ext = file.substr(file.rfind('.') + 1);
        bool c = ext != "s" && ext != "S";
        std::string text = sources[file].at(known->second.second - 1);
        if (ext == "S") {
          for (std::size_t open; (open = text.find("/*")) != std::string::npos;)
            text = text.substr(0, open) + " " + text.substr(text.find("*/", open) + 2);
          text = text.substr(0, text.find("//"));
        }
        EXPECT_EQ(comment, Expected(text, c))
            << what << ": " << file << ":" << known->second.second;
        checked++;
        statementIn = in;
      }
    }
    at += static_cast<uint64_t>(bytes);
  }
  return checked;
}

// Converts `elf` in `dir` with --map= and holds each row of the map to nm
// and objdump -h: the segment's load address, where it runs when that is
// elsewhere, and its section.
void ExpectMap(const std::string& dir, const std::string& elf, const std::string& what) {
  RunResult run = RunKeldra(dir, {"-q", "--elf", elf, "map.DB", "--map=prog.map"});
  ASSERT_EQ(run.status, 0) << what << run.errors;
  std::map<std::string, uint32_t> symbols = Symbols(dir, elf);
  struct Section {
    std::string name;
    uint32_t vma, size, lma;
  };
  std::vector<Section> sections;
  std::istringstream lines(::Run(dir, {kPrefix + "objdump", "-h", elf}));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string index, name, size, vma, lma;
    // The loaded ones: debugging sections also stand at address 0.
    if (f >> index >> name >> size >> vma >> lma &&
        index.find_first_not_of("0123456789") == std::string::npos &&
        name.rfind(".debug", 0) != 0 && name != ".comment")
      sections.push_back({name, static_cast<uint32_t>(std::stoul(vma, nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(size, nullptr, 16)),
                          static_cast<uint32_t>(std::stoul(lma, nullptr, 16))});
  }
  int rows = 0;
  for (const std::string& row : Lines(ReadFile(dir + "/prog.map"))) {
    if (row.empty() || row[0] == ';') continue;
    std::istringstream f(row);
    std::string index, name, address, last, length, hex, next, from;
    ASSERT_TRUE(f >> index >> name >> address >> last >> length >> hex >> next) << what << row;
    std::getline(f, from);
    uint32_t load = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
    const Section* in = nullptr;
    if (symbols.count(name)) {
      uint32_t value = symbols[name];
      for (const Section& s : sections)
        if (value >= s.vma && value - s.vma < s.size && s.size > 0) in = &s;
      ASSERT_NE(in, nullptr) << what << row;
      EXPECT_EQ(load, value - in->vma + in->lma) << what << row;
      char runs[32];
      std::snprintf(runs, sizeof runs, ", runs at %08X", value);
      EXPECT_EQ(from.find(runs) != std::string::npos, in->lma != in->vma) << what << row;
    } else {
      for (const Section& s : sections)
        if (s.lma == load && s.size > 0) in = &s;
      ASSERT_NE(in, nullptr) << what << row;
    }
    EXPECT_EQ(from.rfind("  section " + in->name, 0), 0u) << what << row;
    rows++;
  }
  EXPECT_GT(rows, 3) << what;
}

// The sections of code, as objdump -h lists them.
std::vector<Range> CodeSections(const std::string& dir, const std::string& elf) {
  return SectionsFlagged(dir, elf, {"CODE", "LOAD"});
}

}  // namespace

// The C example, built by gcc with each usual set of flags: its bytes are
// where objcopy puts them (.data loaded in the ROM after the code), and
// every statement is the one objdump's reading of the line table names, as
// the source text writes it.
TEST_F(ElfToolchain, CProgramsOfEveryFlagSet) {
  if (!Exists(kPrefix + "gcc")) {
    if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
    GTEST_SKIP() << "no gcc for m68k (apt-get install gcc-m68k-linux-gnu)";
  }
  const std::vector<std::vector<std::string>> flagSets = {
      {"-O0"},
      {"-O2"},
      {"-Os"},
      {"-O2", "-gdwarf-4"},
      {"-O0", "-gdwarf-2"},
      {"-O0", "-gdwarf-4"},
      {"-Os", "-g3"},
      {"-O2", "-ffunction-sections", "-fdata-sections"},
#ifdef KELDRA_TEST_ZLIB
      {"-O2", "-gz"},
#endif
  };
  const std::string example = std::string(KELDRA_EXAMPLES) + "/c";
  for (const auto& flags : flagSets) {
    std::string what;
    for (const std::string& f : flags) what += f + " ";
    ScratchDir work;
    for (const char* name : {"start.s", "main.c", "arith.c", "prog.ld"})
      WriteFile(work / name, ReadFile(example + "/" + name));
    for (const char* unit : {"main", "arith"}) {
      std::string source = std::string(unit) + ".c";
      std::vector<std::string> cc = {kPrefix + "gcc",
                                     "-m68000",
                                     "-ffreestanding",
                                     "-nostdlib",
                                     "-g",
                                     "-fdebug-prefix-map=" + work.path() + "=.",
                                     "-c",
                                     "-o",
                                     std::string(unit) + ".o",
                                     source};
      cc.insert(cc.end() - 4, flags.begin(), flags.end());
      ::Run(work.path(), cc);
    }
    ::Run(work.path(), {kPrefix + "as", "-m68000", "-g", "--debug-prefix-map=" + work.path() + "=.",
                        "-o", "start.o", "start.s"});
    ::Run(work.path(), {kPrefix + "ld", "--gc-sections", "-T", "prog.ld", "-o", "prog.elf",
                        "start.o", "main.o", "arith.o"});
    // No 68020 instruction: the multiply and divide are arith.c's.
    std::string code = ::Run(work.path(), {kPrefix + "objdump", "-d", "prog.elf"});
    for (const char* op : {"mulu.l", "muls.l", "divu.l", "divs.l", "bsr.l"})
      EXPECT_EQ(code.find(op), std::string::npos) << what << op;
    ExpectRoundTrip(work.path(), "prog.elf", {}, {}, what);
    int checked = ExpectStatements(work.path(), "prog.elf", "prog.DB",
                                   CodeSections(work.path(), "prog.elf"), {}, what);
    EXPECT_GT(checked, 20) << what;
    ExpectMap(work.path(), "prog.elf", what);
  }
}

// Programs whose names the old rule refused, built by gcc at -O0 and g++:
// a header's static inline and a static helper in two C files, a name
// with "$" and C++ names past 80 characters, C++ initializers in two units.
// Each converts, NASM makes its bytes, and each label of keldra's stands
// for the name nm lists at its address, of the unit its comment names.
TEST_F(ElfToolchain, NamesFromEveryUnitConvert) {
  const std::string gxx = kPrefix + "g++";
  if (!Exists(kPrefix + "gcc") || !Exists(gxx)) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "gcc-m68k-linux-gnu and g++-m68k-linux-gnu are needed in CI";
    GTEST_SKIP()
        << "no gcc or g++ for m68k (apt-get install gcc-m68k-linux-gnu g++-m68k-linux-gnu)";
  }
  const std::string longName = "firmware_peripherals_serial_enqueue_" + std::string(60, 'q');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"h.h", "static inline int twice(int x) { return x + x; }\n"},
      {"a.c",
       "#include \"h.h\"\nstatic int done(int y) { return y - 1; }\n"
       "int fa(int x) { return twice(x) + done(x); }\n"},
      {"b.c",
       "#include \"h.h\"\nstatic int done(int y) { return y * 2; }\n"
       "int fb(int x) { return twice(x) + done(x); }\n"
       "int $weird(int x) { return x; }\n"
       "int " +
           longName + "(int x) { return x; }\n"},
      {"x.cc",
       "struct counter { int n; counter(int v) : n(v) {} };\ncounter cx(1);\n"
       "int ux() { return cx.n; }\n"},
      {"y.cc",
       "struct counter2 { int n; counter2(int v) : n(v * 3) {} };\ncounter2 cy(2);\n"
       "namespace firmware { namespace peripherals { struct serial {\n"
       "  int enqueue_with_a_long_name(int a, int b, int c, int d);\n"
       "  int dequeue_with_a_long_name(int a, int b, int c, int d); }; } }\n"
       "int firmware::peripherals::serial::enqueue_with_a_long_name(int a, int b, int c, "
       "int d) { return a + b + c + d; }\n"
       "int firmware::peripherals::serial::dequeue_with_a_long_name(int a, int b, int c, "
       "int d) { return a - b - c - d; }\n"},
      {"s.s",
       "        .text\n        .globl _start\n_start: jsr fa\n        jsr fb\n        rts\n"},
      {"prog.ld",
       "SECTIONS { .text 0x400 : { *(.text) *(.text.*) } .data : { *(.data*) "
       "*(.rodata*) *(.init_array*) } .bss : { *(.bss*) } }\n"},
  };
  ScratchDir work;
  std::vector<std::string> ld = {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf", "s.o"};
  for (const auto& [name, text] : files) WriteFile(work / name, text);
  ::Run(work.path(), {kPrefix + "as", "-m68000", "-o", "s.o", "s.s"});
  for (const char* unit : {"a.c", "b.c", "x.cc", "y.cc"}) {
    std::string source = unit, object = source.substr(0, source.find('.')) + ".o";
    bool cxx = source.back() == 'c' && source[source.size() - 2] == 'c';
    std::vector<std::string> cc = {cxx ? gxx : kPrefix + "gcc",
                                   "-m68000",
                                   "-ffreestanding",
                                   "-nostdlib",
                                   "-O0",
                                   "-g",
                                   "-fdollars-in-identifiers",
                                   "-c",
                                   "-o",
                                   object,
                                   source};
    if (cxx) cc.insert(cc.begin() + 3, {"-fno-exceptions", "-fno-rtti"});
    ::Run(work.path(), cc);
    ld.push_back(object);
  }
  ::Run(work.path(), ld);
  ExpectRoundTrip(work.path(), "prog.elf", {}, {}, "names");
  ExpectStatements(work.path(), "prog.elf", "prog.DB", CodeSections(work.path(), "prog.elf"), {},
                   "names");
  // nm -n: every symbol with its address, the local ones too.
  std::multimap<std::string, uint32_t> nm;
  std::istringstream listed(::Run(work.path(), {kPrefix + "nm", "-n", "prog.elf"}));
  for (std::string line; std::getline(listed, line);) {
    std::istringstream f(line);
    std::string addr, type, name;
    if (f >> addr >> type >> name)
      nm.insert({name, static_cast<uint32_t>(std::stoul(addr, nullptr, 16))});
  }
  const std::string db = ReadFile(work / "prog.DB");
  std::set<std::string> told;
  for (const std::string& line : Lines(db)) {
    std::size_t stands = line.find(" stands for ");
    if (line.compare(0, 2, "; ") != 0 || stands == std::string::npos) continue;
    std::string label = line.substr(2, stands - 2);
    std::string name = line.substr(stands + 12);
    name = name.substr(0, name.find(", local to "));
    told.insert(name);
    uint32_t at = static_cast<uint32_t>(std::stoul(label.substr(label.size() - 8), nullptr, 16));
    bool found = false;
    for (auto [it, end] = nm.equal_range(name); it != end; ++it) found = found || it->second == at;
    EXPECT_TRUE(found) << label << " stands for " << name;
  }
  for (const std::string& name :
       {std::string("twice"), std::string("done"), std::string("$weird"), longName,
        std::string("_Z41__static_initialization_and_destruction_0ii")})
    EXPECT_EQ(told.count(name), 1u) << name << db;
  EXPECT_NE(db.find("stands for twice, local to a.c"), std::string::npos);
  EXPECT_NE(db.find("stands for twice, local to b.c"), std::string::npos);
}

namespace {

// The run addresses that two live sequences of objdump's reading describe.
std::set<uint32_t> DescribedTwice(const std::string& dir, const std::string& elf) {
  std::vector<std::pair<uint32_t, uint32_t>> sequences;
  bool open = false;
  uint32_t start = 0;
  for (const std::string& row : LiveRows(dir, elf)) {
    std::size_t colon = row.rfind(':'), sign = row.rfind('@');
    uint32_t address = static_cast<uint32_t>(std::stoul(row.substr(sign + 1), nullptr, 16));
    if (!open) start = address;
    open = true;
    if (row.substr(colon + 1, sign - colon - 1) == "-") {
      sequences.push_back({start, address});
      open = false;
    }
  }
  std::map<uint32_t, int> depth;
  for (const auto& [from, to] : sequences)
    for (uint32_t a = from; a < to; a++) depth[a]++;
  std::set<uint32_t> twice;
  for (const auto& [a, n] : depth)
    if (n > 1) twice.insert(a);
  return twice;
}

// Builds `elf` in `dir` from `sources` (name, text) with `as` and `gcc`
// flags and links it with `script` and `ldFlags`.
void BuildFrom(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& sources,
               const std::string& script, const std::vector<std::string>& ldFlags) {
  std::vector<std::string> ld = {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf"};
  ld.insert(ld.end(), ldFlags.begin(), ldFlags.end());
  WriteFile(dir + "/prog.ld", script);
  for (const auto& [name, text] : sources) {
    WriteFile(dir + "/" + name, text);
    std::string object = name.substr(0, name.size() - 2) + ".o";
    if (name.substr(name.size() - 2) == ".c")
      ::Run(dir, {kPrefix + "gcc", "-m68000", "-ffreestanding", "-nostdlib", "-O2", "-g",
                  "-ffunction-sections", "-c", "-o", object, name});
    else
      ::Run(dir, {kPrefix + "as", "-m68000", "-g", "-o", object, name});
    ld.push_back(object);
  }
  ::Run(dir, ld);
}

}  // namespace

// What the review found in the line table's use, each against objdump:
// an end of sequence never hides the statement that begins where it ends;
// a statement ends with its section of code (.rodata after .text, as ld's
// default places it); rows of a function --gc-sections removed, left at
// address 0 over the live code there, describe no byte and are warned of;
// a line after 501 blanks still shows its statement.
TEST_F(ElfToolchain, LineTablesAsTheToolsReadThem) {
  if (!Exists(kPrefix + "gcc")) {
    if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
    GTEST_SKIP() << "no gcc for m68k (apt-get install gcc-m68k-linux-gnu)";
  }
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sources;
    std::string script;
    std::vector<std::string> ldFlags;
    std::string warning;  // the start of what keldra warns of, or ""
  } cases[] = {
      {"an end of sequence where the next begins",
       {{"a.s",
         "        .text\n        .globl main\nmain:   moveq   #1,%d0\n        rts\n"
         "        .section .init,\"ax\"\n        .globl _start\n_start: bra.w   main\n"}},
       "SECTIONS { .init 0x400 : { *(.init) } .text : { *(.text) } }\n",
       {},
       ""},
      {"a string after the code",
       {{"a.s",
         "        .text\n        .globl _start\n_start: moveq   #0,%d0\n        rts\n"
         "        .section .rodata\n        .ascii  \"hello, world\"\n"}},
       "SECTIONS { .text 0x400 : { *(.text) } .rodata : { *(.rodata) } }\n",
       {},
       ""},
      {"functions removed by --gc-sections, over the reset vectors",
       {{"s.s",
         "        .text\n        .globl _start\n_start: moveq   #1,%d1\n        jsr     used\n"
         "        rts\n"},
        {"g.c",
         "int counter;\nvoid unused(void) {\n  counter = 7;\n  counter <<= 2;\n}\n"
         "int used(int x) { return x + 1; }\n"}},
       "SECTIONS { .text 0 : { LONG(0x110000) LONG(_start) . = 0x40; *(.text .text.*) } "
       ".bss : { *(.bss* COMMON) } }\n",
       {"--gc-sections", "-e", "_start"},
       "prog.elf: warning: its line table describes the bytes that run at 00000000 to "},
      {"a removed function over a live one",
       {{"s.s",
         "        .text\n        .globl _start\n_start: moveq   #1,%d1\n        jsr     used\n"
         "        rts\n"},
        {"g.c",
         "int counter;\nvoid unused(void) {\n  counter = 7;\n  counter <<= 2;\n  counter += 3;\n"
         "  counter -= 9;\n}\nint used(int x) { return x + 1; }\n"}},
       "SECTIONS { .text 0 : { LONG(0x110000) LONG(_start) . = 0x10; *(.text .text.*) } "
       ".bss : { *(.bss* COMMON) } }\n",
       {"--gc-sections", "-e", "_start"},
       "prog.elf: warning: its line table describes the bytes that run at 00000000 to "},
      {"a statement after 501 blanks",
       {{"a.s", "        .text\n        .globl _start\n_start:" + std::string(501, ' ') +
                    "moveq #100,%d0\n        rts\n"}},
       "SECTIONS { .text 0x400 : { *(.text) } }\n",
       {},
       ""},
  };
  for (const Case& c : cases) {
    ScratchDir work;
    BuildFrom(work.path(), c.sources, c.script, c.ldFlags);
    RunResult run = RunKeldra(work.path(), {"-q", "--elf", "prog.elf"});
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.errors;
    EXPECT_EQ(run.errors.substr(0, c.warning.size()), c.warning) << c.what;
    if (c.warning.empty()) {
      EXPECT_EQ(run.errors, "") << c.what;
    }
    std::set<uint32_t> twice = DescribedTwice(work.path(), "prog.elf");
    EXPECT_EQ(twice.empty(), c.warning.find("two sequences") == std::string::npos) << c.what;
    int checked = ExpectStatements(work.path(), "prog.elf", "prog.DB",
                                   CodeSections(work.path(), "prog.elf"), twice, c.what);
    EXPECT_GE(checked, 2) << c.what;
    ExpectRoundTrip(work.path(), "prog.elf", {}, {}, c.what);
  }
}

// Sources of every kind, their statements held to objdump and the text: a
// .S file that gcc preprocesses ("//" comments gone before GNU as sees the
// line), C++ with digit separators, and C built with -gsplit-dwarf, whose
// skeleton unit tells no language (its .c name does).
TEST_F(ElfToolchain, StatementsOfEveryKindOfSource) {
  const std::string gxx = kPrefix + "g++";
  if (!Exists(kPrefix + "gcc") || !Exists(gxx)) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "gcc-m68k-linux-gnu and g++-m68k-linux-gnu are needed in CI";
    GTEST_SKIP() << "no gcc or g++ for m68k";
  }
  ScratchDir work;
  WriteFile(work / "start.S",
            "        .text\n        .globl _start\n_start: moveq   #1,%d0  // one\n"
            "        jsr     rate    /* two */ // three\n        jsr     count\n        rts\n");
  WriteFile(work / "rate.cc",
            "extern \"C\" int rate() {\n  int period = 0b1010'0101;   // mask\n"
            "  return period + 9'600;  // baud\n}\n");
  WriteFile(work / "count.c",
            "int count(void) {\n  int n = 0;\n  for (int i = 0; i < 4; i++) n += i; // sum\n"
            "  return n;\n}\n");
  WriteFile(work / "prog.ld", "SECTIONS { .text 0x400 : { *(.text) *(.text.*) } }\n");
  const std::vector<std::string> common = {"-m68000", "-ffreestanding", "-nostdlib", "-O0", "-g",
                                           "-c"};
  auto build = [&](const std::string& compiler, const std::string& source,
                   const std::vector<std::string>& more) {
    std::vector<std::string> cc = {compiler};
    cc.insert(cc.end(), common.begin(), common.end());
    cc.insert(cc.end(), more.begin(), more.end());
    cc.insert(cc.end(), {"-o", source.substr(0, source.find('.')) + ".o", source});
    ::Run(work.path(), cc);
  };
  build(kPrefix + "gcc", "start.S", {});
  build(gxx, "rate.cc", {"-std=c++14", "-fno-exceptions"});
  build(kPrefix + "gcc", "count.c", {"-gsplit-dwarf"});
  ::Run(work.path(),
        {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf", "start.o", "rate.o", "count.o"});
  RunResult run = RunKeldra(work.path(), {"-q", "--elf", "prog.elf"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  ExpectRoundTrip(work.path(), "prog.elf", {}, {}, "sources");
  int checked = ExpectStatements(work.path(), "prog.elf", "prog.DB",
                                 CodeSections(work.path(), "prog.elf"), {}, "sources");
  EXPECT_GE(checked, 10);
  const std::string db = ReadFile(work / "prog.DB");
  for (const char* shown : {"; moveq     #1,%d0", "; jsr       rate", "int period = 0b1010'0101;",
                            "return period + 9'600;", "for (int i = 0; i < 4; i++) n += i;"})
    EXPECT_NE(db.find(shown), std::string::npos) << shown << db;
  for (const char* gone : {"// one", "// three", "// mask", "// baud", "// sum"})
    EXPECT_EQ(db.find(gone), std::string::npos) << gone;
}

// The same program as an ELF file and as the images objcopy writes of it
// (S-records, Intel HEX, a raw binary), the images with nm's names: each
// image's DB file holds, at every address, the bytes objcopy reads back
// from the image (-I srec, -I ihex, the binary itself), and its segments'
// headers and labels are those of the ELF file's conversion.
TEST_F(ElfToolchain, ImagesConvertAsTheirProgram) {
  if (!Exists(kPrefix + "gcc")) {
    if (std::getenv("CI") != nullptr) FAIL() << "gcc-m68k-linux-gnu is needed in CI";
    GTEST_SKIP() << "no gcc for m68k";
  }
  ScratchDir work;
  WriteFile(
      work / "s.s",
      "        .section .vectors,\"a\"\n        .long   0x110000\n        .long   _start\n"
      "        .text\n        .globl _start\n_start: jsr     count\n        bra.s   _start\n");
  WriteFile(work / "c.c",
            "static const char name[] = \"image\";\nint count(void) {\n  int n = 0;\n"
            "  for (const char* p = name; *p; p++) n++;\n  return n;\n}\n");
  WriteFile(work / "prog.ld",
            "SECTIONS { .vectors 0 : { *(.vectors) } .text 0x400 : { *(.text) } "
            ".rodata : { *(.rodata*) } }\n");
  ::Run(work.path(), {kPrefix + "as", "-m68000", "-o", "s.o", "s.s"});
  ::Run(work.path(), {kPrefix + "gcc", "-m68000", "-ffreestanding", "-nostdlib", "-O2", "-c", "-o",
                      "c.o", "c.c"});
  ::Run(work.path(), {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf", "s.o", "c.o"});
  ::Run(work.path(), {kPrefix + "objcopy", "-O", "srec", "prog.elf", "prog.s19"});
  ::Run(work.path(), {kPrefix + "objcopy", "-O", "ihex", "prog.elf", "prog.hex"});
  ::Run(work.path(), {kPrefix + "objcopy", "-O", "binary", "prog.elf", "prog.bin"});
  WriteFile(work / "prog.nm", ::Run(work.path(), {kPrefix + "nm", "prog.elf"}));
  ASSERT_EQ(RunKeldra(work.path(), {"-q", "--elf", "prog.elf", "elf.DB"}).status, 0);
  std::map<std::string, uint32_t> symbols = Symbols(work.path(), "prog.elf");
  std::vector<DbSegment> fromElf = DbSegments(ReadFile(work / "elf.DB"));
  // The binary of .text alone: a binary of the whole program would fill
  // the gap between the vectors and the code with zeros.
  ::Run(work.path(), {kPrefix + "objcopy", "-O", "binary", "-j", ".text", "prog.elf", "text.bin"});
  struct Form {
    std::string option, file, back;  // back: objcopy's input format, or "" for the binary itself
  } forms[] = {{"--srec", "prog.s19", "srec"},
               {"--ihex", "prog.hex", "ihex"},
               {"--binary=0x400", "text.bin", ""}};
  for (const Form& f : forms) {
    std::string db = f.file + ".DB";
    RunResult run = RunKeldra(work.path(), {"-q", f.option, f.file, db, "--names=prog.nm"});
    ASSERT_EQ(run.status, 0) << f.option << run.errors;
    EXPECT_EQ(run.errors, "") << f.option;
    RunResult as = RunProgram(work.path(), {KELDRA_NASM, "-f", "bin", "-o", "db.bin", db});
    ASSERT_EQ(as.status, 0) << f.option << as.errors;
    EXPECT_EQ(as.console + as.errors, "") << f.option;
    std::string image = std::string(0x400, '\0') + ReadFile(work / "text.bin");
    if (!f.back.empty()) {
      ::Run(work.path(), {kPrefix + "objcopy", "-I", f.back, "-O", "binary", f.file, "back.bin"});
      image = ReadFile(work / "back.bin");
    }
    // Each segment's bytes where the image has them, the segments one after
    // the other over every byte.
    std::string out = ReadFile(work / "db.bin");
    std::vector<DbSegment> segments = DbSegments(ReadFile(work / db));
    const bool whole = !f.back.empty();  // the whole program, as the ELF file holds it
    if (whole) {
      ASSERT_EQ(segments.size(), fromElf.size()) << f.option;
    }
    std::size_t pos = 0;
    uint64_t covered = 0;
    for (std::size_t i = 0; i < segments.size(); i++) {
      const DbSegment& s = segments[i];
      std::size_t bytes = s.bytes.size() - 3;
      uint32_t at =
          symbols.count(s.label)
              ? symbols[s.label]
              : static_cast<uint32_t>(std::stoul(s.label.substr(s.label.size() - 8), nullptr, 16));
      EXPECT_EQ(static_cast<unsigned char>(out[pos]), at & 0xFF) << f.option << s.label;
      EXPECT_EQ(out.substr(pos + 3, bytes), image.substr(at, bytes)) << f.option << s.label;
      // The ELF file's segment: its label the same, or both made up at one
      // address; its header bytes the same.
      if (whole) {
        const DbSegment& e = fromElf[i];
        EXPECT_EQ(s.bytes, e.bytes) << f.option << s.label;
        if (symbols.count(s.label) || symbols.count(e.label)) {
          EXPECT_EQ(s.label, e.label) << f.option;
        } else {
          EXPECT_EQ(s.label.substr(s.label.size() - 8), e.label.substr(e.label.size() - 8));
        }
      }
      pos += 3 + bytes;
      covered += bytes;
    }
    EXPECT_EQ(pos, out.size()) << f.option;
    if (!whole) {
      EXPECT_EQ(segments[0].label, "_start");
      EXPECT_EQ(covered + 0x400, image.size()) << f.option;
    }
  }
  // A file given to the wrong option is told which to use.
  RunResult wrong = RunKeldra(work.path(), {"-q", "prog.s19", "x.DB"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.errors.find("it is an S-record file: convert it with keldra --srec"),
            std::string::npos)
      << wrong.errors;
  wrong = RunKeldra(work.path(), {"-q", "--elf", "prog.hex", "x.DB"});
  EXPECT_NE(wrong.errors.find("it is an Intel HEX file: convert it with keldra --ihex"),
            std::string::npos)
      << wrong.errors;
  wrong = RunKeldra(work.path(), {"-q", "--srec", "prog.elf", "x.DB"});
  EXPECT_NE(wrong.errors.find("it is a linked program: convert it with keldra --elf"),
            std::string::npos)
      << wrong.errors;
  EXPECT_EQ(RunKeldra(work.path(), {"-q", "--binary=0x1000000", "prog.bin", "x.DB"}).status, 1);
}

// The records objcopy does not write, as srec_cat writes them: S2 and S3
// addresses, records of 4 bytes and of 64, Intel HEX's extended segment
// (02) and linear (04) addresses, each past 64 KiB. Each DB file holds, at
// every address, the bytes srec_cat reads back from the image.
TEST_F(ElfToolchain, RecordsOfEveryFormConvertAsSrecCatReadsThem) {
  if (!Exists("/usr/bin/srec_cat")) {
    if (std::getenv("CI") != nullptr) FAIL() << "srecord is needed in CI";
    GTEST_SKIP() << "no srec_cat";
  }
  ScratchDir work;
  BuildFrom(work.path(),
            {{"s.s",
              "        .text\n        .globl _start\n_start: moveq   #1,%d1\n"
              "        lea     msg,%a0\n        rts\nmsg:    .ascii  \"records\"\n"
              "        .data\nword:   .long   0x12345678\n"}},
            "SECTIONS { .text 0x400 : { *(.text) } .data 0x800 : { *(.data) } }\n", {});
  ::Run(work.path(), {kPrefix + "objcopy", "-O", "srec", "prog.elf", "prog.s19"});
  std::size_t sizes = 0;
  for (const char* section : {".text", ".data"}) {
    ::Run(work.path(), {kPrefix + "objcopy", "-O", "binary", "-j", section, "prog.elf", "s.bin"});
    sizes += ReadFile(work / "s.bin").size();
  }
  struct Form {
    std::string option, file;
    std::vector<std::string> made;  // srec_cat's arguments after its input
    std::string format;             // srec_cat's name of the form, to read it back
  } forms[] = {
      {"--srec",
       "s2.s28",
       {"-offset", "0x12300", "-o", "s2.s28", "-Motorola", "-address-length=3", "-obs=4"},
       "-Motorola"},
      {"--srec",
       "s3.s37",
       {"-offset", "0x1230000", "-o", "s3.s37", "-Motorola", "-address-length=4", "-obs=64"},
       "-Motorola"},
      {"--ihex",
       "seg.hex",
       {"-offset", "0x12300", "-o", "seg.hex", "-Intel", "--address-length=3"},
       "-Intel"},
      {"--ihex",
       "lin.hex",
       {"-offset", "0x123000", "-o", "lin.hex", "-Intel", "--address-length=4", "-obs=7"},
       "-Intel"},
  };
  for (const Form& f : forms) {
    std::vector<std::string> make = {"/usr/bin/srec_cat", "prog.s19", "-Motorola"};
    make.insert(make.end(), f.made.begin(), f.made.end());
    ::Run(work.path(), make);
    ::Run(work.path(), {"/usr/bin/srec_cat", f.file, f.format, "-o", "back.bin", "-binary"});
    std::string image = ReadFile(work / "back.bin");
    RunResult run = RunKeldra(work.path(), {"-q", f.option, f.file, "x.DB"});
    ASSERT_EQ(run.status, 0) << f.file << run.errors;
    RunResult as = RunProgram(work.path(), {KELDRA_NASM, "-f", "bin", "-o", "db.bin", "x.DB"});
    ASSERT_EQ(as.status, 0) << f.file << as.errors;
    std::string out = ReadFile(work / "db.bin");
    std::size_t pos = 0, covered = 0;
    for (const DbSegment& seg : DbSegments(ReadFile(work / "x.DB"))) {
      // Without names, every label is made up and ends in its address.
      uint32_t at =
          static_cast<uint32_t>(std::stoul(seg.label.substr(seg.label.size() - 8), nullptr, 16));
      std::size_t bytes = seg.bytes.size() - 3;
      EXPECT_EQ(out.substr(pos + 3, bytes), image.substr(at, bytes)) << f.file << " " << seg.label;
      pos += 3 + bytes;
      covered += bytes;
    }
    EXPECT_EQ(pos, out.size()) << f.file;
    // Every byte of the program is in a segment, and no other.
    EXPECT_EQ(covered, sizes) << f.file;
  }
}

// Overlays that run at one address are told as overlays, not as a
// function the linker removed: two sequences describe those bytes, and
// neither is shown.
TEST_F(ElfToolchain, OverlaysAreToldAsOverlays) {
  ScratchDir work;
  BuildFrom(work.path(),
            {{"s.s", "        .text\n        .globl _start\n_start: moveq   #1,%d1\n        rts\n"},
             {"t.s",
              "        .section .ov1,\"ax\"\n        .globl one\none:    moveq   #2,%d2\n"
              "        rts\n"},
             {"u.s",
              "        .section .ov2,\"ax\"\n        .globl two\ntwo:    moveq   #3,%d3\n"
              "        nop\n        rts\n"}},
            "SECTIONS { .text 0x400 : { *(.text) } OVERLAY 0x1000 : AT(0x2000) { .ov1 { *(.ov1) } "
            ".ov2 { *(.ov2) } } }\n",
            {});
  RunResult run = RunKeldra(work.path(), {"-q", "--elf", "prog.elf"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors,
            Console("prog.elf: warning: its line table describes the bytes that run at 00001000 to "
                    "00001003 with two sequences (overlays that run at one address): their DB "
                    "lines show addresses, not statements\n"));
}

// A line table keldra does not read is told, not taken for none: one
// compressed in GNU's older form (.zdebug_line), and the pieces of
// --gdwarf-sections that a linker script left out (with what to do).
TEST_F(ElfToolchain, LineTablesLeftOrCutAreTold) {
  ScratchDir work;
  std::string many = "        .text\n        .globl _start\n_start: moveq   #0,%d0\n";
  // A table worth compressing, in segments that their length bytes hold.
  for (int i = 0; i < 400; i++)
    many += (i % 100 == 0 ? "l" + std::to_string(i) + ":" : "") + "        nop\n";
  BuildFrom(work.path(), {{"a.s", many}}, "SECTIONS { .text 0x400 : { *(.text) } }\n", {});
  ASSERT_EQ(RunKeldra(work.path(), {"-q", "--elf", "prog.elf", "plain.DB"}).status, 0);
  // Compressed in either form, as objcopy and gcc -gz compress it: read
  // with zlib where keldra has it, else told what to do.
  for (const char* form : {"zlib-gnu", "zlib"}) {
    RunResult z = RunProgram(work.path(),
                             {kPrefix + "objcopy", std::string("--compress-debug-sections=") + form,
                              "prog.elf", "z.elf"});
    ASSERT_EQ(z.status, 0) << z.errors;
    RunResult run = RunKeldra(work.path(), {"-q", "--elf", "z.elf"});
    EXPECT_EQ(run.status, 0);
#ifdef KELDRA_TEST_ZLIB
    EXPECT_EQ(run.errors, "") << form;
    EXPECT_TRUE(ReadFile(work / "z.DB") == ReadFile(work / "plain.DB")) << form;
#else
    const std::string name = std::string(form) == "zlib" ? ".debug_line" : ".zdebug_line";
    EXPECT_EQ(run.errors,
              Console("z.elf: warning: its line table is compressed (" + name +
                      "), and this keldra was built without zlib: build the program without "
                      "gcc's -gz (or ld's --compress-debug-sections): its DB lines show "
                      "addresses, not statements\n"))
        << form;
#endif
  }

  ScratchDir pieces;
  WriteFile(pieces / "a.s", "        .text\n        .globl _start\n_start: rts\n");
  WriteFile(pieces / "prog.ld",
            "SECTIONS { .text 0x400 : { *(.text) } .debug_line 0 : { *(.debug_line) } }\n");
  ::Run(pieces.path(), {kPrefix + "as", "-m68000", "-g", "--gdwarf-sections", "-o", "a.o", "a.s"});
  ::Run(pieces.path(), {kPrefix + "ld", "-T", "prog.ld", "-o", "prog.elf", "a.o"});
  RunResult run = RunKeldra(pieces.path(), {"-q", "--elf", "prog.elf"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("--gdwarf-sections? keep *(.debug_line .debug_line.*) in the linker "
                            "script"),
            std::string::npos)
      << run.errors;
}
