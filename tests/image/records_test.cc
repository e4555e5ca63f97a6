// The image readers on records made here: what each record type gives,
// records in any order and given twice, and every fault refused with its
// line and what is wrong.
#include "image/records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// An image's runs as "address:hex bytes", and its start, or the refusal.
struct Read {
  bool ok;
  std::vector<std::string> runs;
  // Eight hex digits, or empty when the image gives no start, so a test can tell "no start" from a
  // start at 00000000.
  std::string start;
  std::string why;
};

// Copies what the tests compare into strings, so the result outlives the image: callers free the
// image only after this returns. On a refusal the image is not looked at, and only the error text
// is kept.
Read Take(const ProgramImage& image, bool ok, const Failure& err) {
  Read r{ok, {}, "", ok ? "" : err.text};
  for (int i = 0; ok && i < image.runCount; i++) {
    char head[16];
    std::snprintf(head, sizeof head,
                  "%08llX:", static_cast<unsigned long long>(image.runs[i].address));
    std::string run = head;
    for (uint32_t k = 0; k < image.runs[i].size; k++) {
      char b[3];
      // The runs share one byte array; a run's bytes begin at its own offset there, which is
      // unrelated to its address.
      std::snprintf(b, sizeof b, "%02X", image.bytes[image.runs[i].offset + k]);
      run += b;
    }
    r.runs.push_back(run);
  }
  if (ok && image.hasStart) {
    char s[16];
    std::snprintf(s, sizeof s, "%08lX", static_cast<unsigned long>(image.start));
    r.start = s;
  }
  return r;
}

Read SRec(const std::string& text) {
  ProgramImage image;
  Failure err;
  bool ok = ReadSRecords(text.data(), text.size(), &image, &err);
  Read r = Take(image, ok, err);
  FreeProgramImage(&image);
  return r;
}

Read IHex(const std::string& text) {
  ProgramImage image;
  Failure err;
  bool ok = ReadIntelHex(text.data(), text.size(), &image, &err);
  Read r = Take(image, ok, err);
  FreeProgramImage(&image);
  return r;
}

// One S-record of type `type` for `address` with `data`: its count and
// checksum made as the format says (the toolchain tests hold the reader to
// objcopy's records).
std::string S(char type, uint32_t address, const std::vector<int>& data) {
  // Bytes of address by type digit, so `type` must be '0' to '9'. S5 carries its record count in
  // the address field, which is why the tests pass that count as `address`.
  static const int kSize[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  int size = kSize[type - '0'];
  // The count covers address, data and checksum, but not itself: an S1 with 4 data bytes counts 2
  // + 4 + 1 = 7.
  std::vector<int> bytes = {static_cast<int>(size + data.size() + 1)};
  for (int i = size - 1; i >= 0; i--) bytes.push_back((address >> (8 * i)) & 0xFF);
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) sum += b;
  // Ones' complement of the low byte of the sum. For 07 04 00 70 00 11 FF the sum is 18B, and the
  // complement of 8B is 74.
  bytes.push_back(~sum & 0xFF);
  std::string r = std::string("S") + type;
  for (int b : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    r += h;
  }
  return r + "\r\n";
}

// One Intel HEX record of type `type` at `offset` with `data`.
std::string H(int type, int offset, const std::vector<int>& data) {
  // Here the count is of the data bytes alone. `offset` must fit 16 bits, or its high part would
  // print as more than two digits.
  std::vector<int> bytes = {static_cast<int>(data.size()), offset >> 8, offset & 0xFF, type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) sum += b;
  // Two's complement, so that all bytes with the checksum add up to 0 modulo 256: 04 04 00 00 70
  // 00 11 FF sum to 188, and 100 - 88 = 78. The outer mask turns 100 into 00 when the low byte of
  // the sum is 0.
  bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
  std::string r = ":";
  for (int b : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    r += h;
  }
  return r + "\n";
}

