// keldra --elf, run by run: the command line, what a program's symbols
// make of its segments, and every refusal of the front end, each leaving
// the old output as it was and nothing beside it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/time.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "elf/elfbuild.h"
#include "testutil.h"

namespace {

const std::string kOld = "; the old output\r\n";

std::string Refusal(const std::string& message, const std::string& reason) {
  return Console(message + " \n" + (reason.empty() ? "" : " " + reason + "\n"));
}

// Runs keldra --elf on `elf` as f.elf, with `args` after it, in a directory
// that holds an old output f.DB.
RunResult Convert(const ScratchDir& work, const std::string& elf,
                  const std::vector<std::string>& args = {}) {
  WriteFile(work / "f.elf", elf);
  WriteFile(work / "f.DB", kOld);
  std::vector<std::string> all = {"--elf", "f.elf"};
  all.insert(all.end(), args.begin(), args.end());
  return RunKeldra(work.path(), all);
}

// The lines of the output that open segments: "label DB  lo, length, next".
std::vector<std::string> LevelLines(const std::string& db) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < db.size();) {
    std::size_t end = db.find("\r\n", at);
    std::string line = db.substr(at, end - at);
    if (!line.empty() && line[0] != ' ' && line[0] != ';') {
      std::size_t db0 = line.find("DB  ");
      std::string header = line.substr(db0 + 4, line.find(';') - db0 - 4);
      header.erase(header.find_last_not_of(' ') + 1);
      lines.push_back(line.substr(0, line.find(' ')) + " " + header);
    }
    at = end + 2;
  }
  return lines;
}

TEST(ElfRun, ConvertsTheSmallProgram) {
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(SmallProgram()));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console, Console("... Reading the f.elf file... \n...\n......Write data to f.DB "
                               "file ....... \n*** \n Finished !!\n"));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(
      ReadFile(work / "f.DB"),
      Crlf("; LIMIT:              EQU       $00000040                                         \n"
           "; buf:                EQU       $00002008 ; .bss                                  \n"
           "_start               DB  000H, 004H, 001H                              ; Address "
           "offset,length,next :Yes[1]/No[0]\n"
           "                     DB  04EH, 071H, 04EH, 071H                        ; 00000400   "
           "                   \n"
           "loop2                DB  004H, 006H, 001H                              ; Address "
           "offset,length,next :Yes[1]/No[0]\n"
           "                     DB  060H, 0FEH, 04EH, 075H, 04EH, 073H            ; 00000404   "
           "                   \n"
           "msg                  DB  000H, 005H, 001H                              ; Address "
           "offset,length,next :Yes[1]/No[0]\n"
           "                     DB  068H, 069H, 021H, 00DH,       00AH            ; 00002000   "
           "                   \n"));
  EXPECT_EQ(DirContents(work.path()).size(), 2u);
}

// Names at one address make one segment, named the same whatever the
// order of the symbol table: globals, then weak ones, then locals, each by
// name; the others are equates. --end takes any of its names.
TEST(ElfRun, OneSegmentPerAddressNamedByARule) {
  std::string first;
  for (int order = 0; order < 2; order++) {
    TestElf e = SmallProgram();
    e.symbols.push_back({"zeta", 0x404, 1, 1, 0});   // global
    e.symbols.push_back({"alpha", 0x404, 1, 2, 0});  // weak
    if (order == 1) std::swap(e.symbols[1], e.symbols[5]);
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e), {"--end=loop2"});
    ASSERT_EQ(r.status, 0) << r.errors;
    std::string db = ReadFile(work / "f.DB");
    EXPECT_NE(db.find("; alpha:              EQU       $00000404 ; same address as zeta"),
              std::string::npos);
    EXPECT_NE(db.find("; loop2:              EQU       $00000404 ; same address as zeta"),
              std::string::npos);
    EXPECT_EQ(LevelLines(db),
              (std::vector<std::string>{"_start 000H, 004H, 001H", "zeta 004H, 006H, 000H",
                                        "msg 000H, 005H, 001H"}));
    if (order == 0) first = db;
    EXPECT_EQ(db, first);
  }
}

// A segment runs on into a section that follows at the next address, and
// stops at a gap; /U lets only "_" names open segments.
TEST(ElfRun, SegmentsFollowTheBytes) {
  struct Case {
    const char* what;
    uint32_t dataAddr;
    std::vector<std::string> args;
    std::vector<std::string> levels;
  } cases[] = {
      {"gap",
       0x2000,
       {},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H", "msg 000H, 005H, 001H"}},
      {"next address",
       0x40A,
       {},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H", "msg 00AH, 005H, 001H"}},
  };
  for (const Case& c : cases) {
    TestElf e = SmallProgram();
    e.sections[1].addr = c.dataAddr;
    e.sections[2].addr = c.dataAddr + 8;
    e.symbols[2].value = c.dataAddr;
    e.symbols[3].value = c.dataAddr + 8;
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e), c.args);
    ASSERT_EQ(r.status, 0) << c.what << r.errors;
    EXPECT_EQ(LevelLines(ReadFile(work / "f.DB")), c.levels) << c.what;
  }
  // Without its own label, .data right after .text is loop2's.
  TestElf e = SmallProgram();
  e.sections[1].addr = 0x40A;
  e.symbols.erase(e.symbols.begin() + 2);
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_EQ(LevelLines(db),
            (std::vector<std::string>{"_start 000H, 004H, 001H", "loop2 004H, 00bH, 001H"}));
  // Each section is told where it begins, and its bytes begin a line.
  EXPECT_NE(db.find("DB  060H, 0FEH, 04EH, 075H, 04EH, 073H            ; 00000404"),
            std::string::npos)
      << db;
  EXPECT_NE(db.find("\r\n; section .data begins here\r\n                     DB  068H, 069H, "
                    "021H, 00DH,       00AH            ; 0000040A"),
            std::string::npos)
      << db;
  // One that runs elsewhere tells where, in the map too.
  e.sections[1].addr = 0x100000;
  e.sections[1].lma = 0x40A;
  WriteFile(work / "f.elf", BuildElf(e));
  r = RunKeldra(work.path(), {"-q", "--elf", "f.elf", "--map=f.map"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(ReadFile(work / "f.DB").find("; section .data begins here, runs at 00100000\r\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(work / "f.map")
                .find("section .text, then section .data at 0000040A, runs at 00100000\r\n"),
            std::string::npos)
      << ReadFile(work / "f.map");
  // With /U, loop2 opens nothing; .data needs a "_" label of its own.
  e = SmallProgram();
  e.symbols[2].name = "_msg";
  r = Convert(work, BuildElf(e), {"/U"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(LevelLines(ReadFile(work / "f.DB")),
            (std::vector<std::string>{"_start 000H, 00aH, 001H", "_msg 000H, 005H, 001H"}));
}

// What is no label and no equate is left out: the assembler's .L names,
// names of no characters, undefined symbols, section and file symbols and
// those of unloaded sections. A symbol at the end of its section's bytes
// is an equate.
TEST(ElfRun, SymbolsThatAreNoLabels) {
  ScratchDir plain;
  ASSERT_EQ(Convert(plain, BuildElf(SmallProgram())).status, 0);
  std::string expected = ReadFile(plain / "f.DB");
  TestElf e = SmallProgram();
  e.sections.push_back({".comment", 1, 0, 0, "GCC 12", 0, -1});
  e.symbols.push_back({".L5", 0x402, 1, 0, 0});
  e.symbols.push_back({"", 0x402, 1, 0, 0});
  e.symbols.push_back({"undefined", 0, 0, 1, 0});
  e.symbols.push_back({".text", 0x400, 1, 0, 3});    // STT_SECTION
  e.symbols.push_back({"prog.s", 0, 0xFFF1, 0, 4});  // STT_FILE
  e.symbols.push_back({"note", 2, 4, 0, 1});         // in .comment
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(work / "f.DB"), expected);

  e = SmallProgram();
  e.symbols.push_back({"_etext", 0x40A, 1, 1, 0});
  r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_NE(db.find("; _etext:             EQU       $0000040A ; .text"), std::string::npos);
  EXPECT_EQ(LevelLines(db).size(), 3u);

  // An equate at the last label's address, the lowest of the equates, is no
  // other name of that label's segment.
  e = SmallProgram();
  e.symbols.resize(3);  // _start, loop2, msg
  e.symbols.push_back({"MSGADDR", 0x2000, 0xFFF1, 0, 0});
  r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  db = ReadFile(work / "f.DB");
  EXPECT_EQ(db.find("MSGADDR"), db.rfind("MSGADDR"));
  EXPECT_EQ(db.find("same address"), std::string::npos);
}

// A DB file carries names of letters, digits and _ . $ ? @ as they stand.
// Any other name (the characters next to those ranges, one an assembler
// reads as something else, one longer than 80 characters) opens its
// segment under a label of keldra's, made as for a run that begins at no
// label, and the comment line before it tells the name whole, up to 400
// characters. No name refuses the program.
TEST(ElfRun, NamesADbFileCarries) {
  for (const char* name : {"AZ", "az", "n09", "_.$?@", "Z", ".dot"}) {
    TestElf e = SmallProgram();
    e.symbols[1].name = name;
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e));
    EXPECT_EQ(r.status, 0) << name << r.errors;
    EXPECT_EQ(LevelLines(ReadFile(work / "f.DB"))[1], std::string(name) + " 004H, 006H, 001H");
  }
  const std::string longName = "_ZN8firmware11peripherals6serial7enqueue" + std::string(400, 'q');
  struct Case {
    std::string name, told;
  } cases[] = {
      {"A[", "A["},
      {"a`", "a`"},
      {"a{", "a{"},
      {"a/", "a/"},
      {"a:", "a:"},
      {"a-", "a-"},
      {"@\x80", "@\x80"},
      {"a b", "a b"},
      {"$loop2", "$loop2"},
      {"7seg_tab", "7seg_tab"},
      {"?", "?"},
      {"..start", "..start"},
      {std::string(81, 'N'), std::string(81, 'N')},
      {longName, longName.substr(0, 400) + "..."},
  };
  for (const Case& c : cases) {
    TestElf e = SmallProgram();
    e.symbols[1].name = c.name;
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e));
    EXPECT_EQ(r.status, 0) << c.name << r.errors;
    const std::string db = ReadFile(work / "f.DB");
    EXPECT_EQ(LevelLines(db)[1], "_text_00000404 004H, 006H, 001H") << c.name;
    EXPECT_NE(db.find("; _text_00000404 stands for " + c.told + "\r\n"), std::string::npos)
        << c.name << db;
  }
}

