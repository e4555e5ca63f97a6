// Fuzz target: one whole listing through both passes, on real files in a
// private directory, with and without /U. Every run must keep the rules in
// driver/invariants.h, a second run must replace its output with the same
// bytes, and pass one must give what a conversion of the same
// listing a line at a time gives (reference/bylines.h); a broken rule
// aborts, which the fuzzer reports.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/invariants.h"
#include "fuzz/rundir.h"
#include "reference/bylines.h"
#include "testutil.h"

namespace {

// With the run of `status` done (its output, when it wrote one, in f.DB):
// a run with --map ends the same way, writes the same output and a map
// beside it (or neither), and --check of both then finds them the same,
// writing nothing. Returns the first rule broken, or "".
std::string MapAndCheck(bool under, int status) {
  std::string before = status == 0 ? ReadFile("f.DB") : "";
  char name[] = "keldra", input[] = "f.lst", u[] = "/U", map[] = "--map=f.map", quiet[] = "-q",
       check[] = "--check";
  std::string console, errors;
  char* conversion[] = {name, quiet, input, map, under ? u : nullptr, nullptr};
  int mapped = RunKeldraCaptured(under ? 5 : 4, conversion, &console, &errors);
  if (mapped != status) return "with --map the run ended otherwise: " + errors;
  if (status != 0) return Exists("f.map") ? "a refused run left a map" : "";
  if (ReadFile("f.DB") != before) return "with --map the output holds other bytes";
  if (ReadFile("f.map").compare(0, 24, "; keldra segment map of ") != 0) return "no map";
  char* checked[] = {name, quiet, check, input, map, under ? u : nullptr, nullptr};
  int same = RunKeldraCaptured(under ? 6 : 5, checked, &console, &errors);
  if (same != 0) return "--check found the run's own output and map differ: " + errors;
  unlink("f.map");
  return "";
}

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
  // What a run wrote, the next run replaces, with the same bytes.
  if (broken.empty() && status == 0) {
    std::string first = ReadFile("f.DB");
    if (RunKeldraCaptured(option ? 3 : 2, argv, &console, &errors) != 0)
      broken = "the next run refused the output: " + errors;
    else if (ReadFile("f.DB") != first)
      broken = "the next run wrote other bytes";
  }
  if (broken.empty()) broken = MapAndCheck(option != nullptr, status);
  if (!broken.empty()) {
    std::fprintf(stderr, "keldra %s: %s\n", option ? "f.lst /U" : "f.lst", broken.c_str());
    std::abort();
  }
  unlink("f.DB");
  unlink("f.lst");
}

// Holds pass one over `listing` to the conversion a line at a time, with
// files of their own beside the run directory.
void ComparePasses(const std::string& listing, bool underline) {
  std::string diff = ComparePassOne(PassOneOfFile("../passes", listing, underline),
                                    PassOneByLines("../passes", listing, underline));
  if (!diff.empty()) {
    std::fprintf(stderr, "pass one%s: %s\n", underline ? " /U" : "", diff.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterFuzzRunDir();
  if (mkdir("../passes", 0700) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string listing(reinterpret_cast<const char*>(data), size);
  RunOnce(listing, nullptr);
  RunOnce(listing, "/U");
  ComparePasses(listing, false);
  ComparePasses(listing, true);
  return 0;
}
