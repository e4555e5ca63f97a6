// The line table reader on units made here: every opcode and version the
// assembler's tables may hold, read to the rows they state (and, where
// binutils for m68k are installed, to objdump's reading of the same file);
// damaged units refused with where they are damaged; units of a version or
// a section keldra does not read left unread and said so.
#include "elf/linetable.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef KELDRA_TEST_ZLIB
#include <zlib.h>
#endif

#include <sstream>
#include <string>
#include <vector>

#include "elf/elfbuild.h"
#include "testutil.h"

namespace {

// What one call of Read found. `ok` false means the table was refused, with the reason in `why`;
// `skipped` is set when a part was left unread, which can go together with `ok` true.
struct Reading {
  bool ok = false;
  std::string why;
  std::vector<std::string> rows;  // "dir|name:line@address", "-" for an end of sequence
  std::string skipped;
};

// Reads the line table of the program `elf`.
Reading Read(const TestElf& elf) {
  std::string bytes = BuildElf(elf);
  ElfImage image;
  Failure failure;
  Failure* why = &failure;
  Reading r;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_TRUE(ReadElfImage(data, bytes.size(), &image, why)) << failure.text;
  LineTable table;
  KeptLineRows kept;
  r.ok = ReadLineTable(image, &table, KeepLineRows, &kept, why);
  r.why = failure.text;
  EXPECT_EQ(kept.pieceFault, "");
  const std::vector<LineRow>& rows = kept.rows;
  if (table.skipped > 0) r.skipped = table.skipWhy;
  for (const LineRow& row : rows) {
    const LineFile& f = table.files[row.file];
    std::string where = std::string(f.compDir != nullptr ? f.compDir : "") + "|" +
                        (f.dir != nullptr ? f.dir : "") + "|";
    r.rows.push_back(
        LineRowText(where + f.name, row.endSequence ? "-" : std::to_string(row.line), row.address));
  }
  FreeLineTable(&table);
  FreeElfImage(&image);
  return r;
}

// The rows as objdump --dwarf=decodedline prints them ("name:line@address"),
// or nothing where binutils for m68k are not installed.
std::vector<std::string> Objdump(const TestElf& elf, bool* ran) {
  // An empty result alone does not tell "no rows" from "no objdump". The caller must look at
  // `ran`, which becomes true when objdump was started and ended with status 0.
  std::vector<std::string> rows;
  std::string objdump = std::string(KELDRA_M68K_PREFIX) + "objdump";
  *ran = false;
#ifdef _WIN32
  (void)elf;
#else
  // An empty prefix means that no m68k binutils were configured; a prefix whose objdump does not
  // exist is treated the same way.
  if (*KELDRA_M68K_PREFIX == '\0' || !Exists(objdump)) return rows;
  ScratchDir work;
  WriteFile(work / "prog.elf", BuildElf(elf));
  RunResult r = RunProgram(work.path(), {objdump, "--dwarf=decodedline", "prog.elf"});
  *ran = r.status == 0;
  rows = DecodedLineRows(r.console);
#endif
  return rows;
}

// The rows without their directories, as objdump shows them.
std::vector<std::string> Names(const std::vector<std::string>& rows) {
  // "/work|inc|b.i:2@40a" becomes "b.i:2@40a". A row without a bar is kept whole, since npos + 1
  // is 0.
  std::vector<std::string> names;
  for (const std::string& r : rows) names.push_back(r.substr(r.rfind('|') + 1));
  return names;
}

TestLineUnit Unit(int version) {
  TestLineUnit u;
  u.version = version;
  if (version >= 5) {
    u.dirs = {"/work", "inc"};
    u.files = {{"a.s", 0}, {"a.s", 0}, {"b.i", 1}};
  } else {
    u.dirs = {"inc"};
    u.files = {{"a.s", 0}, {"b.i", 1}};
  }
  // a.s:10@400, a.s:11@404, b.i:3@40a, then the end at 40e. b.i is file 2
  // in every version: DWARF 5 counts from 0, and its file 0 is the unit's
  // primary file, a.s again.
  u.program = SetAddress(0x400) + AdvanceLine(9) + Copy() + Special(2, 1) + SetFile(2) +
              AdvanceLine(-9) + Special(3, 0) + AdvancePc(2) + EndSequence();
  return u;
}

// A good table: the bytes of one or more units, and the rows expected from them in the form that
// Read gives.
struct Valid {
  const char* what;
  std::string units;
  std::vector<std::string> rows;
};

TEST(LineTable, ReadsTheRowsOfEveryVersionAndOpcode) {
  TestLineUnit v5 = Unit(5), wide = Unit(3), defined = Unit(4), ops = Unit(3), base10 = Unit(3),
               base14 = Unit(3), second = Unit(2);
  wide.dwarf64 = true;
  defined.program = SetAddress(0x500) + DefineFile("c.s", 1) + SetFile(3) + Copy() + EndSequence();
  // const_add_pc (17 units of 2 bytes), fixed_advance_pc (bytes), an
  // unknown extended opcode, set_discriminator, negate_stmt, set_column.
  ops.program = SetAddress(0x600) + "\x08" + Copy() + "\x09" + std::string("\x00\x03", 2) + Copy() +
                std::string("\x00\x03\x80\x01\x02", 5) + std::string("\x00\x02\x04\x07", 4) +
                "\x06" + "\x05\x09" + Copy() + EndSequence();
  // Opcode base 10: opcodes 10 to 12 are special; 14: opcode 13 has an operand.
  base10.opcodeBase = 10;
  base10.program = SetAddress(0x700) + AdvanceLine(10) + std::string(1, 10) + EndSequence();
  base14.opcodeBase = 14;
  base14.program = SetAddress(0x700) + std::string("\x0D\x85\x01", 3) + Copy() + EndSequence();
  // Operands of several bytes each; MD5s in the file entries; 8-byte
  // addresses (DWARF 5's header says so, set_address's length too).
  TestLineUnit leb = Unit(3), md5 = Unit(5), wide5 = Unit(5);
  leb.program = SetAddress(0x400) + AdvanceLine(1000) + Copy() + AdvanceLine(-999) +
                AdvancePc(300) + Copy() + AdvanceLine(-70000) + AdvanceLine(70000) + EndSequence();
  md5.md5 = true;
  wide5.program =
      std::string("\x00\x09\x02\x00\x00\x00\x00\x00\x00\x09\x00", 11) + Copy() + EndSequence();
  std::string wide5Unit = BuildLineUnit(wide5);
  wide5Unit[6] = 8;
  second.files = {{"z.s", 0}};
  second.program = SetAddress(0x800) + Copy() + EndSequence();
  const std::vector<std::string> rows = {"||a.s:10@400", "||a.s:11@404", "|inc|b.i:2@40a",
                                         "|inc|b.i:-@40e"};
  std::vector<std::string> both = rows;
  both.insert(both.end(), {"||z.s:1@800", "||z.s:-@800"});
  // A sequence of more rows than a piece holds, handed on in three; and a
  // unit whose last sequence has no end.
  TestLineUnit longest = Unit(3), unended = Unit(3);
  longest.program = SetAddress(0x400);
  std::vector<std::string> longRows;
  for (std::size_t i = 0; i < 2 * kLinePieceRows + 1; i++) {
    longest.program += Special(2, 1);
    longRows.push_back(LineRowText("||a.s", std::to_string(i + 2), 0x404 + 4 * i));
  }
  longest.program += EndSequence();
  longRows.push_back(LineRowText("||a.s", "-", 0x404 + 4 * (2 * kLinePieceRows)));
  unended.program = SetAddress(0x400) + Copy() + Special(2, 1);
  const Valid cases[] = {
      {"DWARF 2", BuildLineUnit(Unit(2)), rows},
      {"DWARF 3", BuildLineUnit(Unit(3)), rows},
      {"DWARF 4", BuildLineUnit(Unit(4)), rows},
      {"DWARF 5",
       BuildLineUnit(v5),
       {"/work||a.s:10@400", "/work||a.s:11@404", "/work|inc|b.i:2@40a", "/work|inc|b.i:-@40e"}},
      {"64-bit DWARF", BuildLineUnit(wide), rows},
      {"define_file", BuildLineUnit(defined), {"|inc|c.s:1@500", "|inc|c.s:-@500"}},
      {"the other opcodes",
       BuildLineUnit(ops),
       {"||a.s:1@622", "||a.s:1@625", "||a.s:1@625", "||a.s:-@625"}},
      {"opcode base 10", BuildLineUnit(base10), {"||a.s:6@700", "||a.s:-@700"}},
      {"opcode base 14", BuildLineUnit(base14), {"||a.s:1@700", "||a.s:-@700"}},
      {"two units", BuildLineUnit(Unit(3)) + BuildLineUnit(second), both},
      {"operands of several bytes",
       BuildLineUnit(leb),
       {"||a.s:1001@400", "||a.s:2@658", "||a.s:-@658"}},
      {"DWARF 5 with MD5s",
       BuildLineUnit(md5),
       {"/work||a.s:10@400", "/work||a.s:11@404", "/work|inc|b.i:2@40a", "/work|inc|b.i:-@40e"}},
      {"DWARF 5 of 8-byte addresses", wide5Unit, {"/work||a.s:1@900", "/work||a.s:-@900"}},
      {"a sequence longer than a piece", BuildLineUnit(longest), longRows},
      {"a sequence without its end", BuildLineUnit(unended), {"||a.s:1@400", "||a.s:2@404"}},
  };
  for (const Valid& c : cases) {
    TestElf elf = WithLineTable(SmallProgram(), c.units);
    Reading r = Read(elf);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.why;
    EXPECT_EQ(r.skipped, "") << c.what;
    EXPECT_EQ(r.rows, c.rows) << c.what;
    bool ran = false;
    std::vector<std::string> objdump = Objdump(elf, &ran);
    if (ran) {
      EXPECT_EQ(Names(r.rows), objdump) << c.what;
    }
  }
  // No table at all: no row, no fault.
  Reading none = Read(SmallProgram());
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.rows.empty());
}

