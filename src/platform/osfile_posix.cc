// File operations on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/osfile.h"

namespace {

int lastError = 0;

// Records `reason` as the last failure and returns `result`.
int Fail(int reason, int result = -1) {
  lastError = reason;
  return result;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int OsOpenUpdate(const char* path) {
  // O_NONBLOCK keeps a pipe or a device from stalling the open; it is taken
  // off again for the file that is kept.
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A user other than the superuser is refused a read-only file by the
    // system: the reason is the same as for the superuser.
    int reason = errno;
    struct stat st;
    if (reason == EACCES && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      reason = kOsReadOnly;
    return Fail(reason);
  }
  // Opening for update succeeds for the superuser on any file; a file that
  // nobody may write is refused all the same. A pipe, opened for update,
  // would wait for itself to write, and a device such as /dev/zero never
  // ends: only a regular file is a listing.
  struct stat st;
  int reason = 0;
  if (fstat(fd, &st) != 0)
    reason = errno;
  else if (!S_ISREG(st.st_mode))
    reason = kOsNotRegular;
  else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    reason = kOsReadOnly;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    reason = errno;
  if (reason != 0) {
    close(fd);
    return Fail(reason);
  }
  return fd;
}

int OsOpenWrite(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  return fd >= 0 ? fd : Fail(errno);
}

int OsCreateRegular(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return Fail(kOsNotRegular, -2);
  // O_NOFOLLOW refuses a symbolic link put there since the lstat; O_NONBLOCK
  // keeps a pipe put there from stalling the open, and does nothing to a
  // regular file.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666);
  if (fd < 0) return errno == ELOOP ? Fail(kOsNotRegular, -2) : Fail(errno);
  if (!OsIsRegular(fd)) {
    close(fd);
    return Fail(kOsNotRegular, -2);
  }
  return fd;
}

int OsConsole(bool errors) {
  // A descriptor 0, 1 or 2 that the caller left closed would be taken by the
  // next file opened, the listing among them, and the console would then
  // write into it. Park /dev/null on every such descriptor first.
  for (;;) {
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) break;
    if (fd > STDERR_FILENO) {
      close(fd);
      break;
    }
  }
  return errors ? STDERR_FILENO : STDOUT_FILENO;
}

long OsRead(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return Fail(errno);
  }
}

long OsWrite(int fd, const char* buf, std::size_t n) {
  for (;;) {
    ssize_t done = write(fd, buf, n);
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) return Fail(errno);
  }
}

int OsClose(int fd) { return close(fd) == 0 ? 0 : Fail(errno); }

bool OsIsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsTerminal(int fd) { return isatty(fd) == 1; }

int OsRemove(const char* path) { return unlink(path) == 0 ? 0 : Fail(errno); }

int OsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && SameInode(sa, sb) ? 1 : 0;
}

int OsSameAsOpen(int fd, const char* path) {
  struct stat sf, sp;
  return fstat(fd, &sf) == 0 && stat(path, &sp) == 0 && SameInode(sf, sp) ? 1 : 0;
}

int OsLastError() { return lastError; }

const char* OsReasonText(int reason) {
  switch (reason) {
    case kOsReadOnly:
      return "Read-only for every user";
    case kOsNotRegular:
      return "Not a regular file";
    default:
      return strerror(reason);
  }
}
