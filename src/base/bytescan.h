// Byte scans for the hot path of pass one: where a line ends, and which
// bytes of a statement are blanks, colons and semicolons, many bytes at a
// time. Two forms do the same work: Sse2Scan, 16 bytes a step with the SSE2
// instructions every x86-64 processor has, and WordScan, 8 bytes a step in a
// 64-bit word, for any other processor. FastScan is the one this build uses;
// both are built wherever they compile, so that the tests hold each to the
// same cases.
//
// A scan reads whole steps (of up to 64 bytes), so it may read up to
// kScanPad bytes past the end of what it looks at: the caller's buffer must
// hold them (their values do not matter).
#ifndef KELDRA_BASE_BYTESCAN_H_
#define KELDRA_BASE_BYTESCAN_H_

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define KELDRA_HAVE_SSE2 1
#include <emmintrin.h>
#endif

// Readable bytes a scan needs after the bytes it looks at.
constexpr int kScanPad = 64;

// Bit i of each mask stands for byte i of 64 bytes.
struct ByteClasses {
  uint64_t blank;      // a space
  uint64_t colon;      // ':'
  uint64_t semicolon;  // ';'
};

// The index of the lowest set bit of `bits`, which must not be 0.
inline int LowestBit(uint64_t bits) {
#if defined(__GNUC__)
  return __builtin_ctzll(bits);
#else
  int i = 0;
  while ((bits & 1) == 0) {
    bits >>= 1;
    i++;
  }
  return i;
#endif
}

// The index of the highest set bit of `bits`, which must not be 0.
inline int HighestBit(uint64_t bits) {
#if defined(__GNUC__)
  return 63 - __builtin_clzll(bits);
#else
  int i = 63;
  while ((bits >> i) == 0) i--;
  return i;
#endif
}

inline int Min(int a, int b) { return a < b ? a : b; }

// The bits for the first `n` bytes of 64 (all of them from 64 on).
inline uint64_t FirstBytes(int n) {
  return n >= 64 ? ~uint64_t{0} : n <= 0 ? 0 : (uint64_t{1} << n) - 1;
}

// Eight bytes a step, in a 64-bit word.
struct WordScan {
  // The 8 bytes at `p` as a word whose lowest byte is p[0], on any
  // processor.
  static uint64_t Load(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
  }

  // 0x80 in each byte of `w` that equals `c`, 0 in the others. The sum of
  // the low seven bits and 0x7F sets a byte's top bit unless they are all
  // 0, and never carries into the next byte, so no byte disturbs another.
  static uint64_t Equal(uint64_t w, char c) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    uint64_t x = w ^ (0x0101010101010101ULL * static_cast<unsigned char>(c));
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  }

  // The top bits of the 8 bytes of `m` (each 0x80 or 0) as 8 bits: the
  // multiplication moves byte i's bit to bit 56 + i and lets no two bits
  // meet.
  static uint64_t Gather(uint64_t m) { return ((m >> 7) * 0x0102040810204080ULL) >> 56; }

  // The index of the first '\n', '\r' or NUL among the `limit` bytes at
  // `p`, or `limit` when there is none. It reads no further than the step
  // that holds the first of them, or `limit`.
  static int LineEnd(const char* p, int limit) {
    for (int i = 0; i < limit; i += 8) {
      uint64_t w = Load(p + i);
      uint64_t hit = Equal(w, '\n') | Equal(w, '\r') | Equal(w, '\0');
      if (hit != 0) return Min(i + LowestBit(hit) / 8, limit);
    }
    return limit;
  }

  // The index of the first `c` among the `n` bytes at `p`, or -1. It reads
  // whole steps, up to the one that holds the first `c` or the n-th byte.
  static int Find(const char* p, int n, char c) {
    for (int i = 0; i < n; i += 8) {
      uint64_t hit = Gather(Equal(Load(p + i), c)) & FirstBytes(n - i);
      if (hit != 0) return i + LowestBit(hit);
    }
    return -1;
  }

  // Bits 0 to 7 set for the first 8 bytes at `p` that are `c` with bit 5
  // set (`c` a lower-case letter: the letter in either case).
  static unsigned EitherCase(const char* p, char c) {
    return static_cast<unsigned>(Gather(Equal(Load(p) | 0x2020202020202020ULL, c)));
  }

  // Bits 0 to 7 set for the first 8 bytes at `p` that are blanks, and for
  // those that are the digits 0 to 9. A digit is 0x3 in its high half and
  // at most 9 in its low half, which 6 added does not carry out of.
  static unsigned Blanks8(const char* p) {
    return static_cast<unsigned>(Gather(Equal(Load(p), ' ')));
  }
  static unsigned Digits8(const char* p) {
    uint64_t w = Load(p);
    uint64_t high = Equal(w & 0xF0F0F0F0F0F0F0F0ULL, '0');
    uint64_t over9 = ((w & 0x0F0F0F0F0F0F0F0FULL) + 0x0606060606060606ULL) << 3;
    return static_cast<unsigned>(Gather(high & ~over9 & 0x8080808080808080ULL));
  }

  // Bits 0 to 15 set for the 16 bytes at `p` that are `c`.
  static unsigned Equal16(const char* p, char c) {
    return static_cast<unsigned>(Gather(Equal(Load(p), c)) | Gather(Equal(Load(p + 8), c)) << 8);
  }

  // Bits 0 to 15 set for the 16 bytes at `p` that are at most '\r': every
  // end of a line ('\n', '\r', NUL) and the few control bytes below it. A
  // byte is at most 13 when adding 0x72 to its low seven bits leaves bit 7
  // clear, and its own bit 7 is clear.
  static unsigned AtMostCr16(const char* p) {
    return static_cast<unsigned>(AtMostCr8(Load(p)) | AtMostCr8(Load(p + 8)) << 8);
  }
  static uint64_t AtMostCr8(uint64_t w) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    return Gather(~(((w & kLow7) + 0x7272727272727272ULL) | w) & 0x8080808080808080ULL);
  }

  // Bits 0 to 15 set for the 16 bytes at `p` that are hexadecimal digits,
  // in either case. A digit is 0x3 in its high half and at most 9 in its
  // low half; a letter A to F, with bit 5 set, 0x6 and 1 to 6.
  static unsigned Hex16(const char* p) {
    return static_cast<unsigned>(Hex8(Load(p)) | Hex8(Load(p + 8)) << 8);
  }
  static uint64_t Hex8(uint64_t w) {
    constexpr uint64_t kLow4 = 0x0F0F0F0F0F0F0F0FULL;
    constexpr uint64_t kTop = 0x8080808080808080ULL;
    uint64_t low = w & kLow4;
    uint64_t digit = Equal(w & 0xF0F0F0F0F0F0F0F0ULL, '0') & ~((low + 0x0606060606060606ULL) << 3);
    uint64_t lower = w | 0x2020202020202020ULL;
    // 1 to 6 in the low half: not 0, and 9 added does not carry into bit 4.
    uint64_t letter = Equal(lower & 0xF0F0F0F0F0F0F0F0ULL, '`') & ~Equal(low, '\0') &
                      ~((low + 0x0909090909090909ULL) << 3);
    return Gather((digit | letter) & kTop);
  }

  // The blanks, colons and semicolons of the first `n` of the 64 bytes at
  // `p`, in whole steps: the bits of the bytes past `n` in the last step
  // tell what those bytes are, and the steps past it are not read (0).
  static ByteClasses Classify(const char* p, int n) {
    ByteClasses c{0, 0, 0};
    for (int i = 0; i < 64 && i < n; i += 8) {
      uint64_t w = Load(p + i);
      c.blank |= Gather(Equal(w, ' ')) << i;
      c.colon |= Gather(Equal(w, ':')) << i;
      c.semicolon |= Gather(Equal(w, ';')) << i;
    }
    return c;
  }
};

