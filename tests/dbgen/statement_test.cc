// A source line's statement as a DB line's comment shows it.
#include "dbgen/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "elf/linetable.h"

namespace {

// Where a statement of GNU as is kept without its labels and comments.
char kept[kStatementLookMax];

TEST(ShowStatement, TheMnemonicInItsFieldAndTheOperandAfterIt) {
  struct Case {
    std::string line;
    std::string shown;
  } cases[] = {
      {"        moveq   #0,%d0", "moveq     #0,%d0"},
      {"start:  moveq   #0,%d0 | the comment", "moveq     #0,%d0"},
      {"1:      addq.l  #1,%d0", "addq.l    #1,%d0"},
      {"l0: Az09: nop", "nop"},  // the ends of each range a label may hold
      {"start:moveq #0,%d0", "moveq     #0,%d0"},
      {"a: b:\tnop", "nop"},
      {"\tmove.l\t#1,\t%d0\t", "move.l    #1, %d0"},
      {"        move.b  #'|',%d0", "move.b    #'|',%d0"},
      {"        .ascii  \"a|b\\\"|c\"", ".ascii    \"a|b\\x5C\"|c\""},
      {"        move.b  #0x13,MR1A-DUART(%a0)  /* mode */", "move.b    #0x13,MR1A-DUART(%a0)"},
      {"x /* a comment */ y", "x         y"},
      {"x /* never closed", "x"},
      {"x /*/ y */ z", "x         z"},  // "/*/" opens a comment, closes none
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
    int n = ShowStatement(c.line.data(), c.line.size(), Syntax::kGnuAs, kept, out);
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
      // C++'s digit separators are no quotes; character constants are.
      {"period = 0b1010'0101;   // mask", "period = 0b1010'0101;"},
      {"baud = 9'600; /* rate */ x = 0x7F'FF; // top", "baud = 9'600; x = 0x7F'FF;"},
      {"c = '9'; // nine", "c = '9';"},
      {"x1 = u8'a'; y = L'b'; // wide", "x1 = u8'a'; y = L'b';"},
      {"f(1, 'a'); // one", "f(1, 'a');"},
      {"n = 2.5'0; // after a point too", "n = 2.5'0;"},
      // Hex digits of either case before a separator; a quote after a
      // blank opens a constant, even after a number.
      {"x = 0xA'B  + 1; // c", "x = 0xA'B + 1;"},
      {"x = 0xa'b  + 1; // c", "x = 0xa'b + 1;"},
      {"x = 1 '2'  + 3", "x = 1 '2' + 3"},
  };
  for (const Case& c : cases) {
    char out[kStatementShown];
    int n = ShowStatement(c.line.data(), c.line.size(), Syntax::kAsWritten, kept, out);
    ASSERT_LE(n, kStatementShown) << c.line;
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.shown) << c.line;
  }
}

// A .S file is read as GNU as reads it after the C preprocessor, which
// takes "//" comments out too; a .s file keeps them, as GNU as does.
TEST(ShowStatement, PreprocessedAssembler) {
  struct Case {
    Syntax syntax;
    std::string line, shown;
  } cases[] = {
      {Syntax::kPreprocessedGnuAs, "start:  moveq #1,%d0  // one", "moveq     #1,%d0"},
      {Syntax::kPreprocessedGnuAs, "  move.b #'/',%d1 // slash", "move.b    #'/',%d1"},
      {Syntax::kPreprocessedGnuAs, "  .ascii \"a//b\" // text", ".ascii    \"a//b\""},
      {Syntax::kGnuAs, "start:  moveq #1,%d0  // one", "moveq     #1,%d0  // one"},
  };
  for (const Case& c : cases) {
    char out[kStatementShown];
    int n = ShowStatement(c.line.data(), c.line.size(), c.syntax, kept, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.shown) << c.line;
  }
}

// A line is read to its length and no further: what its buffer holds past
// it (the rest of a longer line read before) changes nothing, however the
// line ends (in a word, a "/", a quote).
TEST(ShowStatement, NothingPastTheLineCounts) {
  const char* const lines[] = {"  x = y /",           "  x = ab1",  "  c = '",
                               "  s = \"a\\",         "  moveq #'", "  .ascii \"a",
                               "lbl: moveq #1,%d0 /", "x /* a */"};
  for (Syntax syntax : {Syntax::kGnuAs, Syntax::kPreprocessedGnuAs, Syntax::kAsWritten}) {
    for (const char* text : lines) {
      std::string line = text;
      std::string longer = line + "*zz9_ */ q";
      char alone[kStatementShown], after[kStatementShown];
      int n = ShowStatement(line.data(), line.size(), syntax, kept, alone);
      int m = ShowStatement(longer.data(), line.size(), syntax, kept, after);
      EXPECT_EQ(std::string(after, static_cast<std::size_t>(m)),
                std::string(alone, static_cast<std::size_t>(n)))
          << text << " syntax " << static_cast<int>(syntax);
    }
  }
}

// The unit's language tells how its lines read; where it tells none (a
// split DWARF skeleton unit), the file's name does; where neither, GNU as.
TEST(ShowStatement, SyntaxFromTheLanguageOrTheName) {
  struct Case {
    const char* name;
    uint32_t language;
    Syntax syntax;
    bool told;
  } cases[] = {
      {"main.c", 0x000C, Syntax::kAsWritten, true},  // DW_LANG_C99
      {"start.s", kDwLangAssembler, Syntax::kGnuAs, true},
      {"start.S", kDwLangAssembler, Syntax::kPreprocessedGnuAs, true},
      {"main.c", 0, Syntax::kAsWritten, true},
      {"dir.x/uart.h", 0, Syntax::kAsWritten, true},
      {"drv.cpp", 0, Syntax::kAsWritten, true},
      {"vec.S", 0, Syntax::kPreprocessedGnuAs, true},
      {"boot.s", 0, Syntax::kGnuAs, true},
      {"table.inc", 0, Syntax::kGnuAs, false},
      {"dir.c/noext", 0, Syntax::kGnuAs, false},
  };
  for (const Case& c : cases) {
    bool told = !c.told;
    EXPECT_EQ(SyntaxOf(c.name, c.language, &told), c.syntax) << c.name;
    EXPECT_EQ(told, c.told) << c.name;
  }
}

}  // namespace
