// What .debug_info tells of each unit: its line table's offset, its
// compilation directory and its language, from units of every version and
// kind, and nothing (but no fault) from units that cannot be read.
#include "elf/unitinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Uleb(uint64_t v) {
  std::string s;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    s += static_cast<char>(v != 0 ? b | 0x80 : b);
  } while (v != 0);
  return s;
}

std::string Big(uint64_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// DW_FORM_* and DW_AT_* used below.
constexpr int kData2 = 0x05, kData4 = 0x06, kString = 0x08, kBlock = 0x09, kBlock1 = 0x0A,
              kBlock2 = 0x03, kBlock4 = 0x04, kSecOffset = 0x17;
constexpr int kAtStmtList = 0x10, kAtCompDir = 0x1B, kAtLanguage = 0x13, kAtOther = 0x3E;

// An abbreviation table at its start: code 1, a compile unit with the line
// table's offset, its directory and its language, after an attribute of
// `before` (0 for none) that is to be passed over.
std::string Abbrevs(int version, int before = 0, bool after = false) {
  std::string s = Uleb(1) + Uleb(0x11) + std::string(1, '\0');
  if (before != 0) s += Uleb(kAtOther) + Uleb(before);
  s += Uleb(kAtStmtList) + Uleb(version >= 4 ? kSecOffset : kData4);
  s += Uleb(kAtCompDir) + Uleb(kString) + Uleb(kAtLanguage) + Uleb(kData2);
  if (after) s += Uleb(kAtOther) + Uleb(kData2);  // a number that is no language
  return s + std::string(2, '\0') + std::string(1, '\0');
}

// The value of an attribute of the form `before`: 3 bytes of a block.
std::string BlockOf(int before) {
  switch (before) {
    case kBlock:
      return Uleb(3) + "abc";
    case kBlock1:
      return Big(3, 1) + "abc";
    case kBlock2:
      return Big(3, 2) + "abc";
    case kBlock4:
      return Big(3, 4) + "abc";
  }
  return "";
}

// A unit of `version`, of the DWARF 5 `type` (1 compile, 2 type, 4
// skeleton, 5 split compile, 6 split type), whose entry names line table
// `list`, directory `dir` and language `language`.
std::string Unit(int version, uint64_t list, const std::string& dir, int language,
                 int addressSize = 4, int type = 1, uint64_t abbrevOffset = 0, int before = 0,
                 int code = 1) {
  std::string header = Big(version, 2);
  if (version >= 5) {
    header += Big(type, 1) + Big(addressSize, 1) + Big(abbrevOffset, 4);
    if (type == 4 || type == 5) header += Big(0x1122334455667788ull, 8);
    if (type == 2 || type == 6) header += Big(0x99, 8) + Big(0, 4);
  } else {
    header += Big(abbrevOffset, 4) + Big(addressSize, 1);
  }
  std::string entry =
      Uleb(code) + BlockOf(before) + Big(list, 4) + dir + std::string(1, '\0') + Big(language, 2);
  std::string body = header + entry;
  return Big(body.size(), 4) + body;
}

// `unit` with a number of 2 bytes more at the end of its entry.
std::string WithAfter(std::string unit) {
  unit += Big(0x7777, 2);
  std::string length = Big(unit.size() - 4, 4);
  return length + unit.substr(4);
}

struct Found {
  uint64_t list;
  std::string dir;  // "-" for none
  uint32_t language;
};

std::vector<Found> Read(const std::string& info, const std::string& abbrev) {
  DwarfSections s;
  s.info = Bytes{reinterpret_cast<const unsigned char*>(info.data()), info.size()};
  s.abbrev = Bytes{reinterpret_cast<const unsigned char*>(abbrev.data()), abbrev.size()};
  UnitInfos infos;
  EXPECT_TRUE(ReadUnitInfos(s, &infos));
  std::vector<Found> found;
  for (int i = 0; i < infos.count; i++)
    found.push_back(Found{infos.units[i].stmtList, infos.units[i].dir ? infos.units[i].dir : "-",
                          infos.units[i].language});
  FreeUnitInfos(&infos);
  return found;
}

std::string Text(const std::vector<Found>& found) {
  std::string s;
  for (const Found& f : found)
    s += std::to_string(f.list) + ":" + f.dir + ":" + std::to_string(f.language) + " ";
  return s;
}

TEST(UnitInfo, EveryVersionAndKindOfUnit) {
  struct Case {
    const char* what;
    std::string info, abbrev;
    std::string found;
  } cases[] = {
      {"DWARF 2", Unit(2, 0x10, "/w", 0x0C), Abbrevs(2), "16:/w:12 "},
      {"DWARF 4", Unit(4, 0x10, "/w", 0x0C), Abbrevs(4), "16:/w:12 "},
      {"DWARF 5 compile unit", Unit(5, 0x20, "/v", 0x1D), Abbrevs(5), "32:/v:29 "},
      {"DWARF 5 type unit", Unit(5, 0x20, "/t", 0x1D, 4, 2), Abbrevs(5), "32:/t:29 "},
      {"DWARF 5 skeleton unit", Unit(5, 0x20, "/s", 0x1D, 4, 4), Abbrevs(5), "32:/s:29 "},
      {"DWARF 5 split compile unit", Unit(5, 0x20, "/c", 0x1D, 4, 5), Abbrevs(5), "32:/c:29 "},
      {"DWARF 5 split type unit", Unit(5, 0x20, "/p", 0x1D, 4, 6), Abbrevs(5), "32:/p:29 "},
      {"addresses of 1 and 8 bytes", Unit(4, 1, "/a", 1, 1) + Unit(4, 2, "/b", 2, 8), Abbrevs(4),
       "1:/a:1 2:/b:2 "},
      {"addresses of 0 or 9 bytes", Unit(4, 1, "/a", 1, 0) + Unit(4, 2, "/b", 2, 9), Abbrevs(4),
       ""},
      {"a block before",
       Unit(4, 1, "/a", 1, 4, 1, 0, kBlock) + Unit(4, 2, "/b", 2, 4, 1, 0, kBlock),
       Abbrevs(4, kBlock), "1:/a:1 2:/b:2 "},
      {"a block1 before", Unit(4, 1, "/a", 1, 4, 1, 0, kBlock1), Abbrevs(4, kBlock1), "1:/a:1 "},
      {"a block2 before", Unit(4, 1, "/a", 1, 4, 1, 0, kBlock2), Abbrevs(4, kBlock2), "1:/a:1 "},
      {"a block4 before", Unit(4, 1, "/a", 1, 4, 1, 0, kBlock4), Abbrevs(4, kBlock4), "1:/a:1 "},
      {"a number after the language", WithAfter(Unit(4, 1, "/a", 1)), Abbrevs(4, 0, true),
       "1:/a:1 "},
      // Two tables: the second unit's is the first in .debug_abbrev.
      {"two abbreviation tables",
       Unit(4, 1, "/a", 1, 4, 1, Abbrevs(4).size()) + Unit(4, 2, "/b", 2), Abbrevs(4) + Abbrevs(4),
       "1:/a:1 2:/b:2 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Read(c.info, c.abbrev)), c.found) << c.what;
}

// A unit that cannot be read tells nothing, and the others still do.
TEST(UnitInfo, UnitsThatCannotBeReadTellNothing) {
  std::string good = Unit(4, 7, "/g", 3);
  std::string past = Unit(4, 8, "/p", 4);
  past[3] = static_cast<char>(past[3] + 40);  // its length runs past the section
  struct Case {
    const char* what;
    std::string info, abbrev;
    std::string found;
  } cases[] = {
      {"a length past the section", good + past, Abbrevs(4), "7:/g:3 "},
      {"an abbreviation table past .debug_abbrev", Unit(4, 8, "/p", 4, 4, 1, 999) + good,
       Abbrevs(4), "7:/g:3 "},
      {"an abbreviation the table does not hold", Unit(4, 8, "/p", 4, 4, 1, 0, 0, 2) + good,
       Abbrevs(4), "7:/g:3 "},
      {"a version that is none", Unit(7, 8, "/p", 4) + good, Abbrevs(4), "7:/g:3 "},
      {"no unit", "", Abbrevs(4), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Read(c.info, c.abbrev)), c.found) << c.what;
}

}  // namespace
