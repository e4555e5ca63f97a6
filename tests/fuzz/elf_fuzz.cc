// Fuzz target: a program file through the ELF reader, exactly as large as
// the input, so that the sanitizers see a byte read past it; each file the
// reader takes then goes through a whole keldra --elf run, with and without
// /U, on real files in a private directory. A run must end with status 0
// and an output, or status 1 and no output; never a file beside them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "elf/elfimage.h"
#include "fuzz/rundir.h"
#include "testutil.h"

namespace {

void RunOnce(const std::string& elf, const char* option) {
  WriteFile("f.elf", elf);
  char name[] = "keldra", flag[] = "--elf", input[] = "f.elf", under[] = "/U";
  char* argv[] = {name, flag, input, option ? under : nullptr, nullptr};
  std::string console, errors;
  int status = RunKeldraCaptured(option ? 4 : 3, argv, &console, &errors);
  bool output = Exists("f.DB");
  if (Exists("f.TMP") || (status == 0) != output || (status != 0 && status != 1)) std::abort();
  unlink("f.DB");
  unlink("f.elf");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterFuzzRunDir();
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
