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

// Calls `put(context, piece, n)` with the NUL-terminated `text` as
// EscapeControls shows it, a piece at a time: for a text of any length.
template <class Put>
inline void PutEscaped(const char* text, Put put) {
  const char* run = text;
  for (const char* p = text;; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c != '\0' && c >= 0x20 && c != 0x7F) continue;
    if (p > run) put(run, static_cast<std::size_t>(p - run));
    if (c == '\0') return;
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
    put(hex, 4);
    run = p + 1;
  }
}

#endif  // KELDRA_TEXT_ESCAPE_H_
