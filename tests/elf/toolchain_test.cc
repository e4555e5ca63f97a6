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

struct Range {
  uint32_t addr, size;
};

// The loaded sections with bytes, as objdump lists them: those whose flags
// say ALLOC, LOAD and CONTENTS, whatever their ELF type (the bytes that
// objcopy -O binary writes).
std::vector<Range> LoadedSections(const std::string& dir, const std::string& elf) {
  std::vector<Range> loaded;
  std::istringstream lines(Run(dir, {kPrefix + "objdump", "-h", elf}));
  std::string line, flags;
  while (std::getline(lines, line)) {
    // "  0 .text  00000004  00000400  00000400  00000400  2**2", then its flags
    std::istringstream fields(line);
    std::string index, name, size, vma;
    if (!(fields >> index >> name >> size >> vma) ||
        index.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (!std::getline(lines, flags)) break;
    bool all = flags.find("ALLOC") != std::string::npos &&
               flags.find("LOAD") != std::string::npos &&
               flags.find("CONTENTS") != std::string::npos;
    uint32_t n = static_cast<uint32_t>(std::stoul(size, nullptr, 16));
    if (all && n != 0) loaded.push_back({static_cast<uint32_t>(std::stoul(vma, nullptr, 16)), n});
  }
  return loaded;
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
  ASSERT_FALSE(loaded.empty()) << what;
  uint32_t base = loaded[0].addr;
  uint64_t loadedBytes = 0;
  for (const Range& r : loaded) {
    base = std::min(base, r.addr);
    loadedBytes += r.size;
  }
  std::set<uint32_t> endAt;
  for (const std::string& name : ends) endAt.insert(symbols.at(name));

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
    ASSERT_TRUE(symbols.count(label)) << what << ": " << label;
    uint32_t addr = symbols[label];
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
                              [a](const Range& r) { return a >= r.addr && a - r.addr < r.size; }))
          << what << ": " << label << " at " << a;
    covered.push_back({addr, static_cast<uint32_t>(bytes)});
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
  ScratchDir work;
  for (const auto& [name, bytes] : DirContents(std::string(KELDRA_EXAMPLES) + "/elf"))
    if (name != "prog.DB") WriteFile(work / name, bytes);
  RunResult r = RunProgram(work.path(),
                           {KELDRA_MAKE, "PREFIX=" + kPrefix, std::string("KELDRA=") + KELDRA_EXE});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(ReadFile(work / "prog.DB") ==
              ReadFile(std::string(KELDRA_EXAMPLES) + "/elf/prog.DB"));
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

void KeepRow(void* context, const LineRow& row) {
  static_cast<std::vector<LineRow>*>(context)->push_back(row);
}

// The rows of `elf` in `dir` as keldra's reader gives them.
std::vector<std::string> ReaderRows(const std::string& dir, const std::string& elf) {
  std::string bytes = ReadFile(dir + "/" + elf);
  ElfImage image;
  char why[kElfWhySize];
  std::vector<std::string> rows;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_TRUE(ReadElfImage(data, bytes.size(), &image, why)) << why;
  LineTable table;
  std::vector<LineRow> got;
  EXPECT_TRUE(ReadLineTable(image, &table, KeepRow, &got, why)) << why;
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
