/*
 * Literal strings hold the column decoder's cut, blank and digit primitives to their edges: ranges
 * outside the string, empty input, and a newline, which ends a string as the NUL does. The
 * functions that take a length get it from StringLength.
 */
#include "reference/linecuts.h"

#include <gtest/gtest.h>

#include "text/linestr.h"

namespace {

TEST(GetStringOf, CutsTheRangeToTheString) {
  struct Case {
    const char* in;
    int start, end;
    const char* out;
    int result;
  } cases[] = {
      {"ABCDEF", 4, 9, "EF", 2}, {"ABCDEF", -3, 2, "ABC", 3}, {"ABCDEF", 5, 2, "", 0},
      {"", 0, 4, "", 0},         {"AB\nCD", 0, 9, "AB", 2},   {"ABCDEF", 0, 0, "A", 1},
      {"ABCDEF", -9, -2, "", 0},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so an empty cut such as 5 to 2 passes only if GetStringOf itself stores
    // the NUL.
    char of[40] = "garbage";
    EXPECT_EQ(GetStringOf(c.in, StringLength(c.in), c.start, c.end, of), c.result) << c.in;
    EXPECT_STREQ(of, c.out) << c.in << " " << c.start;
  }
}

// Only the space is blank, so a tab is content at index 0.
TEST(Blanks, ContentAndFirstNonBlank) {
  struct Case {
    const char* s;
    int spaceString, getNonSpace;
  } cases[] = {
      {"   ", 0, 9999}, {" x ", 1, 1},      {"", 0, 9999},      {"\t", 1, 0},
      {"  12", 1, 2},   {"     ", 0, 9999}, {"  \nX", 0, 9999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpaceString(c.s), c.spaceString) << "'" << c.s << "'";
    EXPECT_EQ(GetNonSpace(c.s), c.getNonSpace) << "'" << c.s << "'";
  }
}

// "  \n y" measures 2, so the y at index 4 is out of reach and the result is -1.
TEST(SearchNonSpaceOf, FromBegin) {
  struct Case {
    const char* s;
    int begin, result;
  } cases[] = {
      {"AB  CD", 2, 4},  {"AB  ", 2, -1}, {"AB", 2, -1},    {"", 0, -1},
      {"AB", 0, 0},      {"AB", 1, 1},    {"AB", 5, -1},    {"  x\n y", 0, 2},
      {"  \n y", 0, -1}, {" x", -3, 1},   {"     ", 4, -1},
  };
  for (const Case& c : cases) {
    int16_t begin = static_cast<int16_t>(c.begin);
    EXPECT_EQ(SearchNonSpaceOf(c.s, StringLength(c.s), begin), c.result) << "'" << c.s << "'";
  }
}

TEST(AllNum, DigitsFromBegin) {
  EXPECT_EQ(AllNum("  123", 2), 99);
  EXPECT_EQ(AllNum("  1 3", 2), 0);
  // The scan up to `begin` 5 meets the NUL at 2 and gives 0; with `begin` 2, no character is left
  // to fail.
  EXPECT_EQ(AllNum("12", 5), 0);
  EXPECT_EQ(AllNum("12", 2), 99);
  EXPECT_EQ(AllNum("", 0), 0);
  EXPECT_EQ(AllNum("1a", 0), 0);
}

}  // namespace
