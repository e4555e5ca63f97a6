// File operations on Windows. Paths are DOS paths here: drive letters and
// "\" are the system's own. Every descriptor is in binary mode, the console
// included, or the C runtime would turn keldra's CR LF into CR CR LF.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>

#include "platform/osfile.h"

namespace {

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

}  // namespace

int OsOpenUpdate(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  int fd = _open(path, _O_RDWR | _O_BINARY);
  // A device name such as CON opens, but is no listing.
  if (fd >= 0 && !OsIsRegular(fd)) {
    _close(fd);
    return -1;
  }
  return fd;
}

int OsOpenWrite(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

int OsCreateRegular(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return -2;
  int fd = OsOpenWrite(path);
  if (fd < 0) return -1;
  // A device name such as NUL or CON opens, but is no file.
  if (!OsIsRegular(fd)) {
    _close(fd);
    return -2;
  }
  return fd;
}

int OsConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  return _fileno(stdout);
}

long OsRead(int fd, char* buf, std::size_t n) {
  unsigned int want = n > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(n);
  return _read(fd, buf, want);
}

long OsWrite(int fd, const char* buf, std::size_t n) {
  unsigned int want = n > 0x40000000 ? 0x40000000u : static_cast<unsigned int>(n);
  return _write(fd, buf, want);
}

int OsClose(int fd) { return _close(fd) == 0 ? 0 : -1; }

bool OsIsRegular(int fd) { return GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

bool OsIsTerminal(int fd) { return _isatty(fd) != 0; }

int OsRemove(const char* path) { return DeleteFileA(path) ? 0 : -1; }

int OsSameFile(const char* a, const char* b) {
  FileId ia, ib;
  return IdOfPath(a, &ia) && IdOfPath(b, &ib) && SameId(ia, ib) ? 1 : 0;
}

int OsSameAsOpen(int fd, const char* path) {
  FileId open, named;
  return IdOf(HandleOf(fd), &open) && IdOfPath(path, &named) && SameId(open, named) ? 1 : 0;
}
