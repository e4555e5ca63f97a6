// The usual listing line, decoded in one step for pass one's fast path: a
// numbered line of 38 to 104 characters whose data words are well formed.
// Its fixed columns and its source text are classified 16 bytes at a time
// into bit masks, straight from where the line stands, and its fields come
// out of those masks. Any other line is left to the full decoder
// (linedecode.h), which gives the same fields for a usual line.
#ifndef KELDRA_LISTING_USUALLINE_H_
#define KELDRA_LISTING_USUALLINE_H_

#include "base/bytescan.h"
#include "base/hotinline.h"
#include "listing/columns.h"
#include "listing/fields.h"
#include "listing/statement.h"
#include "text/linestr.h"

// The longest usual line: its source text (from column 40) fits one 64-bit
// mask, and its statement is never cut at 80 characters.
constexpr int kUsualMax = 104;

// A usual line: its fields and flags, all but the data words, which are
// written from the columns as they stand.
struct UsualLine {
  LineFields f;     // everything but f.data
  const char* row;  // the line, whose data words stand at kWordColumn
  // The bits of kHalfColumns (listing/columns.h) that begin a half of a
  // word that is not blank: bit 3 + 5i for a first byte in word i, bit
  // 5 + 5i for a second one.
  unsigned halves;
  // Bits 5i to 5i + 4: the bytes of word i (0 to 2).
  unsigned wordBytes;
};

// The readers of a usual line's data words, beside the layout they read.

// The bytes of data word `w` (0 to 2).
inline int UsualWordBytes(const UsualLine& u, int w) {
  return static_cast<int>(u.wordBytes >> (kCountBits * w) & 0x1F);
}

// True when every word holds two bytes or none: no single byte.
inline bool UsualWholeWords(const UsualLine& u) { return (u.wordBytes & kCountLow) == 0; }

// Which words hold two bytes, as bits 0 to 3, when UsualWholeWords: bit 1
// of each word's count (bits 1, 6, 11 and 16), which the product puts in
// bits 15 to 18 and nothing else there.
inline unsigned UsualTwoByteWords(const UsualLine& u) {
  return ((u.wordBytes >> 1 & kCountLow) * 0x8888) >> 15 & 0xF;
}

// True when the first half of data word `w` is blank.
inline bool UsualFirstHalfBlank(const UsualLine& u, int w) {
  return (u.halves >> (kWordColumn[w] - kMaskBase) & 1) == 0;
}

// The 4 columns of data word `w`, as they stand.
inline const char* UsualWordText(const UsualLine& u, int w) { return u.row + kWordColumn[w]; }

// True when the mnemonic `v` holds "equ" in any case of its letters. A
// mnemonic of up to 8 characters, the usual one, is looked at in one step:
// bit i of `at` for an "e" at i, a "q" at i + 1 and a "u" at i + 2, after
// the "q" alone, which most mnemonics lack. Only 'E' and 'e' give 'e' with
// bit 5 set, and so for 'q' and 'u'.
template <class Scan>
KELDRA_HOT_INLINE bool HasEqu(FieldView v) {
  if (v.length < 3) return false;
  bool longer = v.length > 8;
  if (longer) return FindStringOf(v.text, v.length, "equ", 3) != -1;
  unsigned q = Scan::EitherCase(v.text, 'q') >> 1 & ((1u << (v.length - 2)) - 1);
  if (q == 0) return false;
  return (Scan::EitherCase(v.text, 'e') & q & Scan::EitherCase(v.text, 'u') >> 2) != 0;
}

// True when the comment `r` holds the end marker "&&end", in any case of
// its letters: each "&" found is looked at, which a comment seldom has.
template <class Scan>
inline bool EndMarker(FieldView r) {
  for (int from = 0; from + 5 <= r.length;) {
    int at = Scan::Find(r.text + from, r.length - from, '&');
    if (at < 0) return false;
    const char* m = r.text + from + at;
    // Only 'E' and 'e' give 'e' with bit 5 set, and so for 'n' and 'd'.
    if (from + at + 5 <= r.length && m[1] == '&' && (m[2] | 0x20) == 'e' && (m[3] | 0x20) == 'n' &&
        (m[4] | 0x20) == 'd')
      return true;
    from += at + 1;
  }
  return false;
}

// True when the 5 columns of a line number, whose digits and blanks are
// bits 0 to 4 of `digits` and `blanks` (one a column, from the line's
// first), are blanks, then digits through column 4, at least one: what
// ValidLine accepts. The digits are a run that ends at bit 4, which adding
// its lowest bit carries out of whole, and the blanks are the rest; no digit
// at all gives 0, and a run that stops short of bit 4 less than 0x20.
inline bool NumberColumns(unsigned digits, unsigned blanks) {
  digits &= 0x1F;
  return digits + (digits & (0u - digits)) == 0x20 && ((digits | blanks) & 0x1F) == 0x1F;
}

