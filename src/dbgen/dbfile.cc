// What reads as a DB file (dbfile.h).
#include "dbgen/dbfile.h"

#include <cstring>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// True when the word "DB" (either case) stands at `at` of the `n` bytes at
// `s`: the line's start, a blank or a label's ":" before it (a label field
// filled to its width by a label and its ":"), a blank or the end after it.
bool DbWordAt(const char* s, int n, int at) {
  // A DB that ends the line has no bytes after it, which a DB line needs:
  // whether it counts as the word changes nothing.
  if (at + 2 > n) return false;
  if ((s[at] | 0x20) != 'd' || (s[at + 1] | 0x20) != 'b') return false;
  bool before = at == 0 || Blank(s[at - 1]) || s[at - 1] == ':';
  bool after = at + 2 == n || Blank(s[at + 2]);
  return before && after;
}

}  // namespace

bool IsDbFileLine(const char* text, int length) {
  if (std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr) return false;
  // What matters lies before the comment; no label or operand keldra
  // writes holds a ";".
  const void* semi = std::memchr(text, ';', static_cast<std::size_t>(length));
  int code = semi != nullptr ? static_cast<int>(static_cast<const char*>(semi) - text) : length;
  int first = 0;
  while (first < code && Blank(text[first])) first++;
  if (first == code) return true;
  // A label starts the line, at anything but a blank (a listing's label
  // may begin with a tab), and may hold blanks ("FOO BAR:"): the first word
  // DB after it ends the label field.
  bool label = text[0] != ' ';
  for (int at = first; at < code; at++) {
    if (!DbWordAt(text, code, at)) continue;
    if (!label && first != at) return false;
    int operand = at + 2;
    while (operand < code && Blank(text[operand])) operand++;
    return operand < code;
  }
  int last = code;
  while (Blank(text[last - 1])) last--;
  return label && text[last - 1] == ':';
}