TEST(Records, SRecordsOfEveryType) {
  // The first three data records end where the next begins (404, 408), so they must join into one
  // run though their types differ; 1000 stands apart. S5 counts the four data records, leaving out
  // the S0 header.
  const std::string records = S('0', 0, {'h', 'i'}) + S('1', 0x400, {0x70, 0x00, 0x11, 0xFF}) +
                              S('2', 0x404, {0x71, 0x22, 0x33, 0x44}) +
                              S('3', 0x408, {0xAA, 0xBB, 0xCC, 0xDD}) +
                              S('3', 0x1000, {1, 2, 3, 4}) + S('5', 4, {}) + S('9', 0x400, {});
  Read r = SRec(records);
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.runs,
            (std::vector<std::string>{"00000400:700011FF71223344AABBCCDD", "00001000:01020304"}));
  EXPECT_EQ(r.start, "00000400");
  // In any order, with a record given twice alike: the same runs.
  Read shuffled = SRec(S('3', 0x1000, {1, 2, 3, 4}) + S('3', 0x408, {0xAA, 0xBB, 0xCC, 0xDD}) +
                       S('1', 0x400, {0x70, 0x00, 0x11, 0xFF}) + S('1', 0x402, {0x11, 0xFF}) +
                       S('2', 0x404, {0x71, 0x22, 0x33, 0x44}));
  ASSERT_TRUE(shuffled.ok) << shuffled.why;
  EXPECT_EQ(shuffled.runs, r.runs);
  EXPECT_EQ(SRec(S('1', 0, {}) + S('7', 0x12345678, {})).start, "12345678");
  // Hex digits in either case; a record of the most bytes its count holds.
  std::string lower = S('1', 0x4AF, {0xAB, 0xCD, 0xEF});
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lowering also changed the leading letter; it is put back so that only the digits differ in
  // case.
  lower[0] = 'S';
  Read r2 = SRec(lower);
  ASSERT_TRUE(r2.ok) << r2.why;
  EXPECT_EQ(r2.runs, (std::vector<std::string>{"000004AF:ABCDEF"}));
  // 252 is the most data an S1 can hold: 2 address bytes + 252 + 1 checksum = 255, the largest
  // count byte.
  Read longest = SRec(S('1', 0x400, std::vector<int>(252, 0x4E)));
  ASSERT_TRUE(longest.ok) << longest.why;
  // Nine characters for "00000400:", then two for each byte.
  EXPECT_EQ(longest.runs[0].size(), 9u + 2 * 252);
  // 257 bytes of digits, one more than a count byte and the 255 bytes it can count.
  EXPECT_FALSE(SRec("S1" + std::string(2 * 257, '0') + "\n").ok);
}

TEST(Records, IntelHexOfEveryType) {
  // Each base record replaces the one before it. Type 2 gives 1000 * 16 + 2 = 00010002; the second
  // type 4 gives 00020000 + 10. The data after the end record would add a run at 00020000 if it
  // were read.
  Read r = IHex(H(4, 0, {0, 0}) + H(0, 0x400, {0x70, 0x00, 0x11, 0xFF}) + H(2, 0, {0x10, 0x00}) +
                H(0, 2, {0xAB, 0xCD}) + H(4, 0, {0x00, 0x02}) + H(0, 0x10, {0xEE}) +
                H(5, 0, {0, 0, 4, 0}) + H(1, 0, {}) + H(0, 0, {0xFF, 0xFF}));  // after the end
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.runs,
            (std::vector<std::string>{"00000400:700011FF", "00010002:ABCD", "00020010:EE"}));
  EXPECT_EQ(r.start, "00000400");
  // A type 3 start is a segment and an offset: 1000 * 16 + 20 = 10020.
  EXPECT_EQ(IHex(H(3, 0, {0x10, 0x00, 0x00, 0x20}) + H(1, 0, {})).start, "00010020");
  // The Intel count leaves out address and checksum, so all 255 can be data. The text has no end
  // record and is still taken.
  Read longest = IHex(H(0, 0x400, std::vector<int>(255, 0x71)));
  ASSERT_TRUE(longest.ok) << longest.why;
  EXPECT_EQ(longest.runs[0].size(), 9u + 2 * 255);
}

