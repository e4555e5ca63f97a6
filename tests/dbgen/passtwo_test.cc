#include "dbgen/passtwo.h"

#include <gtest/gtest.h>

#include <string>

#include "dbgen/passone.h"
#include "platform/dosstream.h"
#include "testutil.h"

namespace {

const char kTrailer[] = "                              ; Address offset,length,next :Yes[1]/No[0]";

struct PassTwoResult {
  bool result;
  std::string output, console;
};

// Runs pass two in `dir` over the intermediate text `tmp` (LF ends) with
// `segs`, writing the output to dir/p.DB.
PassTwoResult RunPassTwo(const ScratchDir& dir, const std::string& tmp, const ZolSeg* segs,
                         int count) {
  WriteFile(dir / "p.TMP", Crlf(tmp));
  static DosFile fpo, ftmp, console;
  EXPECT_EQ(DosOpen(&console, (dir / "console").c_str(), "w"), 0);
  DosBeginProgress(&console);  // pass one's line of dots, which the heading ends
  PassTwoResult r;
  std::string out = dir / "p.DB";
  bool opened = false;
  Failure err;
  r.result =
      WriteDbFile(PassTwo{&fpo, &ftmp, &console, DbTarget{out.c_str(), out.c_str(), false, 0},
                          (dir / "p.TMP").c_str(), segs, count},
                  &opened, &err);
  DosClose(&console);
  r.output = ReadFile(dir / "p.DB");
  r.console = ReadFile(dir / "console");
  return r;
}

TEST(WriteDbFile, LengthByteTakesTheDigitsItNeeds) {
  struct Case {
    int64_t lenSeg;
    const char* bytes;
  } cases[] = {
      {0, " 000H,"},    {12, " 00cH,"},      {15, " 00fH,"},
      {16, " 010H,"},   {171, " 0abH,"},     {255, " 0ffH,"},
      {256, " 0100H,"}, {32768, " 08000H,"}, {0x12345678, " 012345678H,"},
  };
  for (const Case& c : cases) {
    ZolSeg seg = {c.lenSeg, 0, 0, {}, 1, {}, {}};
    ScratchDir dir;
    PassTwoResult r = RunPassTwo(dir, "L:   DB  000H\n", &seg, 1);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.output, Crlf(std::string("L    DB  000H,") + c.bytes + " 001H" + kTrailer + "\n"))
        << c.lenSeg;
  }
}

TEST(WriteDbFile, LevelLinesAreTakenByPosition) {
  // Lines 1 and 4 are level lines, known by the byte where each begins.
  // Line 2 looks like one (a label's ":" and no ";") and line 0 has a ":" in
  // a comment: both are copied unchanged, and neither takes an entry; so is
  // a line longer than a read.
  std::string longLine = "; " + std::string(700, 'x') + "\n";
  std::string before1 = "; a: b\n";
  std::string before2 = "S1:  DB  010H\n" + std::string("LOOP:\n") + longLine;
  std::string tmp = before1 + before2 + ":    DB  020H\n";
  int64_t level1 = static_cast<int64_t>(Crlf(before1).size());
  int64_t level2 = level1 + static_cast<int64_t>(Crlf(before2).size());
  ZolSeg segs[2] = {{6, 1, level1, {}, 1, {}, {}}, {2, 0, level2, {}, 2, {}, {}}};
  ScratchDir dir;
  PassTwoResult r = RunPassTwo(dir, tmp, segs, 2);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.output, Crlf(std::string("; a: b\n") + "S1   DB  010H, 006H, 000H" + kTrailer + "\n" +
                           "LOOP:\n" + longLine + "     DB  020H, 002H, 001H" + kTrailer + "\n"));
  EXPECT_EQ(r.console, Crlf("\n......Write data to " + (dir / "p.DB") + " file ....... \n**"));
}

}  // namespace

namespace {

TEST(ChkLevelTemp, OnlyALineWithAColonIsChanged) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"LOOP:   DB  014H", "LOOP    DB  014H"},
      {"A:B:", "A B:"},
      {"       DB  014H", "       DB  014H"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // A guard before the line: nothing may be written ahead of it.
    char buf[40];
    buf[0] = '#';
    std::snprintf(buf + 1, sizeof buf - 1, "%s", c.in);
    ChkLevelTemp(buf + 1);
    EXPECT_STREQ(buf + 1, c.out);
    EXPECT_EQ(buf[0], '#');
  }
}

}  // namespace
