// File operations on Windows. Paths are DOS paths here: drive letters and
// "\" are the system's own. Names come in as UTF-8 and go to the system's
// wide calls only, as full paths in their "\\?\" form, so that every name
// in any script and of any length names its own file; a name that is no
// UTF-8 text is refused, never replaced by a look-alike. Every descriptor is
// in binary mode, the console included, or the C runtime would turn
// keldra's CR LF into CR CR LF.
#define _CRT_RAND_S  // rand_s, for the names of a check's files
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/osfile.h"

namespace {

// The reason of a failed Win32 call: its error code, whose text the
// system gives (OsSystemReasonText).
int FromWin32(DWORD code) { return kOsSystemBase + static_cast<int>(code); }

// The reason of a failed C runtime call: the system's error code behind it
// where there is one, else its errno value.
int FromRuntime() { return _doserrno != 0 ? FromWin32(_doserrno) : errno; }

// True when the last component of `path`, without its extension, is the
// name of a device (NUL, CON, COM1, ...), which the system finds in every
// directory and which must not be taken as a file of that name.
bool IsDevice(const std::wstring& path) {
  std::size_t start = path.find_last_of(L"\\/:");
  std::wstring name = path.substr(start == std::wstring::npos ? 0 : start + 1);
  name = name.substr(0, name.find(L'.'));
  for (wchar_t& c : name)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  static const wchar_t* const kDevices[] = {L"NUL", L"CON", L"PRN", L"AUX", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices)
    if (name == device) return true;
  return name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
         name[3] >= L'1' && name[3] <= L'9';
}

// The wide form of the UTF-8 path `path` for the wide calls: its full path
// behind "\\?\" ("\\?\UNC\" for a share), which no length limit but the
// system's own applies to; GetFullPathNameW first resolves "/", "." and
// ".." and the current directory and drive as the command prompt does. A
// device (NUL, CON) and a path already in either form stay as they are.
// False when `path` is no UTF-8 text.
bool WidePath(const char* path, std::wstring* wide) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 0) return false;
  std::wstring given(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &given[0], n);
  given.resize(static_cast<std::size_t>(n - 1));
  *wide = given;
  if (given.empty() || IsDevice(given) || given.compare(0, 4, L"\\\\?\\") == 0 ||
      given.compare(0, 4, L"\\\\.\\") == 0)
    return true;
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (size == 0) return true;
  std::wstring full(size, L'\0');
  DWORD got = GetFullPathNameW(given.c_str(), size, &full[0], nullptr);
  if (got == 0 || got >= size) return true;
  full.resize(got);
  if (full.compare(0, 4, L"\\\\.\\") == 0)
    *wide = full;
  else if (full.compare(0, 2, L"\\\\") == 0)
    *wide = L"\\\\?\\UNC\\" + full.substr(2);
  else
    *wide = L"\\\\?\\" + full;
  return true;
}

// The reason for a name that is no UTF-8 text.
constexpr int kNotText = EILSEQ;

// GetFileAttributesW of the UTF-8 path `path`; INVALID_FILE_ATTRIBUTES,
// with the reason in `reason` when not null, when it fails.
DWORD AttributesOf(const char* path, int* reason = nullptr) {
  std::wstring w;
  if (!WidePath(path, &w)) {
    if (reason != nullptr) *reason = kNotText;
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && reason != nullptr)
    *reason = FromWin32(GetLastError());
  return attributes;
}

// CreateFileW of the UTF-8 path `path`, shared for reading, writing and
// deletion; INVALID_HANDLE_VALUE, with the reason in `reason`, on failure.
HANDLE OpenPath(const char* path, DWORD access, DWORD disposition, DWORD flags, int* reason) {
  std::wstring w;
  if (!WidePath(path, &w)) {
    *reason = kNotText;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, disposition, flags, nullptr);
  *reason = h == INVALID_HANDLE_VALUE ? FromWin32(GetLastError()) : 0;
  return h;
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
  int reason = 0;
  HANDLE h = OpenPath(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &reason);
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
  int reason = 0;
  HANDLE h = OpenPath(path, access, disposition, FILE_ATTRIBUTE_NORMAL, &reason);
  if (h == INVALID_HANDLE_VALUE) return reason;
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
int LockHandle(HANDLE h, const char* path, const Waiting* waiting) {
  OVERLAPPED where{};
  where.OffsetHigh = 0x40000000;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) return 0;
  if (waiting != nullptr) waiting->tell(waiting->context, path);
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) return 0;
  return FromWin32(GetLastError());
}

}  // namespace

