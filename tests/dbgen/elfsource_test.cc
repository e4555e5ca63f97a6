// A source line's statement as a DB line's comment shows it.
#include "dbgen/elfsource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShowStatement, TheMnemonicInItsFieldAndTheOperandAfterIt) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"        moveq   #0,%d0", "moveq     #0,%d0"},
      {"start:  moveq   #0,%d0 | the comment", "moveq     #0,%d0"},
      {"1:      addq.l  #1,%d0", "addq.l    #1,%d0"},
      {"start:moveq #0,%d0", "moveq     #0,%d0"},
      {"a: b:\tnop", "nop"},
      {"\tmove.l\t#1,\t%d0\t", "move.l    #1, %d0"},
      {"        move.b  #'|',%d0", "move.b    #'|',%d0"},
      {"        .ascii  \"a|b\\\"|c\"", ".ascii    \"a|b\\x5C\"|c\""},
      {"        move.b  #0x13,MR1A-DUART(%a0)  /* mode */", "move.b    #0x13,MR1A-DUART(%a0)"},
      {"x /* a comment */ y", "x         y"},
      {"x /* never closed", "x"},
      {"PUSH_ALL_REGISTERS %d0", "PUSH_ALL_REGISTERS %d0"},
      {"moveq #1,%d1; moveq #2,%d2", "moveq     #1,%d1; moveq #2,%d2"},
      {"a_label_only:", ""},
      {"", ""},
      {"   | a comment line", ""},
      {"nop\x01", "nop\\x01"},
      {"lea msg\xC3\xA9,%a0", "lea       msg\\xC3\\xA9,%a0"},
      {"move.l \\a,%d0", "move.l    \\x5Ca,%d0"},
      {"_start: /* reset */ rts", "rts"},
      {"nop; rts", "nop; rts"},
      {"  nop ;; rts  ", "nop; rts"},
      {"move.b #';',%d0; rts", "move.b    #';',%d0; rts"},
      {"bsr\0 subr", "bsr\x00     subr"},
      {std::string(501, ' ') + "moveq #100,%d0", "moveq     #100,%d0"},
      // Cut at 400 columns with "...", never inside an escape.
      {"nop " + std::string(390, 'x'), "nop       " + std::string(390, 'x')},
      {"nop " + std::string(391, 'x'), "nop       " + std::string(387, 'x') + "..."},
      {"nop " + std::string(383, 'x') + "\x01\x01",
       "nop       " + std::string(383, 'x') + "\\x01..."},
      {"nop " + std::string(386, 'x') + "\x01\x01", "nop       " + std::string(386, 'x') + "..."},
  };
  for (const Case& c : cases) {
    char out[kStatementShown];
    int n = ShowStatement(c.line.data(), c.line.size(), true, out);
    ASSERT_LE(n, kStatementShown) << c.line;
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.shown) << c.line;
  }
}

// C and the other languages: the line as written, its comments left out,
// its blanks as one, its strings and character constants whole; nothing
// cut but past the comment's room.
TEST(ShowStatement, CLinesAsWritten) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"    port[1] |= (v | 0x80);", "port[1] |= (v | 0x80);"},
      {"    if (v == 4 || v == 7) port[3] = 0;", "if (v == 4 || v == 7) port[3] = 0;"},
      {"\tx  =\t 1;   // set it", "x = 1;"},
      {"a = b; /* c */ d = e;", "a = b; d = e;"},
      {"a = 1; /* never closed", "a = 1;"},
      {"c = '|'; s = \"a;b  // c\";", "c = '|'; s = \"a;b  // c\";"},
      {"s = \"a\\\"b\";  x++;", "s = \"a\\\"b\"; x++;"},
      {"puts(\"\\n\");", "puts(\"\\n\");"},  // a backslash as written
      {"  /* only a comment */  ", ""},
      {"}", "}"},
      {"x = 1;\r", "x = 1;\\x0D"},  // a CR inside: the one of a CR LF is cut before
      {"f(\x01);", "f(\\x01);"},
      {std::string(501, ' ') + "return 0;", "return 0;"},
      {"x = " + std::string(396, 'y'), "x = " + std::string(396, 'y')},
      {"x = " + std::string(397, 'y'), "x = " + std::string(393, 'y') + "..."},
  };
  for (const Case& c : cases) {
    char out[kStatementShown];
    int n = ShowStatement(c.line.data(), c.line.size(), false, out);
    ASSERT_LE(n, kStatementShown) << c.line;
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.shown) << c.line;
  }
}

}  // namespace
