#include "dbgen/passone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dosstream.h"
#include "testutil.h"

namespace {

// A segment as the table holds it after pass one.
struct Seg {
  std::string label;
  long long lenSeg;
  int nextSeg;
  std::string levelLine;  // the intermediate line that begins at levelPos
};

struct PassOneResult {
  bool ok;
  std::vector<Seg> segs;
  std::string tmp, console, message;
};

// Runs pass one over `listing` in `dir`, with the option when `underline`.
PassOneResult RunPassOne(const ScratchDir& dir, const std::string& listing, bool underline) {
  WriteFile(dir / "p.lst", listing);
  static DosFile fpi, ftmp, console;
  EXPECT_EQ(DosOpen(&fpi, (dir / "p.lst").c_str(), "r+t"), 0);
  EXPECT_EQ(DosOpen(&ftmp, (dir / "p.TMP").c_str(), "w"), 0);
  EXPECT_EQ(DosOpen(&console, (dir / "console").c_str(), "w"), 0);
  static char line[kLineSize];
  static ZolSeg zolProg[kZolSegMax];
  int zolInx = 99;
  Failure err;
  static ListingWarnings warnings;
  ClearWarnings(&warnings);
  PassOneResult r;
  r.ok = ReadListing(
      PassOne{&fpi, &ftmp, &console, underline ? 0 : 1, line, zolProg, &zolInx, &warnings}, &err);
  DosClose(&fpi);
  DosClose(&ftmp);
  DosClose(&console);
  r.tmp = ReadFile(dir / "p.TMP");
  r.console = ReadFile(dir / "console");
  r.message = r.ok ? "" : err.message;
  for (int i = 0; i <= zolInx; i++) {
    const ZolSeg& z = zolProg[i];
    std::size_t at = static_cast<std::size_t>(z.levelPos);
    r.segs.push_back({z.label, static_cast<long long>(z.lenSeg), z.nextSeg,
                      r.tmp.substr(at, r.tmp.find('\r', at) - at)});
  }
  return r;
}

const std::string kListing =
    ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");

TEST(ReadListing, MeasuresEachSegmentWhereItsLevelLineBegins) {
  // Each segment's length counts the bytes of its lines, its end flag the
  // marker in its comments, and its level line is found at its position in
  // the intermediate file: the label, its colon and the address's low byte.
  struct Case {
    bool underline;
    std::vector<Seg> segs;
    std::string dots;
  } cases[] = {
      {false,
       {{"START", 12, 1, "START:               DB  000H"},
        {"_ENTRY", 2, 0, "_ENTRY:              DB  00CH"}},
       ".."},
      {true, {{"_ENTRY", 2, 0, "_ENTRY:              DB  00CH"}}, "."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PassOneResult r = RunPassOne(dir, kListing, c.underline);
    ASSERT_TRUE(r.ok) << c.underline;
    EXPECT_EQ(r.console, c.dots);
    ASSERT_EQ(r.segs.size(), c.segs.size());
    for (std::size_t i = 0; i < c.segs.size(); i++) {
      EXPECT_EQ(r.segs[i].label, c.segs[i].label);
      EXPECT_EQ(r.segs[i].lenSeg, c.segs[i].lenSeg) << c.segs[i].label;
      EXPECT_EQ(r.segs[i].nextSeg, c.segs[i].nextSeg) << c.segs[i].label;
      EXPECT_EQ(r.segs[i].levelLine, c.segs[i].levelLine) << c.segs[i].label;
    }
  }
}

TEST(ReadListing, RefusesWhatWouldGiveAWrongOutput) {
  std::string many;
  for (int i = 0; i <= kZolSegMax; i++)
    many += ListingLine(i + 1, "00000400", {"4E71"}, "L" + std::to_string(i) + ": NOP") + "\r\n";
  struct Case {
    std::string listing;
    std::string message;  // the start of the refusal
  } cases[] = {
      {"", "\nCan not convert this %s input file : it holds no listing line !"},
      {"PAGE 1\r\n\r\n     12\r\n",
       "\nCan not convert this %s input file : it holds no listing line !"},
      {many, "\nCan not convert this %s input file : it opens more than 500 segments !"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    PassOneResult r = RunPassOne(dir, c.listing, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.substr(0, c.message.size()), c.message);
  }
  // A listing line without code is a listing all the same.
  ScratchDir dir;
  EXPECT_TRUE(RunPassOne(dir, ListingLine(1, "", {}, "") + "\r\n", false).ok);
}

}  // namespace
