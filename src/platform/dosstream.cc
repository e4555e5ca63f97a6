// DOS text streams. The translation is done here, on whole buffers, so that
// the converter above sees DOS text on every system; the files underneath
// are binary.
#include "platform/dosstream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/osfile.h"

namespace {

constexpr char kCtrlZ = 0x1A;

// Marks `f` as failed for `reason`, keeping the first reason it met.
void MarkFailed(DosFile* f, int reason) {
  if (f->error == 0) f->error = reason;
}

// Resets `f` to a freshly opened stream on `fd`.
void Attach(DosFile* f, int fd, bool writing) {
  f->fd = fd;
  f->writing = writing;
  f->eof = false;
  f->error = 0;
  f->ctrlZ = false;
  f->regular = OsIsRegular(fd);
  f->terminal = OsIsTerminal(fd);
  f->binary = false;
  f->cut = false;
  f->crlf = true;
  f->discard = false;
  f->progress = false;
  f->pos = 0;
  f->len = 0;
  f->base = 0;
}

// Writes all `n` bytes to `fd`, however many calls that takes. Returns 0,
// or the reason a write failed (a full disk, a device that refuses data).
int WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    if (FaultPlanted(FileCall::kWrite, fd, nullptr)) return kFaultReason;
    std::size_t done = 0;
    int reason = OsWrite(fd, p, n, &done);
    if (reason != 0) return reason;
    if (done == 0) return EIO;  // a device that takes nothing and says nothing
    p += done;
    n -= done;
  }
  return 0;
}

// Sends the buffered bytes of a writing stream to its file. A failure marks
// the stream; what was buffered is dropped, and nothing is written later.
void Drain(DosFile* f) {
  if (f->len > 0 && !f->error && !f->discard) {
    int reason = WriteAll(f->fd, f->buf, f->len);
    if (reason != 0) MarkFailed(f, reason);
  }
  f->base += static_cast<long long>(f->len);
  f->len = 0;
}

// Appends raw bytes, with no translation, to a writing stream: to its
// buffer, or a piece of at least `direct` bytes straight to its file.
void PutRaw(DosFile* f, const char* s, std::size_t n, std::size_t direct = kDosBufSize / 2) {
  while (n > 0 && !f->error) {
    if (n >= direct) {
      // A long piece goes to the file from where it stands, after what is
      // buffered: one copy of its bytes fewer.
      Drain(f);
      if (f->error) break;
      int reason = f->discard ? 0 : WriteAll(f->fd, s, n);
      if (reason != 0) MarkFailed(f, reason);
      f->base += static_cast<long long>(n);
      break;
    }
    if (f->len == kDosBufSize) Drain(f);
    std::size_t room = kDosBufSize - f->len;
    std::size_t take = n < room ? n : room;
    std::memcpy(f->buf + f->len, s, take);
    f->len += take;
    s += take;
    n -= take;
  }
}

// The shortest run that DosCopyBytes writes from where it stands rather
// than through the buffer.
constexpr std::size_t kDosCopyDirect = 16 * 1024;

// Appends a newline: CR LF, or LF alone on a console that writes so.
void PutNewline(DosFile* f) {
  if (f->crlf)
    PutRaw(f, "\r\n", 2);
  else
    PutRaw(f, "\n", 1);
}

// Fills the buffer of a reading stream with the next bytes of its file. A
// text stream ends for good at a Ctrl-Z; its CRs are dropped as the bytes
// are taken (CopyText). Returns false when no byte is left: the end of the
// input, or a failed read (marked).
bool Refill(DosFile* f) {
  f->base += static_cast<long long>(f->len);
  f->pos = 0;
  f->len = 0;
  if (f->ctrlZ || f->error) return false;
  std::size_t n = 0;
  int reason = FaultPlanted(FileCall::kRead, f->fd, nullptr)
                   ? kFaultReason
                   : OsRead(f->fd, f->buf, kDosBufSize, &n);
  if (reason != 0) {
    MarkFailed(f, reason);
    return false;
  }
  if (!f->binary) {
    if (const void* z = std::memchr(f->buf, kCtrlZ, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(z) - f->buf);
      f->ctrlZ = true;
    }
  }
  std::memset(f->buf + n, 0, kDosBufPad);
  f->len = n;
  return n > 0;
}

