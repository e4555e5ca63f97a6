// The listing's fixed columns, named once: where the line number, the
// address, the four data words and the source text stand, and the bit masks
// of the columns that the usual line's decoder and its readers take from
// them (derived here, each checked against the value it must have).
#ifndef KELDRA_LISTING_COLUMNS_H_
#define KELDRA_LISTING_COLUMNS_H_

// Columns 0 to 4 hold the line number, 8 to 15 the address, each data word
// the 4 columns from its start, and the source text runs from column 40.
constexpr int kNumberWidth = 5;
constexpr int kAddressColumn = 8;
constexpr int kAddressWidth = 8;
constexpr int kWordColumn[4] = {19, 24, 29, 34};
constexpr int kWordWidth = 4;
constexpr int kSourceColumn = 40;

// In a DB file the label field is this wide, and the DB field follows it.
constexpr int kDbField = 21;

// The usual line's masks of the data columns count from this column: bit
// i is column kMaskBase + i, 32 columns in all.
constexpr int kMaskBase = 16;

// The bit of data word `w`'s column `c` (0 to 3) in such a mask.
constexpr unsigned WordBit(int w, int c) { return 1u << (kWordColumn[w] + c - kMaskBase); }

// The bits of every digit column of the four words, and of the columns that
// begin a half of a word (its 1st and 3rd).
constexpr unsigned DigitColumns() {
  unsigned m = 0;
  for (int w = 0; w < 4; w++)
    for (int c = 0; c < kWordWidth; c++) m |= WordBit(w, c);
  return m;
}
constexpr unsigned HalfColumns() {
  unsigned m = 0;
  for (int w = 0; w < 4; w++) m |= WordBit(w, 0) | WordBit(w, 2);
  return m;
}
constexpr unsigned kDigitColumns = DigitColumns();
constexpr unsigned kHalfColumns = HalfColumns();
static_assert(kDigitColumns == 0x3DEF78, "the digit columns 19-22, 24-27, 29-32, 34-37");
static_assert(kHalfColumns == 0x14A528, "the halves at 19, 21, 24, 26, 29, 31, 34, 36");

// A word's bit in the per-word counts that a usual line keeps: word w has
// bits 5w to 5w + 4, one 5-bit count a word, so that one multiply by
// kCountLow adds the four counts into bits 15 to 19.
constexpr int kCountBits = 5;
constexpr unsigned kCountLow = 1u | 1u << 5 | 1u << 10 | 1u << 15;  // bit 0 of each count
static_assert(kCountLow == 0x8421, "bit 0 of each of four 5-bit counts");
// The first half of word w begins at mask bit 3 + 5w: the words stand 5
// columns apart, as the counts do, which lets one shift take all four.
static_assert(kWordColumn[0] - kMaskBase == 3 && kWordColumn[1] - kWordColumn[0] == kCountBits &&
                  kWordColumn[2] - kWordColumn[1] == kCountBits &&
                  kWordColumn[3] - kWordColumn[2] == kCountBits,
              "the words 5 columns apart, from mask bit 3");

#endif  // KELDRA_LISTING_COLUMNS_H_
