// Pass one: reads the listing and writes the intermediate file, which has the
// final layout of the output except on the level lines, and fills the segment
// table. This is where the layout of every output line is made.
#ifndef KELDRA_DBGEN_PASSONE_H_
#define KELDRA_DBGEN_PASSONE_H_

#include "dbgen/failure.h"
#include "dbgen/segtable.h"
#include "platform/dosstream.h"

// Room of the line buffer: a line read stores at most 511 characters and
// its NUL, and the scans that decode it may read kDosBufPad bytes past it.
constexpr int kLineSize = 600;
static_assert(kLineSize >= kLineRead + static_cast<int>(kDosBufPad), "room for a line's scans");

// Runs pass one from the listing `fpi` to the intermediate file `ftmp`,
// printing one "." per segment on `console`. `chkUnderLine` is 0 when only
// labels that begin with "_" are shown. `line` (kLineSize bytes) takes the
// lines that cannot be decoded where the read finds them. On return `zolInx`
// indexes the last segment opened (-1 for none). Returns true, or false with
// `err` saying why: the listing holds no line that passes the line-number
// test, it opens more segments than the table holds, a read on `fpi`
// failed, or a write on `ftmp` did.
bool ReadListing(DosFile* fpi, DosFile* ftmp, DosFile* console, int chkUnderLine, char* line,
                 ZolSeg* zolProg, int* zolInx, Failure* err);

#endif  // KELDRA_DBGEN_PASSONE_H_
