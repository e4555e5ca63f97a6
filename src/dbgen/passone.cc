// Pass one, one listing line at a time.
#include "dbgen/passone.h"

#include "listing/hexnote.h"
#include "platform/dosstream.h"
#include "text/linestr.h"

namespace {

// Writes a text that holds no newline.
template <std::size_t N>
void WriteText(DosFile* ftmp, const char (&text)[N]) {
  DosWritePlain(ftmp, text, N - 1);
}

// Writes one data column: the word's byte notation right-aligned in 11
// columns, after a "," for words 2 to 4; as many blanks for an empty word.
// `length` is the word's length as cut from the line: 4 or 0, so that a
// notation has 10 characters and follows one blank, which are then written
// as pieces of a fixed size; the general form is kept for any other length.
void WriteDataColumn(DosFile* ftmp, char* word, int16_t length, bool first) {
  constexpr int kNotation = 10;
  int notation = length != 0 ? GetHexDataOf(word, length) : -1;
  if (notation == kNotation) {
    if (first)
      WriteText(ftmp, " ");
    else
      WriteText(ftmp, ", ");
    DosWritePlain(ftmp, word, kNotation);
  } else if (notation >= 0) {
    if (!first) WriteText(ftmp, ",");
    DosPad(ftmp, 11 - notation);
    DosWritePlain(ftmp, word, static_cast<std::size_t>(notation));
  } else {
    DosPad(ftmp, first ? 11 : 12);
  }
}

// Decodes one line read and writes its intermediate lines. Returns 0, or -1
// when the line would open a segment that the table has no room for.
//
// The line is measured once, and every field once as it is cut: each cut,
// search and write below is given the length it needs instead of measuring
// again. No field holds a newline (a cut stops at the line's end), so the
// fields are written without scanning them for one.
int ConvertLine(DosFile* ftmp, DosFile* console, int chkUnderLine, ListingFields* f,
                ZolSeg* zolProg, int* zolInx) {
  int16_t lineLength = StringLength(f->line);
  int chkLineNum = 0;
  if (GetStringOf(f->line, lineLength, 0, 4, f->lineNum) == 5) chkLineNum = ValidLine(f->lineNum);
  if (chkLineNum != 99) return 0;

  int16_t addLength = GetLineAddOf(f->line, lineLength, f->lineAdd);
  int16_t dataLength[4] = {GetLineData1Of(f->line, lineLength, f->lineData1),
                           GetLineData2Of(f->line, lineLength, f->lineData2),
                           GetLineData3Of(f->line, lineLength, f->lineData3),
                           GetLineData4Of(f->line, lineLength, f->lineData4)};
  int16_t sourceLength = GetStringOf(f->line, lineLength, 40, 512, f->sourceCode);
  int16_t semicolon = SearchCharOf(f->sourceCode, sourceLength, ';');
  int16_t remarkLength = GetRemarkOf(f->sourceCode, sourceLength, semicolon, f->remark);
  int16_t asmLength = GetAsmOf(f->sourceCode, sourceLength, semicolon, f->asmCode);
  int16_t colon = SearchCharOf(f->asmCode, asmLength, ':');
  int16_t labelLength = GetLabelOf(f->asmCode, asmLength, colon, f->label);
  int16_t instructionLength = 0;
  int16_t operandLength = 0;
  GetInstructionOf(f->asmCode, asmLength, colon, f->instruction, f->operand, &instructionLength,
                   &operandLength);

  int noAsm = SpaceString(f->asmCode);  // 1: the line has a statement
  int noRem = SpaceString(f->remark);   // 1: the line has a comment
  if (noAsm == 0 && noRem == 1) {
    DosWritePlain(ftmp, f->remark, static_cast<std::size_t>(remarkLength));
    DosNewline(ftmp);
  }

  int dataNum = 0;
  int noData = ChkData(f->lineData1, f->lineData2, f->lineData3, f->lineData4, &dataNum);
  if (noAsm == 0 && noData == 1) {
    // Object code without a statement: what the listing shows of a long DC
    // beyond its first words. Its bytes are written as a code line with no
    // label, mnemonic or operand, so that the DB lines hold every byte the
    // segment's length counts.
    DosPad(ftmp, 21);
    WriteText(ftmp, "DB ");
    WriteDataColumn(ftmp, f->lineData1, dataLength[0], true);
    WriteDataColumn(ftmp, f->lineData2, dataLength[1], false);
    WriteDataColumn(ftmp, f->lineData3, dataLength[2], false);
    WriteDataColumn(ftmp, f->lineData4, dataLength[3], false);
    DosPad(ftmp, 20);
    DosNewline(ftmp);
  }
  int endSeg = FindStringOf(f->remark, remarkLength, "&&end", 5) != -1 ? 0 : 1;  // 0: end marker
  int startSeg = 1;  // 0: opens a segment
  int equCode = 1;   // 0: an equate
  int64_t levelPos = 0;

  if (FindStringOf(f->instruction, instructionLength, "equ", 3) != -1) {
    equCode = 0;
    dataNum = 0;
    WriteText(ftmp, "; ");
    LprintfOf(ftmp, f->label, labelLength, 20);
    LprintfOf(ftmp, f->instruction, instructionLength, 10);
    LprintfOf(ftmp, f->operand, operandLength, 10);
    LprintfOf(ftmp, f->remark, remarkLength, 40);
    DosNewline(ftmp);
  }

  if (noAsm == 1 && equCode == 1) {
    // 1: the label is not shown. With the underline option only a label
    // whose first character is "_" is shown.
    int underLabel = 0;
    if (chkUnderLine == 0 && SearchCharOf(f->label, labelLength, '_') != 0) underLabel = 1;
    bool hasMnemonic = instructionLength != 0;

    levelPos = DosTell(ftmp);
    if (underLabel == 0)
      LprintfOf(ftmp, f->label, labelLength, 21);
    else
      DosPad(ftmp, 21);

    if (addLength != 0 && SpaceString(f->label) != 0 && underLabel == 0) {
      if (*zolInx + 1 >= kZolSegMax) return -1;
      startSeg = 0;
      GetHexAdd(f->lineAdd);
      WriteText(ftmp, "DB  ");
      DosPuts(ftmp, f->lineAdd);
      // The level line ends after the address; the code continues on a line
      // of its own, so that the header bytes can be appended to the level
      // line and the mnemonic column keeps its place.
      if (noData == 1) {
        DosNewline(ftmp);
        DosPad(ftmp, 21);
        WriteText(ftmp, "DB ");
      } else if (hasMnemonic) {
        DosNewline(ftmp);
        DosPad(ftmp, 21 + 3);
      }
      DosShow(console, ".");
    } else if (noData == 1) {
      WriteText(ftmp, "DB ");
    } else {
      WriteText(ftmp, "   ");
    }

    WriteDataColumn(ftmp, f->lineData1, dataLength[0], true);
    WriteDataColumn(ftmp, f->lineData2, dataLength[1], false);
    WriteDataColumn(ftmp, f->lineData3, dataLength[2], false);
    WriteDataColumn(ftmp, f->lineData4, dataLength[3], false);

    if (hasMnemonic) {
      WriteText(ftmp, "; ");
      LprintfOf(ftmp, f->instruction, instructionLength, 10);
    }
    LprintfOf(ftmp, f->operand, operandLength, 20);
    DosNewline(ftmp);
  }

  UpdateSegment(zolProg, zolInx, startSeg, endSeg, dataNum, levelPos);
  if (startSeg == 0) {
    // Kept for the report of a segment too long for its length byte.
    char* name = zolProg[*zolInx].label;
    int16_t n = labelLength > 1 ? static_cast<int16_t>(labelLength - 1) : labelLength;
    GetStringOf(f->label, labelLength, 0, static_cast<int16_t>(n - 1), name);
  }
  return 0;
}

}  // namespace

int ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine,
                ListingFields* fields, ZolSeg* zolProg, int* zolInx) {
  *zolInx = -1;
  // Every line read is converted, the last one too when no newline ends it.
  while (DosGets(fields->line, kLineRead, fpi) != nullptr && !DosError(fpi) && !DosError(ftmp))
    if (ConvertLine(ftmp, console, chkUnderLine, fields, zolProg, zolInx) != 0) return -1;
  return 0;
}
