/*
 * Feeds listing lines one by one to UpdateSegment and checks the lengths and marker flags it
 * gathers in a ZolSeg table. The caller owns both the table and the index of the current entry,
 * which starts at -1 for no segment yet and moves up when a line opens one. The case table runs
 * through Apply; the other tests call UpdateSegment directly to reach the table's end and a large
 * sum.
 */
#include "dbgen/segtable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One numbered listing line as the table sees it.
struct Line {
  bool opens;
  bool marker;
  int bytes;
};

struct Seg {
  int64_t lenSeg;
  int lastSeg;
};

std::vector<Seg> Apply(const std::vector<Line>& lines) {
  // The table holds what an earlier run left: an opened entry takes nothing
  // from it.
  static ZolSeg segments[kZolSegMax];
  // An opening of 4 bytes that added to the leftover 99 would show as 103.
  for (ZolSeg& seg : segments) seg = ZolSeg{99, 1, 99, {}, 0, {}, {}};
  int zolInx = -1;
  int64_t n = 0;
  for (const Line& l : lines)
    EXPECT_EQ(UpdateSegment(segments, &zolInx, l.opens, l.marker, l.bytes, n++), 0);
  std::vector<Seg> segs;
  // The index names the last opened entry, so it is included; at -1 nothing is copied.
  for (int i = 0; i <= zolInx; i++) segs.push_back({segments[i].lenSeg, segments[i].lastSeg});
  return segs;
}

TEST(UpdateSegment, CountsEveryLineOnceIntoTheCurrentSegment) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    std::vector<Seg> segs;
  } cases[] = {
      {"lines add up", {{true, false, 4}, {false, false, 8}, {false, false, 2}}, {{14, 0}}},
      {"marker on a later line",
       {{true, false, 4}, {false, false, 8}, {false, true, 2}},
       {{14, 1}}},
      {"marker on the opening line", {{true, true, 6}}, {{6, 1}}},
      {"two openings in a row", {{true, false, 2}, {true, false, 4}}, {{2, 0}, {4, 0}}},
      {"marker does not close", {{true, true, 2}, {false, false, 4}}, {{6, 1}}},
      {"opening without data", {{true, false, 0}, {false, false, 2}}, {{2, 0}}},
      {"lines before the first segment count nowhere",
       {{false, true, 8}, {true, false, 2}},
       {{2, 0}}},
      {"nothing opened", {{false, false, 2}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Seg> got = Apply(c.lines);
    // Stops here on a mismatch, since the loop below indexes both vectors by one count.
    ASSERT_EQ(got.size(), c.segs.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].lenSeg, c.segs[i].lenSeg) << c.what << " #" << i;
      EXPECT_EQ(got[i].lastSeg, c.segs[i].lastSeg) << c.what << " #" << i;
    }
  }
}

TEST(UpdateSegment, FillsAllEntriesThenRefuses) {
  // The table lies between two guards that must never change.
  struct Guarded {
    ZolSeg before;
    ZolSeg segments[kZolSegMax];
    ZolSeg after;
  } g = {};
  g.before.lenSeg = g.after.lenSeg = 77;
  int zolInx = -1;
  for (int i = 0; i < kZolSegMax; i++)
    ASSERT_EQ(UpdateSegment(g.segments, &zolInx, true, false, 2, 10 * i), 0) << i;
  EXPECT_EQ(zolInx, kZolSegMax - 1);
  EXPECT_EQ(g.segments[kZolSegMax - 1].levelPos, 10 * (kZolSegMax - 1));
  // The refused line carries a marker, so a write to the last entry would turn its lastSeg to 1.
  EXPECT_EQ(UpdateSegment(g.segments, &zolInx, true, true, 2, 0), -1);
  EXPECT_EQ(zolInx, kZolSegMax - 1);
  EXPECT_EQ(g.segments[kZolSegMax - 1].lastSeg, 0);
  EXPECT_EQ(g.before.lenSeg, 77);
  EXPECT_EQ(g.after.lenSeg, 77);
}

TEST(UpdateSegment, LengthsBeyond16Bits) {
  ZolSeg segments[1] = {};
  int zolInx = -1;
  UpdateSegment(segments, &zolInx, true, false, 8, 0);
  // 8 + 10000 * 8 = 80008; a 16-bit sum would wrap to 14472.
  for (int i = 0; i < 10000; i++) UpdateSegment(segments, &zolInx, false, false, 8, 0);
  EXPECT_EQ(segments[0].lenSeg, 80008);
}

}  // namespace
