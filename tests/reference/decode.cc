// The listing line decoder, column by column.
#include "reference/decode.h"

#include <cstring>

#include "reference/hexnote.h"
#include "reference/linecuts.h"
#include "text/linestr.h"

namespace {

// Cuts the `width` columns from `first` of the `length` characters of
// `line` into `field`; the field stays empty unless all of them exist and
// one is not blank. Returns the field's length.
inline int16_t GetColumns(const char* line, int16_t length, int first, int width, char* field) {
  field[0] = '\0';
  if (length < first + width) return 0;
  std::memcpy(field, line + first, static_cast<std::size_t>(width));
  field[width] = '\0';
  for (int i = 0; i < width; i++)
    if (field[i] != ' ') return static_cast<int16_t>(width);
  field[0] = '\0';  // all blank
  return 0;
}

// Cuts data word `first`..`first` + 3 like GetColumns, and also takes a
// word that the line's end cuts after its second column: the listing trims
// the blanks after an odd last byte, so "1F" there is the byte 1F with the
// two blanks of its empty half. A word cut after 1 or 3 columns stays empty.
inline int16_t GetDataColumns(const char* line, int16_t length, int first, char* lineData) {
  if (length != first + 2) return GetColumns(line, length, first, 4, lineData);
  lineData[0] = '\0';
  if (line[first] == ' ' && line[first + 1] == ' ') return 0;
  lineData[0] = line[first];
  lineData[1] = line[first + 1];
  lineData[2] = ' ';
  lineData[3] = ' ';
  lineData[4] = '\0';
  return 4;
}

}  // namespace

// WordBytes of a word of `length` characters that has content.
inline int BytesOf(const char* lineData, int16_t length) {
  if (length < 4) return 2;
  bool firstBlank = lineData[0] == ' ' && lineData[1] == ' ';
  bool secondBlank = lineData[2] == ' ' && lineData[3] == ' ';
  return firstBlank || secondBlank ? 1 : 2;
}

int WordBytes(const char* lineData) {
  if (SpaceString(lineData) == 0) return 0;
  return BytesOf(lineData, StringLength(lineData));
}

int ValidLine(const char* lineNum) {
  int16_t beginChr = GetNonSpace(lineNum);
  if (beginChr < 5) return AllNum(lineNum, beginChr);
  return 0;
}

void GetLineAdd(const char* line, char* lineAdd) {
  GetLineAddOf(line, StringLength(line), lineAdd);
}
void GetLineData1(const char* line, char* lineData) {
  GetLineData1Of(line, StringLength(line), lineData);
}
void GetLineData2(const char* line, char* lineData) {
  GetLineData2Of(line, StringLength(line), lineData);
}
void GetLineData3(const char* line, char* lineData) {
  GetLineData3Of(line, StringLength(line), lineData);
}
void GetLineData4(const char* line, char* lineData) {
  GetLineData4Of(line, StringLength(line), lineData);
}
void GetRemark(const char* sourceCode, char* remark) {
  int16_t length = StringLength(sourceCode);
  GetRemarkOf(sourceCode, length, SearchCharOf(sourceCode, length, ';'), remark);
}
void GetAsm(const char* sourceCode, char* asmCode) {
  int16_t length = StringLength(sourceCode);
  GetAsmOf(sourceCode, length, SearchCharOf(sourceCode, length, ';'), asmCode);
}
void GetLabel(const char* asmCode, char* label) {
  int16_t length = StringLength(asmCode);
  GetLabelOf(asmCode, length, SearchCharOf(asmCode, length, ':'), label);
}
void GetInstruction(const char* asmCode, char* instruction, char* operand) {
  int16_t length = StringLength(asmCode);
  int16_t instructionLength = 0;
  int16_t operandLength = 0;
  GetInstructionOf(asmCode, length, SearchCharOf(asmCode, length, ':'), instruction, operand,
                   &instructionLength, &operandLength);
}

int16_t GetLineAddOf(const char* line, int16_t length, char* lineAdd) {
  return GetColumns(line, length, 8, 8, lineAdd);
}
int16_t GetLineData1Of(const char* line, int16_t length, char* lineData) {
  return GetDataColumns(line, length, 19, lineData);
}
int16_t GetLineData2Of(const char* line, int16_t length, char* lineData) {
  return GetDataColumns(line, length, 24, lineData);
}
int16_t GetLineData3Of(const char* line, int16_t length, char* lineData) {
  return GetDataColumns(line, length, 29, lineData);
}
int16_t GetLineData4Of(const char* line, int16_t length, char* lineData) {
  return GetDataColumns(line, length, 34, lineData);
}

int16_t GetRemarkOf(const char* sourceCode, int16_t length, int16_t semicolon, char* remark) {
  if (semicolon == -1) {
    remark[0] = '\0';
    return 0;
  }
  return GetStringOf(sourceCode, length, semicolon, 512, remark);
}

int16_t GetAsmOf(const char* sourceCode, int16_t length, int16_t semicolon, char* asmCode) {
  if (semicolon == -1) return GetStringOf(sourceCode, length, 0, 79, asmCode);
  if (semicolon == 0) {
    asmCode[0] = '\0';
    return 0;
  }
  return GetStringOf(sourceCode, length, 0, semicolon - 1 < 79 ? semicolon - 1 : 79, asmCode);
}

int16_t GetLabelOf(const char* asmCode, int16_t length, int16_t colon, char* label) {
  if (colon <= 0) {
    label[0] = '\0';
    return 0;
  }
  int16_t startLocation = SearchNonSpaceOf(asmCode, length, 0);
  return GetStringOf(asmCode, length, startLocation, colon, label);
}

