// Fuzz target: a program file through the ELF reader, exactly as large as
// the input, so that the sanitizers see a byte read past it; each file the
// reader takes then goes through a whole keldra --elf run, with and without
// /U, on real files in a private directory. A run must end with status 0
// and an output, or status 1 and no output; never a file beside them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "elf/elfimage.h"
#include "keldra.h"
#include "testutil.h"

namespace {

std::string topDir;     // the private directory, removed at exit
int fuzzerErrors = -1;  // the fuzzer's own standard error, put back after each run

void RemoveTopDir() {
  if (chdir("/") == 0) std::filesystem::remove_all(topDir);
}

void RunOnce(const std::string& elf, const char* option) {
  WriteFile("f.elf", elf);
  if (lseek(1, 0, SEEK_SET) != 0 || ftruncate(1, 0) != 0) std::abort();
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, 2) != 2) std::abort();
  close(null);
  char name[] = "keldra", flag[] = "--elf", input[] = "f.elf", under[] = "/U";
  char* argv[] = {name, flag, input, option ? under : nullptr, nullptr};
  int status = Keldra(option ? 4 : 3, argv);
  if (dup2(fuzzerErrors, 2) != 2) std::abort();
  bool output = Exists("f.DB");
  if (Exists("f.TMP") || (status == 0) != output || (status != 0 && status != 1)) std::abort();
  unlink("f.DB");
  unlink("f.elf");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char shm[] = "/dev/shm/keldra-fuzz-XXXXXX";
  char tmp[] = "/tmp/keldra-fuzz-XXXXXX";
  char* dir = mkdtemp(shm);
  if (dir == nullptr) dir = mkdtemp(tmp);
  if (dir == nullptr) std::abort();
  topDir = dir;
  std::atexit(RemoveTopDir);
  fuzzerErrors = dup(2);
  std::string console = topDir + "/console";
  int out = open(console.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string run = topDir + "/run";
  if (fuzzerErrors < 0 || out < 0 || dup2(out, 1) != 1 || mkdir(run.c_str(), 0700) != 0 ||
      chdir(run.c_str()) != 0)
    std::abort();
  close(out);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* exact = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(exact, data, size);
  ElfImage image;
  char why[kElfWhySize];
  bool read = ReadElfImage(exact, size, &image, why);
  FreeElfImage(&image);
  std::free(exact);
  if (read) {
    std::string elf(reinterpret_cast<const char*>(data), size);
    RunOnce(elf, nullptr);
    RunOnce(elf, "/U");
  }
  return 0;
}
