#include "listing/linedecode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "listing/samefields.h"
#include "listing/usualline.h"
#include "listing_gen.h"
#include "testutil.h"
#include "text/linestr.h"

namespace {

// Decodes `line` (no NUL or newline in it) with the scans of `Scan` and
// with the column-by-column decoder; "" when they agree on whether it is a
// numbered line and on every field and flag. The fast decoder is given the
// line's length, with `after` and then marks after it that a scan must not
// take for the line's: blanks, colons and semicolons.
template <class Scan>
std::string Differ(const std::string& line, const std::string& after) {
  std::string bytes = line + after;
  std::vector<char> buf(bytes.begin(), bytes.end());
  for (int i = 0; i < kScanPad + 16; i++) buf.push_back(": ;"[i % 3]);
  LineFields fast{};
  bool numbered = DecodeLineWith<Scan>(buf.data(), static_cast<int>(line.size()), &fast);
  ListingFields buffers;
  LineFields plain{};
  if (DecodeListingLine(line.c_str(), &buffers, &plain) != numbered)
    return numbered ? "numbered only for the fast decoder" : "numbered only for the plain one";
  if (!numbered) return "";
  std::string differ = FieldsDiffer(fast, plain);
  if (!differ.empty()) return differ;
  // A usual line has the same fields, and words that need no warning.
  UsualLine u;
  if (!DecodeUsualLine<Scan>(buf.data(), static_cast<int>(line.size()), &u)) return "";
  u.f.data[0] = plain.data[0], u.f.data[1] = plain.data[1];
  u.f.data[2] = plain.data[2], u.f.data[3] = plain.data[3];
  differ = FieldsDiffer(u.f, plain);
  if (!differ.empty()) return "usual line: " + differ;
  for (int i = 0; i < 4; i++) {
    const DataWord& w = plain.data[i];
    int first = 19 + 5 * i;
    if (static_cast<int>(u.wordBytes >> 5 * i & 0x1F) != w.bytes) return "usual line: bytes";
    if ((u.halves >> (first - 16) & 1) != (line.compare(first, 2, "  ") != 0 ? 1u : 0u) ||
        (u.halves >> (first - 14) & 1) != (line.compare(first + 2, 2, "  ") != 0 ? 1u : 0u))
      return "usual line: halves";
    for (int d = 0; d < 2 * w.bytes; d++)
      if (!std::isxdigit(static_cast<unsigned char>(w.digits[d])))
        return "usual line with a word to warn of";
  }
  return "";
}

// Both scan forms against the plain decoder, with the line followed as a
// read in the stream's buffer, or one read apart, leaves it, and by bytes
// that would change a field or flag if a scan took them for the line's: a
// digit after a line number, a ";", the end of an end marker.
void ExpectSame(const std::string& line) {
  const std::string afters[] = {"\r\n", "\n", std::string(1, '\0'), "", "9", ";", "d;", "u"};
  for (const std::string& after : afters) {
    EXPECT_EQ(Differ<WordScan>(line, after), "") << "'" << line << "'";
#ifdef KELDRA_HAVE_SSE2
    EXPECT_EQ(Differ<Sse2Scan>(line, after), "") << "'" << line << "'";
#endif
  }
}

// A numbered line with source text `source` in column 40.
std::string Source(const std::string& source) {
  return "   12   00000400   4E71 A5   00A5      " + std::string(" ") + source;
}

TEST(FastDecoder, AgreesWithTheColumnDecoder) {
  const std::string kLines[] = {
      "",
      "1",
      "    ",
      "    1",
      "   12",
      "  1 2",
      "1234",
      "12345",
      "   1a",
      "\t  12",
      "    1 ",
      "    1   0000040",
      "    1   00000400",
      "    1           4E71",
      "    1   00000402   0001 0002 0003 0004",
      Dots("····3···00000400···4E71·4E75············START:··NOP·····;·begin"),
      "   12   00000400   4E71 4E75            VERY_LONG_ROUTINE_NAME_WITHOUT_COLON  D0",
      // Data words cut by the line's end in each column, and blank halves.
      "    1   00000400   A5",
      "    1   00000400   4E71 A5",
      "    1   00000400   4E71 4E75 A",
      "    1   00000400   4E71 4E75 1F",
      "    1   00000400   4E71 4E75 1F2",
      "    1   00000400   4E71 4E75 1F2E 3",
      "    1   00000400   4E71 4E75 1F2E 3D",
      "    1   00000400   4E71 4E75 1F2E 3D4",
      "    1   00000400     A5 A5   ····",
      "    1   00000400   A5 3  5AB  5   5  ",
      "    1   00000400              ",
      "    1   00000400   4E71 4E75 1F2E 3D4C ",
      "    1   00000400   4E71 4E75 1F2E 3D4C  ",
      Source(""),
      Source(" "),
      Source("; text"),
      Source(" ;x"),
      Source("         MOVE.L  D0,D1"),
      Source("LOOP:"),
      Source("BUFSIZ: EQU  10"),
      Source("LAB:MOVE D0, D1  "),
      Source("RTS"),
      Source("A:B:C D"),
      Source(":X"),
      Source("  :X"),
      Source("  LEA  'a;b',A0"),
      Source("\tNOP"),
      Source("K: EqU 5 ; x"),
      Source("K: EQUR D0"),
      Source("Q: EQ U"),
      Source("X: NOP ; &&end"),
      Source("X: NOP ; &&END of it"),
      Source("X: NOP ; &&En"),
      Source("X: NOP ; & &end"),
      Source("X: NOP ; &&&end"),
      Source("; &&end"),
      Source("X:  NOP   ;&&eNd"),
      Source("_L:  NOP"),
      Source("  _L:  BRA  _L"),
      Source(":"),
      Source("::"),
      Source(": :"),
      Source(";"),
      Source(";;"),
      Source("NOP;"),
      Source("   NOP   D0   ;   "),
  };
  for (const std::string& line : kLines) ExpectSame(line);
}

TEST(UsualLine, TakesTheNumberedLinesOfWellFormedWordsUpToItsLength) {
  // What the one-step decoder takes; the rest goes to the full decoder,
  // which gives the same fields (the tests above hold it to them).
  struct Case {
    std::string line;
    bool usual;
  } cases[] = {
      {Source("START:  MOVE.L  D0,D1  ; go"), true},
      {Source("K: EQU 5"), true},
      {Source("; a comment line"), true},
      {Source(";" + std::string(63, 'c')), true},  // 104 characters
      {Source(";" + std::string(64, 'c')), false},
      {"    1   00000400   4E71 4E75 1F2E 3D4C", true},  // 38: the words whole
      {"    1   00000400   4E71 4E75 1F2E 3D4", false},
      {"    1   00000400     A5 A5   a5b6     ", true},
      {"    1   00000400   4E71 4E75 1F2E 3D4C    MOVE", true},
      {"    1   00000400   4E7  4E75 1F2E 3D4C    MOVE", false},  // a half of one digit
      {"    1   00000400   4E71 4G75            MOVE", false},    // no hex digit
      {"    1   00000400    E71                 MOVE", false},
      {"   1a   00000400   4E71                 MOVE", false},  // not numbered
      {"        00000400   4E71                 MOVE", false},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.line.begin(), c.line.end());
    buf.resize(c.line.size() + kScanPad, ' ');
    UsualLine u;
    EXPECT_EQ(DecodeUsualLine<WordScan>(buf.data(), static_cast<int>(c.line.size()), &u), c.usual)
        << c.line;
#ifdef KELDRA_HAVE_SSE2
    EXPECT_EQ(DecodeUsualLine<Sse2Scan>(buf.data(), static_cast<int>(c.line.size()), &u), c.usual)
        << c.line;
#endif
    ExpectSame(c.line);
  }
}