void GetInstructionOf(const char* asmCode, int16_t length, int16_t colon, char* instruction,
                      char* operand, int16_t* instructionLength, int16_t* operandLength) {
  instruction[0] = '\0';
  operand[0] = '\0';
  int16_t insLength = 0;
  int16_t opLength = 0;
  int16_t insBegin = SearchNonSpaceOf(asmCode, length, colon == -1 ? 0 : colon + 1);
  if (insBegin != -1) {
    // The words are taken where they stand in the statement, from
    // `insBegin` through its column 79, without a copy.
    const char* work = asmCode + insBegin;
    int16_t last = length - 1 < 79 ? static_cast<int16_t>(length - 1) : int16_t{79};
    int16_t workLength = last >= insBegin ? static_cast<int16_t>(last - insBegin + 1) : int16_t{0};
    int16_t endins = SearchCharOf(work, workLength, ' ');
    if (endins == -1) {
      insLength = GetStringOf(work, workLength, 0, 79, instruction);
    } else {
      insLength = GetStringOf(work, workLength, 0, endins - 1, instruction);
      int16_t opBegin = SearchNonSpaceOf(work, workLength, endins);
      if (opBegin != -1) opLength = GetStringOf(work, workLength, opBegin, 79, operand);
    }
  }
  *instructionLength = CutEndSpaceOf(instruction, insLength);
  *operandLength = CutEndSpaceOf(operand, opLength);
}

int ChkData(const char* lineData1, const char* lineData2, const char* lineData3,
            const char* lineData4, int* dataNum) {
  const char* const words[4] = {lineData1, lineData2, lineData3, lineData4};
  int16_t lengths[4];
  for (int i = 0; i < 4; i++)
    lengths[i] = SpaceString(words[i]) != 0 ? StringLength(words[i]) : int16_t{0};
  return ChkDataOf(words, lengths, dataNum);
}

int ChkDataOf(const char* const words[4], const int16_t lengths[4], int* dataNum) {
  int result = 0;
  *dataNum = 0;
  for (int i = 0; i < 4; i++) {
    if (lengths[i] == 0) continue;  // a cut word with no content is empty
    *dataNum += BytesOf(words[i], lengths[i]);
    result = 1;
  }
  return result;
}

namespace {

// The data word of a cut field of `length` characters, from its byte
// notation: "0XXH, 0YYH" holds two bytes, "0XXH" one.
DataWord WordOf(const char* lineData, int16_t length) {
  DataWord w{0, {' ', ' ', ' ', ' '}};
  char note[kLineDataSize];
  std::memcpy(note, lineData, static_cast<std::size_t>(length) + 1);
  int notation = length != 0 ? GetHexDataOf(note, length) : -1;
  if (notation == 10) {
    w.bytes = 2;
    w.digits[2] = note[7];
    w.digits[3] = note[8];
  } else if (notation == 4) {
    w.bytes = 1;
  } else {
    return w;
  }
  w.digits[0] = note[1];
  w.digits[1] = note[2];
  return w;
}

FieldView View(const char* text, int16_t length) { return FieldView{text, length}; }

}  // namespace

bool DecodeListingLine(const char* line, ListingFields* b, LineFields* out) {
  int16_t lineLength = StringLength(line);
  if (GetStringOf(line, lineLength, 0, 4, b->lineNum) != 5 || ValidLine(b->lineNum) != 99)
    return false;

  int16_t dataLength[4];
  out->lineAdd = View(b->lineAdd, GetLineAddOf(line, lineLength, b->lineAdd));
  dataLength[0] = GetLineData1Of(line, lineLength, b->lineData[0]);
  dataLength[1] = GetLineData2Of(line, lineLength, b->lineData[1]);
  dataLength[2] = GetLineData3Of(line, lineLength, b->lineData[2]);
  dataLength[3] = GetLineData4Of(line, lineLength, b->lineData[3]);
  int16_t sourceLength = GetStringOf(line, lineLength, 40, 512, b->sourceCode);
  // The first ";" of the source text and the first ":" of the statement
  // are each found once for the two cuts that need them.
  int16_t semicolon = SearchCharOf(b->sourceCode, sourceLength, ';');
  out->remark = View(b->remark, GetRemarkOf(b->sourceCode, sourceLength, semicolon, b->remark));
  int16_t asmLength = GetAsmOf(b->sourceCode, sourceLength, semicolon, b->asmCode);
  int16_t colon = SearchCharOf(b->asmCode, asmLength, ':');
  out->label = View(b->label, GetLabelOf(b->asmCode, asmLength, colon, b->label));
  int16_t instructionLength = 0;
  int16_t operandLength = 0;
  GetInstructionOf(b->asmCode, asmLength, colon, b->instruction, b->operand, &instructionLength,
                   &operandLength);
  out->instruction = View(b->instruction, instructionLength);
  out->operand = View(b->operand, operandLength);

  out->hasStatement = SpaceString(b->asmCode) == 1;
  out->hasComment = SpaceString(b->remark) == 1;
  const char* const words[4] = {b->lineData[0], b->lineData[1], b->lineData[2], b->lineData[3]};
  out->hasData = ChkDataOf(words, dataLength, &out->dataNum) == 1;
  for (int i = 0; i < 4; i++) out->data[i] = WordOf(words[i], dataLength[i]);
  out->endMarker = FindStringOf(b->remark, out->remark.length, "&&end", 5) != -1;
  out->isEquate = FindStringOf(b->instruction, instructionLength, "equ", 3) != -1;
  if (out->isEquate) out->dataNum = 0;
  return true;
}
