// Fuzz target: the S-record and Intel HEX readers, held to a second reading
// a record at a time (reference/records.h): both take the same files, and
// give the same byte at every address, each once, in runs by address that
// neither overlap nor touch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "image/records.h"
#include "reference/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool srec = (data[0] & 1) != 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ProgramImage image;
  Failure err;
  bool ok = srec ? ReadSRecords(text.data(), text.size(), &image, &err)
                 : ReadIntelHex(text.data(), text.size(), &image, &err);
  std::map<uint64_t, uint8_t> want;
  bool wantOk = srec ? ReferenceSRecords(text, &want) : ReferenceIntelHex(text, &want);
  if (ok != wantOk) {
    std::fprintf(stderr, "the reader %s, the reference %s (%s)\n", ok ? "takes it" : "refuses it",
                 wantOk ? "takes it" : "refuses it", err.text);
    std::abort();
  }
  if (ok) {
    std::map<uint64_t, uint8_t> got;
    uint64_t end = 0;
    for (int i = 0; i < image.runCount; i++) {
      const ImageRun& r = image.runs[i];
      if (r.size == 0 || (i > 0 && r.address <= end)) std::abort();  // runs apart, by address
      for (uint32_t k = 0; k < r.size; k++) got[r.address + k] = image.bytes[r.offset + k];
      end = r.address + r.size;
    }
    if (got != want) {
      std::fprintf(stderr, "the bytes differ from the reference's\n");
      std::abort();
    }
  }
  FreeProgramImage(&image);
  return 0;
}
