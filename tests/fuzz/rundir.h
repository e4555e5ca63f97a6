// What the whole-run fuzz targets share: a private directory to run keldra
// in, in this process, with its console captured.
#ifndef KELDRA_TESTS_FUZZ_RUNDIR_H_
#define KELDRA_TESTS_FUZZ_RUNDIR_H_

#include <string>

// Makes the private directory (on a memory filesystem where there is one:
// the runs are mostly file creation and deletion), removed at exit, sends
// standard output to a file in it for good and enters its "run" folder.
// Aborts when any of it fails. Called from LLVMFuzzerInitialize.
void EnterFuzzRunDir();

// Runs keldra with the `argc` arguments of `argv` (its name first), its
// standard output and standard error captured into `console` and `errors`.
// Returns its status.
int RunKeldraCaptured(int argc, char* argv[], std::string* console, std::string* errors);

#endif  // KELDRA_TESTS_FUZZ_RUNDIR_H_
