// Hex byte notation. The result is the one the line string primitives
// build ("0" + the digits + "H", joined with AddString), made in one step.
#include "listing/hexnote.h"

#include <cstring>

#include "text/linestr.h"

namespace {

// Appends "0", the characters `first` to `first` + 1 of `field` that exist
// (GetString's cut) and "H" to `out`; returns the new end.
char* AppendByte(char* out, const char* field, int length, int first) {
  *out++ = '0';
  for (int i = first; i < first + 2 && i < length; i++) *out++ = field[i];
  *out++ = 'H';
  return out;
}

}  // namespace

int GetHexAdd(char* address) {
  if (SpaceString(address) == 0) return -1;
  char result[4];
  char* end = AppendByte(result, address, StringLength(address), 6);
  std::memcpy(address, result, static_cast<std::size_t>(end - result));
  address[end - result] = '\0';
  return 0;
}

int GetHexData(char* word) { return GetHexDataOf(word, StringLength(word)) < 0 ? -1 : 0; }

int GetHexDataOf(char* word, int length) {
  if (SpaceString(word) == 0) return -1;
  if (length >= 4) {
    // Both bytes whole, as every word cut from its columns has them.
    char w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
    const char notation[] = {'0', w0, w1, 'H', ',', ' ', '0', w2, w3, 'H', '\0'};
    std::memcpy(word, notation, sizeof notation);
    return static_cast<int>(sizeof notation) - 1;
  }
  char result[10];
  char* end = AppendByte(result, word, length, 0);
  *end++ = ',';
  *end++ = ' ';
  end = AppendByte(end, word, length, 2);
  int notation = static_cast<int>(end - result);
  std::memcpy(word, result, static_cast<std::size_t>(notation));
  word[notation] = '\0';
  return notation;
}
