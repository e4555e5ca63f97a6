// The fast line decoder of pass one: the fields and flags of a numbered
// listing line, as DecodeListingLine gives them, but as views into the line
// itself and found by the byte scans of base/bytescan.h, one pass over the
// statement instead of a search for each field.
#ifndef KELDRA_LISTING_LINEDECODE_H_
#define KELDRA_LISTING_LINEDECODE_H_

#include "base/bytescan.h"
#include "listing/fields.h"

// Decodes the line string of `length` characters at `line`, with the scans
// of `Scan` (WordScan or Sse2Scan), into `out`. Returns false when it is not
// a numbered line. The kScanPad bytes after the line must be readable, and
// so are the kScanPad bytes after each field it gives.
template <class Scan>
bool DecodeLineWith(const char* line, int length, LineFields* out);

// DecodeLineWith the scans this build uses.
bool DecodeLineView(const char* line, int length, LineFields* out);

// True when the line string of `length` characters at `line` (kScanPad
// readable bytes after it) is a numbered line, as pass one takes it: a line
// number in the first five columns, whatever follows. It tells a listing
// given as an output what it is.
bool IsListingLine(const char* line, int length);

#endif  // KELDRA_LISTING_LINEDECODE_H_
