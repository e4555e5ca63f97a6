#include "fuzz/rundir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace

void EnterFuzzRunDir() {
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
  int out = open(consolePath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string run = topDir + "/run";
  if (fuzzerErrors < 0 || out < 0 || dup2(out, 1) != 1 || mkdir(run.c_str(), 0700) != 0 ||
      chdir(run.c_str()) != 0)
    std::abort();
  close(out);
}

int RunKeldraCaptured(int argc, char* argv[], std::string* console, std::string* errors) {
  if (lseek(1, 0, SEEK_SET) != 0 || ftruncate(1, 0) != 0) std::abort();
  int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0 || dup2(err, 2) != 2) std::abort();
  close(err);
  int status = Keldra(argc, argv);
  if (dup2(fuzzerErrors, 2) != 2) std::abort();
  *console = ReadFile(consolePath);
  *errors = ReadFile(errorsPath);
  return status;
}
