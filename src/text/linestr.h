// Line strings: character buffers whose text ends at the first NUL or the
// first newline, whichever comes first. These primitives measure, cut, test,
// search, join, trim and write them; every output buffer is the caller's.
// Blank means the space character only; a tab is an ordinary character.
#ifndef KELDRA_TEXT_LINESTR_H_
#define KELDRA_TEXT_LINESTR_H_

#include <cstdint>
#include <cstring>

#include "platform/dosstream.h"

// The number of characters before the first NUL or newline, at most 32767.
int16_t StringLength(const char* string);

// Copies characters `start` to `end` (both included) into `outString` and
// returns how many it copied. A range reaching past either end of the string
// is cut to it, never refused; an empty range copies nothing and returns 0.
int16_t GetString(const char* inString, int16_t start, int16_t end, char* outString);

// 1 when the string holds a non-blank character, 0 when it is empty or all
// blanks. (Despite its name, 1 means the string has content.)
int16_t SpaceString(const char* string);

// The index of the first non-blank character, or 9999 when there is none.
int16_t GetNonSpace(const char* string);

// The index of the first non-blank character at or after `begin`, or -1.
int16_t SearchNonSpace(const char* string, int16_t begin);

// 99 when every character from `begin` to the end is a digit '0'..'9' (also
// when `begin` is the length), 0 otherwise or when the string is empty.
int16_t AllNum(const char* string, int16_t begin);

// The index of the first occurrence of `string2` in `string1`, comparing
// bytes exactly, or -1. An empty `string2` is never found.
int16_t SearchString(const char* string1, const char* string2);

// Writes `input` with 'a'..'z' turned into 'A'..'Z' to `output`; returns 0.
int16_t CapitalString(const char* input, char* output);

// SearchString without regard to the case of the letters a to z. Each
// operand takes part with at most its first 511 characters.
int16_t FindString(const char* string1, const char* string2);

// Cuts the trailing blanks and the line end off `inString`, in place, so that
// it ends at its last non-blank character before the first newline; returns 0.
int16_t CutEndSpace(char* inString);

// Writes `InStr1` followed by `InStr2` to `OutStr` and returns the length.
// `OutStr` may be `InStr1` itself (appending in place), never `InStr2`.
int16_t AddString(const char* InStr1, const char* InStr2, char* OutStr);

// Writes the whole of `string` to `lpo`, then blanks up to `size` columns; a
// longer string is written whole, never cut. Returns the string's length when
// it was shorter than `size`, else 0.
int16_t Lprintf(DosFile* lpo, const char* string, int16_t size);

// The same primitives for a caller that has already measured its string:
// `length` must be what StringLength returns for it. They give the same
// results without measuring again, so that a line and the fields cut from it
// are each scanned once. The cuts and trims return the new string's length.
inline int16_t GetStringOf(const char* inString, int16_t length, int16_t start, int16_t end,
                           char* outString);
int16_t SearchNonSpaceOf(const char* string, int16_t length, int16_t begin);
// SearchString of the one-character string `c`.
inline int16_t SearchCharOf(const char* string, int16_t length, char c);
inline int16_t FindStringOf(const char* string1, int16_t length1, const char* string2,
                            int16_t length2);
int16_t CutEndSpaceOf(char* inString, int16_t length);
// Lprintf of a string that ends at its NUL (it holds no newline).
inline int16_t LprintfOf(DosFile* lpo, const char* string, int16_t length, int16_t size);

// The primitives that every listing line meets several times are inline.

inline int16_t SpaceString(const char* string) { return GetNonSpace(string) == 9999 ? 0 : 1; }

inline int16_t GetNonSpace(const char* string) {
  int16_t i = 0;
  while (string[i] == ' ') i++;
  return (string[i] == '\0' || string[i] == '\n') ? 9999 : i;
}

inline int16_t GetStringOf(const char* inString, int16_t length, int16_t start, int16_t end,
                           char* outString) {
  outString[0] = '\0';
  if (end < 0) return 0;  // ends before any start, which is raised to 0
  int endOfString = length - 1;
  if (endOfString < 0) return 0;
  int last = end > endOfString ? endOfString : end;
  int first = start < 0 ? 0 : start;
  if (last < first) return 0;
  int count = last - first + 1;
  CopyShort(outString, inString + first, static_cast<std::size_t>(count));
  outString[count] = '\0';
  return static_cast<int16_t>(count);
}

inline int16_t SearchCharOf(const char* string, int16_t length, char c) {
  const void* at = std::memchr(string, c, static_cast<std::size_t>(length));
  return at != nullptr ? static_cast<int16_t>(static_cast<const char*>(at) - string) : -1;
}

// Operands of FindString take part with at most this many characters, the
// room of a line read.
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

inline int16_t LprintfOf(DosFile* lpo, const char* string, int16_t length, int16_t size) {
  DosWritePadded(lpo, string, static_cast<std::size_t>(length), size);
  return length < size ? length : 0;
}

#endif  // KELDRA_TEXT_LINESTR_H_