// A local name in several units (a header's static inline at -O0, two C
// files' static helpers, C++'s initializers of each unit) is a segment at
// each address, each under its name and address, with the name and its
// unit (from the file symbol before it) told beside it; a global name of
// the same name keeps it.
TEST(ElfRun, ALocalNameInSeveralUnits) {
  TestElf e = SmallProgram();
  e.symbols.insert(e.symbols.begin(), {"a.c", 0, 0xFFF1, 0, 4});
  e.symbols.insert(e.symbols.begin() + 3, {"b.c", 0, 0xFFF1, 0, 4});
  e.symbols.insert(e.symbols.begin() + 4, {"loop2", 0x406, 1, 0, 0});
  e.symbols.push_back({"_start", 0x402, 1, 0, 0});  // a local of the global's name
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string db = ReadFile(work / "f.DB");
  std::vector<std::string> levels = LevelLines(db);
  EXPECT_EQ(levels,
            (std::vector<std::string>{"_start 000H, 002H, 001H", "_start_00000402 002H, 002H, 001H",
                                      "loop2_00000404 004H, 002H, 001H",
                                      "loop2_00000406 006H, 004H, 001H", "msg 000H, 005H, 001H"}));
  for (const char* told : {"; loop2_00000404 stands for loop2, local to a.c\r\n",
                           "; loop2_00000406 stands for loop2, local to b.c\r\n",
                           "; _start_00000402 stands for _start, local to b.c\r\n"})
    EXPECT_NE(db.find(told), std::string::npos) << told << db;
  // --end takes the name, and any of its labels.
  r = Convert(work, BuildElf(e), {"--end=loop2_00000406"});
  EXPECT_EQ(LevelLines(ReadFile(work / "f.DB"))[3], "loop2_00000406 006H, 004H, 000H");
  // A program whose every label is a copy of one local: a label of
  // keldra's for each.
  TestElf copies;
  copies.sections.push_back({".text", 1, 6, 0x400, std::string(8, 'q'), 0, -1});
  for (uint32_t at = 0x400; at < 0x408; at += 2) copies.symbols.push_back({"l", at, 1, 0, 0});
  r = Convert(work, BuildElf(copies));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(
      LevelLines(ReadFile(work / "f.DB")),
      (std::vector<std::string>{"l_00000400 000H, 002H, 001H", "l_00000402 002H, 002H, 001H",
                                "l_00000404 004H, 002H, 001H", "l_00000406 006H, 002H, 001H"}));
}

// The bytes of an allocated section are converted whatever its type says
// they are (a note, an init or fini array): the same output as program bits.
TEST(ElfRun, EveryTypeOfLoadedBytes) {
  ScratchDir plain;
  ASSERT_EQ(Convert(plain, BuildElf(SmallProgram())).status, 0);
  for (uint32_t type : {7u, 14u, 15u, 16u}) {  // NOTE, INIT_ARRAY, FINI_ARRAY, PREINIT_ARRAY
    TestElf e = SmallProgram();
    e.sections[1].type = type;
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e));
    ASSERT_EQ(r.status, 0) << type << r.errors;
    EXPECT_EQ(ReadFile(work / "f.DB"), ReadFile(plain / "f.DB")) << type;
  }
}

// Names that only equates carry are comments, not labels: any name will
// do, one name may stand at several addresses (constants local to two
// files, a label's name elsewhere), and each is written with its value.
TEST(ElfRun, EquatesMayHaveAnyName) {
  TestElf e = SmallProgram();
  e.symbols.push_back({"BUFSIZE", 16, 0xFFF1, 0, 0});
  e.symbols.push_back({"BUFSIZE", 32, 0xFFF1, 0, 0});
  e.symbols.push_back({"BUFSIZE", 32, 0xFFF1, 0, 0});  // the same twice is written once
  e.symbols.push_back({"msg", 7, 0xFFF1, 0, 0});
  e.symbols.push_back({"$7?", 8, 0xFFF1, 0, 0});
  e.symbols.push_back({std::string(81, 'B'), 0x2008, 3, 0, 1});  // in .bss
  e.symbols.push_back({"tab\there\x7F\r\n", 9, 0xFFF1, 0, 0});
  e.symbols.push_back({std::string(500, 'L'), 10, 0xFFF1, 0, 0});
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  for (const std::string& line : std::vector<std::string>{
           "; BUFSIZE:            EQU       $00000010", "; BUFSIZE:            EQU       $00000020",
           "; msg:                EQU       $00000007", "; $7?:                EQU       $00000008",
           "; " + std::string(81, 'B') + ":EQU       $00002008 ; .bss",
           std::string("; tab\\x09here\\x7F\\x0D\\x0A:EQU       $00000009"),
           "; " + std::string(400, 'L') + "...:EQU       $0000000A"})
    EXPECT_NE(db.find(line + " "), std::string::npos) << line;
  EXPECT_EQ(db.find("BUFSIZE", db.find("BUFSIZE") + 1), db.rfind("BUFSIZE"));
  EXPECT_EQ(LevelLines(db),
            (std::vector<std::string>{"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H",
                                      "msg 000H, 005H, 001H"}));
}

