// Line strings: character buffers whose text ends at the first NUL or the
// first newline, whichever comes first. These primitives measure, search and
// trim them; every output buffer is the caller's. Blank means the space
// character only; a tab is an ordinary character.
#ifndef KELDRA_TEXT_LINESTR_H_
#define KELDRA_TEXT_LINESTR_H_

#include <cstdint>
#include <cstring>

// The number of characters before the first NUL or newline, at most 32767.
int16_t StringLength(const char* string);

// The index of the first occurrence of `string2` in `string1`, comparing
// bytes exactly, or -1. An empty `string2` is never found.
int16_t SearchString(const char* string1, const char* string2);

// Cuts the trailing blanks and the line end off `inString`, in place, so that
// it ends at its last non-blank character before the first newline; returns 0.
int16_t CutEndSpace(char* inString);

// The same primitives for a caller that has already measured its string:
// `length` must be what StringLength returns for it. They give the same
// results without measuring again. CutEndSpaceOf returns the new length.
int16_t CutEndSpaceOf(char* inString, int16_t length);
// SearchString of the one-character string `c`.
inline int16_t SearchCharOf(const char* string, int16_t length, char c);
// SearchString without regard to the case of the letters a to z, each
// operand taking part with at most its first kFindMax characters.
inline int16_t FindStringOf(const char* string1, int16_t length1, const char* string2,
                            int16_t length2);

inline int16_t SearchCharOf(const char* string, int16_t length, char c) {
  const void* at = std::memchr(string, c, static_cast<std::size_t>(length));
  return at != nullptr ? static_cast<int16_t>(static_cast<const char*>(at) - string) : -1;
}

// Operands of the case-blind search take part with at most this many
// characters, the room of a line read.
constexpr int kFindMax = 511;

// 'a'..'z' as 'A'..'Z'; every other byte as it is.
inline char Capital(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Inline: pass one asks it twice a line, of short fields and a constant.
inline int16_t FindStringOf(const char* string1, int16_t length1, const char* string2,
                            int16_t length2) {
  // The same answer as SearchString over upper-cased copies of the first
  // 511 characters of each operand, without making the copies.
  int n1 = length1 < kFindMax ? length1 : kFindMax;
  int n2 = length2 < kFindMax ? length2 : kFindMax;
  if (n2 == 0 || n1 < n2) return -1;
  // A start is a character that is the first of `string2` in either case.
  // A letter in either case is the letter with bit 5 set, and no other
  // character is; anything else has one case, which memchr finds fastest.
  char upper = Capital(string2[0]);
  bool letter = upper >= 'A' && upper <= 'Z';
  char lower = letter ? static_cast<char>(upper + 32) : upper;
  const char* last = string1 + (n1 - n2);  // the last place a match can start
  for (const char* p = string1; p <= last; p++) {
    if (letter) {
      while (p <= last && (*p | 0x20) != lower) p++;
      if (p > last) return -1;
    } else {
      p = static_cast<const char*>(std::memchr(p, upper, static_cast<std::size_t>(last - p) + 1));
      if (p == nullptr) return -1;
    }
    int i = 1;
    while (i < n2 && Capital(p[i]) == Capital(string2[i])) i++;
    if (i == n2) return static_cast<int16_t>(p - string1);
  }
  return -1;
}

#endif  // KELDRA_TEXT_LINESTR_H_
