// The column decoder's own line string primitives.
#include "reference/linecuts.h"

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