// Bytes that end at the top of memory: the last address is FFFFFFFF.
TEST(ElfRun, BytesAtTheTopOfMemory) {
  TestElf e = SmallProgram();
  e.sections[1].addr = 0xFFFFFFFBu;
  e.symbols[2].value = 0xFFFFFFFBu;
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_EQ(LevelLines(db).back(), "msg 0FBH, 005H, 001H");
  EXPECT_NE(db.find("DB  068H, 069H, 021H, 00DH,       00AH            ; FFFFFFFB"),
            std::string::npos);
}

// A program named in Cyrillic, read-only, by an absolute path of more than
// 300 characters: the output beside it replaces the old one whole, and
// nothing else is left there.
TEST(ElfRun, AProgramInALongPathInAnyScript) {
  ScratchDir top;
  const std::string firmware = u8"\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430";
  std::string deep = top / (std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + firmware +
                            "_" + std::string(100, 'c'));
  MakeDirs(deep);
  const std::string program = deep + "/" + firmware + ".elf";
  const std::string output = deep + "/" + firmware + ".DB";
  ASSERT_GT(program.size(), 300u);
  WriteFile(program, BuildElf(SmallProgram()));
  MakeReadOnly(program);
  WriteFile(output, kOld);
  RunResult r = RunKeldra(top.path(), {"--elf", program});
  ASSERT_EQ(r.status, 0) << r.errors;
  ScratchDir plain;
  ASSERT_EQ(Convert(plain, BuildElf(SmallProgram())).status, 0);
  EXPECT_EQ(ReadFile(output), ReadFile(plain / "f.DB"));
  // Nothing left beside them: no intermediate file, no new output. (The
  // names are looked for one by one: the MinGW runtime under Wine lists
  // another directory than one named in the \\?\ form.)
  EXPECT_FALSE(Exists(deep + "/" + firmware + ".TMP"));
  EXPECT_FALSE(Exists(deep + "/." + firmware + ".DB.keldra-new"));
}

// A program is only read: its intermediate file is made beside the output,
// so a program where nothing can be made (here a directory stands where its
// intermediate file would) converts to an output elsewhere, and nothing is
// left in either place.
TEST(ElfRun, TheIntermediateFileGoesBesideTheOutput) {
  ScratchDir top;
  MakeDir(top / "tree");
  MakeDir(top / "tree/f.TMP");
  MakeDir(top / "out");
  WriteFile(top / "tree/f.elf", BuildElf(SmallProgram()));
  WriteFile(top / "out/f.DB", kOld);
  RunResult r = RunKeldra(top.path(), {"--elf", "tree/f.elf", "out/f.DB"});
  ASSERT_EQ(r.status, 0) << r.errors;
  ScratchDir plain;
  ASSERT_EQ(Convert(plain, BuildElf(SmallProgram())).status, 0);
  EXPECT_EQ(DirContents(top / "out"),
            (std::map<std::string, std::string>{{"f.DB", ReadFile(plain / "f.DB")}}));
  EXPECT_EQ(DirContents(top / "tree").size(), 2u);
  // A refusal leaves nothing beside the output either.
  WriteFile(top / "tree/g.elf", "no program");
  r = RunKeldra(top.path(), {"--elf", "tree/g.elf", "out/g.DB"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(DirContents(top / "out").size(), 1u);
#ifndef _WIN32
  // Beside a device there is no place for it: it stays beside the program,
  // whatever stands beside the link that leads to the device.
  WriteFile(top / "tree/n.elf", BuildElf(SmallProgram()));
  MakeDir(top / "out/n.TMP");
  if (MakeSymlink("/dev/null", top / "out/n.DB")) {
    r = RunKeldra(top.path(), {"--elf", "tree/n.elf", "out/n.DB"});
    EXPECT_EQ(r.status, 0) << r.errors;
  }
#endif
}

// A segment longer than its length byte holds is warned of as in a listing,
// without a line: a program has none.
TEST(ElfRun, LongSegmentIsWarnedOf) {
  TestElf e;
  e.sections.push_back({".text", 1, 6, 0x400, std::string(300, 'N'), 0, -1});
  e.symbols.push_back({"_big", 0x400, 1, 1, 0});
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors,
            Console("f.elf: warning: the _big segment is 300 bytes long, more than its length byte "
                    "holds (255) ! \n A label inside it (in an assembler source) would split "
                    "it; a C function that long must be made two. \n"));
  EXPECT_EQ(LevelLines(ReadFile(work / "f.DB")),
            (std::vector<std::string>{"_big 000H, 012cH, 001H"}));
}

// Made-up programs of a few sections anywhere in memory (the top of it
// too), some abutting, with labels, equates and sections that begin without
// one: each converts to DB lines that hold exactly its loaded bytes behind
// the right headers, or is refused with the old output left as it was.
TEST(ElfRun, MadeUpProgramsConvertOrAreRefused) {
  std::mt19937 rng(24);
  auto pick = [&](uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); };
  int converted = 0, refused = 0, made = 0;
  for (int round = 0; round < 120; round++) {
    TestElf e;
    uint64_t addr = pick(2) ? 0x400 + 2 * pick(64) : 0xFFFFFFA0u + pick(64);
    std::map<uint32_t, char> image;
    for (int i = 0; i < 1 + static_cast<int>(pick(4)); i++) {
      // A section that would run past the top of memory ends right at it.
      if (addr >= 0x100000000ULL) break;
      uint32_t size =
          static_cast<uint32_t>(std::min<uint64_t>(1 + pick(40), 0x100000000ULL - addr));
      std::string bytes;
      for (uint32_t b = 0; b < size; b++) bytes += static_cast<char>(pick(256));
      e.sections.push_back(
          {".s" + std::to_string(i), 1, 6, static_cast<uint32_t>(addr), bytes, 0, -1});
      for (uint32_t b = 0; b < size; b++) image[static_cast<uint32_t>(addr + b)] = bytes[b];
      if (pick(5) != 0)
        e.symbols.push_back(
            {"sec" + std::to_string(i), static_cast<uint32_t>(addr), i + 1, pick(3), 0});
      addr += size + (pick(2) ? 0 : 1 + pick(20));
    }
    int count = static_cast<int>(pick(8));
    for (int k = 0; k < count && !e.sections.empty(); k++) {
      const TestSection& in = e.sections[pick(static_cast<uint32_t>(e.sections.size()))];
      int index = static_cast<int>(&in - e.sections.data()) + 1;
      uint32_t value = in.addr + pick(static_cast<uint32_t>(in.bytes.size()) + 1);
      e.symbols.push_back({"n" + std::to_string(k), value, pick(4) ? index : 0xFFF1, pick(3), 0});
    }
    std::map<std::string, uint32_t> address;
    for (const TestSymbol& y : e.symbols) address[y.name] = y.value;
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e));
    ASSERT_TRUE(r.status == 0 || r.status == 1) << round;
    if (r.status == 1) {
      refused++;
      EXPECT_EQ(ReadFile(work / "f.DB"), kOld) << round;
      EXPECT_EQ(DirContents(work.path()).size(), 2u) << round;
      continue;
    }
    converted++;
    std::size_t total = 0;
    for (const auto& [name, bytes] : DbSegments(ReadFile(work / "f.DB"))) {
      // A run that begins at no label is named by its section and address.
      uint32_t at = 0;
      if (address.count(name)) {
        at = address[name];
      } else {
        ASSERT_EQ(name.substr(0, 2), "_s") << round << " " << name;
        ASSERT_GE(name.size(), 9u) << round << " " << name;
        at = static_cast<uint32_t>(std::stoul(name.substr(name.size() - 8), nullptr, 16));
        made++;
      }
      ASSERT_GE(bytes.size(), 3u) << round;
      std::size_t n = bytes.size() - 3;
      EXPECT_EQ(static_cast<unsigned char>(bytes[0]), at & 0xFF) << round << " " << name;
      EXPECT_EQ(static_cast<unsigned char>(bytes[1]), n & 0xFF) << round << " " << name;
      EXPECT_EQ(bytes[2], 1) << round;
      for (std::size_t b = 0; b < n; b++) {
        ASSERT_TRUE(image.count(static_cast<uint32_t>(at + b))) << round << " " << name;
        EXPECT_EQ(bytes[3 + b], image[static_cast<uint32_t>(at + b)]) << round << " " << name;
      }
      total += n;
    }
    EXPECT_EQ(total, image.size()) << round;
  }
  // Programs whose runs begin at no label convert too, with names made for
  // them: nearly all convert, and many with such names.
  EXPECT_GT(converted, 100);
  EXPECT_LT(refused, 20);
  EXPECT_GT(made, 20);
}

