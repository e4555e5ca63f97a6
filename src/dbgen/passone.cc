// Pass one, one listing line at a time.
#include "dbgen/passone.h"

#include "listing/hexnote.h"
#include "platform/dosstream.h"
#include "text/linestr.h"

namespace {

// Writes one data column: the word's byte notation right-aligned in 11
// columns, after a "," for words 2 to 4; as many blanks for an empty word.
void WriteDataColumn(DosFile* ftmp, char* word, bool first) {
  if (GetHexData(word) == 0) {
    if (!first) DosWrite(ftmp, ",", 1);
    int16_t length = StringLength(word);  // a notation holds no newline
    DosPad(ftmp, 11 - length);
    DosWrite(ftmp, word, static_cast<std::size_t>(length));
  } else {
    DosPad(ftmp, first ? 11 : 12);
  }
}

// Decodes one line read and writes its intermediate lines. Returns 0, or -1
// when the line would open a segment that the table has no room for.
int ConvertLine(DosFile* ftmp, DosFile* console, int chkUnderLine, ListingFields* f,
                ZolSeg* zolProg, int* zolInx) {
  int chkLineNum = 0;
  if (GetString(f->line, 0, 4, f->lineNum) == 5) chkLineNum = ValidLine(f->lineNum);
  if (chkLineNum != 99) return 0;

  GetLineAdd(f->line, f->lineAdd);
  GetLineData1(f->line, f->lineData1);
  GetLineData2(f->line, f->lineData2);
  GetLineData3(f->line, f->lineData3);
  GetLineData4(f->line, f->lineData4);
  GetString(f->line, 40, 512, f->sourceCode);
  GetRemark(f->sourceCode, f->remark);
  GetAsm(f->sourceCode, f->asmCode);
  GetLabel(f->asmCode, f->label);
  GetInstruction(f->asmCode, f->instruction, f->operand);

  int noAsm = SpaceString(f->asmCode);  // 1: the line has a statement
  int noRem = SpaceString(f->remark);   // 1: the line has a comment
  if (noAsm == 0 && noRem == 1) {
    DosPuts(ftmp, f->remark);
    DosPuts(ftmp, "\n");
  }

  int dataNum = 0;
  int noData = ChkData(f->lineData1, f->lineData2, f->lineData3, f->lineData4, &dataNum);
  int endSeg = FindString(f->remark, "&&end") != -1 ? 0 : 1;  // 0: end marker
  int startSeg = 1;                                           // 0: opens a segment
  int equCode = 1;                                            // 0: an equate
  int64_t levelLine = 0;

  if (FindString(f->instruction, "equ") != -1) {
    equCode = 0;
    dataNum = 0;
    DosPuts(ftmp, "; ");
    Lprintf(ftmp, f->label, 20);
    Lprintf(ftmp, f->instruction, 10);
    Lprintf(ftmp, f->operand, 10);
    Lprintf(ftmp, f->remark, 40);
    DosPuts(ftmp, "\n");
  }

  if (noAsm == 1 && equCode == 1) {
    // 1: the label is not shown. With the underline option only a label
    // whose first character is "_" is shown.
    int underLabel = 0;
    if (chkUnderLine == 0 && SearchString(f->label, "_") != 0) underLabel = 1;
    bool hasMnemonic = StringLength(f->instruction) != 0;

    levelLine = ftmp->newlines;
    if (underLabel == 0)
      Lprintf(ftmp, f->label, 21);
    else
      DosPad(ftmp, 21);

    if (StringLength(f->lineAdd) != 0 && SpaceString(f->label) != 0 && underLabel == 0) {
      if (*zolInx + 1 >= kZolSegMax) return -1;
      startSeg = 0;
      GetHexAdd(f->lineAdd);
      DosPuts(ftmp, "DB  ");
      DosPuts(ftmp, f->lineAdd);
      // The level line ends after the address; the code continues on a line
      // of its own, so that the header bytes can be appended to the level
      // line and the mnemonic column keeps its place.
      if (noData == 1) {
        DosPuts(ftmp, "\n");
        DosPad(ftmp, 21);
        DosPuts(ftmp, "DB ");
      } else if (hasMnemonic) {
        DosPuts(ftmp, "\n");
        DosPad(ftmp, 21 + 3);
      }
      DosShow(console, ".");
    } else {
      DosPuts(ftmp, noData == 1 ? "DB " : "   ");
    }

    WriteDataColumn(ftmp, f->lineData1, true);
    WriteDataColumn(ftmp, f->lineData2, false);
    WriteDataColumn(ftmp, f->lineData3, false);
    WriteDataColumn(ftmp, f->lineData4, false);

    if (hasMnemonic) {
      DosPuts(ftmp, "; ");
      Lprintf(ftmp, f->instruction, 10);
    }
    Lprintf(ftmp, f->operand, 20);
    DosPuts(ftmp, "\n");
  }

  return UpdateSegment(zolProg, zolInx, startSeg, endSeg, dataNum, levelLine);
}

}  // namespace

int ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine,
                ListingFields* fields, ZolSeg* zolProg, int* zolInx) {
  *zolInx = -1;
  DosGets(fields->line, kLineRead, fpi);
  while (!DosEof(fpi) && !DosError(fpi) && !DosError(ftmp)) {
    if (ConvertLine(ftmp, console, chkUnderLine, fields, zolProg, zolInx) != 0) return -1;
    DosGets(fields->line, kLineRead, fpi);
  }
  return 0;
}