// Copies the `n` bytes at `from` to `to` without their CRs, as text mode
// reads them; returns how many it stored. The usual line end, CR LF, is
// taken apart, so that a line costs one search and one copy.
std::size_t CopyText(char* to, const char* from, std::size_t n) {
  bool crlf = n >= 2 && from[n - 2] == '\r' && from[n - 1] == '\n';
  std::size_t rest = crlf ? n - 2 : n;
  char* out = to;
  while (rest > 0) {
    const void* cr = std::memchr(from, '\r', rest);
    std::size_t run = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from) : rest;
    std::memcpy(out, from, run);
    out += run;
    if (cr == nullptr) break;
    from += run + 1;
    rest -= run + 1;
  }
  if (crlf) *out++ = '\n';
  return static_cast<std::size_t>(out - to);
}

}  // namespace

int DosOpen(DosFile* f, const char* path, const char* mode) {
  bool readText = std::strcmp(mode, "rt") == 0;
  bool readOnly = readText || std::strcmp(mode, "rb") == 0;
  bool binary = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r+b") == 0;
  bool update = readOnly || binary || std::strcmp(mode, "r+t") == 0;
  f->fd = -1;
  if (!update && std::strcmp(mode, "w") != 0) return EINVAL;
  if (FaultPlanted(FileCall::kOpen, -1, path)) return kFaultReason;
  int fd = -1;
  int reason = readOnly ? OsOpenRead(path, &fd)
               : update ? OsOpenUpdate(path, &fd)
                        : OsOpenWrite(path, &fd);
  if (reason != 0) return reason;
  TellOpened(fd, path);
  Attach(f, fd, !update);
  f->binary = binary;
  f->name = path;
  return 0;
}

int DosCreateRegular(DosFile* f, const char* path) {
  f->fd = -1;
  if (FaultPlanted(FileCall::kOpen, -1, path)) return kFaultReason;
  int fd = -1;
  int reason = OsCreateRegular(path, &fd);
  if (reason != 0) return reason;
  TellOpened(fd, path);
  Attach(f, fd, true);
  f->name = path;
  return 0;
}

void DosOpenConsole(DosFile* f, bool errors) {
  Attach(f, OsConsole(errors), true);
  f->name = errors ? "standard error" : "standard output";
#ifndef _WIN32
  f->crlf = false;
#endif
}

void DosOpenDiscard(DosFile* f) {
  Attach(f, -1, true);
  f->discard = true;
  f->name = "nowhere";
}

const char* DosReasonText(int reason) { return OsReasonText(reason); }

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
    // A text line read with its CRs may store fewer than `take` bytes and
    // leave room for more: the loop then goes on.
    if (f->binary) {
      std::memcpy(s + stored, from, take);
      stored += take;
    } else {
      stored += CopyText(s + stored, from, take);
    }
    f->pos += take;
    if (nl) break;
  }
  s[stored] = '\0';
  // A read that filled its room without its newline leaves the rest of the
  // line to be read.
  f->cut = stored == max && max > 0 && s[stored - 1] != '\n';
  return stored == 0 && (f->eof || f->error) ? nullptr : s;
}

const char* DosPeekStart(DosFile* f, std::size_t* n) {
  if (f->pos == f->len && !f->eof) Refill(f);
  *n = f->len - f->pos;
  return f->buf + f->pos;
}

int DosGetLineSlow(DosFile* f, char* line, int size, const char** text) {
  if (DosGets(line, size, f) == nullptr) return -1;
  std::size_t n = std::strlen(line);
  if (const void* nl = std::memchr(line, '\n', n))
    n = static_cast<std::size_t>(static_cast<const char*>(nl) - line);
  *text = line;
  return static_cast<int>(n);
}

long long DosSkipLine(DosFile* f, void (*piece)(void* context, const char* p, std::size_t n),
                      void* context) {
  long long count = 0;
  for (;;) {
    if (f->pos == f->len && !Refill(f)) {
      if (!f->error) f->eof = true;
      break;
    }
    const char* from = f->buf + f->pos;
    std::size_t avail = f->len - f->pos;
    const void* nl = std::memchr(from, '\n', avail);
    std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - from) : avail;
    const char* p = from;
    std::size_t rest = take;
    while (rest > 0) {
      const void* cr = f->binary ? nullptr : std::memchr(p, '\r', rest);
      std::size_t run = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - p) : rest;
      if (run > 0) piece(context, p, run);
      count += static_cast<long long>(run);
      if (cr == nullptr) break;
      p += run + 1;
      rest -= run + 1;
    }
    f->pos += take + (nl ? 1 : 0);
    if (nl) break;
  }
  f->cut = false;
  return count;
}

long long DosModTime(const DosFile* f) {
  long long time = -1;
  return OsModTime(f->fd, &time) == 0 ? time : -1;
}

long long DosFileSize(const DosFile* f) {
  long long size = -1;
  return OsFileSize(f->fd, &size) == 0 ? size : -1;
}