struct Refused {
  const char* what;
  std::function<TestElf()> elf;
  std::vector<std::string> args;
  std::string errors;
};

TestElf Changed(const std::function<void(TestElf*)>& change) {
  TestElf e = SmallProgram();
  change(&e);
  return e;
}

const std::string kCannot = "Can not convert this f.elf input file !";

// Bytes loaded elsewhere than they run (.data in RAM, loaded in ROM after
// the code) are written where they are loaded, as objcopy -O binary puts
// them: a label at the load address of its byte, and a comment that tells
// where the segment runs. Sections that run at one address (overlays) are
// fine; two loaded over each other are refused.
TEST(ElfRun, SectionsLoadedElsewhereThanTheyRun) {
  TestElf e = SmallProgram();
  e.sections[1].lma = 0x40A;  // .data right after .text in the ROM
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e), {"--end=msg"});
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_EQ(LevelLines(db),
            (std::vector<std::string>{"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H",
                                      "msg 00AH, 005H, 000H"}));
  EXPECT_NE(db.find("\r\n; runs at 00002000 (section .data, loaded at 0000040A)\r\nmsg "),
            std::string::npos);
  EXPECT_NE(db.find("068H, 069H, 021H, 00DH,       00AH            ; 0000040A"), std::string::npos);
  // .bss is loaded nowhere: its symbols stay equates at the address they run at.
  EXPECT_NE(db.find("; buf:                EQU       $00002008 ; .bss"), std::string::npos);

  TestElf over = SmallProgram();
  over.sections[1].lma = 0x408;
  ScratchDir work2;
  r = Convert(work2, BuildElf(over));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, Refusal("Can not convert this f.elf input file !",
                              "its sections '.text' and '.data' are loaded over each other at "
                              "00000408"));
  EXPECT_EQ(ReadFile(work2 / "f.DB"), kOld);

  TestElf overlays = SmallProgram();
  overlays.sections.push_back({".ovl", 1, 3, 0x2000, "ab", 0, 0x500});
  overlays.symbols.push_back({"ovl", 0x2000, 4, 1, 0});
  ScratchDir work3;
  r = Convert(work3, BuildElf(overlays));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(LevelLines(ReadFile(work3 / "f.DB")),
            (std::vector<std::string>{"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H",
                                      "ovl 000H, 002H, 001H", "msg 000H, 005H, 001H"}));
}

// A run of bytes that begins at no label (with /U: no "_" label) opens a
// segment of a name made from its section and load address, which begins
// with "_", never one the program has, and which --end takes.
TEST(ElfRun, RunsThatBeginAtNoLabelGetANameOfTheirOwn) {
  struct Case {
    const char* what;
    void (*change)(TestElf* e);
    std::vector<std::string> args;
    std::vector<std::string> levels;
  } cases[] = {
      {"no label",
       [](TestElf* e) { e->symbols.erase(e->symbols.begin() + 2); },
       {"--end=_data_00002000"},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H", "_data_00002000 000H, 005H, 000H"}},
      {"an equate there",
       [](TestElf* e) {
         e->symbols.erase(e->symbols.begin() + 2);
         e->symbols.push_back({"AT2000", 0x2000, 0xFFF1, 0, 0});
       },
       {},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H", "_data_00002000 000H, 005H, 001H"}},
      {"/U",
       [](TestElf*) {},
       {"/U"},
       {"_start 000H, 00aH, 001H", "_data_00002000 000H, 005H, 001H"}},
      {"the name taken",
       [](TestElf* e) {
         e->symbols.erase(e->symbols.begin() + 2);
         e->symbols.push_back({"_data_00002000", 0x402, 1, 2, 0});
       },
       {},
       {"_start 000H, 002H, 001H", "_data_00002000 002H, 002H, 001H", "loop2 004H, 006H, 001H",
        "_data_00002000_2 000H, 005H, 001H"}},
      {"a section of odd characters",
       [](TestElf* e) {
         e->sections[1].name = ".rodata.str1.1";
         e->symbols.erase(e->symbols.begin() + 2);
       },
       {},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H",
        "_rodata_str1_1_00002000 000H, 005H, 001H"}},
      {"letters and digits at the ends of their ranges kept",
       [](TestElf* e) {
         e->sections[1].name = ".Az09z-Z";
         e->symbols.erase(e->symbols.begin() + 2);
       },
       {},
       {"_start 000H, 004H, 001H", "loop2 004H, 006H, 001H", "_Az09z_Z_00002000 000H, 005H, 001H"}},
  };
  for (const Case& c : cases) {
    TestElf e = SmallProgram();
    c.change(&e);
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(e), c.args);
    ASSERT_EQ(r.status, 0) << c.what << r.errors;
    EXPECT_EQ(LevelLines(ReadFile(work / "f.DB")), c.levels) << c.what;
  }
}

TEST(ElfRun, RefusalsLeaveTheOldOutput) {
  const Refused cases[] = {
      {"reader",
       [] { return Changed([](TestElf* e) { e->symtab = false; }); },
       {},
       Refusal(kCannot, "it has no symbol table (.symtab): it was stripped")},
      {"a global name at two addresses",
       [] {
         return Changed([](TestElf* e) {
           e->symbols[1].bind = 1;
           e->symbols.push_back({"loop2", 0x406, 1, 1, 0});
         });
       },
       {},
       Refusal(kCannot, "its global name 'loop2' stands at two addresses, 00000404 and 00000406")},
      {"unknown end",
       [] { return SmallProgram(); },
       {"--end=_start,nothere"},
       Refusal(kCannot, "it has no segment named 'nothere' for --end")},
      {"end names an equate",
       [] { return SmallProgram(); },
       {"--end=LIMIT"},
       Refusal(kCannot, "it has no segment named 'LIMIT' for --end")},
      {"end names a symbol of no loaded section",
       [] {
         return Changed([](TestElf* e) {
           e->sections.push_back({".vectors", 1, 0, 0, "\x00\x00\x80\x00", 0, -1});
           e->symbols.push_back({"VECTORS", 0, 4, 0, 0});
         });
       },
       {"--end=VECTORS"},
       Refusal(kCannot,
               "it has no segment named 'VECTORS' for --end: its section '.vectors' is "
               "not loaded")},
      {"end names the start of a name of no loaded section",
       [] {
         return Changed([](TestElf* e) {
           e->sections.push_back({".vectors", 1, 0, 0, "\x00\x00\x80\x00", 0, -1});
           e->symbols.push_back({"VECTORS", 0, 4, 0, 0});
         });
       },
       {"--end=VECT"},
       Refusal(kCannot, "it has no segment named 'VECT' for --end")},
      {"end names no _ label",
       [] { return Changed([](TestElf* e) { e->symbols[2].name = "_msg"; }); },
       {"--end=loop2", "/U"},
       Refusal(kCannot,
               "it has no segment named 'loop2' for --end (with /U only names that begin "
               "with '_' open segments)")},
      {"no loaded byte",
       [] {
         return Changed([](TestElf* e) {
           e->sections.erase(e->sections.begin(), e->sections.begin() + 2);
           e->symbols = {{"buf", 0x2008, 1, 0, 1}};
         });
       },
       {},
       Console("Can not convert this f.elf input file : it holds no loaded byte ! \n")},
      {"501 segments",
       [] {
         TestElf e;
         e.sections.push_back({".text", 1, 6, 0x400, std::string(501, 'q'), 0, -1});
         for (int i = 0; i < 501; i++)
           e.symbols.push_back({"s" + std::to_string(i), 0x400u + i, 1, 1, 0});
         return e;
       },
       {},
       Console("Can not convert this f.elf input file : it opens more than 500 segments ! \n"
               " Option /U lets only the labels that begin with '_' open segments.\n")},
  };
  for (const Refused& c : cases) {
    ScratchDir work;
    RunResult r = Convert(work, BuildElf(c.elf()), c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.errors, c.errors) << c.what;
    // Refused before the first line is written: not a dot of a segment.
    EXPECT_EQ(r.console, Console("... Reading the f.elf file... \n\n")) << c.what;
    EXPECT_EQ(ReadFile(work / "f.DB"), kOld) << c.what;
    EXPECT_EQ(DirContents(work.path()).size(), 2u) << c.what;
  }
}

