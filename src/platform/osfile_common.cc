// What the POSIX and the Windows file layers share: the texts of the
// reasons, and the files an interrupt deletes.
#include <csignal>
#include <cstring>

#include "platform/osfile.h"

const char* OsReasonText(int reason) {
  switch (reason) {
    case kOsReadOnly:
      return "Read-only for every user";
    case kOsNotRegular:
      return "Not a regular file";
    default:
      return reason >= kOsSystemBase ? OsSystemReasonText(reason - kOsSystemBase)
                                     : std::strerror(reason);
  }
}

// The files an interrupt deletes: paths copied in before each file exists
// and emptied after it is gone. A slot is armed only once its path is
// whole, so that a handler that runs at any moment reads either nothing or
// a complete path.
namespace {

constexpr std::size_t kSlotSize = 4160;  // a path of kPathMax and a hidden name
char interruptPaths[kInterruptSlots][kSlotSize];
volatile std::sig_atomic_t armed[kInterruptSlots];

}  // namespace

void OsDeleteOnInterrupt(int slot, const char* path) {
  armed[slot] = 0;
  if (path == nullptr) return;
  std::size_t n = std::strlen(path);
  if (n >= kSlotSize) return;
  std::memcpy(interruptPaths[slot], path, n + 1);
  armed[slot] = 1;
}

const char* OsInterruptFile(int slot) { return armed[slot] ? interruptPaths[slot] : nullptr; }

void OsForgetInterruptFiles() {
  for (int i = 0; i < kInterruptSlots; i++) armed[i] = 0;
}
