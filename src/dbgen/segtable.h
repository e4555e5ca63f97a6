// The segment table: pass one measures each segment here, pass two reads the
// lengths and end flags back, in listing order, for the level lines.
#ifndef KELDRA_DBGEN_SEGTABLE_H_
#define KELDRA_DBGEN_SEGTABLE_H_

#include <cstdint>

#include "base/failure.h"
#include "listing/fields.h"

// The table's room; a listing that opens more segments is refused.
constexpr int kZolSegMax = 500;

// The room of a segment's origin, for the map (its NUL included).
constexpr int kOriginSize = 200;

// One segment.
struct ZolSeg {
  int64_t lenSeg;              // object-code bytes counted in the segment
  int lastSeg;                 // 1 once a comment in the segment holds "&&end": no segment
                               // follows it (the header's next byte reads 0), else 0
  int64_t levelPos;            // where its level line begins in the intermediate file:
                               // the bytes written before it
  char label[kStatementSize];  // the label that opened it, without its ":"
  int64_t line;                // the listing line of that label, counting from 1
  char address[9];             // the address of that label as the input gives it (8 characters)
  char origin[kOriginSize];    // a linked program's: where it runs and what it came from
};

// The most bytes a segment's length byte holds; a longer segment is written
// all the same, and reported.
constexpr int64_t kLenSegMax = 255;

// What a line that opens no segment does to the segment open, of length
// `*lenSeg` and end flag `*lastSeg`: adds its `dataNum` bytes, and marks it
// the last at an end marker. The usual-line run applies it to copies it
// keeps in registers.
inline void AddToSegment(int64_t* lenSeg, int* lastSeg, int dataNum, bool endMarker) {
  *lenSeg += dataNum;
  if (endMarker) *lastSeg = 1;
}

// Applies one line to the table: `opens` when the line opens a segment
// (whose level line begins at byte `levelPos` of the intermediate file),
// `endMarker` when its comment holds the end marker, `dataNum` its bytes.
// The line's bytes and marker go to the segment current after the opening;
// before the first segment they go nowhere. `zolInx` is the current index,
// -1 before the first segment. Returns 0, or -1 when the line would open a
// segment past the end of the table, which is then left unchanged.
// Inline: pass one applies it to every line.
inline int UpdateSegment(ZolSeg* segments, int* zolInx, bool opens, bool endMarker, int dataNum,
                         int64_t levelPos) {
  if (opens) {
    if (*zolInx + 1 >= kZolSegMax) return -1;
    ZolSeg& opened = segments[++*zolInx];
    opened.lenSeg = 0;
    opened.lastSeg = 0;
    opened.levelPos = levelPos;
  }
  if (*zolInx >= 0) {
    ZolSeg& seg = segments[*zolInx];
    AddToSegment(&seg.lenSeg, &seg.lastSeg, dataNum, endMarker);
  }
  return 0;
}

// Fills `err` with the refusal of the input `name`, which opens more
// segments than the table holds (its size said, and what may help);
// returns false.
bool TableFull(Failure* err, const char* name, bool underscoreOnly);

#endif  // KELDRA_DBGEN_SEGTABLE_H_