// A program over the size limit is refused from its size, before it is
// read (a sparse file here: nothing of it is on the disk).
TEST(ElfRun, ProgramTooLargeIsRefusedFromItsSize) {
#ifdef _WIN32
  GTEST_SKIP() << "a sparse file of 300 MiB is the Linux suite's";
#endif
  ScratchDir work;
  WriteFile(work / "f.elf", BuildElf(SmallProgram()));
  // A part of a MiB counts as a MiB.
  std::filesystem::resize_file(work / "f.elf", (300ULL << 20) + 1);
  WriteFile(work / "f.DB", kOld);
  RunResult r = RunKeldra(work.path(), {"--elf", "f.elf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, Refusal(kCannot, "it is 301 MiB; keldra reads programs of up to 256 MiB"));
  EXPECT_EQ(ReadFile(work / "f.DB"), kOld);
}

TEST(ElfRun, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string errorsStart;
  } cases[] = {
      {{"--elf"}, "The option --elf names no program file. \n"},
      {{"--elf", "f.elf", "--end=a", "--end=b"}, "Unexpected argument : --end=b \n"},
      {{"--elf", "f.elf", "--end="}, "The option --end= has an empty name in its list. \n"},
      {{"--elf", "f.elf", "--end=a,,b"}, "The option --end=a,,b has an empty name in its list. \n"},
      {{"--elf", "f.elf", "--end=a,"}, "The option --end=a, has an empty name in its list. \n"},
      {{"--elf", "f.elf", "o.DB", "/U", "x"}, "Unexpected argument : x \n"},
  };
  for (const Case& c : cases) {
    ScratchDir work;
    WriteFile(work / "f.elf", BuildElf(SmallProgram()));
    RunResult r = RunKeldra(work.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors.substr(0, Console(c.errorsStart).size()), Console(c.errorsStart));
    EXPECT_EQ(DirContents(work.path()).size(), 1u);
  }
  // --end= anywhere after the program, the output and /U in their places;
  // a program nobody may write is read all the same.
  ScratchDir work;
  WriteFile(work / "f.elf", BuildElf(SmallProgram()));
  MakeReadOnly(work / "f.elf");
  RunResult r = RunKeldra(work.path(), {"--elf", "f.elf", "--end=_start", "o.DB", "/U"});
  EXPECT_EQ(r.status, 0) << r.errors;  // .data, without a "_" label, gets one of its own
  EXPECT_EQ(
      LevelLines(ReadFile(work / "o.DB")),
      (std::vector<std::string>{"_start 000H, 00aH, 000H", "_data_00002000 000H, 005H, 001H"}));
  RemoveTestFile(work / "o.DB");
  // Options stand anywhere, --elf and --end= among them.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--elf", "f.elf", "--end=_start", "o.DB"},
                                             {"--end=_start", "--elf", "f.elf", "o.DB"},
                                             {"f.elf", "o.DB", "--end=_start", "--elf"}}) {
    RemoveTestFile(work / "o.DB");
    r = RunKeldra(work.path(), args);
    ASSERT_EQ(r.status, 0) << args[0] << r.errors;
    EXPECT_EQ(LevelLines(ReadFile(work / "o.DB"))[0], "_start 000H, 004H, 000H");
  }
}

}  // namespace

namespace {

// A program of 18 bytes at 0x400: moveq, a move.l of ten bytes and rts,
// then a table of 4 bytes at the label tab; its line table (DWARF 3) names
// the lines 1 to 3 of `source` in `dir` for the three instructions, or
// `rtsLine` for the last.
TestElf StatementProgram(const std::string& dir, const std::string& source, int rtsLine = 3) {
  TestElf e;
  e.sections.push_back({".text", 1, 6, 0x400,
                        std::string("\x70\x00\x23\xFC\x12\x34\x56\x78\x00\xAB\xCD\xEF\x4E\x75"
                                    "\x00\x01\x00\x02",
                                    18),
                        0, -1});
  e.symbols = {{"start", 0x400, 1, 1, 2}, {"tab", 0x40E, 1, 0, 1}};
  TestLineUnit u;
  u.dirs = {dir};
  u.files = {{source, 1}};
  u.program = SetAddress(0x400) + Copy() + Special(1, 1) + Special(5, rtsLine - 2) + AdvancePc(1) +
              EndSequence();
  return WithLineTable(e, BuildLineUnit(u));
}

// A line table's unit of the one file prog.s in `dir`, its program to be
// written.
TestLineUnit ProgUnit(const std::string& dir) {
  TestLineUnit u;
  u.dirs = {dir};
  u.files = {{"prog.s", 1}};
  return u;
}

const char kSource[] =
    "start:  moveq   #0,%d0          | clear\n"
    "        move.l  #0x12345678,0x00ABCDEF\r\n"
    "        rts\n"
    "tab:    .word   1,2\n";

}  // namespace

// A statement that begins past the first 64 KiB of its line is told, as a
// line past the file's end is; one inside them is shown.
TEST(ElfRun, StatementsPastWhatIsLookedAt) {
  for (std::size_t blanks : {std::size_t{65536 - 40}, std::size_t{65536}}) {
    ScratchDir work;
    std::string source = kSource;
    source.replace(0, 6, std::string(blanks, ' '));  // "start:" gives its place to blanks
    WriteFile(work / "prog.s", source);
    RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), "prog.s")));
    ASSERT_EQ(r.status, 0) << r.errors;
    bool past = blanks == 65536;
    EXPECT_EQ(
        r.errors.find("has a line 1 whose first 64 KiB hold no statement") != std::string::npos,
        past)
        << blanks << r.errors;
    EXPECT_EQ(ReadFile(work / "f.DB").find("; moveq     #0,%d0") != std::string::npos, !past);
  }
}

// Each statement's first line holds up to 8 of its bytes with the
// statement as its comment, the rest follow as continuation lines, and
// bytes no row starts keep their addresses.
TEST(ElfRun, StatementsFromTheSourceFiles) {
  ScratchDir work;
  WriteFile(work / "prog.s", kSource);
  RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), "prog.s")));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  const char* pad = "                     ";
  EXPECT_EQ(ReadFile(work / "f.DB"),
            std::string("start") + std::string(16, ' ') +
                "DB  000H, 00eH, 001H                              ; Address offset,length,"
                "next :Yes[1]/No[0]\r\n" +
                pad +
                "DB  070H, 000H                                    ; moveq     #0,%d0    "
                "          \r\n" +
                pad +
                "DB  023H, 0FCH, 012H, 034H, 056H, 078H, 000H, 0ABH; move.l    #0x1234567"
                "8,0x00ABCDEF\r\n" +
                pad + "DB  0CDH, 0EFH" + std::string(56, ' ') + "\r\n" + pad +
                "DB  04EH, 075H                                    ; rts                     "
                "      \r\n"
                "tab                  DB  00EH, 004H, 001H                              ; Addres"
                "s offset,length,next :Yes[1]/No[0]\r\n" +
                pad +
                "DB  000H, 001H, 000H, 002H                        ; 0000040E            "
                "          \r\n");
  // The same program without its line table: the same bytes, by address.
  ScratchDir plain;
  TestElf bare = StatementProgram(work.path(), "prog.s");
  bare.sections.pop_back();
  ASSERT_EQ(Convert(plain, BuildElf(bare)).status, 0);
  EXPECT_NE(ReadFile(plain / "f.DB").find("; 00000400"), std::string::npos);
}

