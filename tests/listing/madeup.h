// Made-up listing lines for the decoder and pass one tests: lines of every
// kind in the listing's columns, some with bytes flipped to the ones the
// scans look for, some cut short, some with a long tail.
#ifndef KELDRA_TESTS_LISTING_MADEUP_H_
#define KELDRA_TESTS_LISTING_MADEUP_H_

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>

// The next made-up line from `rng`, which is seeded so that a failure
// repeats.
inline std::string MadeUpLine(std::mt19937& rng) {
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

#endif  // KELDRA_TESTS_LISTING_MADEUP_H_
