// The writer of a DB line record (dbline.h). Pass one's writers take the
// fields of a decoded listing line, read a few bytes past each field: the
// record's texts are copied into fields of their own here, with that room
// after them, and written by ConvertLine.
#include "dbgen/dbline.h"

#include <cstring>

namespace {

// What the writers may read past a field, and the longest field kept.
constexpr int kPast = 64;
constexpr int kFieldMax = 480;

// A field's text with the room after it that the writers read.
struct Field {
  char text[kFieldMax + kPast] = {};
  FieldView Set(const char* from, int n, char end = '\0') {
    if (n > kFieldMax - 1) n = kFieldMax - 1;
    std::memcpy(text, from, static_cast<std::size_t>(n));
    if (end != '\0') text[n++] = end;
    return FieldView{text, static_cast<int16_t>(n)};
  }
};

constexpr char kHex[] = "0123456789ABCDEF";
const char kNothing[kPast] = {};

}  // namespace

bool WriteDbLine(const PassOne& pass, const DbLine& line) {
  Field label, address, instruction, operand, remark;
  LineFields f{};
  FieldView none{kNothing, 0};
  f.lineAdd = f.remark = f.label = f.instruction = f.operand = none;
  for (DataWord& d : f.data) d = DataWord{0, {' ', ' ', ' ', ' '}};
  switch (line.kind) {
    case DbLineKind::kComment:
      f.remark = remark.Set(line.text, line.textLength);
      f.hasComment = true;
      break;
    case DbLineKind::kEquate:
      f.label = label.Set(line.label, line.labelLength, ':');
      f.instruction = instruction.Set("EQU", 3);
      f.operand = operand.Set(line.text, line.textLength);
      if (line.remark != nullptr) {
        f.remark = remark.Set(line.remark, line.remarkLength);
        f.hasComment = true;
      }
      f.hasStatement = true;
      f.isEquate = true;
      break;
    case DbLineKind::kCode:
      if (line.label != nullptr) {
        // The label and its ":", as a listing's label field holds them.
        f.label = label.Set(line.label, line.labelLength, ':');
        char digits[8];
        for (int i = 0; i < 8; i++) digits[i] = kHex[line.address >> (28 - 4 * i) & 0xF];
        f.lineAdd = address.Set(digits, 8);
        f.endMarker = line.endMarker;
      }
      for (int i = 0; i < line.byteCount && i < 8; i++) {
        unsigned char b = line.bytes[i];
        DataWord& d = f.data[i / 2];
        d.digits[2 * (i % 2)] = kHex[b >> 4];
        d.digits[2 * (i % 2) + 1] = kHex[b & 0xF];
        d.bytes++;
      }
      f.dataNum = line.byteCount;
      f.hasData = line.byteCount > 0;
      if (line.text != nullptr) {
        // The comment in the mnemonic's field of 10 and the operand's after it.
        int mnemonic = line.textLength < 10 ? line.textLength : 10;
        f.instruction = instruction.Set(line.text, mnemonic);
        f.operand = operand.Set(line.text + mnemonic, line.textLength - mnemonic);
        f.hasStatement = true;
      }
      break;
  }
  return ConvertLine(pass, f, nullptr, 0, 0);
}
