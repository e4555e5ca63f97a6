#include "text/linestr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LineString, EndsAtNulOrNewline) {
  EXPECT_EQ(StringLength("AB\nCD"), 2);
  EXPECT_EQ(StringLength("AB\0CD"), 2);
  EXPECT_EQ(StringLength(""), 0);
  EXPECT_EQ(SearchString("AB\nCD", "CD"), -1);
}

TEST(Search, ExactAndCaseBlind) {
  struct Case {
    const char* s1;
    const char* s2;
    // Expected positions, -1 for none; an empty pattern is never found. The pair "xFy" and "&"
    // guards the case folding: 'F' is 70 and '&' is 38, the same distance of 32 as between cases.
    int exact, blind;
  } cases[] = {
      {"LOOP: NOP", ":", 4, 4},
      {"ABAB", "AB", 0, 0},
      {"ABC", "", -1, -1},
      {"abc", "ABC", -1, 0},
      {"", "A", -1, -1},
      {"AB", "ABC", -1, -1},
      {"; x &&End", "&&end", -1, 4},
      {"xxEQUR", "equ", -1, 2},
      {"a{z", "A{Z", -1, 0},
      {"XYZ", "Z", 2, 2},
      {"ABC", "ABC", 0, 0},
      {"abz", "Z", -1, 2},
      {"xay", "A", -1, 1},
      {"xFy", "&", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchString(c.s1, c.s2), c.exact) << c.s1 << " / " << c.s2;
    EXPECT_EQ(FindStringOf(c.s1, StringLength(c.s1), c.s2, StringLength(c.s2)), c.blind)
        << c.s1 << " / " << c.s2;
    // The single-character search must agree with the exact column, so it minds case.
    if (StringLength(c.s2) == 1) {
      EXPECT_EQ(SearchCharOf(c.s1, StringLength(c.s1), c.s2[0]), c.exact) << c.s1;
    }
  }
}

TEST(CutEndSpace, DropsTrailingBlanksAndLineEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"NOP   ", "NOP"},  {"MOVE D0,D1  \n", "MOVE D0,D1"},
      {"\nABC", ""},      {"", ""},
      {"A B\n  ", "A B"}, {"   ", ""},
      {" ", ""},          {"x", "x"},
      {" x ", " x"},
  };
  for (const Case& c : cases) {
    // A blank before the string, which the trim must not reach.
    char guarded[33] = " ";
    char* buf = guarded + 1;
    std::snprintf(buf, 32, "%s", c.in);
    CutEndSpace(buf);
    EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    std::snprintf(buf, 32, "%s", c.in);
    EXPECT_EQ(CutEndSpaceOf(buf, StringLength(buf)), static_cast<int16_t>(std::strlen(c.out)));
    EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    EXPECT_EQ(guarded[0], ' ');
  }
}

}  // namespace
