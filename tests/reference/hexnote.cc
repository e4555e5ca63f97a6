// Hex byte notation: each byte is "0", its two digits and "H", written into
// the field in one step.
#include "reference/hexnote.h"

#include <cstring>

#include "reference/linecuts.h"
#include "text/linestr.h"

namespace {

// Appends "0", those of the characters `first` and `first` + 1 of `field`
// (`length` characters) that exist, and "H" to `out`; returns the new end.
// A field shorter than a word is not cut from a listing line, where a word
// has its 4 columns or is empty, but GetHexData takes any string.
char* AppendByte(char* out, const char* field, int length, int first) {
  *out++ = '0';
  for (int i = first; i < first + 2 && i < length; i++) *out++ = field[i];
  *out++ = 'H';
  return out;
}

}  // namespace

int GetHexData(char* word) { return GetHexDataOf(word, StringLength(word)) < 0 ? -1 : 0; }

int GetHexDataOf(char* word, int length) {
  if (SpaceString(word) == 0) return -1;
  if (length >= 4 && ((word[0] == ' ' && word[1] == ' ') || (word[2] == ' ' && word[3] == ' '))) {
    // One half is two blanks: the word holds the other half's byte alone.
    int half = word[0] == ' ' && word[1] == ' ' ? 2 : 0;
    char high = word[half];
    char low = word[half + 1];
    word[0] = '0';
    word[1] = high;
    word[2] = low;
    word[3] = 'H';
    word[4] = '\0';
    return 4;
  }
  if (length >= 4) {
    // Both bytes whole, as every word cut from its columns has them: the
    // notation is made in place from its end, before the digits move.
    word[10] = '\0';
    word[9] = 'H';
    word[8] = word[3];
    word[7] = word[2];
    word[6] = '0';
    word[5] = ' ';
    word[4] = ',';
    word[3] = 'H';
    word[2] = word[1];
    word[1] = word[0];
    word[0] = '0';
    return 10;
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
