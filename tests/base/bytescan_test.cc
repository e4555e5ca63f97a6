#include "base/bytescan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Each scan form is held to the same cases.
template <class Scan>
class ByteScan : public testing::Test {};

#ifdef KELDRA_HAVE_SSE2
using Scans = testing::Types<WordScan, Sse2Scan>;
#else
using Scans = testing::Types<WordScan>;
#endif
// The tests are named after the form: ByteScan/Word, ByteScan/Sse2.
struct ScanName {
  template <class Scan>
  static std::string GetName(int) {
    return std::is_same<Scan, WordScan>::value ? "Word" : "Sse2";
  }
};
TYPED_TEST_SUITE(ByteScan, Scans, ScanName);

// `text` in a buffer with kScanPad bytes of `pad` after it, as the scans
// may read them.
std::vector<char> Padded(const std::string& text, char pad) {
  std::vector<char> buf(text.begin(), text.end());
  buf.resize(text.size() + kScanPad, pad);
  return buf;
}

TYPED_TEST(ByteScan, LineEndFindsTheFirstLineFeedCarriageReturnOrNul) {
  struct Case {
    std::string text;
    int limit, end;
  } cases[] = {
      {std::string("\n", 1), 511, 0},
      {"ab\r\n", 511, 2},
      {std::string("abc\0\n", 5), 511, 3},
      {std::string(15, 'x') + "\n", 511, 15},
      {std::string(16, 'x') + "\n", 511, 16},
      {std::string(31, 'x') + "\r", 511, 31},
      {std::string(32, 'x') + "\r", 511, 32},
      {std::string(33, 'x') + std::string("\0", 1), 511, 33},
      // Tabs and other control bytes are no line end, in any step.
      {"\t\x01\x0B\x0C\x0E" + std::string(40, '\t') + "\n", 511, 45},
      {"a\tb\x0c\n", 511, 4},
      // Bytes above 127 are ordinary.
      {std::string(20, '\xff') + "\x8a\x8d\n", 511, 22},
      // Past the limit nothing is found, and the limit is returned.
      {std::string(600, 'y') + "\n", 511, 511},
      {std::string(510, 'y') + "\n", 511, 510},
      {std::string(511, 'y') + "\n", 511, 511},
      {std::string(5, 'y') + "\n", 3, 3},
  };
  for (const Case& c : cases) {
    // The bytes after the text are NULs, as after a stream's data.
    std::vector<char> buf = Padded(c.text, '\0');
    EXPECT_EQ(TypeParam::LineEnd(buf.data(), c.limit), c.end) << c.text.size();
  }
  // Every place of the end in the first 100 bytes, from every alignment.
  std::vector<char> buf(300, 'z');
  for (int at = 0; at < 8; at++)
    for (int end = 0; end < 100; end++)
      for (char mark : {'\n', '\r', '\0'}) {
        std::fill(buf.begin(), buf.end(), 'z');
        buf[static_cast<std::size_t>(at + end)] = mark;
        ASSERT_EQ(TypeParam::LineEnd(buf.data() + at, 511), end) << at << " " << end;
      }
}

TYPED_TEST(ByteScan, ClassifyMarksBlanksColonsAndSemicolons) {
  // Random blocks over the bytes that matter and their neighbours, each
  // against a plain loop over the same bytes.
  std::mt19937 rng(14);
  const char bytes[] = {' ', ':', ';', '!', '\0', '\t', 'A', '\xa0', '\xba', '\xbb', '\x1a', ';'};
  for (int round = 0; round < 2000; round++) {
    std::string text(64, ' ');
    for (char& c : text) c = bytes[rng() % sizeof bytes];
    std::vector<char> buf = Padded(text, ';');
    int n = 1 + static_cast<int>(rng() % 64);
    ByteClasses got = TypeParam::Classify(buf.data(), n);
    uint64_t inN = FirstBytes(n);
    uint64_t blank = 0, colon = 0, semicolon = 0;
    for (int i = 0; i < 64; i++) {
      blank |= uint64_t{text[static_cast<std::size_t>(i)] == ' '} << i;
      colon |= uint64_t{text[static_cast<std::size_t>(i)] == ':'} << i;
      semicolon |= uint64_t{text[static_cast<std::size_t>(i)] == ';'} << i;
    }
    ASSERT_EQ(got.blank & inN, blank & inN) << text << " " << n;
    ASSERT_EQ(got.colon & inN, colon & inN) << text << " " << n;
    ASSERT_EQ(got.semicolon & inN, semicolon & inN) << text << " " << n;
  }
}

