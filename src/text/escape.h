// Bytes as a one-line message or comment shows them: each control byte
// (and DEL) as \xNN, so that a tab, a CR or a NUL neither breaks the line
// nor hides in it.
#ifndef KELDRA_TEXT_ESCAPE_H_
#define KELDRA_TEXT_ESCAPE_H_

#include <cstddef>
#include <cstdio>

// Writes the `n` bytes at `in` to `out` (room for 4 * `n` bytes), each
// control byte as \xNN and every other as it is. Returns the end.
inline char* EscapeControls(const char* in, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(out, 5, "\\x%02X", static_cast<unsigned>(c));
      out += 4;
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  return out;
}

#endif  // KELDRA_TEXT_ESCAPE_H_
