// Files as a whole: removal, rename, locks, the plan for an output, the
// tests of names, and the fault hook.
#include "platform/files.h"

#include <cstring>

#include "platform/dospath.h"
#include "platform/osfile.h"

namespace {

// Shared by every call below that can be made to fail; while it is null, FaultPlanted answers
// false and each goes on to its Os function.
FaultHook faultHook = nullptr;

}  // namespace

// Callers ask this before their own system call, so a planted failure of a removal or rename
// leaves the files untouched.
bool FaultPlanted(FileCall call, int fd, const char* path) {
  return faultHook != nullptr && faultHook(call, fd, path);
}

void TellOpened(int fd, const char* path) {
  if (faultHook != nullptr) faultHook(FileCall::kOpened, fd, path);
}

void SetFaultHook(FaultHook hook) { faultHook = hook; }

int RemoveFile(const char* path) {
  if (FaultPlanted(FileCall::kRemove, -1, path)) return kFaultReason;
  return OsRemove(path);
}

int RenameFile(const char* from, const char* to) {
  if (FaultPlanted(FileCall::kRename, -1, to)) return kFaultReason;
  return OsRename(from, to);
}

int LockFile(FileLock* hold, const char* path, const Waiting* waiting) {
  // Cleared before the first return, so that a planted failure cannot leave an earlier descriptor
  // in `hold`.
  hold->fd = -1;
  if (FaultPlanted(FileCall::kLock, -1, path)) return kFaultReason;
  return OsLock(path, waiting, &hold->fd);
}

void UnlockFile(FileLock* hold) {
  OsUnlock(hold->fd);
  // The system may give the same number to a later open, so a second unlock must not pass it
  // again.
  hold->fd = -1;
}

int PlanReplace(const char* path, char* target, int* mode) {
  return OsPlanReplace(path, target, kPathSize, mode);
}

bool FileExists(const char* path) { return OsExists(path); }

bool IsPlainFile(const char* path) { return OsIsPlainFile(path); }

bool IsStandardOutput(const char* path) { return OsIsStandardOutput(path); }

bool StandardOutputClosed() { return OsStandardOutputClosed(); }

const char* StandardOutputName() { return kOsStandardOutput; }

bool IsDirectory(const char* path) { return OsIsDirectory(path); }

int MakeScratch(FileLock* hold, char* out, const char* tag) {
  hold->fd = -1;
  OsRemoveStaleScratch();
  // The file has no name yet, so the hook is asked with `tag`; it learns the full name from
  // TellOpened, on success only.
  if (FaultPlanted(FileCall::kOpen, -1, tag)) return kFaultReason;
  int reason = OsCreateScratch(out, kPathSize, tag, &hold->fd);
  if (reason == 0) TellOpened(hold->fd, out);
  return reason;
}

int LinkFile(const char* from, const char* to) {
  // Links have no FileCall of their own: a hook that fails renames onto `to` fails this too.
  if (FaultPlanted(FileCall::kRename, -1, to)) return kFaultReason;
  return OsLink(from, to);
}

// Equal text gives 1 even when nothing exists there; "a" and "./a" differ as text, so OsSameFile
// decides.
int SameFile(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : OsSameFile(a, b); }
