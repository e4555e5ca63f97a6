// The listings of the benchmarks, the tests and the differential tool.
//
// The realistic ones show a program: routines behind ordinary labels, an entry label
// that begins with "_" every 4000 lines (convert with /U to stay within the
// segment table), comment lines, equates, one to four data words a line and
// an end marker now and then. Lines end in CR LF; every 60 lines a page
// heading without a line number is put in, as the assembler does. The
// made-up ones and the odd lines are the tests' (see listing_gen.h).
#include "listing_gen.h"

#include <cstdio>
#include <initializer_list>
#include <random>

namespace {

const char* const kMnemonics[] = {"MOVE.L", "MOVE.W", "MOVEQ", "ADDQ.L", "SUBQ.W", "CMP.B",
                                  "BNE.S",  "BEQ.S",  "BSR",   "LEA",    "CLR.L",  "DC.W"};
const char* const kOperands[] = {"D0,D1",        "(A0)+,D2",  "#1,D3",    "#$FF,D0",
                                 "LOOP_%d",      "4(A6),A1",  "-(A7),D4", "#0,(A2)",
                                 "TABLE(PC),A0", "$400.W,D5", "D6,8(A5)", "#$2700"};

}  // namespace

bool WriteListing(long lines, unsigned seed, const std::function<bool(const std::string&)>& sink) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  std::string out;
  out.reserve(1 << 20);
  unsigned long address = 0x400;
  char buf[256];
  for (long i = 0; i < lines; i++) {
    if (i % 60 == 0) {
      std::snprintf(buf, sizeof buf, "\fCross Assembler for the 68000  prog.asm  PAGE %ld\r\n\r\n",
                    i / 60 + 1);
      out += buf;
    }
    int number = static_cast<int>(i % 99999) + 1;
    int kind = pick(20);
    if (i % 4000 == 0) kind = 100;  // an entry point
    if (kind < 2) {
      std::snprintf(buf, sizeof buf, "%5d%35s; ---- block %ld: %s ----\r\n", number, "", i,
                    pick(30) == 0 ? "&&end of the block" : "work in progress");
    } else if (kind < 3) {
      std::snprintf(buf, sizeof buf, "%5d   %08X%24sK_%ld: EQU     %d       ; constant\r\n", number,
                    pick(4096), "", i, pick(1000));
    } else {
      int words = 1 + pick(4);
      std::string code;
      char word[8];
      for (int w = 0; w < 4; w++) {
        if (w < words)
          std::snprintf(word, sizeof word, "%04X ", pick(65536));
        else
          std::snprintf(word, sizeof word, "     ");
        code += word;
      }
      char label[32] = "";
      if (kind == 100)
        std::snprintf(label, sizeof label, "_ENTRY%ld:", i);
      else if (kind < 6)
        std::snprintf(label, sizeof label, "L%ld:", i);
      char operand[32];
      std::snprintf(operand, sizeof operand, kOperands[pick(12)], pick(100));
      std::snprintf(buf, sizeof buf, "%5d   %08lX   %s %-8s %-7s %-16s%s\r\n", number, address,
                    code.c_str(), label, kMnemonics[pick(12)], operand,
                    pick(3) == 0 ? "; a comment" : "");
      address += 2 * static_cast<unsigned long>(words);
    }
    out += buf;
    if (out.size() > (1 << 20) - 512) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  return sink(out);
}

std::string MakeListing(long lines, unsigned seed) {
  std::string all;
  WriteListing(lines, seed, [&all](const std::string& chunk) {
    all += chunk;
    return true;
  });
  return all;
}

std::string MadeUpLine(std::mt19937& rng) {
  auto pick = [&rng](std::initializer_list<const char*> items) {
    return std::string(items.begin()[rng() % items.size()]);
  };
  const char marks[] = {' ', ':', ';', '&', '\t', '_', 'e', 'E', 'q', 'U', '\xff', '0'};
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
  return line;
}

std::string MadeUpListing(std::mt19937& rng) {
  std::string text = "68K cross assembler listing   PAGE 1\r\n";
  for (int n = 1 + static_cast<int>(rng() % 60); n > 0; n--) text += "\r\n" + MadeUpLine(rng);
  const char* const ends[] = {"\r\n", "", "\n", "\r\n\x1a trailing"};
  text += ends[rng() % 4];
  const char marks[] = {'\r', '\n', '\0', '\x1a', ' ', ':', ';', '_', '\xff'};
  for (int n = static_cast<int>(rng() % 6); n > 0 && !text.empty(); n--) {
    std::size_t at = rng() % text.size();
    switch (rng() % 4) {
      case 0:
        text[at] = marks[rng() % sizeof marks];
        break;
      case 1:
        text[at] = static_cast<char>(rng() % 256);
        break;
      case 2:
        text.erase(at, 1 + rng() % 39);
        break;
      default:
        text.insert(at, text.substr(at, 1 + rng() % 79));
        break;
    }
  }
  return text;
}

