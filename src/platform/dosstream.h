// DOS text streams over binary files, so that keldra reads and writes the
// same bytes on every system: writing turns each newline into CR LF and adds
// nothing at the end; reading drops every CR and ends at the first Ctrl-Z.
//
// Every call that can fail returns what happened: 0, or the reason (an errno
// value, or kOsReadOnly or kOsNotRegular of osfile.h), whose text
// DosReasonText gives. A stream keeps the reason of its first failed read or
// write, and then reads and writes nothing more; DosError, DosFlush and
// DosClose return it.
#ifndef KELDRA_PLATFORM_DOSSTREAM_H_
#define KELDRA_PLATFORM_DOSSTREAM_H_

#include <cstddef>
#include <cstring>

#include "base/bytecopy.h"
#include "base/bytescan.h"
#include "platform/files.h"

// Bytes buffered per stream, chosen by measurement: converting 1,000,000
// lines (80 MB) took 353, 341, 319 and 320 ms with buffers of 128 KiB, 256
// KiB, 512 KiB and 1 MiB, for a peak resident memory of 1.8, 2.2, 2.8 and
// 4.6 MB. A run has five streams (the two consoles, which fill little of
// theirs, the listing, the intermediate file and the output); the driver
// keeps them in static storage, out of the stack, and so must every other
// holder of one.
constexpr std::size_t kDosBufSize = 512 * 1024;

// Where a stream's buffer starts: on a boundary of this many bytes, on
// purpose. The kernel copies to and from a buffer that starts 8 or 16 bytes
// past one much more slowly (measured for 1,000,000 lines: a third more
// system time), and where a buffer happens to fall is otherwise chance.
constexpr std::size_t kDosBufAlign = 64;

// The bounded line read: a read stores at most kLineRead - 1 characters.
constexpr int kLineRead = 512;

// Bytes after the data in a reading stream's buffer that are kept 0: a NUL
// there stops every scan for a line's end at the end of the data, and the
// scans that decode a line may read this far past it.
constexpr std::size_t kDosBufPad = 64;

// One open file (or the console). Fill it with one of the open functions;
// a DosFile that failed to open, or is closed, is never read or written.
struct DosFile {
  int fd = -1;
  bool writing = false;
  bool eof = false;       // a read found no more data
  int error = 0;          // why a read or a write failed; stays set until close
  bool ctrlZ = false;     // the input ended at a Ctrl-Z: nothing more is read
  bool regular = false;   // the file is a regular file, not a device or pipe
  bool terminal = false;  // the stream is a terminal
  bool binary = false;    // read without translation (mode "r+b")
  bool cut = false;       // the last line read stopped at its limit, before its newline
  bool crlf = true;       // a newline is written as CR LF (false: LF alone)
  bool discard = false;   // what is written goes nowhere (a console kept quiet)
  bool progress = false;  // a console's line of progress marks is open
  const char* name = "";  // the path it was opened by (the caller's text)
  std::size_t pos = 0;    // next byte of buf to read
  std::size_t len = 0;    // bytes in buf (read) or waiting to be written
  long long base = 0;     // bytes of the file before those in buf
  alignas(kDosBufAlign) char buf[kDosBufSize + kDosBufPad];
};

// Opens `path` into `f`. Mode "r+t": an existing regular file for update,
// never created or emptied; it fails on a missing file, on one that nobody
// may write (no write permission bit), whoever runs the program, and on a
// directory, pipe or device. Mode "r+b": the same file, read as it stands,
// without the text translation. Mode "rb": an existing regular file, read
// only and as it stands; its write permission does not matter. Mode "rt":
// the same, read as text (a listing a check reads). Mode "w":
// the file is created, or emptied when it exists. EINVAL for any other mode.
int DosOpen(DosFile* f, const char* path, const char* mode);

// Like DosOpen(f, path, "w"), for a file the program makes for itself: it is
// never opened through a symbolic link and must be a regular file;
// kOsNotRegular when the path exists as something else (a symbolic link, a
// directory, a device, a pipe).
int DosCreateRegular(DosFile* f, const char* path);

// Makes `f` the console: standard output (`errors` false) or standard error,
// in the system's own text mode: a newline is CR LF on Windows and LF alone
// elsewhere, while the files keep CR LF everywhere.
void DosOpenConsole(DosFile* f, bool errors = false);

// Makes `f` a console that writes nowhere: what a quiet run prints.
void DosOpenDiscard(DosFile* f);

// The text of a reason: the system's ("No space left on device") or
// keldra's own ("Read-only for every user").
const char* DosReasonText(int reason);

