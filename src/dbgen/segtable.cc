// The segment table update for one numbered listing line.
#include "dbgen/segtable.h"

// Counts one line's bytes into the segment table; a zero `startSeg` opens a segment, a zero
// `endSeg` flags the current one.
int UpdateSegment(ZolSeg* zolProg, int* zolInx, int startSeg, int endSeg, int dataNum,
                  int64_t levelPos) {
  if (startSeg == 0) {
    if (*zolInx + 1 >= kZolSegMax) return -1;
    ZolSeg& opened = zolProg[++*zolInx];
    opened.lenSeg = dataNum;
    opened.nextSeg = 0;
    opened.levelPos = levelPos;
  } else if (*zolInx >= 0) {
    zolProg[*zolInx].lenSeg += dataNum;
  }
  // Comes after the opening, so a line with both flags zero marks the segment it just opened.
  if (endSeg == 0 && *zolInx >= 0) zolProg[*zolInx].nextSeg = 1;
  return 0;
}