// A spoiled table. `why` starts with the hex offset in the section, which is part of what is
// checked, and may stop before the end of the message.
struct Damage {
  const char* what;
  std::string units;
  std::string why;  // what the refusal says after "damaged at .debug_line+0x"
};

// A DWARF 5 table whose directory entries have no fields and are none is
// whole: an empty table of directories needs no field.
TEST(LineTable, NoEntriesNeedNoFields) {
  TestLineUnit u = Unit(5);
  u.dirs = {};
  u.files = {};
  u.program = "";
  std::string unit = BuildLineUnit(u);
  // The directories' format: a count of 1 and its pair (bytes 30 to 32), made
  // a count of 0 and no pair.
  ASSERT_EQ(unit.substr(30, 4), std::string("\x01\x01\x08\x00", 4));
  unit.erase(31, 2);
  unit[30] = '\0';
  PutBig32(&unit, 0, ReadBig32(unit, 0) - 2);
  PutBig32(&unit, 8, ReadBig32(unit, 8) - 2);
  Reading r = Read(WithLineTable(SmallProgram(), unit));
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_TRUE(r.rows.empty());
}

TEST(LineTable, DamagedUnitsAreRefusedWithWhereTheyAre) {
  auto with = [](int version, auto change) {
    TestLineUnit u = Unit(version);
    change(&u);
    return BuildLineUnit(u);
  };
  std::string good = BuildLineUnit(Unit(3));
  auto v5 = [](std::size_t at, char byte) {
    std::string unit = BuildLineUnit(Unit(5));
    unit[at] = byte;
    return unit;
  };
  std::string hex = [&] {
    std::ostringstream o;
    o << std::hex << std::uppercase << good.size();
    return o.str();
  }();
  const Damage cases[] = {
      {"line range 0", with(3, [](TestLineUnit* u) { u->lineRange = 0; }),
       "0: its line range is 0"},
      {"no operation", with(4, [](TestLineUnit* u) { u->maxOps = 0; }),
       "0: it has 0 operations per instruction"},
      {"opcode base 0", with(3, [](TestLineUnit* u) { u->opcodeBase = 0; }),
       "0: its opcode base is 0"},
      {"header past the unit", with(3, [](TestLineUnit* u) { u->headerLengthDelta = 400; }),
       "0: its header is longer than the unit"},
      {"unit past the section", with(3, [](TestLineUnit* u) { u->unitLengthDelta = 1; }),
       "0: its unit of"},
      {"reserved length", std::string("\xFF\xFF\xFF\xF0\x00\x03", 6), "0: its unit length"},
      {"cut length", std::string("\x00\x00", 2), "0: its unit length"},
      {"header cut", std::string("\x00\x00\x00\x01\x00", 5), "0: its header is cut short"},
      {"file table cut", with(3, [](TestLineUnit* u) { u->headerLengthDelta = -6; }),
       "27: its file table is cut short"},
      {"directory table cut", with(3, [](TestLineUnit* u) { u->headerLengthDelta = -20; }),
       "1B: its directory table is cut short"},
      {"file of no directory", with(3, [](TestLineUnit* u) { u->files[1].second = 7; }),
       "27: a file names directory 7 of 2"},
      {"row of no file",
       with(3, [](TestLineUnit* u) { u->program = SetAddress(0x400) + SetFile(9) + Copy(); }),
       "38: a row names file 9"},
      {"row of file 0 before DWARF 5",
       with(3, [](TestLineUnit* u) { u->program = SetFile(0) + Copy(); }),
       "31: a row names file 0"},
      {"address of 9 bytes",
       with(3,
            [](TestLineUnit* u) {
              u->program = std::string("\x00\x0A\x02", 3) + std::string(9, 'x');
            }),
       "2F: set_address has an address of 9 bytes"},
      {"extended opcode past the unit",
       with(3, [](TestLineUnit* u) { u->program = std::string("\x00\x09\x02\x00", 4); }),
       "2F: an extended opcode's length runs past the unit"},
      {"operand cut", with(3, [](TestLineUnit* u) { u->program = "\x02"; }),
       "2F: opcode 2 is cut short"},
      {"signed operand cut", with(3, [](TestLineUnit* u) { u->program = "\x03\x80"; }),
       "2F: opcode 3 is cut short"},
      {"define_file cut",
       with(3, [](TestLineUnit* u) { u->program = std::string("\x00\x02\x03z", 4); }),
       "2F: define_file is cut short"},
      {"DWARF 5 selector",
       with(5, [](TestLineUnit* u) { u->program.clear(); }).replace(7, 1, "\x02"),
       "0: its addresses are 4 bytes with a 2-byte segment selector"},
      {"in the second unit", good + with(3, [](TestLineUnit* u) { u->lineRange = 0; }),
       hex + ": its line range is 0"},
      // DWARF 5's header, byte by byte: 6 address size, 30 the directory
      // format's count, 32 its form, 33 the directories' count.
      {"DWARF 5 address size", v5(6, 9), "0: its addresses are 9 bytes"},
      {"DWARF 5 formats past their room", v5(30, 17), "1E: its directory entries have 17 fields"},
      {"DWARF 5 entries without fields", v5(30, 0), "1F: its directory entries have no fields"},
      {"DWARF 5 name of a number form", v5(32, 0x0b),
       "22: the name of its directory entry 0 is no string in its section"},
      {"DWARF 5 more entries than bytes", v5(33, 0x7F), "21: it has 127 directory entries in"},
      // Empty directories of one byte each, as many as the bytes left: the
      // count is at its bound, and the header ends after them.
      {"DWARF 5 header that ends with its directories",
       with(5,
            [](TestLineUnit* u) {
              u->dirs = {"", ""};
              u->headerLengthDelta = -21;
            }),
       "24: its file entry format is cut short"},
      // The header ends inside the directories' count.
      {"DWARF 5 count cut short",
       [] {
         std::string unit = BuildLineUnit(Unit(5));
         PutBig32(&unit, 8, 22);  // the header's length: up to the count's first byte
         unit[33] = '\x80';
         return unit;
       }(),
       "21: its directory count is cut short"},
  };
  for (const Damage& c : cases) {
    Reading r = Read(WithLineTable(SmallProgram(), c.units));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.why.find("its line table is damaged at .debug_line+0x" + c.why), std::string::npos)
        << c.what << ": " << r.why;
  }
}

