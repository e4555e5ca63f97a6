// The listing line decoder, column by column.
#include "listing/decode.h"

#include "text/linestr.h"

namespace {

// Cuts the `width` columns from `first` into `field`; the field stays empty
// unless all of them exist and one is not blank.
void GetColumns(const char* line, int first, int width, char* field) {
  // GetString's bounds are both inclusive, so the address (first 8, width 8) ends at column 15. A
  // shorter count from it means the line ends inside the field, and a partial field is dropped
  // whole.
  int16_t last = static_cast<int16_t>(first + width - 1);
  if (GetString(line, static_cast<int16_t>(first), last, field) != width) field[0] = '\0';
  if (SpaceString(field) == 0) field[0] = '\0';
}

}  // namespace

int ValidLine(const char* lineNum) {
  int16_t beginChr = GetNonSpace(lineNum);
  // The number has to start in columns 0 to 4; a later start is refused without testing the
  // digits.
  if (beginChr < 5) return AllNum(lineNum, beginChr);
  return 0;
}

void GetLineAdd(const char* line, char* lineAdd) { GetColumns(line, 8, 8, lineAdd); }
void GetLineData1(const char* line, char* lineData) { GetColumns(line, 19, 4, lineData); }
void GetLineData2(const char* line, char* lineData) { GetColumns(line, 24, 4, lineData); }
void GetLineData3(const char* line, char* lineData) { GetColumns(line, 29, 4, lineData); }
void GetLineData4(const char* line, char* lineData) { GetColumns(line, 34, 4, lineData); }

void GetRemark(const char* sourceCode, char* remark) {
  int16_t location = SearchString(sourceCode, ";");
  if (location == -1)
    remark[0] = '\0';
  else
    GetString(sourceCode, location, 512, remark);
}

// The statement is columns 0 to 79 at most, stopping just before the ";": one at 10 gives 0 to 9,
// one at 200 still ends at 79. A ";" at 0 needs its own branch, since its last column would be -1.
void GetAsm(const char* sourceCode, char* asmCode) {
  int16_t location = SearchString(sourceCode, ";");
  if (location == -1)
    GetString(sourceCode, 0, 79, asmCode);
  else if (location == 0)
    asmCode[0] = '\0';
  else
    GetString(sourceCode, 0, location - 1 < 79 ? location - 1 : 79, asmCode);
}

void GetLabel(const char* asmCode, char* label) {
  int16_t location = SearchString(asmCode, ":");
  // A ":" in column 0 has no name before it and counts as no label.
  if (location <= 0) {
    label[0] = '\0';
    return;
  }
  int16_t startLocation = SearchNonSpace(asmCode, 0);
  GetString(asmCode, startLocation, location, label);
}

// With "L1: MOV A,B" the colon is at 2 and the statement proper starts at 4; the blank at 3 of
// workString then splits "MOV" from "A,B". Both outputs are emptied first, so a label standing
// alone leaves them empty.
void GetInstruction(const char* asmCode, char* instruction, char* operand) {
  char workString[kStatementSize];
  instruction[0] = '\0';
  operand[0] = '\0';
  int16_t location = SearchString(asmCode, ":");
  int16_t insBegin = SearchNonSpace(asmCode, location == -1 ? 0 : location + 1);
  if (insBegin != -1) {
    GetString(asmCode, insBegin, 79, workString);
    int16_t endins = SearchString(workString, " ");
    if (endins == -1) {
      GetString(workString, 0, 79, instruction);
    } else {
      GetString(workString, 0, endins - 1, instruction);
      int16_t opBegin = SearchNonSpace(workString, endins);
      if (opBegin != -1) GetString(workString, opBegin, 79, operand);
    }
  }
  CutEndSpace(instruction);
  CutEndSpace(operand);
}

int ChkData(const char* lineData1, const char* lineData2, const char* lineData3,
            const char* lineData4, int* dataNum) {
  const char* words[4] = {lineData1, lineData2, lineData3, lineData4};
  int result = 0;
  *dataNum = 0;
  // Blank words are passed over without ending the count, so words 1 and 3 alone give 4.
  for (const char* word : words) {
    if (SpaceString(word) != 0) {
      *dataNum += 2;
      result = 1;
    }
  }
  return result;
}
