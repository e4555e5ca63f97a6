// The whole of pass one held to a conversion of the same listing a line at
// a time (reference/bylines.h), on listings of a few MB in which every kind
// of odd line stands at and around the edges of the listing's read buffer.
#include "reference/bylines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/dosstream.h"
#include "testutil.h"

namespace {

// A numbered line in the listing's columns: number, address, the data
// columns as given (up to 19 characters) and the source text.
std::string Numbered(int number, const std::string& address, const std::string& words,
                     const std::string& source) {
  char head[32];
  std::snprintf(head, sizeof head, "%5d   %-8s   ", number % 100000, address.c_str());
  std::string line = head + words;
  line.resize(40, ' ');
  return line + source;
}

// `line` blank-padded, or cut, to exactly `n` characters.
std::string Sized(std::string line, std::size_t n) {
  line.resize(n, ' ');
  return line;
}

// Makes up the lines of a listing: usual ones, and odd ones by kind.
class Maker {
 public:
  explicit Maker(unsigned seed) : rng_(seed) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // A usual line of code with its CR LF: one to four whole words, a
  // mnemonic, sometimes a comment, now and then a label.
  std::string Usual() {
    static const char* const kWords[] = {"4E71 ", "7000 ", "0001 0002 ", "41F9 0000 0400 ",
                                         "2F3C 1234 5678 9ABC "};
    static const char* const kSource[] = {
        "MOVEQ   #0,D0",     "NOP", "  RTS", "DC.W    1,2,3,4", "LEA     $8000,A7   ; stack",
        "BNE.S   L1 ; again"};
    return Numbered(++number_, Address(), kWords[Pick(5)], kSource[Pick(6)]) + "\r\n";
  }

  // A usual line of exactly `n` characters (42 to 106) with its CR LF.
  std::string UsualOf(std::size_t n) {
    return Sized(Numbered(++number_, Address(), "4E71 ", "NOP     ; fill"), n - 2) + "\r\n";
  }

