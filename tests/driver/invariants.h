// What must hold after any run of keldra, whatever the listing held: the
// rules the hostile-input tests and the whole-run fuzz target both check.
#ifndef KELDRA_TESTS_DRIVER_INVARIANTS_H_
#define KELDRA_TESTS_DRIVER_INVARIANTS_H_

#include <string>

// Checks a run of "keldra `stem`.lst" (default output, no other files in
// `dir` before it) that returned `status` and printed `console` on standard
// output and `errors` on standard error; `listing` is what the listing held
// before the run. Rules:
//   - the status is 0 or 1, and the listing is unchanged;
//   - no intermediate file is left;
//   - on 1: the directory holds the listing alone, "Finished !!" is not
//     printed and the errors say why;
//   - on 0: the errors hold nothing but warnings about the listing's lines;
//   - on 0: the console is the reading message, one dot per segment, the
//     writing message, one star per segment and "Finished !!"; the output
//     ends every line in CR LF and holds one completed level line per dot.
// Returns the first rule broken, or "" when all hold.
std::string CheckRun(const std::string& dir, const std::string& stem, const std::string& listing,
                     int status, const std::string& console, const std::string& errors);

#endif  // KELDRA_TESTS_DRIVER_INVARIANTS_H_
