// Short copies without a call into the C library. The fields of a listing
// line and the pieces of an output line are mostly under 32 bytes, where the
// call costs more than the copy; such a copy here moves its bytes in two
// overlapping moves of a fixed size and reads nothing outside its source.
#ifndef KELDRA_BASE_BYTECOPY_H_
#define KELDRA_BASE_BYTECOPY_H_

#include <cstddef>
#include <cstring>

// Copies the `n` bytes at `from` to `to`, however many; the two must not
// overlap.
inline void CopyShort(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

#endif  // KELDRA_BASE_BYTECOPY_H_