  // The odd lines, by kind, with their line ends.
  static constexpr int kKinds = 34;
  std::string Odd(int kind) {
    int n = ++number_;
    std::string a = Address();
    std::string code = Numbered(n, a, "4E71 A5   ", "NOP     ; odd");
    switch (kind) {
      case 0:
        return Sized(code, 37) + "\r\n";
      case 1:
        return Sized(code, 38) + "\r\n";
      case 2:
        return Sized(code, 95) + "\r\n";
      case 3:
        return Sized(code, 96) + "\r\n";
      case 4:
        return Sized(code, 97) + "\r\n";
      case 5:
        return Sized(code, 104) + "\r\n";
      case 6:
        return Sized(code, 105) + "\r\n";
      case 7:
        return code + "\n";  // LF alone
      case 8:
        return code + "\r";  // a lone CR: the next line joins it
      case 9:
        return code + "\r\r\n";  // CR CR LF
      case 10:
        return Numbered(n, a, "4E71 ", "NOP\r  ; cr inside") + "\r\n";
      case 11:
        return Numbered(n, a, "4E71\t7000", "NOP") + "\r\n";
      case 12:
        return Numbered(n, a, "4E71 ", "NOP\t; tab") + "\r\n";
      case 13:
        return Numbered(n, a, "4E71 ", "NOP") + std::string(1, '\0') + " ; after\r\n";
      case 14:
        return Numbered(n, a, "G1Z2 4E71 ", "DC.W    $G1") + "\r\n";
      case 15:
        return Numbered(n, a, "A5   4E71   B6 ", "DC.B    1,2,3") + "\r\n";
      case 16:
        return Numbered(n, a, "a5f0 bcde ", "DC.W    lower") + "\r\n";
      case 17:
        return Numbered(n, a, "4E71 ", std::string(90, 'X') + "_CUT: NOP") + "\r\n";
      case 18:
        return Numbered(n, a, "", "K" + std::to_string(n) + ": EQU 10 ; const") + "\r\n";
      case 19:
        return Numbered(n, a, "", "size    equ     4") + "\r\n";
      case 20:
        return Numbered(n, "", "", "        ; &&end of the block") + "\r\n";
      case 21:
        return Numbered(n, a, "4E75 ", "RTS     ; &&END") + "\r\n";
      case 22:
        return Numbered(n, a, "4E71 ", "L" + std::to_string(n) + ": NOP") + "\r\n";
      case 23:
        return Numbered(n, a, "4E71 ", "_E" + std::to_string(n) + ": NOP ; e") + "\r\n";
      case 24: {  // a long line with a NUL where a usual line would end
        std::string line = Numbered(n, a, "4E71 ", "NOP     ; x");
        line += std::string(1, '\0');
        return Sized(line, 510 + static_cast<std::size_t>(Pick(990))) + "\r\n";
      }
      case 25: {  // a long line whose rest looks like a numbered line
        std::string line = Sized(Numbered(n, a, "4E71 ", "NOP     ; long"), 511);
        return line + Numbered(7, "00000500", "7000 7001 ", "L7: MOVEQ #0,D0") + "\r\n";
      }
      case 26: {  // the same, a NUL in the first part
        std::string line = Numbered(n, a, "4E71 ", "NOP") + std::string(1, '\0');
        line = Sized(line, 511);
        return line + Numbered(8, "00000600", "7000 ", "L8: NOP ; &&end") + "\r\n";
      }
      case 27: {  // an end marker across the cut
        std::string line = Sized(Numbered(n, a, "4E71 ", "NOP     ; see"), 508);
        return line + "&&EnD and more\r\n";
      }
      case 28:
        return Sized(code, 510) + "\r\n";
      case 29:
        return Sized(code, 511) + "\r\n";
      case 30:
        return Sized(code, 512) + "\r\n";
      case 31:
        return "\fCross Assembler  PAGE " + std::to_string(n) + "\r\n\r\n";
      case 32:
        return Sized(Numbered(n, a, "4E71 ", "NOP ;"), 800 + Pick(700)) + "\r\n";
      default:
        return "   \r\n";  // blanks only
    }
  }

