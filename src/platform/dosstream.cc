// DOS text streams on POSIX file descriptors. The translation is done here,
// on whole buffers, so that the converter above sees DOS text on every system.
#include "platform/dosstream.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr char kCtrlZ = 0x1A;

// Resets `f` to a freshly opened stream on `fd`.
void Attach(DosFile* f, int fd, bool writing) {
  f->fd = fd;
  f->writing = writing;
  f->eof = false;
  f->error = false;
  f->ctrlZ = false;
  f->regular = false;
  f->terminal = isatty(fd) == 1;
  f->pos = 0;
  f->len = 0;
  f->newlines = 0;
  struct stat st;
  if (fstat(fd, &st) == 0) f->regular = S_ISREG(st.st_mode);
}

// Writes all `n` bytes to `fd`, however many calls that takes. Returns
// false when a write fails (a full disk, a device that refuses data).
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// Sends the buffered bytes of a writing stream to its file. A failure marks
// the stream; what was buffered is dropped, and nothing is written later.
void Drain(DosFile* f) {
  if (f->len > 0 && !f->error && !WriteAll(f->fd, f->buf, f->len)) f->error = true;
  f->len = 0;
}

// Appends raw bytes, with no translation, to the buffer of a writing stream.
void PutRaw(DosFile* f, const char* s, std::size_t n) {
  while (n > 0 && !f->error) {
    if (f->len == kDosBufSize) Drain(f);
    std::size_t room = kDosBufSize - f->len;
    std::size_t take = n < room ? n : room;
    std::memcpy(f->buf + f->len, s, take);
    f->len += take;
    s += take;
    n -= take;
  }
}

// Fills the buffer of a reading stream with the next translated bytes: the
// CRs are squeezed out, and a Ctrl-Z ends the input for good. Returns false
// when no byte is left: the end of the input, or a failed read (marked).
bool Refill(DosFile* f) {
  f->pos = 0;
  f->len = 0;
  while (!f->ctrlZ && !f->error) {
    ssize_t got = read(f->fd, f->buf, kDosBufSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      f->error = true;
      return false;
    }
    if (got == 0) return false;
    std::size_t n = static_cast<std::size_t>(got);
    if (const void* z = std::memchr(f->buf, kCtrlZ, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(z) - f->buf);
      f->ctrlZ = true;
    }
    // Squeeze out the CRs in place, one run of other bytes at a time.
    char* cr = static_cast<char*>(std::memchr(f->buf, '\r', n));
    if (cr != nullptr) {
      char* out = cr;
      const char* in = cr + 1;
      const char* end = f->buf + n;
      while (in < end) {
        const char* next = static_cast<const char*>(std::memchr(in, '\r', end - in));
        std::size_t run = static_cast<std::size_t>((next ? next : end) - in);
        std::memmove(out, in, run);
        out += run;
        in += run + (next ? 1 : 0);
      }
      n = static_cast<std::size_t>(out - f->buf);
    }
    f->len = n;
    if (n > 0) return true;
    // A buffer of nothing but CRs: read on.
  }
  return false;
}

}  // namespace

int DosOpen(DosFile* f, const char* path, const char* mode) {
  int fd;
  if (std::strcmp(mode, "r+t") == 0) {
    fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Opening for update succeeds for the superuser on any file; a file
    // that nobody may write is refused all the same.
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      close(fd);
      return -1;
    }
    Attach(f, fd, false);
    return 0;
  }
  if (std::strcmp(mode, "w") == 0) {
    fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    Attach(f, fd, true);
    return 0;
  }
  return -1;
}

int DosCreateRegular(DosFile* f, const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) return -2;
  // O_NOFOLLOW refuses a symbolic link put there since the lstat; O_NONBLOCK
  // keeps a pipe put there from stalling the open. It does nothing to a
  // regular file.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                0666);
  if (fd < 0) return errno == ELOOP ? -2 : -1;
  Attach(f, fd, true);
  if (!f->regular) {
    close(fd);
    f->fd = -1;
    return -2;
  }
  return 0;
}

void DosOpenConsole(DosFile* f) {
  Attach(f, STDOUT_FILENO, true);
}

char* DosGets(char* s, int size, DosFile* f) {
  std::size_t max = size > 1 ? static_cast<std::size_t>(size - 1) : 0;
  std::size_t stored = 0;
  while (stored < max) {
    if (f->pos == f->len && !Refill(f)) {
      if (!f->error) f->eof = true;
      break;
    }
    std::size_t avail = f->len - f->pos;
    std::size_t want = avail < max - stored ? avail : max - stored;
    const char* from = f->buf + f->pos;
    const void* nl = std::memchr(from, '\n', want);
    std::size_t take =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - from) + 1 : want;
    std::memcpy(s + stored, from, take);
    f->pos += take;
    stored += take;
    if (nl) break;
  }
  s[stored] = '\0';
  return stored == 0 && (f->eof || f->error) ? nullptr : s;
}

int DosEof(const DosFile* f) {
  return f->eof ? 1 : 0;
}

int DosError(const DosFile* f) {
  return f->error ? 1 : 0;
}

void DosWrite(DosFile* f, const char* s, std::size_t n) {
  while (n > 0 && !f->error) {
    const void* nl = std::memchr(s, '\n', n);
    std::size_t run = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
    PutRaw(f, s, run);
    if (!nl) break;
    PutRaw(f, "\r\n", 2);
    f->newlines++;
    s += run + 1;
    n -= run + 1;
  }
}

void DosPuts(DosFile* f, const char* s) {
  DosWrite(f, s, std::strlen(s));
}

void DosPad(DosFile* f, int n) {
  while (n > 0 && !f->error) {
    if (f->len == kDosBufSize) Drain(f);
    std::size_t room = kDosBufSize - f->len;
    std::size_t take = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
    std::memset(f->buf + f->len, ' ', take);
    f->len += take;
    n -= static_cast<int>(take);
  }
}

void DosShow(DosFile* f, const char* s) {
  DosPuts(f, s);
  if (f->terminal) DosFlush(f);
}

void DosPrint(DosFile* f, const char* format, const char* arg) {
  const char* p = format;
  while (const char* mark = std::strstr(p, "%s")) {
    DosWrite(f, p, static_cast<std::size_t>(mark - p));
    DosPuts(f, arg);
    p = mark + 2;
  }
  DosPuts(f, p);
}

int DosFlush(DosFile* f) {
  if (f->fd >= 0 && f->writing) Drain(f);
  return f->error ? -1 : 0;
}

int DosClose(DosFile* f) {
  if (f->fd < 0) return 0;
  int result = DosFlush(f);
  if (close(f->fd) != 0) result = -1;
  f->fd = -1;
  return result;
}

int DosRemove(const char* path) {
  return unlink(path) == 0 ? 0 : -1;
}

int DosSameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return 1;
  struct stat sa, sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

int DosSameAsOpen(const DosFile* f, const char* path) {
  struct stat sf, sp;
  if (f->fd < 0 || fstat(f->fd, &sf) != 0 || stat(path, &sp) != 0) return 0;
  return sf.st_dev == sp.st_dev && sf.st_ino == sp.st_ino ? 1 : 0;
}
