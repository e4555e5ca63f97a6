// Pass two and the completion of the level lines.
#include "dbgen/passtwo.h"

#include <cstring>

#include "platform/dosstream.h"
#include "text/escape.h"
#include "text/linestr.h"

namespace {

// Writes the length byte: " 00" and one lower-case hex digit for a length
// up to 15, else " 0" and as many lower-case hex digits as the length needs;
// then "H,".
void WriteLengthByte(DosFile* fpo, int64_t lenSeg) {
  char digits[17];
  int n = 0;
  uint64_t value = static_cast<uint64_t>(lenSeg);
  do {
    digits[n++] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  DosPuts(fpo, lenSeg <= 15 ? " 00" : " 0");
  char text[19];
  int t = 0;
  while (n > 0) text[t++] = digits[--n];
  text[t++] = 'H';
  text[t++] = ',';
  DosWrite(fpo, text, static_cast<std::size_t>(t));
}

// Writes the level line `line` completed with the header bytes of `seg`:
// the colon and the trailing blanks go, the length byte, the next byte and
// the comment naming the three bytes follow.
void CompleteLevelLine(DosFile* fpo, char* line, const ZolSeg* seg) {
  ChkLevelTemp(line);
  CutEndSpace(line);
  DosPuts(fpo, line);
  DosPuts(fpo, ",");
  WriteLengthByte(fpo, seg->lenSeg);
  DosPuts(fpo, seg->lastSeg == 0 ? " 001H" : " 000H");
  DosPad(fpo, 29);
  DosPuts(fpo, " ; Address offset,length,next :Yes[1]/No[0]\n");
}

// Cuts the line end off the level line `line`, read as it stands: pass one
// ended it in CR LF, its only CR.
void CutLineEnd(char* line) {
  std::size_t n = std::strlen(line);
  if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') line[n - 2] = '\0';
}

}  // namespace

int ChkLevelTemp(char* line) {
  int16_t location1 = SearchString(line, ":");
  if (location1 == -1) return 1;
  line[location1] = ' ';
  return 0;
}

bool WriteDbFile(const PassTwo& pass, bool* opened, Failure* err) {
  DosFile* fpo = pass.fpo;
  DosFile* ftmp = pass.ftmp;
  const DbTarget& target = pass.target;
  // A level line is read into this buffer: at most kLineRead - 1
  // characters and the NUL.
  char line[kLineRead];
  *opened = false;
  DosEndProgress(pass.console);
  DosFile* console = pass.console;
  PrintEscaped("......Write data to %s file ....... \n", target.name,
               [console](const char* p, std::size_t n) { DosWrite(console, p, n); });
  DosFlush(pass.console);
  int reason = CreateTarget(fpo, target);
  if (reason != 0)
    return Fail(err, "create", target.role, target.name, nullptr, DosReasonText(reason));
  *opened = true;
  reason = DosOpen(ftmp, pass.tempPath, "r+b");
  if (reason != 0) {
    DosClose(fpo);
    return Fail(err, "open", "intermediate", pass.tempPath, nullptr, DosReasonText(reason));
  }

  DosBeginProgress(pass.console);

  // The level lines are known by position, the byte where each begins.
  // The bytes before the next level line are copied as they stand: pass one
  // wrote them, with CR LF line ends, no other CR and no Ctrl-Z, which is
  // text that reading and writing in text mode give back unchanged. A level
  // line is short (a label of at most 80 characters and the address, or a
  // code line without data words: under 160), so it always comes in one
  // read; after the last one the rest of the file is copied.
  int zolInx = 0;
  for (;;) {
    int64_t levelPos = zolInx < pass.zolCount ? pass.segments[zolInx].levelPos : INT64_MAX;
    int64_t at = DosTell(ftmp);
    if (DosCopyBytes(ftmp, fpo, levelPos - at) != levelPos - at) break;
    if (DosError(fpo)) break;
    DosGets(line, kLineRead, ftmp);
    if (DosEof(ftmp) || DosError(ftmp)) break;
    CutLineEnd(line);
    DosShow(pass.console, "*");
    CompleteLevelLine(fpo, line, &pass.segments[zolInx]);
    zolInx++;
  }

  reason = DosError(ftmp);
  if (reason != 0) {
    DosClose(ftmp);
    DosClose(fpo);
    return Fail(err, "read", "intermediate", pass.tempPath, nullptr, DosReasonText(reason));
  }
  DosClose(ftmp);
  reason = DosClose(fpo);
  if (reason != 0)
    return Fail(err, "write", target.role, target.name, nullptr, DosReasonText(reason));
  return true;
}