// Every fault is told with its line and what is wrong.
TEST(Records, FaultsAreToldWithTheirLine) {
  const std::string good = S('1', 0x400, {0x70, 0x00, 0x11, 0xFF});  // S1070400700011FF74
  std::string badSum = good, longCount = good, badType = good, badDigit = good, badSecond = good;
  // Each edit changes one character in place: the checksum's last digit, the count's, the type,
  // then the first and the second digit of the data byte 11, since either half of a pair may be at
  // fault.
  badSum[17] = '5';
  // The longer count upsets the sum as well; the expected message names the count, so that fault
  // must be told ahead of the checksum.
  longCount[3] = '8';
  badType[1] = '4';
  badDigit[12] = 'G';
  badSecond[13] = 'x';
  const std::string hex = H(0, 0x400, {0x70, 0x00, 0x11, 0xFF});  // :04040000700011FF78
  std::string hexSum = hex, hexCount = hex;
  hexSum[18] = '9';
  hexCount[2] = '5';
  struct Case {
    bool srec;
    std::string text, why;
  } cases[] = {
      {true, good + "hello\n", "its line 2 is no S-record"},
      {true, badSum, "its line 1 has the checksum 75, not 74"},
      {true, longCount, "its line 1 counts 8 bytes and holds 7"},
      {true, badType, "its line 1 is an S-record of type 4, which is none"},
      {true, badDigit, "its line 1 holds 'G', which is no hex digit"},
      {true, badSecond, "its line 1 holds 'x', which is no hex digit"},
      // The first line named is the one that gave the address first, its
      // first byte too.
      {true, good + S('1', 0x400, {0x71}),
       "its lines 1 and 2 give the address 00000400 different bytes"},
      {true, good.substr(0, 17) + "\n", "its line 1 holds an odd count of hex digits"},
      {true, good + S('5', 2, {}), "its line 2 counts 2 data records, where 1 stand before it"},
      {true, good + S('1', 0x402, {0xAA, 0x00}),
       "its lines 1 and 2 give the address 00000402 different bytes"},
      {true, S('3', 0xFFFFFFFE, {1, 2, 3, 4}),
       "its line 1 gives bytes past 32 bits of address (FFFFFFFE)"},
      {false, hexSum, "its line 1 has the checksum 79, not 78"},
      {false, hexCount, "its line 1 counts 5 bytes and holds 4"},
      {false, hex.substr(0, 18) + "\n", "its line 1 holds an odd count of hex digits"},
      {false, H(6, 0, {}), "its line 1 is a record of type 06, which is none"},
      {false, H(4, 0, {0}), "its line 1 is a record of type 04 of 1 bytes, not 2"},
      {false, good, "its line 1 is no Intel HEX record"},
  };
  for (const Case& c : cases) {
    Read r = c.srec ? SRec(c.text) : IHex(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // The whole message is compared, so rewording one in the readers means changing it here too.
    EXPECT_EQ(r.why, c.why) << c.text;
  }
}

TEST(Records, ABinaryIsOneRun) {
  const unsigned char bytes[] = {1, 2, 3};
  ProgramImage image;
  Failure err;
  ASSERT_TRUE(ReadBinary(bytes, 3, 0x400, &image, &err));
  Read r = Take(image, true, err);
  EXPECT_EQ(r.runs, (std::vector<std::string>{"00000400:010203"}));
  FreeProgramImage(&image);
  // FFFFFFFE and FFFFFFFF take two of the bytes; the third would need address 100000000.
  EXPECT_FALSE(ReadBinary(bytes, 3, 0xFFFFFFFE, &image, &err));
  EXPECT_STREQ(err.text, "its 3 bytes from FFFFFFFE run past 32 bits of address");
}

}  // namespace