// A source that cannot be read leaves its bytes with their addresses and
// is warned of once, naming it; so is a line past a file's end. Nothing is
// waited on, and --fatal-warnings makes the warning fatal.
TEST(ElfRun, SourcesThatCannotBeRead) {
  ScratchDir work;
  WriteFile(work / "short.s", "start:  moveq   #0,%d0\n        move.l #1,2\n");
  std::filesystem::create_directory(work / "dir.s");
#ifndef _WIN32
  ASSERT_EQ(mkfifo((work / "pipe.s").c_str(), 0600), 0);
#endif
  TestElf bare = StatementProgram(work.path(), "x.s");
  bare.sections.pop_back();
  ScratchDir plain;
  ASSERT_EQ(Convert(plain, BuildElf(bare)).status, 0);
  const std::string addresses = ReadFile(plain / "f.DB");
  const std::string at = "f.elf: warning: the source file '" + work.path();
  struct Case {
    const char* source;
    std::string warning;
  } cases[] = {
      {"missing.s", at + "/missing.s' cannot be read (" + kNoSuchFile +
                        "): its "
                        "statements are not shown\n"},
      {"dir.s", at + "/dir.s' cannot be read (Not a regular file): its statements are not shown\n"},
#ifndef _WIN32
      {"pipe.s",
       at + "/pipe.s' cannot be read (Not a regular file): its statements are not shown\n"},
#endif
  };
  for (const Case& c : cases) {
    RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), c.source)));
    EXPECT_EQ(r.status, 0) << c.source;
    EXPECT_EQ(r.errors, Console(c.warning)) << c.source;
    EXPECT_EQ(ReadFile(work / "f.DB"), addresses) << c.source;
  }
  RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), "short.s", 7)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, Console(at + "/short.s' has 2 lines, but the line table names line 7: the "
                                   "statements past its end are not shown\n"));
  std::string db = ReadFile(work / "f.DB");
  EXPECT_NE(db.find("; moveq     #0,%d0"), std::string::npos);
  EXPECT_NE(db.find("; 0000040C"), std::string::npos);

  auto before = DirContents(work.path());
  WriteFile(work / "f.elf", BuildElf(StatementProgram(work.path(), "missing.s")));
  before = DirContents(work.path());
  r = RunKeldra(work.path(), {"--fatal-warnings", "--elf", "f.elf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("which --fatal-warnings makes fatal"), std::string::npos) << r.errors;
  EXPECT_EQ(DirContents(work.path()), before);
}

// Source lines as they stand in the file: a CR before the newline is no
// part of the line, a NUL is shown as \x00, a line is read whole (500
// blanks before its statement), and statements are not cut.
TEST(ElfRun, SourceLinesAsTheyStand) {
  ScratchDir work;
  WriteFile(work / "prog.s", std::string("start:  moveq\0 #0,%d0\r\n", 23) + std::string(500, ' ') +
                                 "move.l  #0x12345678,0x00ABCDEF\r\n        rts\r\n");
  RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), "prog.s")));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  std::string db = ReadFile(work / "f.DB");
  EXPECT_NE(db.find("; moveq\\x00 #0,%d0 "), std::string::npos) << db;
  EXPECT_NE(db.find("; move.l    #0x12345678,0x00ABCDEF\r\n"), std::string::npos) << db;
  EXPECT_NE(db.find("; rts                           \r\n"), std::string::npos) << db;
  EXPECT_EQ(db.find("\r\r"), std::string::npos);  // no CR of the source
}

// A row that names a line without a statement (a blank or a comment line)
// ends the statement before it and shows its bytes' address.
TEST(ElfRun, RowsOfLinesWithoutAStatement) {
  ScratchDir work;
  WriteFile(work / "prog.s", "\n   | a comment\n\n");
  RunResult r = Convert(work, BuildElf(StatementProgram(work.path(), "prog.s")));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(ReadFile(work / "f.DB").find("; 00000400"), std::string::npos);
}

