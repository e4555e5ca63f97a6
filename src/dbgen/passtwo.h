// Pass two: copies the intermediate file to the output file and completes
// each segment's level line with the segment's length and next flag.
#ifndef KELDRA_DBGEN_PASSTWO_H_
#define KELDRA_DBGEN_PASSTWO_H_

#include "base/failure.h"
#include "dbgen/outputplan.h"
#include "dbgen/segtable.h"

struct DosFile;

// Replaces the first ":" of the level line `line` (its label's) by a blank.
// Returns 0, or 1 when the line holds no ":" and is left unchanged.
int ChkLevelTemp(char* line);

// What pass two works on: the driver's streams and segment table, and where
// it writes.
struct PassTwo {
  DosFile* fpo;          // the output
  DosFile* ftmp;         // the intermediate file, read again
  DosFile* console;      // for its heading and one "*" per level line
  DbTarget target;       // what it creates as `fpo`
  const char* tempPath;  // the intermediate file's name
  const ZolSeg* segments;
  int zolCount;  // the segments of `segments`
};

// Runs pass two: prints its heading, creates the target as `fpo`, opens the
// intermediate file again as `ftmp` and copies it. The segments are taken
// in order; each one's level line, known by its position, is completed and
// marked with a "*" on the console, and the bytes between level lines are
// copied as they stand. Both files are closed on return, and a stream that
// failed to open is never used. Returns true when the output is complete
// and closed, or false with `err` saying why: the output could not be
// created, the intermediate file could not be opened again or read, or a
// write on the output failed. `*opened` tells whether the output was
// created, so that a partial one can be deleted.
bool WriteDbFile(const PassTwo& pass, bool* opened, Failure* err);

#endif  // KELDRA_DBGEN_PASSTWO_H_
