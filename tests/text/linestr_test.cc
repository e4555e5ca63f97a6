#include "text/linestr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dosstream.h"
#include "testutil.h"

namespace {

TEST(GetString, CutsTheRangeToTheString) {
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
  // Each row for the named primitive and for its form over a measured
  // string.
  for (const Case& c : cases) {
    char out[16] = "garbage";
    EXPECT_EQ(GetString(c.in, c.start, c.end, out), c.result) << c.in << " " << c.start;
    EXPECT_STREQ(out, c.out) << c.in << " " << c.start;
    char of[40] = "garbage";
    EXPECT_EQ(GetStringOf(c.in, StringLength(c.in), c.start, c.end, of), c.result) << c.in;
    EXPECT_STREQ(of, c.out) << c.in << " " << c.start;
  }
}

TEST(LineString, EndsAtNulOrNewline) {
  EXPECT_EQ(StringLength("AB\nCD"), 2);
  EXPECT_EQ(StringLength("AB\0CD"), 2);
  EXPECT_EQ(StringLength(""), 0);
  EXPECT_EQ(SearchString("AB\nCD", "CD"), -1);
}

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

TEST(SearchNonSpace, FromBegin) {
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
    EXPECT_EQ(SearchNonSpace(c.s, begin), c.result) << "'" << c.s << "' " << c.begin;
    EXPECT_EQ(SearchNonSpaceOf(c.s, StringLength(c.s), begin), c.result) << "'" << c.s << "'";
  }
}

TEST(AllNum, DigitsFromBegin) {
  EXPECT_EQ(AllNum("  123", 2), 99);
  EXPECT_EQ(AllNum("  1 3", 2), 0);
  EXPECT_EQ(AllNum("12", 5), 0);
  EXPECT_EQ(AllNum("12", 2), 99);
  EXPECT_EQ(AllNum("", 0), 0);
  EXPECT_EQ(AllNum("1a", 0), 0);
}

TEST(Search, ExactAndCaseBlind) {
  struct Case {
    const char* s1;
    const char* s2;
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
    EXPECT_EQ(FindString(c.s1, c.s2), c.blind) << c.s1 << " / " << c.s2;
    EXPECT_EQ(FindStringOf(c.s1, StringLength(c.s1), c.s2, StringLength(c.s2)), c.blind)
        << c.s1 << " / " << c.s2;
    if (StringLength(c.s2) == 1) {
      EXPECT_EQ(SearchCharOf(c.s1, StringLength(c.s1), c.s2[0]), c.exact) << c.s1;
    }
  }
}

TEST(FindString, LongOperandsStayInTheScratchBuffers) {
  std::string huge(100000, 'x');
  huge = "/u" + huge;
  EXPECT_EQ(FindString(huge.c_str(), "/U"), 0);
}

TEST(CapitalString, LettersOnlyAndStopsAtNewline) {
  char out[16];
  CapitalString("a{z9", out);
  EXPECT_STREQ(out, "A{Z9");
  CapitalString("ab\ncd", out);
  EXPECT_STREQ(out, "AB");
  CapitalString("", out);
  EXPECT_STREQ(out, "");
  CapitalString("\xE4`", out);
  EXPECT_STREQ(out, "\xE4`");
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
    EXPECT_EQ(CutEndSpace(buf), 0);
    EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    std::snprintf(buf, 32, "%s", c.in);
    EXPECT_EQ(CutEndSpaceOf(buf, StringLength(buf)), static_cast<int16_t>(std::strlen(c.out)));
    EXPECT_STREQ(buf, c.out) << "'" << c.in << "'";
    EXPECT_EQ(guarded[0], ' ');
  }
}

TEST(AddString, JoinsAndAppendsInPlace) {
  char out[32];
  EXPECT_EQ(AddString("0", "4E", out), 3);
  EXPECT_STREQ(out, "04E");
  EXPECT_EQ(AddString(out, "H, 0", out), 7);
  EXPECT_STREQ(out, "04EH, 0");
  EXPECT_EQ(AddString("AB\nX", "CD\nY", out), 4);
  EXPECT_STREQ(out, "ABCD");
}

TEST(Lprintf, PadsButNeverCuts) {
  struct Case {
    const char* s;
    int size;
    std::string written;
    int result;
  } cases[] = {
      {"NOP", 10, "NOP       ", 3},
      {"VERYLONGNAME", 10, "VERYLONGNAME", 0},
      {"", 3, "   ", 0},
      {"ABCDEFGHIJ", 10, "ABCDEFGHIJ", 0},
      {"AB\nCD", 5, "AB\r\nCD   ", 2},
      {"ABCDEF\nG", 5, "ABCDEF\r\nG", 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    static DosFile f;
    if (std::strchr(c.s, '\n') != nullptr) {
      // The whole NUL-terminated string is written, newline and all; the
      // padding counts its line string only.
      ASSERT_EQ(DosOpen(&f, (dir / "out").c_str(), "w"), 0);
      EXPECT_EQ(Lprintf(&f, c.s, static_cast<int16_t>(c.size)), c.result) << c.s;
      ASSERT_EQ(DosClose(&f), 0);
      EXPECT_EQ(ReadFile(dir / "out"), c.written) << c.s;
      continue;
    }
    int16_t size = static_cast<int16_t>(c.size);
    ASSERT_EQ(DosOpen(&f, (dir / "out").c_str(), "w"), 0);
    EXPECT_EQ(Lprintf(&f, c.s, size), c.result) << c.s;
    EXPECT_EQ(LprintfOf(&f, c.s, StringLength(c.s), size), c.result) << c.s;
    ASSERT_EQ(DosClose(&f), 0);
    EXPECT_EQ(ReadFile(dir / "out"), c.written + c.written) << c.s;
  }
}

}  // namespace
