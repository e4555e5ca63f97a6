// Pass one a line at a time: the listing cut into its lines in memory, as a
// text read gives them, and each line given to the full decoder and
// ConvertLine. It is the reference that pass one's whole run (its runs of
// usual lines, its line reads, cut lines and their rests, the read buffer's
// edges) is held to by the tests and the run fuzz target.
#ifndef KELDRA_TESTS_REFERENCE_BYLINES_H_
#define KELDRA_TESTS_REFERENCE_BYLINES_H_

#include <memory>
#include <string>
#include <vector>

#include "dbgen/passone.h"

// What a pass one leaves: its result, the intermediate file and the dots as
// bytes, the segment table and the warnings.
struct PassOneOutcome {
  bool ok = false;
  std::string message;  // the refusal, when not ok
  std::string tmp;
  std::string console;
  std::vector<ZolSeg> segs;
  std::unique_ptr<InputWarnings> warnings;
};

// The product's ReadListing over `listing`, written to a file in `dir`,
// with the option when `underline`.
PassOneOutcome PassOneOfFile(const std::string& dir, const std::string& listing, bool underline);

// The same listing converted a line at a time: the bytes up to the first
// Ctrl-Z without their CRs, cut at each newline; a line of more than 510
// characters taken from its first 511, with its rest's end marker and its
// length warned of; every line decoded by the full decoder and written by
// ConvertLine. The intermediate file and the console go to files in `dir`.
PassOneOutcome PassOneByLines(const std::string& dir, const std::string& listing, bool underline);

// "" when the two outcomes are the same, else the first difference.
std::string ComparePassOne(const PassOneOutcome& got, const PassOneOutcome& want);

#endif  // KELDRA_TESTS_REFERENCE_BYLINES_H_