// The bounded line read: stores at most size - 1 characters in `s`, stops
// after a newline (which it keeps) and terminates `s` with a NUL. The CRs of
// a text stream are dropped and take no room; a binary stream's bytes are
// stored as they stand, CRs included. Sets the
// end-of-file indicator only when a read finds no more data, so a last line
// without a newline sets it while that line is read. Returns `s`, or nullptr
// when nothing was stored because the input ended or a read failed.
char* DosGets(char* s, int size, DosFile* f);

// The next line, read as DosGets(line, size, f) reads it, given as its line
// string: `*text` is set to its first character and the number of
// characters before its newline (or its first NUL, or the end of what the
// read stored) is returned; -1 when DosGets would return nullptr. A line of
// a text stream that the buffer holds whole, ending in LF or CR LF, with no
// other CR and no NUL, is given where it stands in the buffer, without a
// copy; any other line is read into `line`, which must hold `size` +
// kDosBufPad bytes. Either way the kDosBufPad bytes after the text may be
// read. The text stays valid until the next read of `f`.
inline int DosGetLine(DosFile* f, char* line, int size, const char** text);

// Reads on past the rest of a line that the last line read cut at its
// limit (`cut` set): up to and including its newline, or to the end of the
// input, so that no part of it is read as a line of its own. The rest's
// characters are handed to `piece` (with `context`) in runs as they stand
// in the buffer, the CRs of a text stream left out as a text read leaves
// them; nothing of it is held. Returns the number of those characters.
long long DosSkipLine(DosFile* f, void (*piece)(void* context, const char* p, std::size_t n),
                      void* context);

// Reads the rest of `f`, a stream opened "rb" or "r+b" and not read yet,
// into a block of its own: `*data` (to be freed with std::free) holds its
// `*size` bytes and kDosBufPad zero bytes after them. Returns 0, EFBIG when
// the file holds more than `max` bytes, or the reason a read failed (then
// `*data` is nullptr).
int DosReadAll(DosFile* f, std::size_t max, char** data, std::size_t* size);

// The time the file open in `f` was last written (OsModTime's units), or
// -1 when the system cannot tell.
long long DosModTime(const DosFile* f);

// The size of the file open in `f`, in bytes; -1 when the system cannot
// tell.
long long DosFileSize(const DosFile* f);

// Copies the next `n` bytes of `from`, a stream opened "r+b", to `to` as
// they stand, without translation. It stops early at the end of the input
// (setting the end-of-file indicator), after a failed read, or once `to`
// has failed. Returns the number of bytes copied.
long long DosCopyBytes(DosFile* from, DosFile* to, long long n);

// The stream's position: the bytes written through a writing stream so far
// (each newline as its CR LF), or the bytes of its file that a reading
// stream has taken.
inline long long DosTell(const DosFile* f) {
  return f->base + static_cast<long long>(f->writing ? f->len : f->pos);
}

// The end-of-file indicator, 1 when set, else 0; and the reason of the
// stream's first failed read or write, 0 while none failed.
inline int DosEof(const DosFile* f) { return f->eof ? 1 : 0; }
inline int DosError(const DosFile* f) { return f->error; }

// Write `n` bytes, a NUL-terminated string, or `n` blanks. Newlines become
// CR LF. After a failed write nothing more is written; DosError reports it.
void DosWrite(DosFile* f, const char* s, std::size_t n);
void DosPuts(DosFile* f, const char* s);
inline void DosPad(DosFile* f, int n);

// DosWrite of `n` bytes that hold no newline, which the caller knows: they
// go into the buffer as they are, unscanned.
inline void DosWritePlain(DosFile* f, const char* s, std::size_t n);

// DosPad and DosWritePlain are inline, so that a short piece costs a few
// moves while it fits the buffer; the rest of their work is in these.
void DosPadSlow(DosFile* f, int n);
void DosWritePlainSlow(DosFile* f, const char* s, std::size_t n);

// Room to build a piece of at most `n` raw bytes (written as they stand,
// newlines untranslated) in place: where to build it in the buffer, or
// nullptr when the buffer has not that much room left or the stream has
// failed. DosCommit then ends the piece at `end`.
inline char* DosRoom(DosFile* f, std::size_t n) {
  return n <= kDosBufSize - f->len && f->error == 0 ? f->buf + f->len : nullptr;
}
inline void DosCommit(DosFile* f, const char* end) {
  f->len = static_cast<std::size_t>(end - f->buf);
}
// Where the room that DosRoom gives ends: pieces built one after another
// from its start fit while each begins at most its size before this.
inline const char* DosRoomEnd(const DosFile* f) { return f->buf + kDosBufSize; }

// Writes a progress mark: on a terminal it is shown at once, elsewhere it is
// buffered like everything else.
void DosShow(DosFile* f, const char* s);

// A console's line of progress marks (the dots of pass one, the stars of
// pass two): DosBeginProgress says that one is open from here on, even
// before its first mark; DosEndProgress ends an open one with a newline, so
// that what follows (a heading, a refusal) begins a line of its own.
inline void DosBeginProgress(DosFile* f) { f->progress = true; }
void DosEndProgress(DosFile* f);

