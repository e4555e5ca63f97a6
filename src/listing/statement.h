// The statement's cut into its label, mnemonic and operand, one rule for
// both decoders: each gives masks of the statement's non-blank bytes and
// of its blanks (one word of 64 bits for the usual line, two for the full
// decoder) and where its first ":" is.
#ifndef KELDRA_LISTING_STATEMENT_H_
#define KELDRA_LISTING_STATEMENT_H_

#include <cstdint>

#include "base/bytescan.h"
#include "base/hotinline.h"
#include "listing/fields.h"

// The bits of `m` from bit `from` (0 to 64) on.
inline uint64_t From(uint64_t m, int from) { return from >= 64 ? 0 : m & (~uint64_t{0} << from); }

// A mask of up to 64 bytes: bit i for byte i.
struct Mask64 {
  uint64_t m;
  // The first set bit at or after `from` (0 to 64), or -1.
  int FirstFrom(int from) const {
    uint64_t rest = From(m, from);
    return rest != 0 ? LowestBit(rest) : -1;
  }
  // The last set bit; the mask is not empty.
  int Last() const { return HighestBit(m); }
};

// A mask of up to 128 bytes: bit i of `lo` for byte i, of `hi` for byte
// 64 + i.
struct Mask128 {
  uint64_t lo;
  uint64_t hi;
  // The first set bit at or after `from` (0 to 127), or -1.
  int FirstFrom(int from) const {
    if (from < 64) {
      uint64_t rest = lo & (~uint64_t{0} << from);
      if (rest != 0) return LowestBit(rest);
      from = 64;
    }
    uint64_t rest = hi & (~uint64_t{0} << (from - 64));
    return rest != 0 ? 64 + LowestBit(rest) : -1;
  }
  // The last set bit; the mask is not empty.
  int Last() const { return hi != 0 ? 64 + HighestBit(hi) : HighestBit(lo); }
};

// Cuts the `statement` characters at `s`, whose non-blank bytes and blanks
// are `content` and `blank` and whose first ":" is at `colon` (-1 for
// none), into the label of `f` (from its first non-blank character through
// that ":"; a ":" in the first column gives none), the mnemonic (the first
// word after it, or from the start) and the operand (the rest after the
// blanks that follow, without trailing blanks). A field that is not there
// is left as the caller set it.
template <class Mask>
KELDRA_HOT_INLINE void CutStatement(const char* s, int statement, const Mask& content,
                                    const Mask& blank, int colon, LineFields* f) {
  // Any ":" but one in the first column is preceded by the label's first
  // character or is it.
  if (colon > 0) {
    int start = content.FirstFrom(0);
    f->label = FieldView{s + start, static_cast<int16_t>(colon - start + 1)};
  }
  int begin = content.FirstFrom(colon + 1);
  if (begin < 0) return;
  int end = blank.FirstFrom(begin);
  if (end < 0) {
    // The mnemonic runs to the statement's end and has no blank to trim.
    f->instruction = FieldView{s + begin, static_cast<int16_t>(statement - begin)};
    return;
  }
  f->instruction = FieldView{s + begin, static_cast<int16_t>(end - begin)};
  int operand = content.FirstFrom(end);
  if (operand >= 0)
    f->operand = FieldView{s + operand, static_cast<int16_t>(content.Last() - operand + 1)};
}

#endif  // KELDRA_LISTING_STATEMENT_H_