std::string NumberedLine(int number, const std::string& address, const std::string& words,
                         const std::string& source) {
  char head[32];
  std::snprintf(head, sizeof head, "%5d   %-8s   ", number % 100000, address.c_str());
  std::string line = head + words;
  line.resize(40, ' ');
  return line + source;
}

// `line` blank-padded, or cut, to exactly `n` characters.
static std::string Sized(std::string line, std::size_t n) {
  line.resize(n, ' ');
  return line;
}

int ListingMaker::Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

// A usual line of code with its CR LF: one to four whole words, a
// mnemonic, sometimes a comment, now and then a label.
std::string ListingMaker::Usual() {
  static const char* const kWords[] = {"4E71 ", "7000 ", "0001 0002 ", "41F9 0000 0400 ",
                                       "2F3C 1234 5678 9ABC "};
  static const char* const kSource[] = {
      "MOVEQ   #0,D0",     "NOP", "  RTS", "DC.W    1,2,3,4", "LEA     $8000,A7   ; stack",
      "BNE.S   L1 ; again"};
  return NumberedLine(++number_, Address(), kWords[Pick(5)], kSource[Pick(6)]) + "\r\n";
}

// A usual line of exactly `n` characters (42 to 106) with its CR LF.
std::string ListingMaker::UsualOf(std::size_t n) {
  return Sized(NumberedLine(++number_, Address(), "4E71 ", "NOP     ; fill"), n - 2) + "\r\n";
}

// The odd lines, by kind, with their line ends.
std::string ListingMaker::Odd(int kind) {
  int n = ++number_;
  std::string a = Address();
  std::string code = NumberedLine(n, a, "4E71 A5   ", "NOP     ; odd");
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
      return NumberedLine(n, a, "4E71 ", "NOP\r  ; cr inside") + "\r\n";
    case 11:
      return NumberedLine(n, a, "4E71\t7000", "NOP") + "\r\n";
    case 12:
      return NumberedLine(n, a, "4E71 ", "NOP\t; tab") + "\r\n";
    case 13:
      return NumberedLine(n, a, "4E71 ", "NOP") + std::string(1, '\0') + " ; after\r\n";
    case 14:
      return NumberedLine(n, a, "G1Z2 4E71 ", "DC.W    $G1") + "\r\n";
    case 15:
      return NumberedLine(n, a, "A5   4E71   B6 ", "DC.B    1,2,3") + "\r\n";
    case 16:
      return NumberedLine(n, a, "a5f0 bcde ", "DC.W    lower") + "\r\n";
    case 17:
      return NumberedLine(n, a, "4E71 ", std::string(90, 'X') + "_CUT: NOP") + "\r\n";
    case 18:
      return NumberedLine(n, a, "", "K" + std::to_string(n) + ": EQU 10 ; const") + "\r\n";
    case 19:
      return NumberedLine(n, a, "", "size    equ     4") + "\r\n";
    case 20:
      return NumberedLine(n, "", "", "        ; &&end of the block") + "\r\n";
    case 21:
      return NumberedLine(n, a, "4E75 ", "RTS     ; &&END") + "\r\n";
    case 22:
      return NumberedLine(n, a, "4E71 ", "L" + std::to_string(n) + ": NOP") + "\r\n";
    case 23:
      return NumberedLine(n, a, "4E71 ", "_E" + std::to_string(n) + ": NOP ; e") + "\r\n";
    case 24: {  // a long line with a NUL where a usual line would end
      std::string line = NumberedLine(n, a, "4E71 ", "NOP     ; x");
      line += std::string(1, '\0');
      return Sized(line, 510 + static_cast<std::size_t>(Pick(990))) + "\r\n";
    }
    case 25: {  // a long line whose rest looks like a numbered line
      std::string line = Sized(NumberedLine(n, a, "4E71 ", "NOP     ; long"), 511);
      return line + NumberedLine(7, "00000500", "7000 7001 ", "L7: MOVEQ #0,D0") + "\r\n";
    }
    case 26: {  // the same, a NUL in the first part
      std::string line = NumberedLine(n, a, "4E71 ", "NOP") + std::string(1, '\0');
      line = Sized(line, 511);
      return line + NumberedLine(8, "00000600", "7000 ", "L8: NOP ; &&end") + "\r\n";
    }
    case 27: {  // an end marker across the cut
      std::string line = Sized(NumberedLine(n, a, "4E71 ", "NOP     ; see"), 508);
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
      return Sized(NumberedLine(n, a, "4E71 ", "NOP ;"), 800 + Pick(700)) + "\r\n";
    default:
      return "   \r\n";  // blanks only
  }
}

std::string ListingMaker::Address() {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", address_);
  address_ += 2;
  return text;
}
