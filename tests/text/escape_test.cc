// What is a character of UTF-8 (RFC 3629), for the maps that name files
// and labels in any script.
#include "text/escape.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8At, OnlyWellFormedCharactersPastAscii) {
  struct Case {
    const char* bytes;
    int length;
    uint32_t code;
  } cases[] = {
      {"\xD0\xBF", 2, 0x43F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"A", 0, 0},                 // ASCII is no such character
      {"\xC0\x80", 0, 0},          // a longer form of NUL
      {"\xC1\xBF", 0, 0},          // and of DEL
      {"\xE0\x9F\xBF", 0, 0},      // a longer form of U+07FF
      {"\xF0\x8F\xBF\xBF", 0, 0},  // and of U+FFFF
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xEF\xBF\xBE", 0, 0},      // U+FFFE
      {"\xEF\xBF\xBF", 0, 0},      // U+FFFF
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},  // a first byte no character has
      {"\x80", 0, 0},              // a continuation first
      {"\xD0", 0, 0},              // cut by the NUL
      {"\xE0\xA0", 0, 0},          // and here
      {"\xD0\x41", 0, 0},          // a byte that continues nothing
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(Utf8At(c.bytes, &code), c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(code, c.code) << c.bytes;
    }
  }
}

}  // namespace
