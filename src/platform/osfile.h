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

#endif  // KELDRA_PLATFORM_OSFILE_H_
