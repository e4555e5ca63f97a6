// A source line's statement as a DB line's comment shows it.
#include "dbgen/elfsource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every row is run through the same call and compared byte for byte, so the number of padding
// blanks counts as much as the text.
TEST(ShowStatement, TheMnemonicInItsFieldAndTheOperandAfterIt) {
  struct Case {
    std::string line;
    // With an operand after it, a short mnemonic is padded to ten columns: "moveq" gets five
    // blanks, ".ascii" four. Six \x01 bytes after "nop" give 10 + 4 * 4 + 3 = 29 columns, because
    // a fifth escape would leave no room for the dots.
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
      {"        move.l  #0x12345678,0x00ABCDEF  /* ten bytes */", "move.l    #0x12345678,0x00A..."},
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
      // Cut at 30 columns with "...", never inside an escape.
      {"nop \x01\x01\x01\x01\x01", "nop       \\x01\\x01\\x01\\x01\\x01"},
      {"nop \x01\x01\x01\x01\x01\x01", "nop       \\x01\\x01\\x01\\x01..."},
      {"abcdefgh 12345678901234567890", "abcdefgh  12345678901234567890"},
      {"abcdefgh 123456789012345678901", "abcdefgh  12345678901234567..."},
  };
  for (const Case& c : cases) {
    char out[kStatementShown + 1];
    int n = ShowStatement(c.line.data(), c.line.size(), out);
    // This must stop the test, not just record a failure: the next check reads `n` bytes of `out`,
    // and a larger `n` could run past the array.
    ASSERT_LE(n, kStatementShown) << c.line;
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.shown) << c.line;
  }
}

}  // namespace
