// The few file operations that differ between systems, beneath the DOS text
// streams: one implementation for POSIX systems, one for Windows. Files are
// always opened in binary mode; the streams do their own translation. Every
// call that can fail returns what happened: 0, or the reason it failed.
#ifndef KELDRA_PLATFORM_OSFILE_H_
#define KELDRA_PLATFORM_OSFILE_H_

#include <cstddef>

// Who is told, once, that a run waits for a lock another run holds: `tell`
// with `context` and the path (a run's console, say). nullptr: nobody.
struct Waiting {
  void (*tell)(void* context, const char* path);
  void* context;
};

// A reason: an errno value (ENOENT, ENOSPC, ...), or one of these refusals
// of keldra's own.
constexpr int kOsReadOnly = -1;    // nobody may write the file
constexpr int kOsNotRegular = -2;  // a directory, pipe or device, not a file

// A reason from kOsSystemBase on is the system's own error code (Windows:
// GetLastError()) plus kOsSystemBase, whose text the system gives.
constexpr int kOsSystemBase = 0x10000;
const char* OsSystemReasonText(int code);

// The text of such a reason: the system's ("No such file or directory") or
// keldra's own ("Read-only for every user").
const char* OsReasonText(int reason);

// Opens an existing regular file for reading and writing, never creating or
// emptying it. Refuses a file that nobody may write (no write permission
// bit, or the read-only attribute), whoever runs the program, and anything
// that is not a regular file (a directory, a pipe, a device). `fd` is set to
// the descriptor, or -1 when the open fails.
int OsOpenUpdate(const char* path, int* fd);

// Opens an existing regular file for reading only: anything that is not a
// regular file is refused (kOsNotRegular), as by OsOpenUpdate.
int OsOpenRead(const char* path, int* fd);

// Creates a file for writing, or empties it, into `fd`.
int OsOpenWrite(const char* path, int* fd);

// Like OsOpenWrite for a file the program makes for itself: never through a
// symbolic link, and only a regular file; kOsNotRegular when the path is
// something else (a link, a directory, a device, a pipe).
int OsCreateRegular(const char* path, int* fd);

// The descriptor of standard output (`errors` false) or standard error,
// switched to binary mode where the system has a text mode of its own.
// Called first: where standard input, output or error is closed, it is
// opened on the null device, so that no file opened later takes its place.
int OsConsole(bool errors);

// Reads up to `n` bytes; `got` is set to the count, 0 at the end.
int OsRead(int fd, char* buf, std::size_t n, std::size_t* got);

// Writes up to `n` bytes; `done` is set to the count written.
int OsWrite(int fd, const char* buf, std::size_t n, std::size_t* done);

// Closes `fd`.
int OsClose(int fd);

// The size of the file open on `fd`, in bytes, into `size`.
int OsFileSize(int fd, long long* size);

// The time the file open at `fd` was last written, in the system's units
// (nanoseconds on POSIX, 100 ns on Windows): comparable between files.
int OsModTime(int fd, long long* time);

// Whether `fd` is a regular file, and whether it is a terminal.
bool OsIsRegular(int fd);
bool OsIsTerminal(int fd);

// Deletes `path`.
int OsRemove(const char* path);

// 1 when both paths exist and name one file, or when neither exists yet and
// both name one entry of one directory ("./demo.DB" and "demo.DB"), else 0.
int OsSameFile(const char* a, const char* b);

// 1 when `path` exists and is the file open on `fd`, else 0.
int OsSameAsOpen(int fd, const char* path);

// Opens `path` for locking, creating it when it is missing (never through a
// symbolic link), and holds an exclusive lock on it, waiting while another
// process holds one; `waiting` is called once with `path`, before the first
// wait. A lock
// taken on a file that its holder deleted or replaced meanwhile is let go
// and taken again on what the path names now. `lock` is set to a
// descriptor that holds the lock until OsUnlock (-1 on failure);
// kOsNotRegular when the path is something else than a regular file.
int OsLock(const char* path, const Waiting* waiting, int* lock);
void OsUnlock(int lock);

// How the output at `path` is written. kOsReplace: a new file may be
// written beside it and renamed over it. kOsInPlace: it is a regular file
// that a rename would split from its other names (a second hard link), so
// its bytes are replaced where they are. kOsWriteDirect: a device, a pipe,
// or a path under /dev or /proc, written as it is opened. For the first two
// `target` (`size` bytes) is set to the file to replace (the end of a
// symbolic link) and `mode` to its permission bits, or to the bits a new
// file gets when it is missing.
constexpr int kOsWriteDirect = 0;
constexpr int kOsReplace = 1;
constexpr int kOsInPlace = 2;
int OsPlanReplace(const char* path, char* target, std::size_t size, int* mode);

