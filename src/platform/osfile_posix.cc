// File operations on POSIX systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/osfile.h"

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Keeps `fd`, opened with O_NONBLOCK, as `*opened` when it is a regular file
// (and, when `writable`, one that somebody may write), in blocking mode
// again; else closes it. A pipe would wait for a writer, and a device such
// as /dev/zero never ends: only a regular file is an input. Returns 0 or
// the reason.
int KeepInput(int fd, bool writable, int* opened) {
  struct stat st;
  int reason = 0;
  if (fstat(fd, &st) != 0)
    reason = errno;
  else if (!S_ISREG(st.st_mode))
    reason = kOsNotRegular;
  else if (writable && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    reason = kOsReadOnly;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    reason = errno;
  if (reason != 0) {
    close(fd);
    return reason;
  }
  *opened = fd;
  return 0;
}

}  // namespace

int OsOpenUpdate(const char* path, int* opened) {
  *opened = -1;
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
    return reason;
  }
  // Opening for update succeeds for the superuser on any file; a file that
  // nobody may write is refused all the same.
  return KeepInput(fd, true, opened);
}

int OsOpenRead(const char* path, int* opened) {
  *opened = -1;
  // As for an update: no stall on a pipe or a device, and a regular file only.
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  return KeepInput(fd, false, opened);
}

int OsOpenWrite(const char* path, int* opened) {
  *opened = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  return *opened >= 0 ? 0 : errno;
}

int OsCreateRegular(const char* path, int* opened) {
  *opened = -1;
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kOsNotRegular;
  // O_NOFOLLOW refuses a symbolic link put there since the lstat; O_NONBLOCK
  // keeps a pipe put there from stalling the open, and does nothing to a
  // regular file.
  int fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ELOOP ? kOsNotRegular : errno;
  if (!OsIsRegular(fd)) {
    close(fd);
    return kOsNotRegular;
  }
  // Emptied only when it holds something, as a file left by a killed run
  // does: the files keldra makes are created empty by their lock, and
  // truncating an empty file makes ext4 write the whole file out when it
  // is closed (its guard for a file rewritten in place), tens of
  // milliseconds for a large output.
  if (fstat(fd, &st) != 0 || (st.st_size > 0 && ftruncate(fd, 0) != 0)) {
    int reason = errno;
    close(fd);
    return reason;
  }
  *opened = fd;
  return 0;
}

namespace {
// Standard output was closed when the run began, and /dev/null stands in
// its place: what names it writes nowhere.
bool standardOutputParked = false;
}  // namespace

