// Fuzz target: one whole listing through both passes, on real files in a
// private directory, with and without /U. Every run must keep the rules in
// driver/invariants.h; a broken rule aborts, which the fuzzer reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/invariants.h"
#include "keldra.h"
#include "testutil.h"

namespace {

std::string topDir;       // the private directory, removed at exit
std::string consolePath;  // standard output goes here, outside the run directory
std::string errorsPath;   // and standard error, while keldra runs
int fuzzerErrors = -1;    // the fuzzer's own standard error, put back after each run

void RemoveTopDir() {
  if (chdir("/") == 0) std::filesystem::remove_all(topDir);
}

// Runs keldra on the listing in f.lst with `option` (or none) and checks
// the run.
void RunOnce(const std::string& listing, const char* option) {
  WriteFile("f.lst", listing);
  if (lseek(1, 0, SEEK_SET) != 0 || ftruncate(1, 0) != 0) std::abort();
  int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errors < 0 || dup2(errors, 2) != 2) std::abort();
  close(errors);
  char name[] = "keldra";
  char input[] = "f.lst";
  char under[] = "/U";
  char* argv[] = {name, input, option ? under : nullptr, nullptr};
  int status = Keldra(option ? 3 : 2, argv);
  if (dup2(fuzzerErrors, 2) != 2) std::abort();
  std::string broken =
      CheckRun(".", "f", listing, status, ReadFile(consolePath), ReadFile(errorsPath));
  if (!broken.empty()) {
    std::fprintf(stderr, "keldra %s: %s\n", option ? "f.lst /U" : "f.lst", broken.c_str());
    std::abort();
  }
  unlink("f.DB");
  unlink("f.lst");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory filesystem where there is one: the runs are mostly file
  // creation and deletion.
  char shm[] = "/dev/shm/keldra-fuzz-XXXXXX";
  char tmp[] = "/tmp/keldra-fuzz-XXXXXX";
  char* dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) std::abort();
  topDir = dir;
  std::atexit(RemoveTopDir);
  consolePath = topDir + "/console";
  errorsPath = topDir + "/errors";
  fuzzerErrors = dup(2);
  if (fuzzerErrors < 0) std::abort();
  int out = open(consolePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string run = std::string(dir) + "/run";
  if (out < 0 || dup2(out, 1) != 1 || mkdir(run.c_str(), 0700) != 0 || chdir(run.c_str()) != 0)
    std::abort();
  close(out);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string listing(reinterpret_cast<const char*>(data), size);
  RunOnce(listing, nullptr);
  RunOnce(listing, "/U");
  return 0;
}
