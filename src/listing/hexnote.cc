// Hex byte notation, built with the line string primitives.
#include "listing/hexnote.h"

#include "text/linestr.h"

int GetHexAdd(char* address) {
  if (SpaceString(address) == 0) return -1;
  char add[3];
  GetString(address, 6, 7, add);
  AddString("0", add, address);
  AddString(address, "H", address);
  return 0;
}

int GetHexData(char* word) {
  if (SpaceString(word) == 0) return -1;
  char byte1[3];
  char byte2[3];
  GetString(word, 0, 1, byte1);
  GetString(word, 2, 3, byte2);
  AddString("0", byte1, word);
  AddString(word, "H, 0", word);
  AddString(word, byte2, word);
  AddString(word, "H", word);
  return 0;
}