// An ELF32 compression header, big-endian: its type (1 zlib, 2 zstd), the
// size of the bytes inflated, their alignment.
std::string CompressionHeader(uint32_t type, uint32_t size) {
  std::string h;
  for (uint32_t v : {type, size, 1u})
    for (int i = 3; i >= 0; i--) h.push_back(static_cast<char>(v >> (8 * i)));
  return h;
}

// A compressed line table (gcc -gz, ld --compress-debug-sections) is read as
// the one it holds, in either form, where keldra has zlib; without it, it is
// left and said. Compressed bytes that do not inflate are damage.
TEST(LineTable, CompressedTablesAreInflated) {
  const std::string units = BuildLineUnit(Unit(3)) + BuildLineUnit(Unit(5));
  Reading plain = Read(WithLineTable(SmallProgram(), units));
  ASSERT_TRUE(plain.ok) << plain.why;
#ifdef KELDRA_TEST_ZLIB
  uLongf room = compressBound(static_cast<uLong>(units.size()));
  std::string packed(room, '\0');
  ASSERT_EQ(
      compress(reinterpret_cast<Bytef*>(&packed[0]), &room,
               reinterpret_cast<const Bytef*>(units.data()), static_cast<uLong>(units.size())),
      Z_OK);
  packed.resize(room);
  const uint32_t size = static_cast<uint32_t>(units.size());
  TestElf elf = WithLineTable(SmallProgram(), CompressionHeader(1, size) + packed);
  elf.sections.back().flags = 0x800;  // SHF_COMPRESSED
  Reading r = Read(elf);
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.rows, plain.rows);
  EXPECT_EQ(r.skipped, "");
  // GNU's older form: .zdebug_line, "ZLIB" and the size in 8 bytes.
  TestElf gnu = SmallProgram();
  std::string zdebug = std::string("ZLIB\0\0\0\0", 8);
  for (int i = 3; i >= 0; i--) zdebug.push_back(static_cast<char>(size >> (8 * i)));
  gnu.sections.push_back({".zdebug_line", 1, 0, 0, zdebug + packed, 0, -1});
  r = Read(gnu);
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.rows, plain.rows);
  // Bytes that do not inflate, or to another size, or to none.
  for (uint32_t told : {size, size + 1, 0u}) {
    std::string spoilt = packed;
    if (told == size) spoilt[spoilt.size() / 2] ^= 0x55;
    TestElf bad = WithLineTable(SmallProgram(), CompressionHeader(1, told) + spoilt);
    bad.sections.back().flags = 0x800;
    r = Read(bad);
    EXPECT_FALSE(r.ok) << told;
    EXPECT_EQ(r.why,
              "its line table is damaged: its compressed bytes (.debug_line) do not inflate");
  }