// A relative source path is taken from the working folder, or from
// --source-dir=; a source written after the program is warned of once, as
// its statements may no longer match its bytes.
TEST(ElfRun, WhereTheSourcesAreTakenFrom) {
  ScratchDir work;
  MakeDir(work / "src");
  WriteFile(work / "src/prog.s", kSource);
  WriteFile(work / "prog.s", "        nop\n        nop\n        nop\n");  // an unrelated file
  const std::string elf = BuildElf(StatementProgram(".", "prog.s"));
  RunResult r = Convert(work, elf);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(ReadFile(work / "f.DB").find("; nop "), std::string::npos);
  r = Convert(work, elf, {"--source-dir=src"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(ReadFile(work / "f.DB").find("; moveq     #0,%d0"), std::string::npos);
  // A source newer than the program.
  WriteFile(work / "f.elf", elf);
  std::filesystem::last_write_time(
      work / "src/prog.s",
      std::filesystem::last_write_time(work / "f.elf") + std::chrono::seconds(10));
  r = RunKeldra(work.path(), {"-q", "--elf", "f.elf", "--source-dir=src"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, Console("f.elf: warning: the source file 'src/./prog.s' was changed after "
                              "the program was built: its statements may not match\n"));
  // A relative path that cannot be read points to the option.
  MakeDir(work / "elsewhere");
  WriteFile(work / "elsewhere/f.elf", elf);
  r = RunKeldra(work / "elsewhere", {"-q", "--elf", "f.elf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, Console("f.elf: warning: the source file './prog.s' cannot be read (" +
                              std::string(kNoSuchFile) +
                              "): its statements are not shown (a relative path: --source-dir=DIR "
                              "names the folder its sources are taken from)\n"));
  // The option is --elf's, and names a directory.
  EXPECT_EQ(RunKeldra(work.path(), {"x.lst", "--source-dir=src"}).status, 1);
  EXPECT_EQ(RunKeldra(work.path(), {"--elf", "f.elf", "--source-dir="}).status, 1);
}

// An alias of a segment of a long name names it whole.
TEST(ElfRun, AliasesNameALongSegmentWhole) {
  TestElf e = SmallProgram();
  const std::string head(80, 'a'), alias(80, 'b');
  e.symbols.push_back({head, 0x404, 1, 1, 0});
  e.symbols.push_back({alias, 0x404, 1, 1, 0});
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(ReadFile(work / "f.DB").find("; same address as " + head + "\r\n"), std::string::npos);
}

// A program linked without a script lands at 0x80000000, past the 16 MiB
// the 68306 addresses: warned of once, and converted all the same.
TEST(ElfRun, BytesPastTheAddressSpaceAreWarnedOf) {
  TestElf e = SmallProgram();
  e.sections[0].addr = 0x80000000u;
  e.symbols[0].value = 0x80000000u;
  e.symbols[1].value = 0x80000004u;
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, Console("f.elf: warning: its bytes at 80000000 (section '.text') lie past "
                              "the 68306's 16 MiB of addresses: link it with a script that places "
                              "them (ld -T prog.ld)\n"));
  ScratchDir inside;
  EXPECT_EQ(Convert(inside, BuildElf(SmallProgram())).errors, "");
  // Bytes that end at the top of the 16 MiB are inside; one more is past.
  for (uint32_t end : {0x1000000u, 0x1000001u}) {
    TestElf top;
    top.sections.push_back({".text", 1, 6, end - 4, "\x4E\x71\x4E\x71", 0, -1});
    top.symbols.push_back({"_top", end - 4, 1, 1, 0});
    ScratchDir at;
    RunResult t = Convert(at, BuildElf(top));
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.errors.empty(), end == 0x1000000u) << t.errors;
  }
}

// A table of exactly 500 segments converts: the limit is no segment fewer.
TEST(ElfRun, FiveHundredSegmentsFitTheTable) {
  TestElf e;
  e.sections.push_back({".text", 1, 6, 0x400, std::string(500, 'q'), 0, -1});
  // Two names at each address: one segment of each pair.
  for (int i = 0; i < 500; i++) {
    e.symbols.push_back({"s" + std::to_string(i), 0x400u + i, 1, 1, 0});
    e.symbols.push_back({"t" + std::to_string(i), 0x400u + i, 1, 1, 0});
  }
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(e));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(LevelLines(ReadFile(work / "f.DB")).size(), 500u);
}

// A binary image may end at the top of the 16 MiB, and not past it.
TEST(ElfRun, ABinaryEndsAtTheTopOfMemory) {
  for (const char* at : {"--binary=0xFFFFFC", "--binary=0xFFFFFD"}) {
    ScratchDir work;
    WriteFile(work / "f.bin", "\x4E\x71\x4E\x71");
    RunResult r = RunKeldra(work.path(), {"-q", at, "f.bin"});
    bool fits = std::string(at) == "--binary=0xFFFFFC";
    EXPECT_EQ(r.status, fits ? 0 : 1) << at << r.errors;
    if (!fits) {
      EXPECT_NE(r.errors.find("run past the 68306's 16 MiB of addresses"), std::string::npos)
          << r.errors;
    }
  }
  // An address that is none.
  ScratchDir work;
  WriteFile(work / "f.bin", "x");
  for (const char* at : {"--binary=", "--binary=4k", "--binary=0x100000000", "--binary=-1"})
    EXPECT_EQ(RunKeldra(work.path(), {"-q", at, "f.bin"}).status, 1) << at;
}

// A damaged line table refuses the program, the old output kept.
TEST(ElfRun, DamagedLineTableIsRefused) {
  ScratchDir work;
  TestElf e = StatementProgram(work.path(), "prog.s");
  TestLineUnit u;
  u.lineRange = 0;
  e.sections.back().bytes = BuildLineUnit(u);
  WriteFile(work / "f.elf", BuildElf(e));
  WriteFile(work / "f.DB", kOld);
  auto before = DirContents(work.path());
  RunResult r = RunKeldra(work.path(), {"--elf", "f.elf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find(Console("Can not convert this f.elf input file !")), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("its line table is damaged at .debug_line+0x0: its line range is 0"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(DirContents(work.path()), before);
}

// A line table that names thousands of files in a long directory: the
// paths keldra keeps are bounded, and what it leaves is told once.
TEST(ElfRun, PathsOfTheSourcesTakeBoundedRoom) {
  ScratchDir work;
  TestElf e;
  const int files = 10000;
  e.sections.push_back({".text", 1, 6, 0x400, std::string(2 * files, '\x4E'), 0, -1});
  e.symbols = {{"start", 0x400, 1, 1, 2}};
  TestLineUnit u;
  u.dirs = {"/" + std::string(4000, 'd')};
  u.program = SetAddress(0x400);
  for (int i = 1; i <= files; i++) {
    u.files.push_back({"f" + std::to_string(i) + ".s", 1});
    u.program += SetFile(static_cast<uint64_t>(i)) + Copy() + AdvancePc(1);
  }
  u.program += EndSequence();
  RunResult r = Convert(work, BuildElf(WithLineTable(e, BuildLineUnit(u))));
  EXPECT_EQ(r.status, 0) << r.errors;
  // A path is shown in its first 200 characters.
  EXPECT_NE(r.errors.find("f.elf: warning: the source file '/" + std::string(199, 'd') +
                          "...' cannot be read"),
            std::string::npos);
  EXPECT_NE(r.errors.find("f.elf: warning: its line table names source files whose paths take more "
                          "than 32 MiB: the statements of "),
            std::string::npos);
  EXPECT_NE(r.errors.find("... and "), std::string::npos);
}

// Rows outside the code (a data section, where ld puts the rows of the
// sections it discards) are passed over: their bytes keep their addresses.
TEST(ElfRun, RowsOutsideTheCodeArePassedOver) {
  ScratchDir work;
  WriteFile(work / "prog.s", kSource);
  TestElf e = StatementProgram(work.path(), "prog.s");
  TestSection data{".data", 1, 3, 0x2000, std::string("\x00\x01\x00\x02", 4), 0, -1};
  e.sections.insert(e.sections.begin() + 1, data);
  e.symbols.push_back({"dat", 0x2000, 2, 0, 1});
  TestLineUnit u = ProgUnit(work.path());
  u.program = SetAddress(0x2000) + AdvanceLine(3) + Copy() + AdvancePc(1) + EndSequence();
  e.sections.back().bytes += BuildLineUnit(u);
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_NE(db.find("DB  000H, 001H, 000H, 002H                        ; 00002000"),
            std::string::npos)
      << db;
  EXPECT_EQ(db.find(".word"), std::string::npos) << db;
  EXPECT_NE(db.find("; moveq     #0,%d0"), std::string::npos) << db;
}

// Of two rows at one address the last counts: the first describes no byte.
TEST(ElfRun, TheLastRowOfAnAddressCounts) {
  ScratchDir work;
  WriteFile(work / "prog.s", kSource);
  TestElf e = StatementProgram(work.path(), "prog.s");
  TestLineUnit u = ProgUnit(work.path());
  u.program = SetAddress(0x400) + AdvanceLine(2) + Copy() + AdvanceLine(-2) + Copy() +
              AdvancePc(7) + EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  EXPECT_NE(db.find("DB  070H, 000H, 023H, 0FCH, 012H, 034H, 056H, 078H; moveq     #0,%d0"),
            std::string::npos)
      << db;
  EXPECT_EQ(db.find("; rts"), std::string::npos) << db;
}

#ifndef _WIN32
// A source written after the program is warned of: its lines may not be
// the program's. A program of the time 0 (a build that sets every time to
// the epoch, for reproducible builds) is a time like any other. The map
// tells where each segment's first statement comes from.
TEST(ElfRun, SourcesNewerThanTheProgramAreWarnedOf) {
  struct Case {
    long programTime;  // seconds since the epoch
    bool warned;
  } cases[] = {{0, true}, {1000, true}, {4000000000L, false}};
  for (const Case& c : cases) {
    ScratchDir work;
    WriteFile(work / "prog.s", kSource);
    WriteFile(work / "f.elf", BuildElf(StatementProgram(work.path(), "prog.s")));
    struct timeval times[2] = {{c.programTime, 0}, {c.programTime, 0}};
    ASSERT_EQ(utimes((work / "f.elf").c_str(), times), 0);
    RunResult r = RunKeldra(work.path(), {"--elf", "f.elf", "f.DB", "--map=f.map"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors.find("was changed after the program was built: its statements may not "
                            "match") != std::string::npos,
              c.warned)
        << c.programTime << ": " << r.errors;
    EXPECT_NE(ReadFile(work / "f.map").find("section .text, " + (work / "prog.s") + ":1"),
              std::string::npos)
        << ReadFile(work / "f.map");
  }
}
#endif

// The lines a table names are read in the order of the file, whatever
// their numbers: line 1 and line 32768, which differ in no byte but their
// lowest and their second.
TEST(ElfRun, LinesFarApartAreReadInTheirOrder) {
  ScratchDir work;
  std::string source = "start:  moveq   #0,%d0\n";
  for (int i = 2; i < 32768; i++) source += "\n";
  source += "        move.l  #0x12345678,0x00ABCDEF\n        rts\n";
  WriteFile(work / "prog.s", source);
  TestElf e = StatementProgram(work.path(), "prog.s");
  TestLineUnit u = ProgUnit(work.path());
  u.program = SetAddress(0x400) + Copy() + AdvancePc(1) + AdvanceLine(32767) + Copy() +
              AdvancePc(5) + AdvanceLine(1) + Copy() + AdvancePc(1) + EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  std::string db = ReadFile(work / "f.DB");
  for (const char* shown : {"; moveq     #0,%d0", "; move.l    #0x12345678,0x00ABCDEF", "; rts"})
    EXPECT_NE(db.find(shown), std::string::npos) << shown;
  // Lines 512 and 256, named in that order: their lowest bytes are alike.
  source = "";
  for (int i = 1; i <= 520; i++)
    source += i == 256   ? "        move.l  #0x12345678,0x00ABCDEF\n"
              : i == 512 ? "start:  moveq   #0,%d0\n"
              : i == 257 ? "        rts\n"
                         : "\n";
  WriteFile(work / "prog.s", source);
  u.program = SetAddress(0x400) + AdvanceLine(511) + Copy() + AdvancePc(1) + AdvanceLine(-256) +
              Copy() + AdvancePc(5) + AdvanceLine(1) + Copy() + AdvancePc(1) + EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  db = ReadFile(work / "f.DB");
  for (const char* shown : {"; moveq     #0,%d0", "; move.l    #0x12345678,0x00ABCDEF", "; rts"})
    EXPECT_NE(db.find(shown), std::string::npos) << shown;
}

// Sequences over the same bytes (a function the linker removed, whose rows
// stay where another's bytes are now): neither is shown there, the bytes
// show their addresses from where the second sequence begins, the
// statement before ends there, and ranges that touch are told as one.
// With /U the names inside the code open no segment, so that only the
// line table ends the statements.
TEST(ElfRun, SequencesOverTheSameBytesShowAddresses) {
  ScratchDir work;
  WriteFile(work / "prog.s", kSource);
  TestElf e = StatementProgram(work.path(), "prog.s");
  e.symbols = {{"_start", 0x400, 1, 1, 2}, {"mid", 0x402, 1, 1, 2}, {"m2", 0x406, 1, 1, 2}};
  TestLineUnit u = ProgUnit(work.path());
  u.program = SetAddress(0x400) + Copy() + Special(1, 1) + Special(5, 1) + AdvancePc(1) +
              EndSequence() + SetAddress(0x402) + AdvanceLine(1) + Copy() + AdvancePc(2) +
              EndSequence() + SetAddress(0x406) + AdvanceLine(1) + Copy() + AdvancePc(3) +
              EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  RunResult r = Convert(work, BuildElf(e), {"/U"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("describes the bytes that run at 00000402 to 0000040B with two "
                          "sequences (a function the linker removed?): their DB lines show "
                          "addresses, not statements"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(r.errors.find("more ranges"), std::string::npos) << r.errors;
  std::string db = ReadFile(work / "f.DB");
  for (const char* line :
       {"                     DB  070H, 000H                                    ; moveq     #0,%d0",
        "                     DB  023H, 0FCH, 012H, 034H, 056H, 078H, 000H, 0ABH; 00000402",
        "                     DB  0CDH, 0EFH                                    ; 0000040A",
        "                     DB  04EH, 075H                                    ; rts"})
    EXPECT_NE(db.find(line), std::string::npos) << line << "\n" << db;
}

// A sequence that begins at no name of the code (a removed function's,
// left where other code is now) is told once, by the first such sequence,
// and one outside the code not at all.
TEST(ElfRun, SequencesOfNoFunctionAreToldOnce) {
  ScratchDir work;
  WriteFile(work / "prog.s", kSource);
  TestElf e = StatementProgram(work.path(), "prog.s");
  TestLineUnit u = ProgUnit(work.path());
  u.program = SetAddress(0x3000) + Copy() + AdvancePc(2) + EndSequence() + SetAddress(0x400) +
              Copy() + Special(1, 1) + Special(5, 1) + AdvancePc(1) + EndSequence() +
              SetAddress(0x404) + Copy() + AdvancePc(2) + EndSequence() + SetAddress(0x408) +
              Copy() + AdvancePc(1) + EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  RunResult r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("describes the bytes that run at 00000404 to 00000407 with a sequence "
                          "that begins at no function"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find(", and more sequences so: it is not shown"), std::string::npos)
      << r.errors;
  EXPECT_NE(ReadFile(work / "f.DB").find("; move.l    #0x12345678,0x00ABCDEF"), std::string::npos);
  // One such sequence alone is told alone.
  u.program = SetAddress(0x400) + Copy() + Special(1, 1) + Special(5, 1) + AdvancePc(1) +
              EndSequence() + SetAddress(0x404) + Copy() + AdvancePc(2) + EndSequence();
  e.sections.back().bytes = BuildLineUnit(u);
  r = Convert(work, BuildElf(e));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("removed, left at its address 0, where the 68000's reset vectors are): "
                          "it is not shown"),
            std::string::npos)
      << r.errors;
}

// A source in a path of over 300 characters, in another script, named by
// its directory in the line table and found from any folder.
TEST(ElfRun, SourcesInALongPathInAnyScript) {
  ScratchDir top;
  const std::string name = u8"\u0438\u0441\u0445\u043e\u0434\u043d\u0438\u043a.s";
  std::string deep = top / (std::string(120, 'a') + "/" + std::string(120, 'b') + "/" +
                            u8"\u043f\u0430\u043f\u043a\u0430_" + std::string(60, 'c'));
  MakeDirs(deep);
  ASSERT_GT(deep.size() + name.size(), 300u);
  WriteFile(deep + "/" + name, kSource);
  ScratchDir work;
  RunResult r = Convert(work, BuildElf(StatementProgram(deep, name)));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(ReadFile(work / "f.DB").find("; move.l    #0x12345678,0x00ABCDEF"), std::string::npos);
}

namespace {

// An image's names as nm prints them: a global names its segment before a
// weak name at its address, a local opens a segment of its own, an
// absolute name is an equate, an undefined one (no address) and blank lines
// are passed over; a line that is none of nm's is refused with its number.
TEST(ImageRun, NamesAsNmPrintsThem) {
  ScratchDir work;
  WriteFile(work / "img.bin", std::string("\x4E\x71\x4E\x71\x4E\x75\x00\x00", 8));
  WriteFile(work / "img.nm",
            "  \n00000400 W a_weak\n00000400 T b_glob\n00000404 t local\n00002000 A absval\n"
            "         U undef\n");
  RunResult r =
      RunKeldra(work.path(), {"-q", "--binary=0x400", "img.bin", "img.DB", "--names=img.nm"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  std::string db = ReadFile(work / "img.DB");
  EXPECT_EQ(LevelLines(db),
            (std::vector<std::string>{"b_glob 000H, 004H, 001H", "local 004H, 004H, 001H"}));
  EXPECT_NE(db.find("; a_weak:             EQU       $00000400 ; same address as b_glob"),
            std::string::npos)
      << db;
  EXPECT_NE(db.find("; absval:             EQU       $00002000"), std::string::npos) << db;
  EXPECT_EQ(db.find("undef"), std::string::npos) << db;
  // Without names, a run is named for its image's kind and its address.
  RunResult bare = RunKeldra(work.path(), {"-q", "--binary=0x400", "img.bin", "bare.DB"});
  ASSERT_EQ(bare.status, 0) << bare.errors;
  EXPECT_EQ(LevelLines(ReadFile(work / "bare.DB")),
            (std::vector<std::string>{"_bin_00000400 000H, 008H, 001H"}));
  struct Bad {
    const char* line;
    const char* why;
  } bad[] = {
      {"00000400 1 x", "no line that nm prints"},
      {"00000400 Tx", "no line that nm prints"},
      {"zz T a", "no line that nm prints"},
      {"00000400 T", "no line that nm prints"},
      {"100000000 T big", "gives an address past 32 bits"},
  };
  for (const Bad& b : bad) {
    WriteFile(work / "b.nm", std::string("00000404 T fine\n") + b.line + "\n");
    RunResult refused =
        RunKeldra(work.path(), {"-q", "--binary=0x400", "img.bin", "b.DB", "--names=b.nm"});
    EXPECT_EQ(refused.status, 1) << b.line;
    EXPECT_NE(refused.errors.find(std::string("its names file's line 2 ") +
                                  (b.why[0] == 'n' ? "is " : "") + b.why),
              std::string::npos)
        << b.line << ": " << refused.errors;
  }
}

}  // namespace