namespace {

// Opens an existing regular file for reading, and for writing as well when
// `update`, which a read-only file is refused. A device name such as CON
// opens, but is no file.
int OpenExisting(const char* path, bool update, int* fd) {
  *fd = -1;
  int failed = 0;
  DWORD attributes = AttributesOf(path, &failed);
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kOsNotRegular;
  if (update && (attributes & FILE_ATTRIBUTE_READONLY)) return kOsReadOnly;
  int reason = update ? OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR, fd)
                      : OpenShared(path, GENERIC_READ, OPEN_EXISTING, _O_RDONLY, fd);
  return reason != 0 ? reason : KeepRegular(fd);
}

}  // namespace

int OsOpenUpdate(const char* path, int* fd) { return OpenExisting(path, true, fd); }

int OsOpenRead(const char* path, int* fd) { return OpenExisting(path, false, fd); }

int OsOpenWrite(const char* path, int* fd) {
  // Standard output has no name here: the one keldra gives it opens a
  // descriptor of its own on it.
  if (std::strcmp(path, kOsStandardOutput) == 0) {
    *fd = _fileno(stdout) < 0 ? -1 : _dup(_fileno(stdout));
    if (*fd < 0) return EBADF;
    _setmode(*fd, _O_BINARY);
    return 0;
  }
  return OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, fd);
}

int OsCreateRegular(const char* path, int* fd) {
  *fd = -1;
  DWORD attributes = AttributesOf(path);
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
  _doserrno = 0;
  int count = _read(fd, buf, want);
  if (count < 0) return FromRuntime();
  *got = static_cast<std::size_t>(count);
  return 0;
}

int OsWrite(int fd, const char* buf, std::size_t n, std::size_t* done) {
  // On a console the text goes as UTF-16, so that every name shows as
  // typed; a file or a pipe takes the UTF-8 bytes.
  HANDLE h = HandleOf(fd);
  DWORD consoleMode;
  if (n > 0 && GetConsoleMode(h, &consoleMode)) {
    int chars =
        n > 0x10000000 ? 0 : MultiByteToWideChar(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, buf, static_cast<int>(n), &text[0], chars);
    DWORD written = 0;
    if (chars > 0 && WriteConsoleW(h, text.c_str(), static_cast<DWORD>(chars), &written, nullptr)) {
      *done = n;
      return 0;
    }
  }
  unsigned int want = n > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(n);
  _doserrno = 0;
  int count = _write(fd, buf, want);
  if (count < 0) return FromRuntime();
  *done = static_cast<std::size_t>(count);
  return 0;
}

int OsClose(int fd) {
  _doserrno = 0;
  return _close(fd) == 0 ? 0 : FromRuntime();
}

int OsModTime(int fd, long long* time) {
  FILETIME written;
  if (!GetFileTime(HandleOf(fd), nullptr, nullptr, &written)) return FromWin32(GetLastError());
  *time = static_cast<long long>((static_cast<unsigned long long>(written.dwHighDateTime) << 32) |
                                 written.dwLowDateTime);
  return 0;
}

int OsFileSize(int fd, long long* size) {
  LARGE_INTEGER n;
  if (!GetFileSizeEx(HandleOf(fd), &n)) return FromWin32(GetLastError());
  *size = static_cast<long long>(n.QuadPart);
  return 0;
}