int OsConsole(bool errors) {
  // A descriptor 0, 1 or 2 that the caller left closed would be taken by the
  // next file opened, the listing among them, and the console would then
  // write into it. Park /dev/null on every such descriptor first.
  // Once parked, standard output stays so while /dev/null stands there:
  // the run's later consoles find it open, but not the caller's.
  if (!errors && fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF) {
    standardOutputParked = true;
  } else if (!errors && standardOutputParked) {
    struct stat out, null;
    standardOutputParked =
        fstat(STDOUT_FILENO, &out) == 0 && stat("/dev/null", &null) == 0 && SameInode(out, null);
  }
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

int OsRead(int fd, char* buf, std::size_t n, std::size_t* got) {
  for (;;) {
    ssize_t count = read(fd, buf, n);
    if (count >= 0) {
      *got = static_cast<std::size_t>(count);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int OsWrite(int fd, const char* buf, std::size_t n, std::size_t* done) {
  for (;;) {
    ssize_t count = write(fd, buf, n);
    if (count >= 0) {
      *done = static_cast<std::size_t>(count);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int OsClose(int fd) { return close(fd) == 0 ? 0 : errno; }

int OsModTime(int fd, long long* time) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *time = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return 0;
}

int OsFileSize(int fd, long long* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  *size = static_cast<long long>(st.st_size);
  return 0;
}

bool OsIsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsTerminal(int fd) { return isatty(fd) == 1; }

int OsRemove(const char* path) { return unlink(path) == 0 ? 0 : errno; }

namespace {

// The directory part of `path` ("." when it has none) into `dir`, and where
// its last component begins; false when that is empty, "." or "..", which
// name no entry of their own, or when the directory does not fit.
bool SplitEntry(const char* path, char* dir, std::size_t size, const char** name) {
  const char* slash = strrchr(path, '/');
  *name = slash != nullptr ? slash + 1 : path;
  if (**name == '\0' || strcmp(*name, ".") == 0 || strcmp(*name, "..") == 0) return false;
  std::size_t n = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path);
  if (slash == path) n = 1;  // "/name": the root
  if (n + 2 > size) return false;
  if (n == 0) {
    memcpy(dir, ".", 2);
  } else {
    memcpy(dir, path, n);
    dir[n] = '\0';
  }
  return true;
}

}  // namespace

int OsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  bool hasA = stat(a, &sa) == 0, hasB = stat(b, &sb) == 0;
  if (hasA && hasB) return SameInode(sa, sb) ? 1 : 0;
  if (hasA || hasB) return 0;
  // Neither is there yet: one file all the same when both name one entry of
  // one directory ("./demo.DB" and "demo.DB").
  char dirA[PATH_MAX], dirB[PATH_MAX];
  const char *nameA, *nameB;
  if (!SplitEntry(a, dirA, sizeof dirA, &nameA) || !SplitEntry(b, dirB, sizeof dirB, &nameB))
    return 0;
  return strcmp(nameA, nameB) == 0 && stat(dirA, &sa) == 0 && stat(dirB, &sb) == 0 &&
                 SameInode(sa, sb)
             ? 1
             : 0;
}

int OsSameAsOpen(int fd, const char* path) {
  struct stat sf, sp;
  return fstat(fd, &sf) == 0 && stat(path, &sp) == 0 && SameInode(sf, sp) ? 1 : 0;
}

int OsLock(const char* path, const Waiting* waiting, int* lock) {
  *lock = -1;
  bool told = false;
  for (;;) {
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kOsNotRegular;
    // The file is neither emptied nor written through this descriptor, but
    // it is opened for writing: a file that this user may not write is
    // found here, before a run counts on it.
    int fd = open(path, O_RDWR | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return errno == ELOOP ? kOsNotRegular : errno;
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return kOsNotRegular;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {  // a file system without locks
        *lock = fd;
        return 0;
      }
      if (!told && waiting != nullptr) waiting->tell(waiting->context, path);
      told = true;
      int locked;
      do {
        locked = flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0) {
        int reason = errno;
        close(fd);
        return reason;
      }
    }
    // The holder we waited for may have deleted the file, and another run
    // made a new one of that name: only a lock on what the path names now
    // counts.
    struct stat now;
    if (stat(path, &now) == 0 && SameInode(now, held)) {
      *lock = fd;
      return 0;
    }
    close(fd);
  }
}

void OsUnlock(int lock) {
  if (lock >= 0) close(lock);
}

int OsPlanReplace(const char* path, char* target, std::size_t size, int* mode) {
  // Devices and the files of processes are written as they are opened,
  // whatever link leads to them (/dev/stdout is one).
  auto special = [](const char* p) {
    return strncmp(p, "/dev/", 5) == 0 || strncmp(p, "/proc/", 6) == 0;
  };
  if (special(path)) return kOsWriteDirect;
  struct stat st;
  const char* end = path;
  char resolved[PATH_MAX];
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    // The link stays; the file at its end is replaced. A dangling link is
    // written through, which makes its end.
    if (realpath(path, resolved) == nullptr || special(resolved)) return kOsWriteDirect;
    end = resolved;
  }
  if (strlen(end) + 1 > size) return kOsWriteDirect;
  int way = kOsReplace;
  if (stat(end, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return kOsWriteDirect;
    if (st.st_nlink > 1) way = kOsInPlace;
    *mode = static_cast<int>(st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    *mode = static_cast<int>(0666 & ~mask);
  }
  memcpy(target, end, strlen(end) + 1);
  return way;
}

bool OsExists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

bool OsIsPlainFile(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool OsIsStandardOutput(const char* path) {
  struct stat out, named, null;
  if (fstat(STDOUT_FILENO, &out) != 0 || stat(path, &named) != 0 || !SameInode(out, named))
    return false;
  // The null device counts only where it stands in for a closed output.
  return standardOutputParked || stat("/dev/null", &null) != 0 || !SameInode(named, null);
}

bool OsStandardOutputClosed() { return standardOutputParked; }

int OsOpenInPlace(const char* path, int* opened) {
  *opened = -1;
  int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  if (!OsIsRegular(fd)) {
    close(fd);
    return kOsNotRegular;
  }
  *opened = fd;
  return 0;
}

int OsLockOpen(int fd, const char* path, const Waiting* waiting) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  if (errno != EWOULDBLOCK) return 0;  // a file system without locks
  if (waiting != nullptr) waiting->tell(waiting->context, path);
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

int OsReserve(int fd, long long size) {
  if (size <= 0) return 0;
#ifdef __linux__
  // Only blocks that the file lacks are allocated, and FALLOC_FL_KEEP_SIZE
  // keeps its length: the old output reads as it did until it is written.
  // (posix_fallocate would move its end.) Some file systems count the
  // allocation as a change; its modification time is put back, so that a
  // run that stops after this leaves the old output looking as old as it is.
  struct stat before;
  if (fstat(fd, &before) != 0) return errno;
  int result;
  do {
    result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  int reason = result == 0 ? 0 : errno;
  const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
  futimens(fd, times);
  return reason == EOPNOTSUPP || reason == ENOSYS ? 0 : reason;
#else
  (void)fd;
  return 0;  // no way to reserve without moving the file's end
#endif
}

int OsResize(int fd, long long size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int OsSetMode(int fd, int mode) { return fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

int OsRename(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

namespace {

// The system's folder for temporary files.
const char* TempDir() {
  const char* dir = getenv("TMPDIR");
  return dir == nullptr || dir[0] == '\0' ? "/tmp" : dir;
}

// True when `name` is one that a check makes for itself: "keldra-check-"
// and six characters of mkstemps, or the "keldra-PID-N-check.TMP" and
// ".DB" of earlier versions.
bool IsScratchName(const char* name) {
  if (strncmp(name, "keldra-", 7) != 0) return false;
  if (strncmp(name, kOsScratchStem, sizeof kOsScratchStem - 1) == 0) return true;
  std::size_t n = strlen(name);
  auto endsIn = [name, n](const char* end) {
    std::size_t k = strlen(end);
    return n > k && strcmp(name + n - k, end) == 0;
  };
  return endsIn("-check.TMP") || endsIn("-check.DB");
}

}  // namespace

int OsCreateScratch(char* out, std::size_t size, const char* tag, int* lock) {
  *lock = -1;
  int n = snprintf(out, size, "%s/%sXXXXXX%s", TempDir(), kOsScratchStem, tag);
  if (n <= 0 || static_cast<std::size_t>(n) >= size) return ENAMETOOLONG;
  // mkstemps makes the name exclusively, with the mode 0600: nobody else can
  // have made it first, nor read what it comes to hold.
  int fd = mkstemps(out, static_cast<int>(strlen(tag)));
  if (fd < 0) return errno;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Held while the check runs: a later check removes only a file that
  // nobody holds.
  flock(fd, LOCK_EX | LOCK_NB);
  *lock = fd;
  return 0;
}

void OsRemoveStaleScratch() {
  const char* dir = TempDir();
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  const time_t now = time(nullptr);
  while (struct dirent* e = readdir(d)) {
    if (!IsScratchName(e->d_name)) continue;
    char path[PATH_MAX];
    int n = snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) continue;
    // Only this user's own regular files, untouched for a minute (a check
    // that has just made its file may not hold it yet), and held by nobody.
    struct stat named, held;
    if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != geteuid() ||
        now - named.st_mtime < 60)
      continue;
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    if (fstat(fd, &held) == 0 && SameInode(held, named) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink(path);
    close(fd);
  }
  closedir(d);
}

int OsLink(const char* from, const char* to) { return link(from, to) == 0 ? 0 : errno; }

// POSIX calls give errno values only.
const char* OsSystemReasonText(int code) { return strerror(code); }

namespace {

const int kCaught[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
struct sigaction previousPipe;

// Deletes the run's files and ends the process by the same signal, with
// its default action, so that the parent sees an interrupted child. Only
// async-signal-safe calls: unlink, sigaction, raise.
void OnInterrupt(int sig) {
  for (int i = 0; i < kInterruptSlots; i++)
    if (const char* path = OsInterruptFile(i)) unlink(path);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

void OsCatchInterrupts() {
  struct sigaction on;
  memset(&on, 0, sizeof on);
  on.sa_handler = OnInterrupt;
  sigemptyset(&on.sa_mask);
  for (int sig : kCaught) sigaddset(&on.sa_mask, sig);
  // A signal that the run was started with ignored (nohup's SIGHUP, the
  // SIGINT of a shell's background job) stays ignored.
  for (int i = 0; i < 3; i++) {
    sigaction(kCaught[i], &on, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) sigaction(kCaught[i], &previous[i], nullptr);
  }
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

namespace {
sigset_t heldFrom;  // the mask before OsHoldInterrupts
int holds = 0;      // held steps nest: the outermost one lets the interrupts go
}  // namespace

void OsHoldInterrupts() {
  if (holds++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  for (int sig : kCaught) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &heldFrom);
}

void OsLetInterrupts() {
  if (holds > 0 && --holds == 0) sigprocmask(SIG_SETMASK, &heldFrom, nullptr);
}

void OsReleaseInterrupts() {
  for (int i = 0; i < 3; i++) sigaction(kCaught[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  OsForgetInterruptFiles();
}