 private:
  std::string Address() {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", address_);
    address_ += 2;
    return text;
  }
  std::mt19937 rng_;
  int number_ = 0;
  unsigned address_ = 0x400;
};

// A listing of `edges` read buffers and a bit: at each buffer's edge one odd
// line stands so that the edge falls at a chosen place in it (its first
// byte, inside it, around its line end, at the cut of a long line, just
// after it), odd lines beside it, and runs of usual lines between. Labels
// are few, so that the segment table holds them. With `ctrlZ` the listing
// ends in a Ctrl-Z and lines after it. "" if a line misses its place.
std::string EdgeListing(unsigned seed, int edges, bool ctrlZ) {
  Maker make(seed);
  std::string out;
  for (int e = 1; e <= edges; e++) {
    int kind = static_cast<int>((seed * 7 + static_cast<unsigned>(e)) % Maker::kKinds);
    std::string odd = make.Odd(kind);
    std::size_t length = odd.size();
    const std::size_t places[] = {0,          1,          2,      40,         96,  length / 2,
                                  length - 2, length - 1, length, length + 1, 511, 512};
    std::size_t place = places[(seed + static_cast<unsigned>(e) * 5) % 12];
    if (place > length + 1) place = length / 2;
    // Where the odd line must begin, and before it a few odd lines now and
    // then: usual lines then fill the gap exactly (the last line of the
    // bulk, at most 1,600 bytes, stops short of it).
    std::size_t edge = static_cast<std::size_t>(e) * kDosBufSize;
    std::string before;
    for (int i = make.Pick(3); i > 0; i--) before += make.Odd(make.Pick(Maker::kKinds));
    std::size_t begin = edge - place;
    while (out.size() + before.size() + 2000 < begin) {
      out += make.Pick(40) == 0 ? make.Odd(make.Pick(Maker::kKinds)) : make.Usual();
    }
    std::size_t gap = begin - out.size() - before.size();
    while (gap > 106) {
      std::size_t n = gap - 106 >= 42 ? 106 : gap - 42;
      out += make.UsualOf(n);
      gap -= n;
    }
    if (gap >= 42) {
      out += make.UsualOf(gap);
    } else if (gap > 0) {
      out += std::string(gap - 1, ' ') + "\n";  // blanks, no listing line
    }
    out += before;
    if (out.size() != begin) return "";  // the generator is wrong, not pass one
    out += odd;
    for (int i = make.Pick(4); i > 0; i--)
      out += make.Pick(2) == 0 ? make.Odd(make.Pick(Maker::kKinds)) : make.Usual();
  }
  for (int i = 0; i < 200; i++) out += make.Usual();
  if (ctrlZ) out += "\x1A" + make.Usual();
  return out;
}

TEST(ReadListing, ConvertsAsLineByLineAtTheReadBuffersEdges) {
  // Each listing holds eight buffer edges; over the seeds every kind of odd
  // line meets an edge at several places of itself.
  for (unsigned seed = 1; seed <= 12; seed++) {
    std::string listing = EdgeListing(seed, 8, seed % 3 == 0);
    ASSERT_FALSE(listing.empty()) << seed;
    for (bool underline : {false, true}) {
      ScratchDir dir;
      PassOneOutcome got = PassOneOfFile(dir.path(), listing, underline);
      PassOneOutcome want = PassOneByLines(dir.path(), listing, underline);
      ASSERT_TRUE(want.ok) << seed << want.message;
      EXPECT_GT(want.segs.size(), underline ? 10u : 30u);
      std::string diff = ComparePassOne(got, want);
      EXPECT_EQ(diff, "") << "seed " << seed << (underline ? " /U" : "");
    }
  }
}

// Every hexadecimal digit, in either case, is one in a data word, whether
// the usual line's path or the full decoder takes the line; the characters
// next to the digits' ranges are not.
TEST(ReadListing, EveryHexDigitInEitherCaseIsOne) {
  const std::string good[] = {"0123", "4567", "89ab", "cdef", "89AB", "CDEF", "aBcD", "f0F0"};
  const std::string bad[] = {"g000", "G000", "/000", ":000", "@000", "`000", "0g00", "00G0"};
  for (bool usual : {true, false}) {
    // A line of more than 104 characters goes to the full decoder.
    std::string tail = usual ? "NOP" : "NOP     ; " + std::string(70, 'x');
    std::string listing;
    int n = 0;
    for (const std::string& w : good)
      listing += Numbered(++n, "00000400", w + " " + w + " " + w + " " + w, tail) + "\r\n";
    ScratchDir dir;
    PassOneOutcome r = PassOneOfFile(dir.path(), listing, false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.warnings->count[kNotHexWord], 0) << usual;
    for (const std::string& w : bad) {
      r = PassOneOfFile(dir.path(), Numbered(1, "00000400", "4E71 " + w, tail) + "\r\n", false);
      EXPECT_EQ(r.warnings->count[kNotHexWord], 1) << w << usual;
    }
  }
}

TEST(ReadListing, ConvertsMadeUpListingsAsLineByLine) {
  // Short listings of odd lines only, from every kind, and one whose lines
  // open more segments than the table holds.
  for (unsigned seed = 1; seed <= 200; seed++) {
    Maker make(seed);
    std::string listing;
    int lines = 1 + make.Pick(seed == 200 ? 1200 : 40);
    for (int i = 0; i < lines; i++)
      listing += make.Odd(seed == 200 ? 22 : make.Pick(Maker::kKinds));
    for (bool underline : {false, true}) {
      ScratchDir dir;
      PassOneOutcome got = PassOneOfFile(dir.path(), listing, underline);
      PassOneOutcome want = PassOneByLines(dir.path(), listing, underline);
      EXPECT_EQ(ComparePassOne(got, want), "") << "seed " << seed << (underline ? " /U" : "");
    }
  }
}

}  // namespace
