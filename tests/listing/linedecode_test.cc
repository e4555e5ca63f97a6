#include "listing/linedecode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "listing/samefields.h"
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
  return numbered ? FieldsDiffer(fast, plain) : "";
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
  auto pick = [&rng](std::initializer_list<const char*> items) {
    return std::string(items.begin()[rng() % items.size()]);
  };
  const char marks[] = {' ', ':', ';', '&', '\t', '_', 'e', 'E', 'q', 'U', '\xff', '0'};
  for (int round = 0; round < 20000; round++) {
    char number[8];
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(rng() % 99999 + 1));
    std::string line = number;
    line += "   " + pick({"00000400", "        ", "0000041C", "ABCDEF12"}) + "   ";
    for (int w = static_cast<int>(rng() % 5); w > 0; w--)
      line += pick({"4E71", "A5  ", "  A5", "    ", "1F2E", "a5b6"}) + " ";
    line.resize(40, ' ');
    line += pick({"", "START:", "_ENTRY:", "L12:", "A_B:", ":", "  :X", "VERY_LONG_LABEL_OVER:"});
    line += pick({"", " ", "  "}) + pick({"", "NOP", "MOVE.L", "DC.B", "EQU", "equr", "BNE.S"});
    line += pick({"", " ", "   "}) + pick({"", "D0,D1", "#0,D0", "'a;b',A0", "(A0)+,D2"});
    line += pick({"", " ", "     "}) + pick({"", "; note", "; &&end", ";&&END!", "; a&&e"});
    if (rng() % 3 == 0) line.resize(rng() % (line.size() + 1));
    if (rng() % 4 == 0)
      for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0 && !line.empty(); flips--)
        line[rng() % line.size()] = marks[rng() % sizeof marks];
    if (rng() % 8 == 0) line += std::string(rng() % 200, marks[rng() % sizeof marks]);
    ExpectSame(line);
    if (HasFailure()) return;
  }
}

}  // namespace