// Decodes the `length` characters at `line` as a usual line into `u`;
// false when it is none, and then `u` means nothing. The kScanPad bytes
// after the line must be readable (their values do not matter), and so are
// those after each field. Forced inline, so that the line's fields stay
// where the compiler keeps them instead of being stored and read back.
template <class Scan>
KELDRA_HOT_INLINE bool DecodeUsualLine(const char* line, int length, UsualLine* u) {
  if (length < 38 || length > kUsualMax) return false;
  unsigned blank0 = Scan::Equal16(line, ' ');
  if (!NumberColumns(Scan::Digits8(line), blank0)) return false;

  // Each half of a data word is two blanks or two hexadecimal digits: any
  // other is warned of, which only the full decoder's path does.
  unsigned blank = Scan::Equal16(line + kMaskBase, ' ') | Scan::Equal16(line + kMaskBase + 16, ' ')
                                                              << 16;
  unsigned hex = Scan::Hex16(line + kMaskBase) | Scan::Hex16(line + kMaskBase + 16) << 16;
  if (((blank | hex) & kDigitColumns) != kDigitColumns) return false;
  if (((blank ^ blank >> 1) & kHalfColumns) != 0) return false;
  u->row = line;
  u->halves = ~blank & kHalfColumns;
  // Words 0 to 3 begin at bits 3, 8, 13 and 18: their first and second
  // bytes as bits 0, 5, 10 and 15 of `bytes`, which the product adds up in
  // bits 15 to 19 (no sum carries out of its 5 bits).
  constexpr int kFirstHalf = kWordColumn[0] - kMaskBase, kSecondHalf = kFirstHalf + 2;
  unsigned bytes = (u->halves >> kFirstHalf & kCountLow) + (u->halves >> kSecondHalf & kCountLow);
  u->wordBytes = bytes;
  LineFields& f = u->f;
  f.dataNum = static_cast<int>((bytes * kCountLow) >> (3 * kCountBits) & 0x1F);
  f.hasData = u->halves != 0;
  f.lineAdd = (blank0 >> kAddressColumn) == 0xFF ? FieldView{line, 0}
                                                 : FieldView{line + kAddressColumn, kAddressWidth};

  // The source text: its blanks, colons and semicolons, as bits 0 to 63,
  // from the blocks of 16 at 32 (its first 8), 48, 64, 80 and 96.
  static_assert(kSourceColumn == 40 && kAddressColumn + kAddressWidth == 16, "the blocks below");
  const char* s = line + kSourceColumn;
  int n = length - kSourceColumn;
  uint64_t blanks = blank >> 24 | uint64_t{Scan::Equal16(line + 48, ' ')} << 8 |
                    uint64_t{Scan::Equal16(line + 64, ' ')} << 24;
  uint64_t colons = Scan::Equal16(line + 32, ':') >> 8 |
                    uint64_t{Scan::Equal16(line + 48, ':')} << 8 |
                    uint64_t{Scan::Equal16(line + 64, ':')} << 24;
  uint64_t semis = Scan::Equal16(line + 32, ';') >> 8 |
                   uint64_t{Scan::Equal16(line + 48, ';')} << 8 |
                   uint64_t{Scan::Equal16(line + 64, ';')} << 24;
  if (length > 80) {
    blanks |= uint64_t{Scan::Equal16(line + 80, ' ')} << 40;
    colons |= uint64_t{Scan::Equal16(line + 80, ':')} << 40;
    semis |= uint64_t{Scan::Equal16(line + 80, ';')} << 40;
    if (length > 96) {
      blanks |= uint64_t{Scan::Equal16(line + 96, ' ')} << 56;
      colons |= uint64_t{Scan::Equal16(line + 96, ':')} << 56;
      semis |= uint64_t{Scan::Equal16(line + 96, ';')} << 56;
    }
  }
  uint64_t in = FirstBytes(n);
  semis &= in;
  int semicolon = semis != 0 ? LowestBit(semis) : -1;
  f.hasComment = semicolon >= 0;
  f.remark = semicolon >= 0 ? FieldView{s + semicolon, static_cast<int16_t>(n - semicolon)}
                            : FieldView{s, 0};
  f.endMarker = semicolon >= 0 && EndMarker<Scan>(f.remark);

  // The statement, before the comment; under 80 characters here.
  int statement = semicolon >= 0 ? semicolon : n;
  in = FirstBytes(statement);
  uint64_t content = ~blanks & in;
  blanks &= in;
  colons &= in;
  f.hasStatement = content != 0;
  f.label = f.instruction = f.operand = FieldView{s, 0};
  f.isEquate = false;
  int colon = colons != 0 ? LowestBit(colons) : -1;
  CutStatement(s, statement, Mask64{content}, Mask64{blanks}, colon, &f);
  if (f.instruction.length != 0 && HasEqu<Scan>(f.instruction)) {
    f.isEquate = true;
    f.dataNum = 0;
  }
  return true;
}

// The bytes a usual line read where it stands may look at: its end is
// found in the first kUsualPeek, and so it has at most kUsualPeek - 1
// characters.
constexpr int kUsualPeek = 96;

// DecodeUsualLine of the line that begins at `p`, whose end is found here
// first: the first of the kUsualPeek bytes at `p` that is at most '\r' must
// be the "\n" or "\r\n" that ends it. Sets `*length` to the line's
// characters and `*take` to its bytes with the newline. The kScanPad bytes
// after those kUsualPeek must be readable.
template <class Scan>
KELDRA_HOT_INLINE bool DecodeUsualLineAt(const char* p, int* length, int* take, UsualLine* u) {
  uint64_t low = Scan::AtMostCr16(p) | Scan::AtMostCr16(p + 16) << 16 |
                 uint64_t{Scan::AtMostCr16(p + 32)} << 32 |
                 uint64_t{Scan::AtMostCr16(p + 48)} << 48;
  int end;
  if (low != 0) {
    end = LowestBit(low);
  } else {
    unsigned high = Scan::AtMostCr16(p + 64) | Scan::AtMostCr16(p + 80) << 16;
    if (high == 0) return false;
    end = 64 + LowestBit(high);
  }
  if (p[end] == '\n') {
    *take = end + 1;
  } else if (p[end] == '\r' && p[end + 1] == '\n') {
    *take = end + 2;
  } else {
    return false;
  }
  *length = end;
  return DecodeUsualLine<Scan>(p, end, u);
}

#endif  // KELDRA_LISTING_USUALLINE_H_
