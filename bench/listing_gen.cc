// Realistic listings for timing keldra: the same text for the same seed.
//
// The program they show: routines behind ordinary labels, an entry label
// that begins with "_" every 4000 lines (convert with /U to stay within the
// segment table), comment lines, equates, one to four data words a line and
// an end marker now and then. Lines end in CR LF; every 60 lines a page
// heading without a line number is put in, as the assembler does.
#include "listing_gen.h"

#include <cstdio>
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
