// The line string primitives that only the column decoder uses: cuts,
// blank tests and the digit test, over strings their caller has measured
// with StringLength.
#ifndef KELDRA_TESTS_REFERENCE_LINECUTS_H_
#define KELDRA_TESTS_REFERENCE_LINECUTS_H_

#include <cstdint>

#include "base/bytecopy.h"

// Copies characters `start` to `end` (both included) of the `length`
// characters at `inString` into `outString` and returns how many it copied.
// A range reaching past either end of the string is cut to it, never
// refused; an empty range copies nothing and returns 0.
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

// The index of the first non-blank character, or 9999 when there is none.
inline int16_t GetNonSpace(const char* string) {
  int16_t i = 0;
  while (string[i] == ' ') i++;
  return (string[i] == '\0' || string[i] == '\n') ? 9999 : i;
}

// 1 when the string holds a non-blank character, 0 when it is empty or all
// blanks. (Despite its name, 1 means the string has content.)
inline int16_t SpaceString(const char* string) { return GetNonSpace(string) == 9999 ? 0 : 1; }

// The index of the first non-blank character at or after `begin` of the
// `length` characters at `string`, or -1.
int16_t SearchNonSpaceOf(const char* string, int16_t length, int16_t begin);

// 99 when every character from `begin` to the end is a digit '0'..'9' (also
// when `begin` is the length), 0 otherwise or when the string is empty.
int16_t AllNum(const char* string, int16_t begin);

#endif  // KELDRA_TESTS_REFERENCE_LINECUTS_H_
