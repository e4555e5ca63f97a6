#include "dbgen/passone.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "listing/linedecode.h"
#include "listing_gen.h"
#include "platform/dosstream.h"
#include "reference/bylines.h"
#include "testutil.h"

namespace {

// A segment as the table holds it after pass one.
struct Seg {
  std::string label;
  long long lenSeg;
  int lastSeg;
  std::string levelLine;  // the intermediate line that begins at levelPos
};

struct PassOneResult {
  bool ok;
  std::vector<Seg> segs;
  std::string tmp, console, message;
};

// Runs pass one over `listing` in `dir`, with the option when `underline`.
PassOneResult RunPassOne(const ScratchDir& dir, const std::string& listing, bool underline) {
  PassOneOutcome o = PassOneOfFile(dir.path(), listing, underline);
  PassOneResult r{o.ok, {}, o.tmp, o.console, o.message};
  for (const ZolSeg& z : o.segs) {
    std::size_t at = static_cast<std::size_t>(z.levelPos);
    r.segs.push_back({z.label, static_cast<long long>(z.lenSeg), z.lastSeg,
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
      EXPECT_EQ(r.segs[i].lastSeg, c.segs[i].lastSeg) << c.segs[i].label;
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
      {"", "convert input : it holds no listing line"},
      {"PAGE 1\r\n\r\n     12\r\n", "convert input : it holds no listing line"},
      {many, "convert input : it opens more than 500 segments"},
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

// One side of the comparison below: pass one's state for a run of lines.
struct Side {
  std::unique_ptr<DosFile> tmp = std::make_unique<DosFile>();
  std::unique_ptr<DosFile> console = std::make_unique<DosFile>();
  std::vector<ZolSeg> segments = std::vector<ZolSeg>(kZolSegMax);
  int zolInx = -1;
  std::unique_ptr<InputWarnings> warnings = std::make_unique<InputWarnings>();
  PassOne pass(bool underline) {
    return PassOne{{tmp.get(), console.get(), underline, segments.data(), &zolInx, warnings.get()},
                   nullptr,
                   nullptr};
  }
};

TEST(ConvertUsualLine, WritesWhatTheFullDecoderAndConvertLineWrite) {
  // Every line that the one-step path takes is written by the full decoder
  // and ConvertLine too, from the same state: the intermediate files, the
  // dots, the segment tables and the warnings must come out the same. The
  // lines are made up (every choice of bytes in each word among them) and
  // those of the fixtures.
  std::vector<std::string> lines;
  std::mt19937 rng(1223);
  for (int i = 0; i < 20000; i++) lines.push_back(MadeUpLine(rng));
  for (const char* fixture :
       {"worked-example/in/prog.lst", "line-kinds/in/kinds.lst", "warnings/in/w.lst",
        "level-lines/in/lvl.lst", "message-module/in/msg.lst"}) {
    std::string text = ReadFile(std::string(KELDRA_TEST_DATA) + "/" + fixture);
    ASSERT_FALSE(text.empty()) << fixture;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  for (bool underline : {false, true}) {
    ScratchDir dir;
    Side usual, full;
    ASSERT_EQ(DosOpen(usual.tmp.get(), (dir / "usual").c_str(), "w"), 0);
    ASSERT_EQ(DosOpen(full.tmp.get(), (dir / "full").c_str(), "w"), 0);
    ASSERT_EQ(DosOpen(usual.console.get(), (dir / "usual.con").c_str(), "w"), 0);
    ASSERT_EQ(DosOpen(full.console.get(), (dir / "full.con").c_str(), "w"), 0);
    ClearWarnings(usual.warnings.get());
    ClearWarnings(full.warnings.get());
    int taken = 0;
    int64_t lineNo = 0;
    for (const std::string& line : lines) {
      std::vector<char> buf(line.begin(), line.end());
      buf.push_back('\r');
      buf.resize(line.size() + kScanPad + 16, ';');
      int length = static_cast<int>(line.size());
      bool usualTaken = false;
      bool room =
          ConvertUsualLine(usual.pass(underline), buf.data(), length, ++lineNo, &usualTaken);
      if (!usualTaken) continue;
      taken++;
      LineFields f;
      ASSERT_TRUE(DecodeLineView(buf.data(), length, &f)) << line;
      ASSERT_EQ(ConvertLine(full.pass(underline), f, buf.data(), length, lineNo), room) << line;
      ASSERT_EQ(usual.zolInx, full.zolInx) << line;
    }
    EXPECT_GT(taken, 5000);
    for (Side* side : {&usual, &full}) {
      ASSERT_EQ(DosClose(side->tmp.get()), 0);
      ASSERT_EQ(DosClose(side->console.get()), 0);
    }
    EXPECT_TRUE(ReadFile(dir / "usual") == ReadFile(dir / "full"));
    EXPECT_EQ(ReadFile(dir / "usual.con"), ReadFile(dir / "full.con"));
    for (int i = 0; i <= usual.zolInx; i++) {
      const ZolSeg& a = usual.segments[static_cast<std::size_t>(i)];
      const ZolSeg& b = full.segments[static_cast<std::size_t>(i)];
      EXPECT_EQ(a.lenSeg, b.lenSeg);
      EXPECT_EQ(a.lastSeg, b.lastSeg);
      EXPECT_EQ(a.levelPos, b.levelPos);
      EXPECT_STREQ(a.label, b.label);
      EXPECT_EQ(a.line, b.line);
    }
    for (int k = 0; k < kWarningKinds; k++)
      EXPECT_EQ(usual.warnings->count[k], full.warnings->count[k]);
  }
}

}  // namespace
