// Helpers for the tests: private scratch directories, whole files as bytes,
// and runs of the keldra program with its console captured.
#ifndef KELDRA_TESTS_TESTUTIL_H_
#define KELDRA_TESTS_TESTUTIL_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// File system set-ups that the tests need, in portable terms.
void MakeDir(const std::string& path);
void MakeDirs(const std::string& path);        // with every directory on the way
void RemoveTestFile(const std::string& path);  // a file, if it is there
void MakeReadOnly(const std::string& path);    // no write permission for anyone
void MakeHardLink(const std::string& target, const std::string& link);
// Returns false where the system (or the user) cannot make symbolic links.
bool MakeSymlink(const std::string& target, const std::string& link);
long long ModTime(const std::string& path);   // the modification time, in file clock ticks
bool IsRegularFile(const std::string& path);  // a regular file itself, not a link to one

#ifndef _WIN32
// The inode of `path` (not following a link) and its permission bits,
// set-ID bits included.
struct FileId {
  unsigned long long inode;
  unsigned mode;
};
FileId IdOf(const std::string& path);
#endif

// The reasons the system gives for a missing file, a missing directory on
// the way to it, and a refused access: its own texts, which differ between
// systems.
extern const std::string kNoSuchFile;
extern const std::string kNoSuchPath;
extern const std::string kAccessDenied;

// The null device, and the longest argument a command line carries here.
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
constexpr std::size_t kLongArgument = 20000;
#else
constexpr const char* kNullDevice = "/dev/null";
constexpr std::size_t kLongArgument = 100000;
#endif

// Every regular file directly in `dir`, name to bytes; other entries (links,
// directories) map to a marker naming their kind.
std::map<std::string, std::string> DirContents(const std::string& dir);

// Turns each "\n" into "\r\n": how keldra writes its files and console.
std::string Crlf(const std::string& text);

// Turns each "\n" into what keldra's console writes for it: LF alone here,
// CR LF on Windows (its files have CR LF everywhere).
std::string Console(const std::string& text);

// Replaces each "·" by a blank, so that fixtures can show their blanks.
std::string Dots(const std::string& text);

// One numbered listing line in the fixed columns, without its line end:
// number right-aligned in columns 0-4, the address in 8-15 (blank when
// empty), up to four data words from column 19, the source text from 40.
std::string ListingLine(int number, const std::string& address,
                        const std::vector<std::string>& words, const std::string& source);

// The segments of the DB file `db`: each level line's label, and the bytes
// an assembler makes of it and of the DB lines up to the next one, its
// three header bytes first ("0FFH" is 255; "012cH", a length over 255, its
// low byte).
struct DbSegment {
  std::string label;
  std::string bytes;
};
std::vector<DbSegment> DbSegments(const std::string& db);

// `count` numbered code lines without labels, each with its CR LF: no
// segment and no dot, only bulk for the intermediate file and the output.
std::string PlainLines(int count);

// A small filesystem of its own at `dir`, where the test can mount one (as
// root on Linux): `kib` KiB of room and, when `inodes` is not 0, room for
// that many files, its own directory counted. The way to fill a disk in
// the middle of a run, or to make a directory that takes no new file.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, int kib, int inodes = 0);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

struct RunResult {
  int status = -1;      // exit status, or -1 when the program did not exit
  std::string console;  // all it wrote on standard output
  std::string errors;   // all it wrote on standard error
  int leftOpen = 0;     // in-process runs: descriptors open after it that were not before
};

// Runs keldra in `dir` with `args` (not counting the program's name). With
// KELDRA_VALGRIND set to valgrind's path, the run is under its memory check.
RunResult RunKeldra(const std::string& dir, const std::vector<std::string>& args);

// Runs keldra's whole run in this process, in `dir`, with standard output
// and standard error captured: what the fault-injection tests need, since their hook lives
// here. The working directory is restored afterwards.
RunResult RunInProcess(const std::string& dir, const std::vector<std::string>& args);

// Runs `argv` in `dir`, standard output and error captured.
RunResult RunProgram(const std::string& dir, const std::vector<std::string>& argv);

#endif  // KELDRA_TESTS_TESTUTIL_H_