// Writes `format` with every "%s" replaced by `arg`: the console messages.
void DosPrint(DosFile* f, const char* format, const char* arg);

// Writes out what is buffered; the stream's failure, if any.
int DosFlush(DosFile* f);

// Flushes and closes `f`; a DosFile that is not open is left alone. The
// first failure of any read or write on the stream, or of the close.
int DosClose(DosFile* f);

// Gives the file open in `f` the permission bits `mode`.
int DosSetMode(DosFile* f, int mode);

// Opens `path`, an existing regular file, for writing in place: nothing of
// it is emptied or cut, and writing begins at its start. kOsNotRegular when
// it is something else than a regular file.
int DosOpenInPlace(DosFile* f, const char* path);

// Holds an exclusive lock on the file open in `f`, waiting while another
// process holds one (`waiting` is called once with its name before the
// wait); DosClose lets go of it.
int DosLockOpen(DosFile* f, const Waiting* waiting);

// Makes room on the disk for the first `size` bytes of the file open in
// `f`, changing none of its bytes, so that writing them cannot run out of
// space half-way (ENOSPC: no room).
int DosReserve(DosFile* f, long long size);

// Writes out what is buffered and cuts the file open in `f` to `size`
// bytes.
int DosResize(DosFile* f, long long size);

// 1 when `path` exists and is the file open in `f`, else 0.
int SameAsOpen(const DosFile* f, const char* path);

static_assert(kDosBufPad >= static_cast<std::size_t>(kScanPad),
              "a line's scans may read kScanPad bytes past it");

// DosGetLine of a line that is not given where it stands: read with DosGets.
int DosGetLineSlow(DosFile* f, char* line, int size, const char** text);

inline int DosGetLine(DosFile* f, char* line, int size, const char** text) {
  if (!f->binary && f->pos < f->len) {
    const char* p = f->buf + f->pos;
    // A read stores the characters and the newline, at most size - 1, so
    // the scan looks no further. The NUL after the data stops it there at
    // the latest; a CR is data, so the byte after one is in the buffer.
    int limit = size - 1;
    int end = FastScan::LineEnd(p, limit);
    int take = end >= limit                           ? 0
               : p[end] == '\n'                       ? end + 1
               : p[end] == '\r' && p[end + 1] == '\n' ? end + 2
                                                      : 0;
    if (take != 0) {
      f->pos += static_cast<std::size_t>(take);
      f->cut = false;
      *text = p;
      return end;
    }
  }
  return DosGetLineSlow(f, line, size, text);
}

// The unread bytes of the buffer of `f`, a text stream, where they stand:
// `*n` of them, and the kDosBufPad bytes after them may be read; nullptr for
// a stream read as it stands. A caller that finds whole lines there, each
// up to and including its "\n" or "\r\n", takes them with DosTakeLine as a
// line read would, without the read's copy or search.
inline const char* DosPeekText(const DosFile* f, std::size_t* n) {
  *n = f->len - f->pos;
  return f->binary ? nullptr : f->buf + f->pos;
}
// The first bytes of `f`, a reading stream whose buffer holds none yet,
// read into its buffer and given where they stand (`*n` of them, as the
// file has them, CRs included), so that a caller can tell what the file is
// before it is read; the reads after take them as if nothing had looked.
// A failed read is kept as any read's failure, and gives 0 bytes.
const char* DosPeekStart(DosFile* f, std::size_t* n);

// The next unread bytes of `f`, a stream read as it stands, where they
// stand in its buffer (read in when it holds none): `*n` of them, 0 at the
// end of the input or after a failed read. DosTakeBytes takes them.
inline const char* DosNextBytes(DosFile* f, std::size_t* n) { return DosPeekStart(f, n); }
inline void DosTakeBytes(DosFile* f, std::size_t n) { f->pos += n; }

inline void DosTakeLine(DosFile* f, std::size_t n) {
  f->pos += n;
  f->cut = false;
}

inline void DosPad(DosFile* f, int n) {
  if (n > 0 && static_cast<std::size_t>(n) <= kDosBufSize - f->len && f->error == 0) {
    std::memset(f->buf + f->len, ' ', static_cast<std::size_t>(n));
    f->len += static_cast<std::size_t>(n);
  } else {
    DosPadSlow(f, n);
  }
}
inline void DosWritePlain(DosFile* f, const char* s, std::size_t n) {
  if (n <= kDosBufSize - f->len && f->error == 0) {
    CopyShort(f->buf + f->len, s, n);
    f->len += n;
  } else {
    DosWritePlainSlow(f, s, n);
  }
}
#endif  // KELDRA_PLATFORM_DOSSTREAM_H_
