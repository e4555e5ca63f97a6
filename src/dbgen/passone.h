// Pass one: reads the listing and writes the intermediate file, which has the
// final layout of the output except on the level lines, and fills the segment
// table. This is where the layout of every output line is made.
#ifndef KELDRA_DBGEN_PASSONE_H_
#define KELDRA_DBGEN_PASSONE_H_

#include "dbgen/segtable.h"
#include "listing/decode.h"

struct DosFile;

// Room of the line buffer; a line read stores at most 511 characters.
constexpr int kLineSize = 600;
constexpr int kLineRead = 512;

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
// segment opened (-1 for none). The pass stops early when a read on `fpi` or
// a write on `ftmp` fails (DosError tells). Returns 0, or -1 when the listing
// opens more segments than the table holds.
int ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine,
                ListingFields* fields, ZolSeg* zolProg, int* zolInx);

#endif  // KELDRA_DBGEN_PASSONE_H_
