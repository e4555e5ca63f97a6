// The words NASM does not read as a label (nasmwords.h).
#include "dbgen/nasmwords.h"

#include <cstring>

namespace {

struct Word {
  const char* text;
  int refused;
};

// Made by tools/nasm-words.sh, which asks NASM itself.
const Word kWords[] = {
#include "dbgen/nasmwords.inc"
};

// The byte order of `a` (`n` bytes, lower-cased) against the word `b`.
int Compare(const char* a, int n, const char* b) {
  for (int i = 0; i < n; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (y == '\0' || x != y) return y == '\0' ? 1 : x < y ? -1 : 1;
  }
  return b[n] == '\0' ? 0 : -1;
}

}  // namespace

int NasmRefusesLabel(const char* name, int n) {
  int lo = 0, hi = static_cast<int>(sizeof kWords / sizeof kWords[0]);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(name, n, kWords[mid].text);
    if (c == 0) return kWords[mid].refused;
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}
