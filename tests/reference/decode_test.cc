#include "reference/decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reference/hexnote.h"
#include "reference/linecuts.h"
#include "testutil.h"
#include "text/linestr.h"

namespace {

// Every field of one decoded line, cut in the order pass one cuts them.
struct Decoded {
  std::string lineAdd, data1, data2, data3, data4, remark, asmCode, label, instruction, operand;
  int chkData = 0, dataNum = 0;
};

Decoded Decode(const std::string& line) {
  // Every buffer starts full of marks, so that a field left unterminated
  // shows.
  struct {
    char lineAdd[kLineAddSize], d1[kLineDataSize], d2[kLineDataSize], d3[kLineDataSize],
        d4[kLineDataSize], sourceCode[kSourceSize], remark[kSourceSize], asmCode[kStatementSize],
        label[kStatementSize], instruction[kStatementSize], operand[kStatementSize];
  } b;
  std::memset(&b, '#', sizeof b);
  GetLineAdd(line.c_str(), b.lineAdd);
  GetLineData1(line.c_str(), b.d1);
  GetLineData2(line.c_str(), b.d2);
  GetLineData3(line.c_str(), b.d3);
  GetLineData4(line.c_str(), b.d4);
  GetStringOf(line.c_str(), StringLength(line.c_str()), 40, 512, b.sourceCode);
  GetRemark(b.sourceCode, b.remark);
  GetAsm(b.sourceCode, b.asmCode);
  GetLabel(b.asmCode, b.label);
  GetInstruction(b.asmCode, b.instruction, b.operand);
  Decoded d{b.lineAdd, b.d1,      b.d2,    b.d3,          b.d4,
            b.remark,  b.asmCode, b.label, b.instruction, b.operand};
  d.chkData = ChkData(b.d1, b.d2, b.d3, b.d4, &d.dataNum);
  return d;
}

// Decodes a statement alone: the source text put in column 40.
Decoded Statement(const std::string& source) { return Decode(std::string(40, ' ') + source); }

TEST(ValidLine, RightAlignedDigits) {
  struct Case {
    const char* field;
    int result;
  } cases[] = {
      {"00012", 99}, {"   12", 99}, {"  12 ", 0}, {" 1 2 ", 0},  {"     ", 0},
      {"12345", 99}, {"    1", 99}, {"   1a", 0}, {"\t  12", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidLine(c.field), c.result) << "'" << c.field << "'";
}

TEST(Decoder, WholeLine) {
  Decoded d = Decode(Dots("····3···00000400···4E71·4E75············START:··NOP·····;·begin"));
  EXPECT_EQ(d.lineAdd, "00000400");
  EXPECT_EQ(d.data1, "4E71");
  EXPECT_EQ(d.data2, "4E75");
  EXPECT_EQ(d.data3, "");
  EXPECT_EQ(d.data4, "");
  EXPECT_EQ(d.remark, "; begin");
  EXPECT_EQ(d.asmCode, "START:  NOP     ");
  EXPECT_EQ(d.label, "START:");
  EXPECT_EQ(d.instruction, "NOP");
  EXPECT_EQ(d.operand, "");
  EXPECT_EQ(d.chkData, 1);
  EXPECT_EQ(d.dataNum, 4);
}

TEST(Decoder, ColumnFieldsAreWholeOrEmpty) {
  // An address cut short by the line's end, and an all-blank address.
  EXPECT_EQ(Decode("    1   0000040").lineAdd, "");
  EXPECT_EQ(Decode("    1           4E71").lineAdd, "");
  Decoded four = Decode("    1   00000402   0001 0002 0003 0004");
  EXPECT_EQ(four.data4, "0004");
  EXPECT_EQ(four.dataNum, 8);
  Decoded none = Decode("    1");
  EXPECT_EQ(none.chkData, 0);
  EXPECT_EQ(none.dataNum, 0);
}

TEST(Decoder, DataWordsHoldTheirBytes) {
  // The word as the listing shows it in its columns (a line may end in
  // them), the field cut, the bytes it counts and its byte notation. An odd
  // last byte stands in a word with a blank half; a trimmed line ends two
  // columns into the word.
  struct Case {
    std::string columns;
    const char *field, *notation;
    int bytes;
  } cases[] = {
      {"4E71", "4E71", "04EH, 071H", 2},
      {"A5  ", "A5  ", "0A5H", 1},
      {"  A5", "  A5", "0A5H", 1},
      {"A5", "A5  ", "0A5H", 1},
      {"A", "", "", 0},
      {"A5F", "", "", 0},
      {"    ", "", "", 0},
      {"  ", "", "", 0},
      {"A5 3", "A5 3", "0A5H, 0 3H", 2},
      {" 5AB", " 5AB", "0 5H, 0ABH", 2},
      {" 5", " 5  ", "0 5H", 1},
      {"5 ", "5   ", "05 H", 1},
  };
  for (const Case& c : cases) {
    for (int word = 0; word < 4; word++) {
      // The same word in each of the four columns, the others full.
      std::vector<std::string> words(static_cast<std::size_t>(word), "1234");
      words.push_back(c.columns);
      std::string line = "    1   00000400   ";
      for (const std::string& w : words) line += w + " ";
      line.resize(line.size() - 1);
      Decoded d = Decode(line);
      const std::string* fields[] = {&d.data1, &d.data2, &d.data3, &d.data4};
      SCOPED_TRACE("'" + c.columns + "' as word " + std::to_string(word + 1));
      EXPECT_EQ(*fields[word], c.field);
      EXPECT_EQ(d.dataNum, 2 * word + c.bytes);
      EXPECT_EQ(WordBytes(c.field), c.bytes);
      char buf[kLineDataSize];
      std::snprintf(buf, sizeof buf, "%s", c.field);
      EXPECT_EQ(GetHexData(buf), c.bytes == 0 ? -1 : 0);
      EXPECT_STREQ(buf, c.bytes == 0 ? c.field : c.notation);
    }
  }
  // A string shorter than a word, which no cut gives, counts two bytes.
  EXPECT_EQ(WordBytes("  A"), 2);
  EXPECT_EQ(WordBytes("A"), 2);
}

TEST(Decoder, SourceTextSplit) {
  struct Case {
    std::string source;
    const char *asmCode, *label, *instruction, *operand, *remark;
  } cases[] = {
      {"; text", "", "", "", "", "; text"},
      {" ;x", " ", "", "", "", ";x"},
      {"         MOVE.L  D0,D1", "         MOVE.L  D0,D1", "", "MOVE.L", "D0,D1", ""},
      {"LOOP:", "LOOP:", "LOOP:", "", "", ""},
      {"BUFSIZ: EQU  10", "BUFSIZ: EQU  10", "BUFSIZ:", "EQU", "10", ""},
      {"LAB:MOVE D0, D1  ", "LAB:MOVE D0, D1  ", "LAB:", "MOVE", "D0, D1", ""},
      {"RTS", "RTS", "", "RTS", "", ""},
      {"A:B:C D", "A:B:C D", "A:", "B:C", "D", ""},
      {":X", ":X", "", "X", "", ""},
      {"  :X", "  :X", ":", "X", "", ""},
      {"  LEA  'a;b',A0", "  LEA  'a", "", "LEA", "'a", ";b',A0"},
      {"\tNOP", "\tNOP", "", "\tNOP", "", ""},
  };
  for (const Case& c : cases) {
    Decoded d = Statement(c.source);
    EXPECT_EQ(d.asmCode, c.asmCode) << c.source;
    EXPECT_EQ(d.label, c.label) << c.source;
    EXPECT_EQ(d.instruction, c.instruction) << c.source;
    EXPECT_EQ(d.operand, c.operand) << c.source;
    EXPECT_EQ(d.remark, c.remark) << c.source;
  }
}

TEST(Decoder, StatementIsCutAt80) {
  std::string long85(85, 'A');
  EXPECT_EQ(Statement(long85).asmCode, std::string(80, 'A'));
  Decoded d = Statement(long85 + "; note");
  EXPECT_EQ(d.asmCode, std::string(80, 'A'));
  EXPECT_EQ(d.remark, "; note");
}

TEST(Decoder, LongMnemonicIsHeldWhole) {
  // A name with no ":" is taken as the mnemonic, however long; the data
  // words beside it are not disturbed.
  std::string name = "VERY_LONG_ROUTINE_NAME_WITHOUT_COLON";
  Decoded d = Decode("   12   00000400   4E71 4E75            " + name + "  D0");
  EXPECT_EQ(d.instruction, name);
  EXPECT_EQ(d.operand, "D0");
  EXPECT_EQ(d.data1, "4E71");
  EXPECT_EQ(d.data2, "4E75");
  EXPECT_EQ(Statement(std::string(80, 'M')).instruction, std::string(80, 'M'));
  // A statement of 80 characters from its first column keeps its operand to
  // the last of them.
  EXPECT_EQ(Statement("M " + std::string(100, 'x')).operand, std::string(78, 'x'));
}

}  // namespace