bool OsIsRegular(int fd) { return GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

bool OsIsTerminal(int fd) { return _isatty(fd) != 0; }

int OsRemove(const char* path) {
  std::wstring w;
  if (!WidePath(path, &w)) return kNotText;
  return DeleteFileW(w.c_str()) ? 0 : FromWin32(GetLastError());
}

int OsSameFile(const char* a, const char* b) {
  FileId ia, ib;
  bool hasA = IdOfPath(a, &ia), hasB = IdOfPath(b, &ib);
  if (hasA || hasB) return hasA && hasB && SameId(ia, ib) ? 1 : 0;
  // Neither is there yet: one file all the same when their full paths are
  // one, in any case of letters, as the file system takes them.
  std::wstring wa, wb;
  if (!WidePath(a, &wa) || !WidePath(b, &wb)) return 0;
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL
             ? 1
             : 0;
}

int OsSameAsOpen(int fd, const char* path) {
  FileId open, named;
  return IdOf(HandleOf(fd), &open) && IdOfPath(path, &named) && SameId(open, named) ? 1 : 0;
}

int OsLock(const char* path, const Waiting* waiting, int* lock) {
  *lock = -1;
  bool told = false;
  for (int attempt = 0;; attempt++) {
    DWORD attributes = AttributesOf(path);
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
      if ((reason == FromWin32(ERROR_ACCESS_DENIED) ||
           reason == FromWin32(ERROR_SHARING_VIOLATION)) &&
          attempt < 1000) {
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
  if (std::strcmp(path, kOsStandardOutput) == 0) return kOsWriteDirect;
  int way = kOsReplace;
  DWORD attributes = AttributesOf(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      return kOsWriteDirect;
    int failed = 0;
    HANDLE h = OpenPath(path, 0, OPEN_EXISTING, 0, &failed);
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

bool OsExists(const char* path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool OsIsPlainFile(const char* path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool OsIsDirectory(const char* path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OsIsStandardOutput(const char* path) {
  // The null device has no file index, so it never matches.
  if (std::strcmp(path, kOsStandardOutput) == 0) return true;
  return OsSameAsOpen(_fileno(stdout), path) == 1;
}

bool OsStandardOutputClosed() {
  return _fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) == -1;
}

int OsOpenInPlace(const char* path, int* fd) {
  int reason = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, _O_RDWR, fd);
  return reason != 0 ? reason : KeepRegular(fd);
}

int OsLockOpen(int fd, const char* path, const Waiting* waiting) {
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
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return FromWin32(code);
  return 0;  // a file system that does not reserve
}

int OsResize(int fd, long long size) {
  _doserrno = 0;
  return _chsize_s(fd, size) == 0 ? 0 : FromRuntime();
}

// Windows files have no permission bits: a new file that the program makes
// (the new output, before it is renamed) is hidden instead.
int OsSetMode(int fd, int) {
  FILE_BASIC_INFO info;
  HANDLE h = HandleOf(fd);
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
    return FromWin32(GetLastError());
  info.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
  return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info)
             ? 0
             : FromWin32(GetLastError());
}

// The renamed file is hidden no more, and takes the read-only attribute of
// the file it replaces. The new file's attributes are set before the
// rename, while it is this run's alone: a file that another run may be
// renaming over at the same moment is not opened. A read-only file that a
// rename cannot replace is made writable for the rename, and read-only
// again if it fails.
namespace {

// The system's folder for temporary files, as UTF-8 with its last "\\".
bool TempDir(std::string* dir) {
  wchar_t wide[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, wide);
  if (n == 0 || n > MAX_PATH) return false;
  char utf8[4 * MAX_PATH + 4];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8,
                                  static_cast<int>(sizeof utf8 - 1), nullptr, nullptr);
  if (bytes <= 0) return false;
  dir->assign(utf8, static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace

int OsCreateScratch(char* out, std::size_t size, const char* tag, int* lock) {
  *lock = -1;
  std::string dir;
  if (!TempDir(&dir)) return ENAMETOOLONG;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) random = GetTickCount() ^ (GetCurrentProcessId() << 16);
    int made = std::snprintf(out, size, "%s%s%08x%s", dir.c_str(), kOsScratchStem, random, tag);
    if (made <= 0 || static_cast<std::size_t>(made) >= size) return ENAMETOOLONG;
    // CREATE_NEW: a name nobody had. The folder is the user's own.
    int reason = OpenShared(out, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, _O_RDWR, lock);
    if (reason == 0) return 0;
    if (reason != FromWin32(ERROR_FILE_EXISTS) && reason != FromWin32(ERROR_ALREADY_EXISTS))
      return reason;
  }
  return FromWin32(ERROR_FILE_EXISTS);
}

void OsRemoveStaleScratch() {
  std::string dir;
  std::wstring pattern;
  if (!TempDir(&dir) || !WidePath((dir + "keldra-*").c_str(), &pattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  std::wstring folder = pattern.substr(0, pattern.size() - 8);  // "keldra-*"
  do {
    std::wstring name = found.cFileName;
    std::size_t n = name.size();
    auto endsIn = [&name, n](const wchar_t* end) {
      std::size_t k = wcslen(end);
      return n > k && name.compare(n - k, k, end) == 0;
    };
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !(name.compare(0, 13, L"keldra-check-") == 0 || endsIn(L"-check.TMP") ||
          endsIn(L"-check.DB")))
      continue;
    // Opened with no sharing, a file that a running check holds is refused;
    // one that nobody holds goes when this handle closes.
    HANDLE h = CreateFileW((folder + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

int OsLink(const char* from, const char* to) {
  std::wstring wfrom, wto;
  if (!WidePath(from, &wfrom) || !WidePath(to, &wto)) return kNotText;
  return CreateHardLinkW(wto.c_str(), wfrom.c_str(), nullptr) ? 0 : FromWin32(GetLastError());
}

int OsRename(const char* from, const char* to) {
  std::wstring wfrom, wto;
  if (!WidePath(from, &wfrom) || !WidePath(to, &wto)) return kNotText;
  DWORD mine = GetFileAttributesW(wfrom.c_str());
  if (mine != INVALID_FILE_ATTRIBUTES && (mine & FILE_ATTRIBUTE_HIDDEN) != 0) {
    mine &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(wfrom.c_str(), mine != 0 ? mine : FILE_ATTRIBUTE_NORMAL);
  }
  DWORD old = GetFileAttributesW(wto.c_str());
  bool readOnly = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(wto.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD code = GetLastError();
    if (readOnly) SetFileAttributesW(wto.c_str(), old);
    return FromWin32(code);
  }
  if (readOnly) {
    DWORD now = GetFileAttributesW(wto.c_str());
    if (now != INVALID_FILE_ATTRIBUTES)
      SetFileAttributesW(wto.c_str(), now | FILE_ATTRIBUTE_READONLY);
  }
  return 0;
}

const char* OsSystemReasonText(int code) {
  // The system's own words, as UTF-8, without the period and line end that
  // end them, as the other reasons have none.
  static char text[1024];
  wchar_t* message = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  int bytes = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(n), text,
                                          static_cast<int>(sizeof text) - 1, nullptr, nullptr)
                    : 0;
  if (message != nullptr) LocalFree(message);
  if (bytes <= 0) {
    std::snprintf(text, sizeof text, "System error %d", code);
    return text;
  }
  while (bytes > 0 && (text[bytes - 1] == '\n' || text[bytes - 1] == '\r' ||
                       text[bytes - 1] == ' ' || text[bytes - 1] == '.'))
    bytes--;
  text[bytes] = '\0';
  return text;
}

namespace {

// Runs on a thread of its own when Ctrl-C, Ctrl-Break or the closing of the
// console arrives: deletes the run's files (they are shared for deletion,
// so this works while they are open) and lets the default handler end the
// process as interrupted.
volatile LONG held = 0;  // how many OsHoldInterrupts are in force

BOOL WINAPI OnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    // A step that must not be cut in two finishes first.
    while (held != 0) Sleep(1);
    for (int i = 0; i < kInterruptSlots; i++)
      if (const char* path = OsInterruptFile(i)) {
        std::wstring w;
        if (WidePath(path, &w)) DeleteFileW(w.c_str());
      }
  }
  return FALSE;
}

}  // namespace

void OsCatchInterrupts() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }

// Held steps nest: the outermost one lets the interrupts go.
void OsHoldInterrupts() { InterlockedIncrement(&held); }

void OsLetInterrupts() { InterlockedDecrement(&held); }

void OsReleaseInterrupts() {
  SetConsoleCtrlHandler(OnInterrupt, FALSE);
  OsForgetInterruptFiles();
}
