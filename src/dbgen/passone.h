// Pass one: reads the listing and writes the intermediate file, which has the
// final layout of the output except on the level lines, and fills the segment
// table. This is where the layout of every output line is made.
#ifndef KELDRA_DBGEN_PASSONE_H_
#define KELDRA_DBGEN_PASSONE_H_

#include "dbgen/failure.h"
#include "dbgen/segtable.h"
#include "listing/decode.h"

struct DosFile;

// Room of the line buffer; a line read stores at most 511 characters.
constexpr int kLineSize = 600;

// The field buffers of one listing line, owned by the driver for the run.
struct ListingFields {
  char line[kLineSize];
  char lineNum[kLineNumSize];
  char lineAdd[kLineAddSize];
  char lineData1[kLineDataSize];
  char lineData2[kLineDataSize];
  char lineData3[kLineDataSize];
  char lineData4[kLineDataSize];
  char sourceCode[kSourceSize];
  char remark[kSourceSize];
  char asmCode[kStatementSize];
  char label[kStatementSize];
  char instruction[kStatementSize];
  char operand[kStatementSize];
};

// Runs pass one from the listing `fpi` to the intermediate file `ftmp`,
// printing one "." per segment on `console`. `chkUnderLine` is 0 when only
// labels that begin with "_" are shown. On return `zolInx` indexes the last
// segment opened (-1 for none). Returns true, or false with `err` saying why:
// the listing opens more segments than the table holds, a read on `fpi`
// failed, or a write on `ftmp` did.
bool ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine,
                 ListingFields* fields, ZolSeg* zolProg, int* zolInx, Failure* err);

#endif  // KELDRA_DBGEN_PASSONE_H_
