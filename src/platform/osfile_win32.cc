// File operations on Windows. Paths are DOS paths here: drive letters and
// "\" are the system's own. Every descriptor is in binary mode, the console
// included, or the C runtime would turn keldra's CR LF into CR CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/osfile.h"

namespace {

// The errno value nearest to a Win32 error code, so that one table of texts
// serves both kinds of call.
int FromWin32(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// The volume and file index of an open handle: what names one file.
struct FileId {
  DWORD volume = 0, high = 0, low = 0;
};

bool IdOf(HANDLE h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->high = info.nFileIndexHigh;
  id->low = info.nFileIndexLow;
  return true;
}

bool IdOfPath(const char* path, FileId* id) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = IdOf(h, id);
  CloseHandle(h);
  return ok;
}

bool SameId(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Opens `path` with `access` and `disposition`, shared for reading, writing
// and deletion (so that an interrupt, or the lock's wait, can delete a file
// that is open; the system removes it when the last handle goes), as a C
// runtime descriptor with `flags`, into `fd` (-1 on failure).
int OpenShared(const char* path, DWORD access, DWORD disposition, int flags, int* fd) {
  *fd = -1;
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWin32(GetLastError());
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (*fd < 0) {
    CloseHandle(h);
    return EMFILE;
  }
  return 0;
}

// `fd`, opened, when it is a regular file; else closed, with the reason.
int KeepRegular(int* fd) {
  if (OsIsRegular(*fd)) return 0;
  _close(*fd);
  *fd = -1;
  return kOsNotRegular;
}

// Holds an exclusive lock on one byte of `h` far beyond any data: Windows
// locks are mandatory, and the file's own bytes must stay free for the
// run's writes. `waiting`, when not null, is called before a wait.
int LockHandle(HANDLE h, const char* path, void (*waiting)(const char* path)) {
  OVERLAPPED where{};
  where.OffsetHigh = 0x40000000;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return 0;
  if (waiting != nullptr) waiting(path);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) return 0;
  return FromWin32(GetLastError());
}

}  // namespace

int OsOpenUpdate(const char* path, int* fd) {
  *fd = -1;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FromWin32(GetLastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kOsNotRegular;
  if (attributes & FILE_ATTRIBUTE_READONLY) return kOsReadOnly;
  int reason = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR, fd);
  // A device name such as CON opens, but is no listing.
  return reason != 0 ? reason : KeepRegular(fd);
}

int OsOpenWrite(const char* path, int* fd) {
  return OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, fd);
}

int OsCreateRegular(const char* path, int* fd) {
  *fd = -1;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return kOsNotRegular;
  int reason = OsOpenWrite(path, fd);
  // A device name such as NUL or CON opens, but is no file.
  return reason != 0 ? reason : KeepRegular(fd);
}

int OsConsole(bool errors) {
  int fd = _fileno(errors ? stderr : stdout);
  _setmode(fd, _O_BINARY);
  return fd;
}

int OsRead(int fd, char* buf, std::size_t n, std::size_t* got) {
  unsigned int want = n > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(n);
  int count = _read(fd, buf, want);
  if (count < 0) return errno;
  *got = static_cast<std::size_t>(count);
  return 0;
}

int OsWrite(int fd, const char* buf, std::size_t n, std::size_t* done) {
  unsigned int want = n > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(n);
  int count = _write(fd, buf, want);
  if (count < 0) return errno;
  *done = static_cast<std::size_t>(count);
  return 0;
}

int OsClose(int fd) { return _close(fd) == 0 ? 0 : errno; }