// DecodeUsualLineAt of `bytes` in a buffer as a read leaves it: "" when it
// takes no line, else the line's length and the bytes taken.
template <class Scan>
std::string TakenAt(const std::string& bytes) {
  std::vector<char> buf(bytes.begin(), bytes.end());
  buf.resize(bytes.size() + kUsualPeek + kScanPad, '\0');
  UsualLine u;
  int length = -1, take = -1;
  if (!DecodeUsualLineAt<Scan>(buf.data(), &length, &take, &u)) return "";
  return std::to_string(length) + "+" + std::to_string(take - length);
}

TEST(UsualLine, FoundWhereItStandsUpToItsNewline) {
  // The line ends at its first byte of at most '\r', which must be a
  // newline: a lone CR (data to a text read), a tab, a NUL or no end in the
  // first 96 bytes leaves the line to the line read.
  const std::string line = Source("L1:  MOVE.L  D0,D1  ; x");  // 63 characters
  struct Case {
    std::string bytes, taken;
  } cases[] = {
      {line + "\r\n" + line, "63+2"},
      {line + "\n\r\n", "63+1"},
      {line + "\r" + line + "\r\n", ""},
      {line + "\r\r\n", ""},
      {line + std::string(1, '\0') + "\n", ""},
      {Source("L1:\tNOP") + "\r\n", ""},
      {line + std::string(32, 'x') + "\r\n", "95+2"},
      {line + std::string(33, 'x') + "\r\n", ""},
      {"    1   00000400   4E71 4E75 1F2E 3D4C\n", "38+1"},
      {"    1   00000400   4E71 4E75 1F2E 3D4\n", ""},
      {"\r\n" + line + "\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TakenAt<WordScan>(c.bytes), c.taken) << Dots(c.bytes);
#ifdef KELDRA_HAVE_SSE2
    EXPECT_EQ(TakenAt<Sse2Scan>(c.bytes), c.taken) << Dots(c.bytes);
#endif
  }
}

TEST(FastDecoder, StatementAndCommentBoundsAtEveryColumn) {
  // The ";" that ends the statement, the ":" of the label and the blanks
  // around the operand at each place of the first 130 columns of the source
  // text: across the 64-byte masks, the 80-character cut and the end of the
  // second mask.
  for (int at = 0; at < 130; at++) {
    std::string before(static_cast<std::size_t>(at), 'A');
    ExpectSame(Source(before + ";c"));
    ExpectSame(Source(before + "; &&end"));
    ExpectSame(Source(before + ":  OP  X,Y  "));
    ExpectSame(Source("L: " + before + " D0"));
    ExpectSame(Source("   " + before));
    ExpectSame(Source(std::string(static_cast<std::size_t>(at), ' ') + "L:NOP"));
    ExpectSame(Source("L:" + std::string(static_cast<std::size_t>(at), ' ') + "EQU 1"));
    ExpectSame(Source(std::string(200, 'r') + before + ";"));
  }
  // The longest source text a read holds.
  ExpectSame(Source("L:  NOP  ;" + std::string(461, 'c')));
  ExpectSame(Source(std::string(471, 'x')));
  ExpectSame(Source(std::string(470, ' ') + ";"));
}

TEST(FastDecoder, MadeUpAndMangledLines) {
  // Seeded, so that a failure repeats: lines of every kind in the listing's
  // columns, then some with bytes flipped to the ones the scans look for.
  std::mt19937 rng(20261223);
  for (int round = 0; round < 20000; round++) {
    std::string line = MadeUpLine(rng);
    ExpectSame(line);
    if (HasFailure()) return;
  }
}

}  // namespace

// A numbered line is one whose first five columns pass the line-number
// test, as pass one takes it, whatever stands after them (a tab where the
// blanks were). The bytes after a line's end (`after`) are never looked at.
TEST(ListingLine, IsANumberedLine) {
  struct Case {
    std::string line, after;
    bool listing;
  } cases[] = {
      {"    7", "", true},
      {"   12\t00000400\t4E71", "", true},
      {"    1   00000400   4E71 0002      NOP", "", true},
      {"   12x", "", true},
      {"   1", "2", false},  // cut before its fifth column
      {"   1 ", "", false},
      {"  1 2", "", false},
      {"\t   1", "", false},
      {"; demo", "", false},
      {"                     DB  070H, 000H", "", false},
  };
  for (const Case& c : cases) {
    std::string buffer = c.line + c.after;
    buffer.resize(buffer.size() + kScanPad + 8, '\0');
    EXPECT_EQ(IsListingLine(buffer.data(), static_cast<int>(c.line.size())), c.listing)
        << "'" << c.line << "'";
  }
}
