// Bytes as a one-line message or comment shows them: each control byte
// (and DEL) as \xNN, so that a tab, a CR or a NUL neither breaks the line
// nor hides in it.
#ifndef KELDRA_TEXT_ESCAPE_H_
#define KELDRA_TEXT_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The bytes shown as \xNN besides the control bytes and DEL, which always
// are: those outside ASCII, and "\" itself (so that neither a byte of
// another script nor an escape stands for another text).
constexpr unsigned kEscapeHigh = 1;
constexpr unsigned kEscapeBackslash = 2;

// True when the byte `c` is shown as \xNN under `flags`.
inline bool EscapedByte(unsigned char c, unsigned flags) {
  return c < 0x20 || c == 0x7F || ((flags & kEscapeHigh) != 0 && c >= 0x80) ||
         ((flags & kEscapeBackslash) != 0 && c == '\\');
}

// The hex digits keldra writes, upper case as the listing has them.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the byte `c` at `o` as it is shown under `flags`: itself, or the
// four characters \xNN. Returns how many characters it wrote. Every text
// keldra shows of the bytes it read goes through here; each caller cuts a
// long text as its place needs.
inline int PutByte(char* o, unsigned char c, unsigned flags) {
  if (!EscapedByte(c, flags)) {
    *o = static_cast<char>(c);
    return 1;
  }
  o[0] = '\\';
  o[1] = 'x';
  o[2] = kHexDigits[c >> 4];
  o[3] = kHexDigits[c & 0xF];
  return 4;
}

// Writes the NUL-terminated `text` at `o` as it is shown under `flags`, in
// at most `room` characters: a longer one is cut before the character that
// would pass them, never inside an escape, and ends in "..." (so that it
// takes up to `room` + 3). Returns the end, where no NUL is put. A comment
// that names a section, a name in a message, a path in a warning: every
// text cut to its place is cut here.
inline char* PutCut(char* o, const char* text, std::size_t room, unsigned flags) {
  const char* end = o + room;
  for (const char* p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (o + (EscapedByte(c, flags) ? 4 : 1) > end) {
      o[0] = o[1] = o[2] = '.';
      return o + 3;
    }
    o += PutByte(o, c, flags);
  }
  return o;
}

// `text` as a message names it, in `shown` (room + 6 bytes): in quotes, cut
// as PutCut cuts it, each byte that is no printable ASCII character (and
// "\") as \xNN, so that neither a byte of another script nor an escape
// stands for another text. Returns `shown`.
inline const char* Quoted(const char* text, std::size_t room, char* shown) {
  char* o = shown;
  *o++ = '\'';
  o = PutCut(o, text, room, kEscapeHigh | kEscapeBackslash);
  *o++ = '\'';
  *o = '\0';
  return shown;
}

// The length of the character that the NUL-terminated bytes at `p` begin
// with in UTF-8, when it is one past ASCII written as UTF-8 writes it (no
// longer form, no surrogate, nothing past U+10FFFF, and not U+FFFE or
// U+FFFF, which no text holds): 2 to 4, with `*code` the character; else 0.
inline int Utf8At(const char* text, uint32_t* code) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int n = p[0] >= 0xC2 && p[0] <= 0xDF   ? 2
          : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
          : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4
                                         : 0;
  uint32_t c = n == 2 ? p[0] & 0x1Fu : n == 3 ? p[0] & 0x0Fu : p[0] & 0x07u;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // a NUL stops here too
    c = c << 6 | (p[i] & 0x3Fu);
  }
  static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (n == 0 || c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
      c == 0xFFFF)
    return 0;
  *code = c;
  return n;
}

// Writes the `n` bytes at `in` to `out` (room for 4 * `n` bytes), each
// control byte as \xNN and every other as it is. Returns the end.
inline char* EscapeControls(const char* in, std::size_t n, char* out) {
  for (std::size_t i = 0; i < n; i++) out += PutByte(out, static_cast<unsigned char>(in[i]), 0);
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
    char hex[4];
    put(hex, static_cast<std::size_t>(PutByte(hex, c, 0)));
    run = p + 1;
  }
}

// Calls `put` with `format`, each "%s" in it replaced by `arg` as
// PutEscaped shows it: a message that names a file the user named.
template <class Put>
inline void PrintEscaped(const char* format, const char* arg, Put put) {
  for (const char* p = format;;) {
    const char* mark = p;
    while (*mark != '\0' && !(mark[0] == '%' && mark[1] == 's')) mark++;
    if (mark > p) put(p, static_cast<std::size_t>(mark - p));
    if (*mark == '\0') return;
    PutEscaped(arg, put);
    p = mark + 2;
  }
}

#endif  // KELDRA_TEXT_ESCAPE_H_
