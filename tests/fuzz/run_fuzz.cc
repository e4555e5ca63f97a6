// Fuzz target: one whole listing through both passes, on real files in a
// private directory, with and without /U. Every run must keep the rules in
// driver/invariants.h; a broken rule aborts, which the fuzzer reports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/invariants.h"
#include "fuzz/rundir.h"
#include "testutil.h"

namespace {

// Runs keldra on the listing in f.lst with `option` (or none) and checks
// the run.
void RunOnce(const std::string& listing, const char* option) {
  WriteFile("f.lst", listing);
  char name[] = "keldra";
  char input[] = "f.lst";
  char under[] = "/U";
  char* argv[] = {name, input, option ? under : nullptr, nullptr};
  std::string console, errors;
  int status = RunKeldraCaptured(option ? 3 : 2, argv, &console, &errors);
  std::string broken = CheckRun(".", "f", listing, status, console, errors);
  if (!broken.empty()) {
    std::fprintf(stderr, "keldra %s: %s\n", option ? "f.lst /U" : "f.lst", broken.c_str());
    std::abort();
  }
  unlink("f.DB");
  unlink("f.lst");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterFuzzRunDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string listing(reinterpret_cast<const char*>(data), size);
  RunOnce(listing, nullptr);
  RunOnce(listing, "/U");
  return 0;
}
