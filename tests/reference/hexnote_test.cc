#include "reference/hexnote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "reference/decode.h"

namespace {

TEST(GetHexData, TwoBytesInListingOrder) {
  struct Case {
    const char *in, *out;
    int result;
  } cases[] = {
      {"4E71", "04EH, 071H", 0},
      {"2200", "022H, 000H", 0},
      {"4e71", "04eH, 071H", 0},
      {"A5  ", "0A5H", 0},
      {"  A5", "0A5H", 0},
      {" A  ", "0 AH", 0},
      {"A   ", "0A H", 0},
      // Shorter strings, which no cut of a listing line gives: the bytes
      // take the digits that exist.
      {"4E7", "04EH, 07H", 0},
      {"4E", "04EH, 0H", 0},
      {"A", "0AH, 0H", 0},
      {"  A", "0  H, 0AH", 0},
      {"", "", -1},
  };
  for (const Case& c : cases) {
    // The buffer is full of marks past the word, so that a notation left
    // unterminated shows.
    char buf[kLineDataSize];
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, c.in, std::strlen(c.in) + 1);
    EXPECT_EQ(GetHexData(buf), c.result) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
