// The line string primitives. Each one stops at the line string's end (the
// first NUL or newline) and never looks past it.
#include "text/linestr.h"

#include <cstring>

namespace {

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
