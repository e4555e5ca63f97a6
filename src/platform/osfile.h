// The few file operations that differ between systems, beneath the DOS text
// streams: one implementation for POSIX systems, one for Windows. Files are
// always opened in binary mode; the streams do their own translation.
#ifndef KELDRA_PLATFORM_OSFILE_H_
#define KELDRA_PLATFORM_OSFILE_H_

#include <cstddef>

// Why the last failing call below failed: an errno value (ENOENT, ENOSPC,
// ...), or one of these refusals of keldra's own.
constexpr int kOsReadOnly = -1;    // nobody may write the file
constexpr int kOsNotRegular = -2;  // a directory, pipe or device, not a file
int OsLastError();

// The text of such a reason: the system's ("No such file or directory") or
// keldra's own ("Read-only for every user").
const char* OsReasonText(int reason);

// Opens an existing regular file for reading and writing, never creating or
// emptying it. Refuses a file that nobody may write (no write permission
// bit, or the read-only attribute), whoever runs the program, and anything
// that is not a regular file (a directory, a pipe, a device). Returns a file
// descriptor, or -1.
int OsOpenUpdate(const char* path);

// Creates a file for writing, or empties it. Returns a descriptor, or -1.
int OsOpenWrite(const char* path);

// Like OsOpenWrite for a file the program makes for itself: never through a
// symbolic link, and only a regular file. Returns a descriptor, -1 when the
// file cannot be created, -2 when the path is something else than a regular
// file (a link, a directory, a device, a pipe).
int OsCreateRegular(const char* path);

// The descriptor of standard output (`errors` false) or standard error,
// switched to binary mode where the system has a text mode of its own.
// Called first: where standard input, output or error is closed, it is
// opened on the null device, so that no file opened later takes its place.
int OsConsole(bool errors);

// Reads up to `n` bytes: the count, 0 at the end, -1 on failure.
long OsRead(int fd, char* buf, std::size_t n);

// Writes up to `n` bytes: the count written, or -1 on failure.
long OsWrite(int fd, const char* buf, std::size_t n);

// Closes `fd`: 0, or -1 on failure.
int OsClose(int fd);

// Whether `fd` is a regular file, and whether it is a terminal.
bool OsIsRegular(int fd);
bool OsIsTerminal(int fd);

// Deletes `path`: 0, or -1.
int OsRemove(const char* path);

// 1 when both paths exist and name one file, else 0.
int OsSameFile(const char* a, const char* b);

// 1 when `path` exists and is the file open on `fd`, else 0.
int OsSameAsOpen(int fd, const char* path);

// Opens `path` for locking, creating it when it is missing (never through a
// symbolic link), and holds an exclusive lock on it, waiting while another
// process holds one; `waiting` is called once with `path`, before the first
// wait. A lock
// taken on a file that its holder deleted or replaced meanwhile is let go
// and taken again on what the path names now. Returns a descriptor that
// holds the lock until OsUnlock, -1 when the file cannot be opened, -2 when
// the path is something else than a regular file.
int OsLock(const char* path, void (*waiting)(const char* path));
void OsUnlock(int lock);

// How an output at `path` can be replaced whole: returns 1 when a new file
// may be written beside it and renamed over it, with `target` (`size` bytes)
// set to the file to replace (the end of a symbolic link) and `mode` to the
// permission bits the new file must have; 0 when it must be written in place
// (a device, a pipe, a file with more than one name, a path under /dev or
// /proc).
int OsPlanReplace(const char* path, char* target, std::size_t size, int* mode);

// Gives the open file `fd` the permission bits `mode`: 0, or -1.
int OsSetMode(int fd, int mode);

// Renames `from` over `to`, replacing it: 0, or -1.
int OsRename(const char* from, const char* to);

// Interrupts (POSIX: SIGINT, SIGTERM, SIGHUP; Windows: Ctrl-C, Ctrl-Break,
// console close) delete the files named with OsDeleteOnInterrupt and then
// end the process the way the interrupt would have, so that a shell or make
// sees it. OsCatchInterrupts also keeps a closed console pipe from ending
// the run (SIGPIPE); OsReleaseInterrupts puts back what was there before.
constexpr int kInterruptSlots = 2;
void OsCatchInterrupts();
void OsReleaseInterrupts();
// Names `path` (copied) for slot `slot`; nullptr empties the slot.
void OsDeleteOnInterrupt(int slot, const char* path);
// For the handlers: the path in `slot`, or nullptr when it is empty; safe to
// call from a signal handler. OsForgetInterruptFiles empties every slot.
const char* OsInterruptFile(int slot);
void OsForgetInterruptFiles();

#endif  // KELDRA_PLATFORM_OSFILE_H_