TYPED_TEST(ByteScan, FindAndTheEightByteMasks) {
  // Random blocks over digits, blanks, the letters of "equ" in both cases,
  // the bytes next to them in the code table and '&', each against a plain
  // loop over the same bytes.
  std::mt19937 rng(15);
  const char bytes[] = {'0', '9', '/', ':', ' ', '&',    'e',    'E',  'q',  'Q', 'u',
                        'U', 'f', 'd', 'p', 'r', '\x85', '\xb0', '\0', '\t', 'A', '%'};
  for (int round = 0; round < 3000; round++) {
    std::string text(48, ' ');
    for (char& c : text) c = bytes[rng() % sizeof bytes];
    std::vector<char> buf = Padded(text, '&');
    unsigned digits = 0, blanks = 0, e = 0;
    for (int i = 0; i < 8; i++) {
      unsigned char c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
      digits |= unsigned{c >= '0' && c <= '9'} << i;
      blanks |= unsigned{c == ' '} << i;
      e |= unsigned{c == 'e' || c == 'E'} << i;
    }
    ASSERT_EQ(TypeParam::Digits8(buf.data()), digits) << text;
    ASSERT_EQ(TypeParam::Blanks8(buf.data()), blanks) << text;
    ASSERT_EQ(TypeParam::EitherCase(buf.data(), 'e'), e) << text;
    int n = static_cast<int>(rng() % 49);
    std::size_t amp = text.find('&');
    int want = amp != std::string::npos && static_cast<int>(amp) < n ? static_cast<int>(amp) : -1;
    ASSERT_EQ(TypeParam::Find(buf.data(), n, '&'), want) << text << " " << n;
  }
}

TYPED_TEST(ByteScan, SixteenByteMasksOfEveryByteValue) {
  // Every byte value at every place of a 16-byte block, the others spread
  // over the values next to the bounds of each class, against plain tests.
  const char near[] = {'0', '9', '/', ':',  ';',    ' ',  'a',    'f',    'g',    '`',   'A',
                       'F', 'G', '@', '\r', '\x0e', '\0', '\x8d', '\xe1', '\xc6', '\x7f'};
  std::mt19937 rng(16);
  for (int value = 0; value < 256; value++) {
    for (int at = 0; at < 16; at++) {
      std::string text(16, ' ');
      for (char& c : text) c = near[rng() % sizeof near];
      text[static_cast<std::size_t>(at)] = static_cast<char>(value);
      std::vector<char> buf = Padded(text, '\0');
      unsigned hex = 0, low = 0, colon = 0;
      for (int i = 0; i < 16; i++) {
        unsigned char c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        hex |= unsigned{std::isxdigit(c) != 0} << i;
        low |= unsigned{c <= '\r'} << i;
        colon |= unsigned{c == ':'} << i;
      }
      ASSERT_EQ(TypeParam::Hex16(buf.data()), hex) << value << " at " << at;
      ASSERT_EQ(TypeParam::AtMostCr16(buf.data()), low) << value << " at " << at;
      ASSERT_EQ(TypeParam::Equal16(buf.data(), ':'), colon) << value << " at " << at;
    }
  }
}

TEST(BitHelpers, LowestHighestAndFirstBytes) {
  EXPECT_EQ(FirstBytes(0), 0u);
  EXPECT_EQ(FirstBytes(-3), 0u);
  EXPECT_EQ(FirstBytes(1), 1u);
  EXPECT_EQ(FirstBytes(63), ~uint64_t{0} >> 1);
  EXPECT_EQ(FirstBytes(64), ~uint64_t{0});
  EXPECT_EQ(FirstBytes(80), ~uint64_t{0});
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(LowestBit(uint64_t{1} << i | uint64_t{1} << 63), i);
    EXPECT_EQ(HighestBit(uint64_t{1} << i | 1), i);
  }
}

}  // namespace
