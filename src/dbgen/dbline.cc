// The writer of a DB line record (dbline.h) for a front end that makes its
// lines one at a time, and what both front ends keep of a segment opened.
#include "dbgen/dbline.h"

#include <cstdio>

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

void KeepOpened(const DbSink& s, const SegmentStep& step) {
  ZolSeg& seg = s.segments[*s.zolInx];
  // The label is kept without its ":"; a listing's is under 81 characters,
  // a linked program's under 80 and its ":".
  FieldView label = step.label;
  int n = label.length > 1 ? label.length - 1 : label.length;
  if (n > kStatementSize - 1) n = kStatementSize - 1;
  std::memcpy(seg.label, label.text, static_cast<std::size_t>(n));
  seg.label[n] = '\0';
  seg.line = step.lineNo;
  std::memcpy(seg.address, step.address.text, 8);
  seg.address[8] = '\0';
  seg.origin[0] = '\0';
  if (step.origin != nullptr) std::snprintf(seg.origin, kOriginSize, "%s", step.origin);
  if ((NasmRefusesLabel(seg.label, n) & kNasmRefusesAlone) != 0)
    NoteWarning(s.warnings, kNasmLabel, step.lineNo, seg.label, n, 0);
}

void NoteColonLabel(const DbSink& s, FieldView label, int64_t lineNo) {
  int n = label.length - 1;
  if (n > 0 && (NasmRefusesLabel(label.text, n) & kNasmRefusesWithColon) != 0)
    NoteWarning(s.warnings, kNasmLabel, lineNo, label.text, n, 0);
}

bool WriteDbLine(const DbSink& s, const DbLine& given, const char* origin) {
  DbLine line = given;
  line.label = Cut(line.label);
  line.mnemonic = Cut(line.mnemonic);
  line.operand = Cut(line.operand);
  line.comment = Cut(line.comment);
  bool code = line.kind == DbLineKind::kCode;
  SegmentStep step{code && line.address.length != 0,
                   code && line.label.length != 0,
                   line.endMarker,
                   code ? line.byteCount : 0,
                   line.label,
                   line.address,
                   0,
                   origin};
  // Four texts of kDbTextMax and the fixed columns around them.
  constexpr std::size_t kRoom = 4 * kDbTextMax + 256 + kSlack;
  return PutLines<kRoom>(s, step, [&](char* o) { return PutDbLine(o, s.console, line); });
}