int DosReadAll(DosFile* f, std::size_t max, char** data, std::size_t* size) {
  *data = nullptr;
  *size = 0;
  // The block grows by doubling from the stream buffer's size. A read asks
  // for at most one byte more than `max` in all, which tells that the file
  // is larger.
  std::size_t room = 0;
  std::size_t n = 0;
  char* block = nullptr;
  int reason = 0;
  for (;;) {
    if (n == room) {
      std::size_t more = room == 0 ? kDosBufSize : room * 2;
      char* grown = static_cast<char*>(std::realloc(block, more + kDosBufPad));
      if (grown == nullptr) {
        reason = ENOMEM;
        break;
      }
      block = grown;
      room = more;
    }
    std::size_t want = room - n < max + 1 - n ? room - n : max + 1 - n;
    std::size_t got = 0;
    reason = FaultPlanted(FileCall::kRead, f->fd, nullptr) ? kFaultReason
                                                           : OsRead(f->fd, block + n, want, &got);
    if (reason != 0 || got == 0) break;
    n += got;
    if (n > max) {
      reason = EFBIG;
      break;
    }
  }
  if (reason != 0) {
    std::free(block);
    MarkFailed(f, reason);
    return reason;
  }
  std::memset(block + n, 0, kDosBufPad);
  f->eof = true;
  *data = block;
  *size = n;
  return 0;
}

long long DosCopyBytes(DosFile* from, DosFile* to, long long n) {
  long long copied = 0;
  while (copied < n && !to->error) {
    if (from->pos == from->len && !Refill(from)) {
      if (!from->error) from->eof = true;
      break;
    }
    std::size_t avail = from->len - from->pos;
    std::size_t run = static_cast<unsigned long long>(n - copied) < avail
                          ? static_cast<std::size_t>(n - copied)
                          : avail;
    // A copy is mostly the long run of a segment's lines, which goes to the
    // file from the read buffer where it stands: no copy of its bytes.
    PutRaw(to, from->buf + from->pos, run, kDosCopyDirect);
    from->pos += run;
    copied += static_cast<long long>(run);
  }
  return copied;
}

void DosWrite(DosFile* f, const char* s, std::size_t n) {
  // The common case, a piece without a newline that fits the buffer: one
  // scan and one copy.
  if (n <= kDosBufSize - f->len && !f->error && std::memchr(s, '\n', n) == nullptr) {
    std::memcpy(f->buf + f->len, s, n);
    f->len += n;
    return;
  }
  while (n > 0 && !f->error) {
    const void* nl = std::memchr(s, '\n', n);
    std::size_t run = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
    PutRaw(f, s, run);
    if (!nl) break;
    PutNewline(f);
    s += run + 1;
    n -= run + 1;
  }
}

void DosWritePlainSlow(DosFile* f, const char* s, std::size_t n) { PutRaw(f, s, n); }

void DosPuts(DosFile* f, const char* s) { DosWrite(f, s, std::strlen(s)); }

void DosPadSlow(DosFile* f, int n) {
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

void DosEndProgress(DosFile* f) {
  if (f->progress) DosPuts(f, "\n");
  f->progress = false;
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
  return f->error;
}

int DosClose(DosFile* f) {
  if (f->fd < 0) return 0;
  DosFlush(f);
  int reason = FaultPlanted(FileCall::kClose, f->fd, nullptr) ? kFaultReason : 0;
  int closed = OsClose(f->fd);
  MarkFailed(f, reason != 0 ? reason : closed);
  f->fd = -1;
  return f->error;
}

int DosSetMode(DosFile* f, int mode) { return OsSetMode(f->fd, mode); }

int DosOpenInPlace(DosFile* f, const char* path) {
  f->fd = -1;
  if (FaultPlanted(FileCall::kOpen, -1, path)) return kFaultReason;
  int fd = -1;
  int reason = OsOpenInPlace(path, &fd);
  if (reason != 0) return reason;
  TellOpened(fd, path);
  Attach(f, fd, true);
  f->name = path;
  return 0;
}

int DosLockOpen(DosFile* f, const Waiting* waiting) {
  if (FaultPlanted(FileCall::kLock, -1, f->name)) return kFaultReason;
  return OsLockOpen(f->fd, f->name, waiting);
}

int DosReserve(DosFile* f, long long size) {
  if (FaultPlanted(FileCall::kReserve, f->fd, nullptr)) return ENOSPC;
  return OsReserve(f->fd, size);
}

int DosResize(DosFile* f, long long size) {
  int reason = DosFlush(f);
  return reason != 0 ? reason : OsResize(f->fd, size);
}

int SameAsOpen(const DosFile* f, const char* path) {
  return f->fd >= 0 ? OsSameAsOpen(f->fd, path) : 0;
}
