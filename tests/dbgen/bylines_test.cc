// The whole of pass one held to a conversion of the same listing a line at
// a time (reference/bylines.h), on listings of a few MB in which every kind
// of odd line stands at and around the edges of the listing's read buffer.
#include "reference/bylines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "listing_gen.h"
#include "platform/dosstream.h"
#include "testutil.h"

namespace {

// A listing of `edges` read buffers and a bit: at each buffer's edge one odd
// line stands so that the edge falls at a chosen place in it (its first
// byte, inside it, around its line end, at the cut of a long line, just
// after it), odd lines beside it, and runs of usual lines between. Labels
// are few, so that the segment table holds them. With `ctrlZ` the listing
// ends in a Ctrl-Z and lines after it. "" if a line misses its place.
std::string EdgeListing(unsigned seed, int edges, bool ctrlZ) {
  ListingMaker make(seed);
  std::string out;
  for (int e = 1; e <= edges; e++) {
    int kind = static_cast<int>((seed * 7 + static_cast<unsigned>(e)) % ListingMaker::kKinds);
    std::string odd = make.Odd(kind);
    std::size_t length = odd.size();
    const std::size_t places[] = {0,          1,          2,      40,         96,  length / 2,
                                  length - 2, length - 1, length, length + 1, 511, 512};
    std::size_t place = places[(seed + static_cast<unsigned>(e) * 5) % 12];
    if (place > length + 1) place = length / 2;
    // Where the odd line must begin, and before it a few odd lines now and
    // then: usual lines then fill the gap exactly (the last line of the
    // bulk, at most 1,600 bytes, stops short of it).
    std::size_t edge = static_cast<std::size_t>(e) * kDosBufSize;
    std::string before;
    for (int i = make.Pick(3); i > 0; i--) before += make.Odd(make.Pick(ListingMaker::kKinds));
    std::size_t begin = edge - place;
    while (out.size() + before.size() + 2000 < begin) {
      out += make.Pick(40) == 0 ? make.Odd(make.Pick(ListingMaker::kKinds)) : make.Usual();
    }
    std::size_t gap = begin - out.size() - before.size();
    while (gap > 106) {
      std::size_t n = gap - 106 >= 42 ? 106 : gap - 42;
      out += make.UsualOf(n);
      gap -= n;
    }
    if (gap >= 42) {
      out += make.UsualOf(gap);
    } else if (gap > 0) {
      out += std::string(gap - 1, ' ') + "\n";  // blanks, no listing line
    }
    out += before;
    if (out.size() != begin) return "";  // the generator is wrong, not pass one
    out += odd;
    for (int i = make.Pick(4); i > 0; i--)
      out += make.Pick(2) == 0 ? make.Odd(make.Pick(ListingMaker::kKinds)) : make.Usual();
  }
  for (int i = 0; i < 200; i++) out += make.Usual();
  if (ctrlZ) out += "\x1A" + make.Usual();
  return out;
}

TEST(ReadListing, ConvertsAsLineByLineAtTheReadBuffersEdges) {
  // Each listing holds eight buffer edges; over the seeds every kind of odd
  // line meets an edge at several places of itself.
  for (unsigned seed = 1; seed <= 12; seed++) {
    std::string listing = EdgeListing(seed, 8, seed % 3 == 0);
    ASSERT_FALSE(listing.empty()) << seed;
    for (bool underline : {false, true}) {
      ScratchDir dir;
      PassOneOutcome got = PassOneOfFile(dir.path(), listing, underline);
      PassOneOutcome want = PassOneByLines(dir.path(), listing, underline);
      ASSERT_TRUE(want.ok) << seed << want.message;
      EXPECT_GT(want.segs.size(), underline ? 10u : 30u);
      std::string diff = ComparePassOne(got, want);
      EXPECT_EQ(diff, "") << "seed " << seed << (underline ? " /U" : "");
    }
  }
}

// Every hexadecimal digit, in either case, is one in a data word, whether
// the usual line's path or the full decoder takes the line; the characters
// next to the digits' ranges are not.
TEST(ReadListing, EveryHexDigitInEitherCaseIsOne) {
  const std::string good[] = {"0123", "4567", "89ab", "cdef", "89AB", "CDEF", "aBcD", "f0F0"};
  const std::string bad[] = {"g000", "G000", "/000", ":000", "@000", "`000", "0g00", "00G0"};
  for (bool usual : {true, false}) {
    // A line of more than 104 characters goes to the full decoder.
    std::string tail = usual ? "NOP" : "NOP     ; " + std::string(70, 'x');
    std::string listing;
    int n = 0;
    for (const std::string& w : good)
      listing += NumberedLine(++n, "00000400", w + " " + w + " " + w + " " + w, tail) + "\r\n";
    ScratchDir dir;
    PassOneOutcome r = PassOneOfFile(dir.path(), listing, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.warnings->count[kNotHexWord], 0) << usual;
    for (const std::string& w : bad) {
      r = PassOneOfFile(dir.path(), NumberedLine(1, "00000400", "4E71 " + w, tail) + "\r\n", false);
      EXPECT_EQ(r.warnings->count[kNotHexWord], 1) << w << usual;
    }
  }
}

TEST(ReadListing, ConvertsMadeUpListingsAsLineByLine) {
  // Short listings of odd lines only, from every kind, and one whose lines
  // open more segments than the table holds.
  for (unsigned seed = 1; seed <= 200; seed++) {
    ListingMaker make(seed);
    std::string listing;
    int lines = 1 + make.Pick(seed == 200 ? 1200 : 40);
    for (int i = 0; i < lines; i++)
      listing += make.Odd(seed == 200 ? 22 : make.Pick(ListingMaker::kKinds));
    for (bool underline : {false, true}) {
      ScratchDir dir;
      PassOneOutcome got = PassOneOfFile(dir.path(), listing, underline);
      PassOneOutcome want = PassOneByLines(dir.path(), listing, underline);
      EXPECT_EQ(ComparePassOne(got, want), "") << "seed " << seed << (underline ? " /U" : "");
    }
  }
}

}  // namespace
