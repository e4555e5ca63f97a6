// Files as a whole, beside the streams: removal, rename, the lock that
// keeps two runs from one file, how an output is replaced, the tests of
// what a name is, and the fault hook that the tests plant beneath all file
// calls, the streams' included. Every call that can fail returns 0 or the
// reason it failed (see osfile.h).
#ifndef KELDRA_PLATFORM_FILES_H_
#define KELDRA_PLATFORM_FILES_H_

#include <cerrno>

#include "platform/osfile.h"

// Deletes the file `path`.
int RemoveFile(const char* path);

// Renames `from` over `to`, which it replaces whole.
int RenameFile(const char* from, const char* to);

// One run's hold on a file that a second run must not use at the same time
// (the intermediate file, the temporary output): made with LockFile, given up
// with UnlockFile.
struct FileLock {
  int fd = -1;
};

// Takes `hold` on `path`, creating the file when it is missing but never
// emptying it, and waiting while another process holds it; `waiting` is
// called once with `path` before the wait. kOsNotRegular when `path` is
// something else than a regular file (a link, a directory, a device).
int LockFile(FileLock* hold, const char* path, const Waiting* waiting);
void UnlockFile(FileLock* hold);

// How the output at `path` is written: kOsReplace when a new file may be
// written beside `target` (kPathSize bytes: `path`, or the end of the
// symbolic link it is) and renamed over it; kOsInPlace when `target` is a
// file of several names, whose bytes are replaced where they are;
// kOsWriteDirect for a device, a pipe or a path under /dev. `mode` is set to
// the permission bits of `target`, or those a new file gets.
int PlanReplace(const char* path, char* target, int* mode);

// Whether something exists at `path`, and whether `path` itself (not the
// end of a link) is a regular file.
bool FileExists(const char* path);
bool IsPlainFile(const char* path);

// True when `path` names what standard output writes to (a file it is
// redirected to, its pipe, /dev/stdout), the null device excepted.
bool IsStandardOutput(const char* path);

// True when standard output was closed when the run began: an output that
// names it would be lost.
bool StandardOutputClosed();

// The name of standard output, the file an output named "-" is.
const char* StandardOutputName();

// Makes a file of this run's own, private to its user, in the system's
// folder for temporary files, ending in `tag`: its name in `out` (kPathSize
// bytes), held by `hold` until UnlockFile. A check's files that an earlier
// run killed outright left there are removed first.
int MakeScratch(FileLock* hold, char* out, const char* tag);

// Makes `to` a second name of the file `from`.
int LinkFile(const char* from, const char* to);

// True when `path` is an existing directory (or the end of a link to one).
bool IsDirectory(const char* path);

// 1 when `a` and `b` are the same text, or both exist and are one file
// (same device and inode), else 0.
int SameFile(const char* a, const char* b);

// Fault injection, for the tests: the program itself never sets a hook.
// With one set, each open, read, write, close, lock, rename, removal and
// reservation of space asks it first (with the path for an open, a lock, a
// rename (its target) and a removal, the descriptor otherwise) and fails
// the way the system would have when it answers true. After each
// successful open it is told the new descriptor (kOpened, answer ignored),
// so that it can tell the files apart. nullptr removes the hook.
enum class FileCall { kOpen, kOpened, kRead, kWrite, kClose, kLock, kRename, kRemove, kReserve };
using FaultHook = bool (*)(FileCall call, int fd, const char* path);
void SetFaultHook(FaultHook hook);

// For the streams: true when the hook, if any, wants this call to fail, and
// the reason it then fails with (what a failing disk says); TellOpened
// tells the hook which descriptor `path` was opened on.
bool FaultPlanted(FileCall call, int fd, const char* path);
constexpr int kFaultReason = EIO;
void TellOpened(int fd, const char* path);

#endif  // KELDRA_PLATFORM_FILES_H_
