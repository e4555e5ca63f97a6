// Pass one, one listing line at a time: each numbered line is decoded into
// its fields and flags, its segment is settled in the table, and the line
// goes to the writer of its kind (comment, data, equate or code line).
#include "dbgen/passone.h"

#include <cstdio>

#include "listing/hexnote.h"
#include "platform/dosstream.h"
#include "text/linestr.h"

namespace {

// What a numbered listing line is, beyond the text of its fields: the
// length of each field as it was cut, so that no field is measured again,
// and the flags that choose its intermediate lines.
struct LineShape {
  int16_t addLength;
  int16_t dataLength[4];
  int16_t remarkLength;
  int16_t labelLength;
  int16_t instructionLength;
  int16_t operandLength;
  int noAsm;    // 1: the line has a statement
  int noRem;    // 1: the line has a comment
  int noData;   // 1: the line has at least one data word
  int dataNum;  // its object-code bytes (0 for an equate)
  int endSeg;   // 0: its comment holds the end marker
  int equCode;  // 0: it is an equate
};

// Writes a text that holds no newline.
template <std::size_t N>
void WriteText(DosFile* ftmp, const char (&text)[N]) {
  DosWritePlain(ftmp, text, N - 1);
}

// Decodes the line read into `f` and measures it. Returns false when it is
// not a numbered listing line, which writes and counts nothing.
//
// The line is measured once, and every field once as it is cut: each cut
// and search is given the length it needs instead of measuring again. No
// field holds a newline (a cut stops at the line's end), so the writers
// write them without scanning them for one.
bool DecodeLine(ListingFields* f, LineShape* s) {
  int16_t lineLength = StringLength(f->line);
  if (GetStringOf(f->line, lineLength, 0, 4, f->lineNum) != 5 || ValidLine(f->lineNum) != 99)
    return false;

  s->addLength = GetLineAddOf(f->line, lineLength, f->lineAdd);
  s->dataLength[0] = GetLineData1Of(f->line, lineLength, f->lineData1);
  s->dataLength[1] = GetLineData2Of(f->line, lineLength, f->lineData2);
  s->dataLength[2] = GetLineData3Of(f->line, lineLength, f->lineData3);
  s->dataLength[3] = GetLineData4Of(f->line, lineLength, f->lineData4);
  int16_t sourceLength = GetStringOf(f->line, lineLength, 40, 512, f->sourceCode);
  // The first ";" of the source text and the first ":" of the statement
  // are each found once for the two cuts that need them.
  int16_t semicolon = SearchCharOf(f->sourceCode, sourceLength, ';');
  s->remarkLength = GetRemarkOf(f->sourceCode, sourceLength, semicolon, f->remark);
  int16_t asmLength = GetAsmOf(f->sourceCode, sourceLength, semicolon, f->asmCode);
  int16_t colon = SearchCharOf(f->asmCode, asmLength, ':');
  s->labelLength = GetLabelOf(f->asmCode, asmLength, colon, f->label);
  GetInstructionOf(f->asmCode, asmLength, colon, f->instruction, f->operand, &s->instructionLength,
                   &s->operandLength);

  s->noAsm = SpaceString(f->asmCode);
  s->noRem = SpaceString(f->remark);
  const char* const words[4] = {f->lineData1, f->lineData2, f->lineData3, f->lineData4};
  s->noData = ChkDataOf(words, s->dataLength, &s->dataNum);
  s->endSeg = FindStringOf(f->remark, s->remarkLength, "&&end", 5) != -1 ? 0 : 1;
  s->equCode = FindStringOf(f->instruction, s->instructionLength, "equ", 3) != -1 ? 0 : 1;
  if (s->equCode == 0) s->dataNum = 0;
  return true;
}

// Writes one data column: the word's byte notation right-aligned in 11
// columns, after a "," for words 2 to 4; as many blanks for an empty word.
// `length` is the word's length as cut from the line: 4 or 0. A word's
// notation has 10 characters, written after one blank as pieces of a fixed
// size; a word that holds one byte (an odd last byte) has 4.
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

// The four data columns of a code or data line.
void WriteDataColumns(DosFile* ftmp, ListingFields* f, const LineShape& s) {
  WriteDataColumn(ftmp, f->lineData1, s.dataLength[0], true);
  WriteDataColumn(ftmp, f->lineData2, s.dataLength[1], false);
  WriteDataColumn(ftmp, f->lineData3, s.dataLength[2], false);
  WriteDataColumn(ftmp, f->lineData4, s.dataLength[3], false);
}

// A comment-only line: the comment as it stands.
void WriteCommentLine(DosFile* ftmp, const ListingFields& f, const LineShape& s) {
  DosWritePlain(ftmp, f.remark, static_cast<std::size_t>(s.remarkLength));
  DosNewline(ftmp);
}

// Object code without a statement: what the listing shows of a long DC
// beyond its first words. Its bytes are written as a code line with no
// label, mnemonic or operand, so that the DB lines hold every byte the
// segment's length counts.
void WriteDataLine(DosFile* ftmp, ListingFields* f, const LineShape& s) {
  DosPad(ftmp, 21);
  WriteText(ftmp, "DB ");
  WriteDataColumns(ftmp, f, s);
  DosPad(ftmp, 20);
  DosNewline(ftmp);
}

// An equate, as a comment line: "; ", the label, mnemonic, operand and
// comment, each padded to its width.
void WriteEquateLine(DosFile* ftmp, const ListingFields& f, const LineShape& s) {
  WriteText(ftmp, "; ");
  LprintfOf(ftmp, f.label, s.labelLength, 20);
  LprintfOf(ftmp, f.instruction, s.instructionLength, 10);
  LprintfOf(ftmp, f.operand, s.operandLength, 10);
  LprintfOf(ftmp, f.remark, s.remarkLength, 40);
  DosNewline(ftmp);
}

// A code line: the label field (blanks when `underLabel` is 1: the label is
// not shown), the DB field, the data columns, the mnemonic and the operand.
// A line that `opens` a segment writes its level line first, which ends
// after the address's byte notation, so that pass two can append the header
// bytes; the code continues on a line of its own and the mnemonic column
// keeps its place. Its "." goes to the console.
void WriteCodeLine(DosFile* ftmp, DosFile* console, ListingFields* f, const LineShape& s,
                   int underLabel, bool opens) {
  bool hasMnemonic = s.instructionLength != 0;
  if (underLabel == 0)
    LprintfOf(ftmp, f->label, s.labelLength, 21);
  else
    DosPad(ftmp, 21);

  if (opens) {
    GetHexAdd(f->lineAdd);
    WriteText(ftmp, "DB  ");
    DosPuts(ftmp, f->lineAdd);
    if (s.noData == 1) {
      DosNewline(ftmp);
      DosPad(ftmp, 21);
      WriteText(ftmp, "DB ");
    } else if (hasMnemonic) {
      DosNewline(ftmp);
      DosPad(ftmp, 21 + 3);
    }
    DosShow(console, ".");
  } else if (s.noData == 1) {
    WriteText(ftmp, "DB ");
  } else {
    WriteText(ftmp, "   ");
  }

  WriteDataColumns(ftmp, f, s);
  if (hasMnemonic) {
    WriteText(ftmp, "; ");
    LprintfOf(ftmp, f->instruction, s.instructionLength, 10);
  }
  LprintfOf(ftmp, f->operand, s.operandLength, 20);
  DosNewline(ftmp);
}

// What the pass works on, for the whole listing.
struct PassOne {
  DosFile* ftmp;
  DosFile* console;
  int chkUnderLine;  // 0: only labels that begin with "_" are shown
  ListingFields* f;
  ZolSeg* zolProg;
  int* zolInx;
};

// Converts the line read into `p.f`. Returns 0, or -1 when the line would
// open a segment that the table has no room for; nothing of it is written.
int ConvertLine(const PassOne& p) {
  DosFile* ftmp = p.ftmp;
  ListingFields* f = p.f;
  LineShape s;
  if (!DecodeLine(f, &s)) return 0;

  bool code = s.noAsm == 1 && s.equCode == 1;
  // 1: the label is not shown. With the underline option only a label whose
  // first character is "_" is shown.
  int underLabel = 0;
  if (p.chkUnderLine == 0 && SearchCharOf(f->label, s.labelLength, '_') != 0) underLabel = 1;
  // A label is empty or ends in its ":", so a label that is there has content.
  bool opens = code && s.addLength != 0 && s.labelLength != 0 && underLabel == 0;
  int startSeg = opens ? 0 : 1;  // 0: the line opens a segment

  // The segment is settled before anything is written: a code line begins
  // where the intermediate file stands now, and a line that the table has no
  // room for writes nothing.
  if (UpdateSegment(p.zolProg, p.zolInx, startSeg, s.endSeg, s.dataNum, DosTell(ftmp)) != 0)
    return -1;
  if (opens) {
    // Kept for the report of a segment too long for its length byte.
    int16_t n = s.labelLength > 1 ? static_cast<int16_t>(s.labelLength - 1) : s.labelLength;
    GetStringOf(f->label, s.labelLength, 0, static_cast<int16_t>(n - 1),
                p.zolProg[*p.zolInx].label);
  }

  if (s.noAsm == 0 && s.noRem == 1) WriteCommentLine(ftmp, *f, s);
  if (s.noAsm == 0 && s.noData == 1) WriteDataLine(ftmp, f, s);
  if (s.equCode == 0) WriteEquateLine(ftmp, *f, s);
  if (code) WriteCodeLine(ftmp, p.console, f, s, underLabel, opens);
  return 0;
}

// The refusal of a listing that opens more segments than the table holds,
// with the table's size in it.
const char* TableFullMessage() {
  static char message[160];
  std::snprintf(message, sizeof message,
                "\nCan not convert this %%s input file : it opens more than %d segments ! \n"
                " Option /U lets only the labels that begin with '_' open segments. \n \a",
                kZolSegMax);
  return message;
}

}  // namespace

bool ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine,
                 ListingFields* fields, ZolSeg* zolProg, int* zolInx, Failure* err) {
  *zolInx = -1;
  const PassOne pass{ftmp, console, chkUnderLine, fields, zolProg, zolInx};
  // Every line read is converted, the last one too when no newline ends it.
  while (DosGets(fields->line, kLineRead, fpi) != nullptr && !DosError(fpi) && !DosError(ftmp)) {
    if (ConvertLine(pass) != 0) return Fail(err, TableFullMessage(), fpi->name);
  }
  if (DosError(fpi))
    return Fail(err, "\nCan not read this %s input file ! \n \a", fpi->name, DosReason(fpi));
  if (DosError(ftmp))
    return Fail(err, "\nCan not write this %s intermediate file ! \n \a", ftmp->name,
                DosReason(ftmp));
  return true;
}
