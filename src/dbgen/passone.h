// Pass one: reads the listing and writes the intermediate file, which has the
// final layout of the output except on the level lines, and fills the segment
// table. Each listing line is made into DB lines, which dbline.h lays out.
#ifndef KELDRA_DBGEN_PASSONE_H_
#define KELDRA_DBGEN_PASSONE_H_

#include "base/failure.h"
#include "dbgen/dbline.h"
#include "dbgen/segtable.h"
#include "dbgen/warnings.h"
#include "listing/fields.h"
#include "platform/dosstream.h"

// Room of the line buffer: a line read stores at most 511 characters and
// its NUL, and the scans that decode it may read kDosBufPad bytes past it.
constexpr int kLineSize = 600;
static_assert(kLineSize >= kLineRead + static_cast<int>(kDosBufPad), "room for a line's scans");

// What pass one works on, for the whole listing: where its DB lines go,
// the listing, and a line buffer.
struct PassOne : DbSink {
  DosFile* fpi;  // the listing
  char* line;    // kLineSize bytes: lines that cannot be decoded where the read finds them
};

// Runs pass one from the listing to the intermediate file. A line longer
// than the read limit is converted from its first 511 characters; its rest
// is read past, never as a line of its own, and an end marker in its
// comment counts. Lines whose output another tool would refuse are noted
// in the warnings. Returns true, or
// false with `err` saying why: the listing holds no line that passes the
// line-number test, it opens more segments than the table holds, a read on
// the listing failed, or a write on the intermediate file did.
bool ReadListing(const PassOne& pass, Failure* err);

// Writes the decoded line `f`, line `lineNo` of the listing, to the
// intermediate file as its kind asks, and applies it to the segment table;
// `text` is the line's `length` characters, which the warnings quote. Returns true, or false when
// the line would open a segment that the table has no room for; nothing of it is written.
bool ConvertLine(const PassOne& p, const LineFields& f, const char* text, int length,
                 int64_t lineNo);

// ConvertLine of line `lineNo`, the `length` characters at `text` (with
// kScanPad readable bytes after them), when it is a usual line
// (listing/usualline.h): it is decoded and written in one step, as the full
// decoder and ConvertLine would, and `*taken` is set. A line that is no
// usual line is left to the full decoder (`*taken` false). Returns false,
// as ConvertLine does, when the table has no room for its segment.
bool ConvertUsualLine(const PassOne& p, const char* text, int length, int64_t lineNo, bool* taken);

#endif  // KELDRA_DBGEN_PASSONE_H_