// True when something exists at `path` (a symbolic link is not followed).
bool OsExists(const char* path);

// True when `path` itself, not the end of a link, is a regular file.
bool OsIsPlainFile(const char* path);

// True when `path` is a directory, or a link that leads to one.
bool OsIsDirectory(const char* path);

// True when `path` names the file that standard output writes to (a
// redirection, a pipe, /dev/stdout), the null device excepted.
bool OsIsStandardOutput(const char* path);

// True when standard output was closed when the run began (POSIX: what
// OsConsole found), so that what names it now writes nowhere.
bool OsStandardOutputClosed();

// The name keldra gives standard output, for an output named "-": the
// system's own on POSIX, one the file calls know on Windows.
constexpr const char kOsStandardOutput[] = "/dev/stdout";

// Opens the existing regular file `path` for writing in place, neither
// emptying it nor moving its end, into `fd`, at the file's start;
// kOsNotRegular when it is something else than a regular file.
int OsOpenInPlace(const char* path, int* fd);

// Holds an exclusive lock on the open file `fd` (named `path`), waiting
// while another process holds one; `waiting` is called once before the
// first wait. Closing `fd` lets go of it.
int OsLockOpen(int fd, const char* path, const Waiting* waiting);

// Makes sure that the first `size` bytes of the open file `fd` have room on
// the disk, without changing a byte of it or its length, so that writing
// them cannot fail for want of space (ENOSPC: no room). A file system that
// cannot reserve space is taken as it is: 0.
int OsReserve(int fd, long long size);

// Cuts or extends the open file `fd` to `size` bytes.
int OsResize(int fd, long long size);

// Gives the open file `fd` the permission bits `mode`.
int OsSetMode(int fd, int mode);

// Makes a file of this process's own in the system's folder for temporary
// files ($TMPDIR or /tmp; Windows: GetTempPath): a name nobody had, made
// exclusively, that only this user may read, beginning with kOsScratchStem
// and ending in `tag`, into `out` (`size` bytes). `lock` is set to a
// descriptor that holds it until OsUnlock, so that OsRemoveStaleScratch
// leaves it alone.
constexpr char kOsScratchStem[] = "keldra-check-";
int OsCreateScratch(char* out, std::size_t size, const char* tag, int* lock);

// Removes the files of OsCreateScratch (and of earlier versions' checks)
// that a check killed outright left in the folder for temporary files:
// this user's own, that no process holds.
void OsRemoveStaleScratch();

// Makes `to` a second name of the file `from`.
int OsLink(const char* from, const char* to);

// Renames `from` over `to`, replacing it.
int OsRename(const char* from, const char* to);

// Interrupts (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C, Ctrl-Break,
// console close) delete the files named with OsDeleteOnInterrupt and then
// end the process the way the interrupt would have, so that a shell or make
// sees it. OsCatchInterrupts also keeps a closed console pipe from ending
// the run (SIGPIPE); OsReleaseInterrupts puts back what was there before.
// The files a run may have in the making, each in a slot of its own.
enum InterruptSlot {
  kSlotIntermediate = 0,  // the intermediate file
  kSlotNewOutput = 1,     // the new output, before it is put in place
  kSlotDirectOutput = 2,  // an output written as it is opened, until it is complete
  kSlotNewMap = 3,        // the new segment map, before it is put in place
  kSlotDirectMap = 4,     // a map written as it is opened, until it is complete
};
constexpr int kInterruptSlots = 5;
void OsCatchInterrupts();
void OsReleaseInterrupts();
// Holds the interrupts back while a step that must not be cut in two runs
// (a rename and the forgetting of its file, the copy of an output into
// place, the two outputs of a run one after the other); one that arrives
// meanwhile takes effect at the outermost OsLetInterrupts.
void OsHoldInterrupts();
void OsLetInterrupts();
// Names `path` (copied) for slot `slot`; nullptr empties the slot.
void OsDeleteOnInterrupt(int slot, const char* path);
// For the handlers: the path in `slot`, or nullptr when it is empty; safe to
// call from a signal handler. OsForgetInterruptFiles empties every slot.
const char* OsInterruptFile(int slot);
void OsForgetInterruptFiles();

#endif  // KELDRA_PLATFORM_OSFILE_H_
