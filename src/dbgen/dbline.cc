// The writer of a DB line record (dbline.h) for a front end that makes its
// lines one at a time, and what both front ends keep of a segment opened.
#include "dbgen/dbline.h"

#include "dbgen/nasmwords.h"
#include "text/escape.h"

namespace {

// `v` cut to kDbTextMax characters.
FieldView Cut(FieldView v) {
  if (v.length > kDbTextMax) v.length = kDbTextMax;
  return v;
}

}  // namespace

DbWords WordsOf(const unsigned char* bytes, int n) {
  DbWords w{};
  for (DataWord& d : w.word) d = DataWord{0, {' ', ' ', ' ', ' '}};
  for (int i = 0; i < n; i++) {
    DataWord& d = w.word[i / 2];
    d.digits[2 * (i % 2)] = kHexDigits[bytes[i] >> 4];
    d.digits[2 * (i % 2) + 1] = kHexDigits[bytes[i] & 0xF];
    d.bytes++;
  }
  return w;
}

void KeepOpened(const PassOne& p, FieldView label, FieldView address, int64_t lineNo) {
  ZolSeg& seg = p.segments[*p.zolInx];
  // The label is kept without its ":"; a listing's is under 81 characters,
  // a linked program's under 80 and its ":".
  int n = label.length > 1 ? label.length - 1 : label.length;
  if (n > kStatementSize - 1) n = kStatementSize - 1;
  std::memcpy(seg.label, label.text, static_cast<std::size_t>(n));
  seg.label[n] = '\0';
  seg.line = lineNo;
  std::memcpy(seg.address, address.text, 8);
  seg.address[8] = '\0';
  seg.origin[0] = '\0';
  if ((NasmRefusesLabel(seg.label, n) & kNasmRefusesAlone) != 0)
    NoteWarning(p.warnings, kNasmLabel, lineNo, seg.label, n, 0);
}

void NoteColonLabel(const PassOne& p, FieldView label, int64_t lineNo) {
  int n = label.length - 1;
  if (n > 0 && (NasmRefusesLabel(label.text, n) & kNasmRefusesWithColon) != 0)
    NoteWarning(p.warnings, kNasmLabel, lineNo, label.text, n, 0);
}

bool WriteDbLine(const PassOne& pass, const DbLine& given) {
  DbLine line = given;
  line.label = Cut(line.label);
  line.mnemonic = Cut(line.mnemonic);
  line.operand = Cut(line.operand);
  line.comment = Cut(line.comment);
  bool code = line.kind == DbLineKind::kCode;
  bool opens = code && line.address.length != 0;
  int bytes = code ? line.byteCount : 0;
  // The segment is settled before anything is written: a level line begins
  // where the intermediate file stands now.
  if (UpdateSegment(pass.segments, pass.zolInx, opens, line.endMarker, bytes, DosTell(pass.ftmp)) !=
      0)
    return false;
  if (opens)
    KeepOpened(pass, line.label, line.address, 0);
  else if (code && line.label.length != 0)
    NoteColonLabel(pass, line.label, 0);

  // Four texts of kDbTextMax and the fixed columns around them: the line is
  // built in the buffer when it has the room, else beside it.
  constexpr std::size_t kRoom = 4 * kDbTextMax + 256 + kSlack;
  char spare[kRoom];
  char* room = DosRoom(pass.ftmp, kRoom);
  char* o = PutDbLine(room != nullptr ? room : spare, pass.console, line);
  if (room != nullptr)
    DosCommit(pass.ftmp, o);
  else
    DosWritePlain(pass.ftmp, spare, static_cast<std::size_t>(o - spare));
  return true;
}