#else
  TestElf elf = WithLineTable(SmallProgram(), CompressionHeader(1, 60) + "x");
  elf.sections.back().flags = 0x800;
  Reading r = Read(elf);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.skipped,
            "its line table is compressed (.debug_line), and this keldra was built without zlib: "
            "build the program without gcc's -gz (or ld's --compress-debug-sections)");
#endif
}

TEST(LineTable, WhatKeldraDoesNotReadIsLeftAndSaid) {
  TestLineUnit v6 = Unit(3), form = Unit(5);
  v6.version = 6;
  // DWARF 5 names through .debug_str_offsets (DW_FORM_strx1) need the unit's
  // base, which keldra does not read.
  std::string strx = BuildLineUnit(form);
  std::size_t at = strx.find(std::string("\x01\x01\x08", 3));
  ASSERT_NE(at, std::string::npos);
  strx[at + 2] = 0x25;
  struct Case {
    const char* what;
    TestElf elf;
    std::string skipped;
  } cases[] = {
      {"DWARF 6", WithLineTable(SmallProgram(), BuildLineUnit(v6) + BuildLineUnit(Unit(3))),
       "its line table is of DWARF version 6; keldra reads versions 2 to 5"},
      {"strx", WithLineTable(SmallProgram(), strx),
       "its line table uses the form 0x25, which keldra does not read"},
      {"zstd", WithLineTable(SmallProgram(), CompressionHeader(2, 60) + BuildLineUnit(Unit(3))),
       "its line table is compressed otherwise than with zlib (zstd?), which keldra does not "
       "read; build it with gcc -gz=zlib"},
  };
  cases[2].elf.sections.back().flags = 0x800;
  for (const Case& c : cases) {
    Reading r = Read(c.elf);
    EXPECT_TRUE(r.ok) << c.what << ": " << r.why;
    EXPECT_EQ(r.skipped, c.skipped) << c.what;
  }
  // Every form of .debug_str_offsets: strx, strx1 to strx4.
  for (int index : {0x1A, 0x25, 0x26, 0x27, 0x28}) {
    std::string unit = strx;
    unit[at + 2] = static_cast<char>(index);
    Reading r = Read(WithLineTable(SmallProgram(), unit));
    EXPECT_TRUE(r.ok) << index << ": " << r.why;
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "its line table uses the form 0x%X, which keldra does not read", index);
    EXPECT_EQ(r.skipped, expected);
  }
  // The unit after the one left is read.
  EXPECT_EQ(Read(cases[0].elf).rows.size(), 4u);
}

}  // namespace