bool OsIsRegular(int fd) { return GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

bool OsIsTerminal(int fd) { return _isatty(fd) != 0; }

int OsRemove(const char* path) { return DeleteFileA(path) ? 0 : FromWin32(GetLastError()); }

int OsSameFile(const char* a, const char* b) {
  FileId ia, ib;
  return IdOfPath(a, &ia) && IdOfPath(b, &ib) && SameId(ia, ib) ? 1 : 0;
}

int OsSameAsOpen(int fd, const char* path) {
  FileId open, named;
  return IdOf(HandleOf(fd), &open) && IdOfPath(path, &named) && SameId(open, named) ? 1 : 0;
}

int OsLock(const char* path, void (*waiting)(const char* path), int* lock) {
  *lock = -1;
  bool told = false;
  for (int attempt = 0;; attempt++) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      return kOsNotRegular;
    // Opened for writing too, although nothing is written through it: a
    // file that cannot be written is found here, before a run counts on it.
    int fd;
    int reason = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, _O_RDWR, &fd);
    if (reason != 0) {
      // A file that its holder deleted is gone only once the holder has
      // closed it; until then it cannot be opened. Try again for a while.
      if (reason == EACCES && attempt < 1000) {
        Sleep(10);
        continue;
      }
      return reason;
    }
    HANDLE h = HandleOf(fd);
    if (GetFileType(h) != FILE_TYPE_DISK) {
      _close(fd);
      return kOsNotRegular;
    }
    reason = LockHandle(h, path, told ? nullptr : waiting);
    if (reason != 0) {
      _close(fd);
      return reason;
    }
    told = true;
    FileId held, now;
    if (IdOf(h, &held) && IdOfPath(path, &now) && SameId(held, now)) {
      *lock = fd;
      return 0;
    }
    _close(fd);
  }
}

void OsUnlock(int lock) {
  if (lock >= 0) _close(lock);
}

int OsPlanReplace(const char* path, char* target, std::size_t size, int* mode) {
  // Links and devices are written as they are opened; a file with more
  // than one name is written in place.
  int way = kOsReplace;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      return kOsWriteDirect;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kOsWriteDirect;
    BY_HANDLE_FILE_INFORMATION info;
    bool disk = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!disk) return kOsWriteDirect;
    if (info.nNumberOfLinks > 1) way = kOsInPlace;
  }
  std::size_t n = std::strlen(path);
  if (n + 1 > size) return kOsWriteDirect;
  std::memcpy(target, path, n + 1);
  *mode = 0;
  return way;
}

bool OsExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool OsIsPlainFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool OsIsStandardOutput(const char* path) {
  // The null device has no file index, so it never matches.
  return OsSameAsOpen(_fileno(stdout), path) == 1;
}

int OsOpenInPlace(const char* path, int* fd) {
  int reason = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR, fd);
  return reason != 0 ? reason : KeepRegular(fd);
}

int OsLockOpen(int fd, const char* path, void (*waiting)(const char* path)) {
  return LockHandle(HandleOf(fd), path, waiting);
}

int OsReserve(int fd, long long size) {
  // The allocation may only grow here: a smaller one would cut the file.
  HANDLE h = HandleOf(fd);
  FILE_STANDARD_INFO now;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &now, sizeof now)) return 0;
  if (now.AllocationSize.QuadPart >= size) return 0;
  FILE_ALLOCATION_INFO want;
  want.AllocationSize.QuadPart = size;
  if (SetFileInformationByHandle(h, FileAllocationInfo, &want, sizeof want)) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return ENOSPC;
  return 0;  // a file system that does not reserve
}

int OsResize(int fd, long long size) { return _chsize_s(fd, size); }

int OsSetMode(int, int) { return 0; }  // Windows files have no permission bits to keep

int OsRename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : FromWin32(GetLastError());
}

namespace {

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the
// console arrives: deletes the run's files (they are shared for deletion,
// so this works while they are open) and lets the default handler end the
// process as interrupted.
volatile LONG held = 0;  // OsHoldInterrupts is in force

BOOL WINAPI OnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    // A step that must not be cut in two finishes first.
    while (held != 0) Sleep(1);
    for (int i = 0; i < kInterruptSlots; i++)
      if (const char* path = OsInterruptFile(i)) DeleteFileA(path);
  }
  return FALSE;
}

}  // namespace

void OsCatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

void OsHoldInterrupts() { InterlockedExchange(&held, 1); }

void OsLetInterrupts() { InterlockedExchange(&held, 0); }

void OsReleaseInterrupts() {
  SetConsoleCtrlHandler(OnInterrupt, FALSE);
  OsForgetInterruptFiles();
}