#ifdef KELDRA_HAVE_SSE2
// Sixteen bytes a step, with SSE2.
struct Sse2Scan {
  static __m128i Load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  // Bit i set when byte i of `v` is `c`.
  static uint64_t Equal(__m128i v, char c) {
    return static_cast<uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
  }

  // Bit i set when byte i of `v` is '\n', '\r' or NUL.
  static uint64_t LineEndBytes(__m128i v) {
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
                               _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)));
  }

  // 32 bytes a step. A step is first tested for a byte of at most '\r'
  // (NUL and '\n' are such bytes too): one comparison where the exact test
  // takes three, and a line holds such a byte only where it ends, unless it
  // holds a tab or another control byte, which the exact test passes over.
  static int LineEnd(const char* p, int limit) {
    const __m128i top = _mm_set1_epi8('\r');
    for (int i = 0; i < limit; i += 32) {
      __m128i a = Load(p + i);
      __m128i b = Load(p + i + 16);
      __m128i low = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, top), a),
                                 _mm_cmpeq_epi8(_mm_min_epu8(b, top), b));
      // Without this, every step takes the exact test: slower, not wrong.
      if (_mm_movemask_epi8(low) == 0) continue;
      uint64_t hit = LineEndBytes(a) | LineEndBytes(b) << 16;
      if (hit != 0) return Min(i + LowestBit(hit), limit);
    }
    return limit;
  }

  static int Find(const char* p, int n, char c) {
    for (int i = 0; i < n; i += 16) {
      uint64_t hit = Equal(Load(p + i), c) & FirstBytes(n - i);
      if (hit != 0) return i + LowestBit(hit);
    }
    return -1;
  }

  // Bits 0 to 7 set for the first 8 bytes at `p` that are `c` with bit 5
  // set (`c` a lower-case letter: the letter in either case).
  static unsigned EitherCase(const char* p, char c) {
    __m128i v =
        _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(0x20));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))) & 0xFF;
  }

  static unsigned Blanks8(const char* p) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0xFF;
  }
  // A byte less '0' is a digit when it is at most 9: 9 taken from it, with
  // saturation, leaves 0.
  static unsigned Digits8(const char* p) {
    __m128i v =
        _mm_sub_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    __m128i over = _mm_subs_epu8(v, _mm_set1_epi8(9));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()))) &
           0xFF;
  }

  static unsigned Equal16(const char* p, char c) {
    return static_cast<unsigned>(Equal(Load(p), c));
  }

  static unsigned AtMostCr16(const char* p) {
    __m128i v = Load(p);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8('\r')), v)));
  }

  // A byte less '0' is a digit when at most 9, a letter with bit 5 set
  // less 'a' one when at most 5: the minimum of it and the bound is then
  // the byte itself.
  static unsigned Hex16(const char* p) {
    __m128i v = Load(p);
    __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    __m128i is = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit),
                              _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter));
    return static_cast<unsigned>(_mm_movemask_epi8(is));
  }

  static ByteClasses Classify(const char* p, int n) {
    ByteClasses c{0, 0, 0};
    for (int i = 0; i < 64 && i < n; i += 16) {
      __m128i v = Load(p + i);
      c.blank |= Equal(v, ' ') << i;
      c.colon |= Equal(v, ':') << i;
      c.semicolon |= Equal(v, ';') << i;
    }
    return c;
  }
};
using FastScan = Sse2Scan;
#else
using FastScan = WordScan;
#endif

#endif  // KELDRA_BASE_BYTESCAN_H_
