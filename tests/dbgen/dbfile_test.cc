// The lines of a DB file: what keldra writes and an editor leaves, against
// the lines of the files a mistyped output name would replace.
#include "dbgen/dbfile.h"

#include <gtest/gtest.h>

#include <string>

TEST(DbFileLine, TellsTheLinesOfADbFile) {
  struct Case {
    std::string line;
    bool db;
  } cases[] = {
      {"", true},
      {"   \t ", true},
      {"; demo", true},
      {"   ; ORG $400", true},
      {"START                DB  000H, 004H, 001H          ; Address offset", true},
      {"                     DB  070H, 000H                ; MOVEQ     #0,D0", true},
      {"FOO BAR              DB  004H, 002H, 001H", true},  // a listing's label of two words
      {"A_VERY_LONG_LABEL_NAME_HERE DB  000H", true},
      {"VERY_LONG_LABEL_OVER:DB  04EH, 071H           ; NOP", true},  // a label of 21 columns
      {"CODE:                                ; SECTION   0", true},
      {"MY DB:", true},
      {"\tTABBED              DB  01AH, 002H, 001H", true},  // a listing's label may begin so
      {"DB 1", true},
      {"x\tdb\t'a', 0", true},
      {"                     DB        000H, 0;4H", true},  // a word that is not hexadecimal
      {"   DB", false},                                     // no bytes
      {"LOOP DB ; x", false},
      {"         ORG $400", false},
      {"    1   00000400   7000                 START:  MOVEQ   #0,D0", false},
      {"    5   00FFF000                        DUART:   EQU     $FFFFF000 ; DB", false},
      {"_start: bra.w main", false},
      {"\tmoveq\t#0,%d0", false},
      {"int main(void) { return 0; }", false},
      {"  .text 0x400 : { *(.text) }", false},
      {"#include <stdio.h>", false},
      {"START DBX 1", false},
      {"START XB 1", false},  // half of the word
      {"START DX 1", false},
      {"START.DB 1", false},
      {"   label DB 1", false},  // a label field that does not start the line
      {"  label:", false},
      {std::string("; a NUL\0", 8), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDbFileLine(c.line.data(), static_cast<int>(c.line.size())), c.db)
        << "'" << c.line << "'";
}
