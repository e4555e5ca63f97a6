// The fast line decoder. The fixed columns are tested where they stand; the
// source text is classified 64 bytes at a time into bit masks of its blanks,
// colons and semicolons, and every bound of the statement (its end, the
// label, the mnemonic, the operand) is a bit scan of those masks.
#include "listing/linedecode.h"

#include <cstring>

#include "listing/columns.h"
#include "listing/statement.h"
#include "listing/usualline.h"
#include "text/linestr.h"

namespace {

// What an empty field's view points to: kScanPad bytes that may be read.
constexpr char kNothing[kScanPad] = {};
constexpr FieldView kEmpty{kNothing, 0};

// True when the line number's columns pass the line-number test.
template <class Scan>
inline bool Numbered(const char* line, int length) {
  return length >= 5 && NumberColumns(Scan::Digits8(line), Scan::Blanks8(line));
}

// The address field: its 8 columns, unless the line ends before them or
// they are all blank. The eight are compared as one word.
FieldView Address(const char* line, int length) {
  if (length < 16) return kEmpty;
  uint64_t columns;
  std::memcpy(&columns, line + 8, 8);
  if (columns == 0x2020202020202020ULL) return kEmpty;
  return FieldView{line + 8, 8};
}

// The data word in the 4 columns at `c`. A half of two blanks holds no
// byte; each half is compared as one 16-bit word.
inline DataWord WholeWord(const char* c) {
  constexpr uint16_t kTwoBlanks = 0x2020;
  uint16_t half[2];
  std::memcpy(half, c, 4);
  int high = half[0] != kTwoBlanks ? 1 : 0;
  DataWord w;
  w.bytes = high + (half[1] != kTwoBlanks ? 1 : 0);
  // The digits of the bytes there are: both halves, or the one with content.
  std::memcpy(w.digits, high != 0 ? c : c + 2, 2);
  std::memcpy(w.digits + 2, c + 2, 2);
  return w;
}

// The data word in columns `first` to `first` + 3 of a line of `length`
// characters. A line that ends two columns into it was trimmed after an odd
// last byte, which the two columns hold; a word cut after 1 or 3 columns is
// empty.
inline DataWord Word(const char* line, int length, int first) {
  const char* c = line + first;
  if (length >= first + 4) return WholeWord(c);
  DataWord w{0, {' ', ' ', ' ', ' '}};
  if (length == first + 2 && (c[0] != ' ' || c[1] != ' ')) {
    w.bytes = 1;
    std::memcpy(w.digits, c, 2);
  }
  return w;
}

// The statement is at most the first 80 characters of the source text.
constexpr int kStatementMax = kStatementSize - 1;

// Decodes the `length` (at least 1) characters of source text at `s`: the
// comment from the first ";", the statement before it (at most 80
// characters), and in the statement the label through its first ":" (from
// its first non-blank character), the mnemonic (the first word after the
// ":" or from the start) and the operand (the rest after the blanks that
// follow, without trailing blanks).
template <class Scan>
void DecodeSource(const char* s, int length, LineFields* out) {
  ByteClasses lo = Scan::Classify(s, length);
  ByteClasses hi{0, 0, 0};
  // Where the first ";" is: in the first 64 bytes, the next 64, or beyond,
  // where only a long comment's bound can be.
  int semicolon = -1;
  if (uint64_t at = lo.semicolon & FirstBytes(length)) {
    semicolon = LowestBit(at);
  } else if (length > 64) {
    hi = Scan::Classify(s + 64, length - 64);
    if (uint64_t at2 = hi.semicolon & FirstBytes(length - 64)) {
      semicolon = 64 + LowestBit(at2);
    } else if (length > 128) {
      const void* at3 = std::memchr(s + 128, ';', static_cast<std::size_t>(length - 128));
      if (at3 != nullptr) semicolon = static_cast<int>(static_cast<const char*>(at3) - s);
    }
  }
  out->remark =
      semicolon >= 0 ? FieldView{s + semicolon, static_cast<int16_t>(length - semicolon)} : kEmpty;
  out->hasComment = semicolon >= 0;  // a comment begins with its ";"

  // A statement of more than 64 characters has no ";" in the first 64, so
  // the second 64 bytes are classified already.
  int statement = Min(semicolon >= 0 ? semicolon : length, kStatementMax);
  uint64_t inLo = FirstBytes(statement);
  uint64_t inHi = FirstBytes(statement - 64);
  Mask128 blank{lo.blank & inLo, hi.blank & inHi};
  Mask128 content{~lo.blank & inLo, ~hi.blank & inHi};
  Mask128 colons{lo.colon & inLo, hi.colon & inHi};

  out->hasStatement = content.lo != 0 || content.hi != 0;
  CutStatement(s, statement, content, blank, colons.FirstFrom(0), out);
}

}  // namespace

template <class Scan>
bool DecodeLineWith(const char* line, int length, LineFields* out) {
  if (!Numbered<Scan>(line, length)) return false;
  out->lineAdd = Address(line, length);
  // Most lines reach past the last word, so that each has its 4 columns.
  if (length >= 38) {
    out->data[0] = WholeWord(line + 19);
    out->data[1] = WholeWord(line + 24);
    out->data[2] = WholeWord(line + 29);
    out->data[3] = WholeWord(line + 34);
  } else {
    for (int i = 0; i < 4; i++) out->data[i] = Word(line, length, kWordColumn[i]);
  }
  out->dataNum = out->data[0].bytes + out->data[1].bytes + out->data[2].bytes + out->data[3].bytes;
  out->hasData = out->dataNum != 0;
  out->remark = out->label = out->instruction = out->operand = kEmpty;
  out->hasStatement = false;
  out->hasComment = false;
  if (length > kSourceColumn) DecodeSource<Scan>(line + kSourceColumn, length - kSourceColumn, out);
  out->endMarker = EndMarker<Scan>(out->remark);
  out->isEquate = HasEqu<Scan>(out->instruction);
  if (out->isEquate) out->dataNum = 0;
  return true;
}

template bool DecodeLineWith<WordScan>(const char* line, int length, LineFields* out);
#ifdef KELDRA_HAVE_SSE2
template bool DecodeLineWith<Sse2Scan>(const char* line, int length, LineFields* out);
#endif

bool DecodeLineView(const char* line, int length, LineFields* out) {
  return DecodeLineWith<FastScan>(line, length, out);
}

bool IsListingLine(const char* line, int length) { return Numbered<FastScan>(line, length); }
