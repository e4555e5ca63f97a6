// The line string primitives. Each one stops at the line string's end (the
// first NUL or newline) and never looks past it.
#include "text/linestr.h"

#include <cstring>

#include "platform/dosstream.h"

namespace {

// The length of the line string `s`, or `max` when it is at least that long:
// a measure that stops where the caller stops caring. `s` is read no further
// than its end or `max` characters.
inline int BoundedLength(const char* s, int max) {
  std::size_t n = static_cast<std::size_t>(max);
  if (const void* nul = std::memchr(s, '\0', n))
    n = static_cast<std::size_t>(static_cast<const char*>(nul) - s);
  if (const void* nl = std::memchr(s, '\n', n))
    n = static_cast<std::size_t>(static_cast<const char*>(nl) - s);
  return static_cast<int>(n);
}

// The end of the line string `s`: its first NUL or newline. The GNU C
// library finds either in one scan; elsewhere strlen and memchr, the fastest
// scans the C library has, do it in two.
inline const char* LineEnd(const char* s) {
#ifdef __GLIBC__
  return strchrnul(s, '\n');
#else
  std::size_t n = std::strlen(s);
  const void* nl = std::memchr(s, '\n', n);
  return nl != nullptr ? static_cast<const char*>(nl) : s + n;
#endif
}

}  // namespace

int16_t StringLength(const char* string) {
  // Lengths are 16-bit; only a command-line argument can be longer than a
  // line read, and it is measured as its first 32767 characters.
  std::size_t length = static_cast<std::size_t>(LineEnd(string) - string);
  return static_cast<int16_t>(length < INT16_MAX ? length : INT16_MAX);
}

int16_t GetString(const char* inString, int16_t start, int16_t end, char* outString) {
  return GetStringOf(inString, StringLength(inString), start, end, outString);
}

int16_t SearchNonSpace(const char* string, int16_t begin) {
  return SearchNonSpaceOf(string, StringLength(string), begin);
}

int16_t SearchNonSpaceOf(const char* string, int16_t length, int16_t begin) {
  for (int16_t i = begin < 0 ? 0 : begin; i < length; i++)
    if (string[i] != ' ') return i;
  return -1;
}

int16_t AllNum(const char* string, int16_t begin) {
  // One pass: the characters before `begin` must exist, and those from it
  // to the end must be digits.
  int i = 0;
  for (; i < begin; i++)
    if (string[i] == '\0' || string[i] == '\n') return 0;
  if (string[0] == '\0' || string[0] == '\n') return 0;
  for (; i < INT16_MAX; i++) {
    char c = string[i];
    if (c >= '0' && c <= '9') continue;
    return (c == '\0' || c == '\n') ? 99 : 0;
  }
  return 99;
}

int16_t SearchString(const char* string1, const char* string2) {
  int length2 = StringLength(string2);
  if (length2 == 0) return -1;
  if (length2 == 1) return SearchCharOf(string1, StringLength(string1), string2[0]);
  int length1 = StringLength(string1);
  if (length1 < length2) return -1;
  const char* end = string1 + (length1 - length2) + 1;  // one past the last start
  for (const char* p = string1; p < end; p++) {
    p = static_cast<const char*>(std::memchr(p, string2[0], static_cast<std::size_t>(end - p)));
    if (p == nullptr) return -1;
    if (std::memcmp(p, string2, static_cast<std::size_t>(length2)) == 0)
      return static_cast<int16_t>(p - string1);
  }
  return -1;
}

int16_t CapitalString(const char* input, char* output) {
  int16_t n = 0;
  for (; input[n] != '\0' && input[n] != '\n'; n++) output[n] = Capital(input[n]);
  output[n] = '\0';
  return 0;
}

int16_t FindString(const char* string1, const char* string2) {
  // Neither operand is read past its 511th character.
  return FindStringOf(string1, static_cast<int16_t>(BoundedLength(string1, kFindMax)), string2,
                      static_cast<int16_t>(BoundedLength(string2, kFindMax)));
}

int16_t CutEndSpace(char* inString) {
  CutEndSpaceOf(inString, StringLength(inString));
  return 0;
}

int16_t CutEndSpaceOf(char* inString, int16_t length) {
  int16_t n = length;
  while (n > 0 && inString[n - 1] == ' ') n--;
  inString[n] = '\0';
  return n;
}

int16_t AddString(const char* InStr1, const char* InStr2, char* OutStr) {
  int length1 = StringLength(InStr1);
  int length2 = StringLength(InStr2);
  if (OutStr != InStr1) std::memmove(OutStr, InStr1, static_cast<std::size_t>(length1));
  std::memcpy(OutStr + length1, InStr2, static_cast<std::size_t>(length2));
  OutStr[length1 + length2] = '\0';
  return static_cast<int16_t>(length1 + length2);
}

int16_t Lprintf(DosFile* lpo, const char* string, int16_t size) {
  // The whole NUL-terminated string is written; the padding counts only its
  // line string, which ends at a newline if one comes first.
  const char* end = LineEnd(string);
  std::size_t length = static_cast<std::size_t>(end - string);
  if (*end == '\0' && length < INT16_MAX)
    return LprintfOf(lpo, string, static_cast<int16_t>(length), size);
  DosWrite(lpo, string, length + std::strlen(end));
  if (length >= static_cast<std::size_t>(size > 0 ? size : 0)) return 0;
  DosPad(lpo, size - static_cast<int>(length));
  return static_cast<int16_t>(length);
}
