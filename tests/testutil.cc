/*
 * Prepares and inspects files for the tests, builds or decodes the texts they compare, and runs
 * programs with their output captured. RunKeldra puts together an argument list, with the memory
 * checker in front when asked, and hands it to RunProgram, which starts a child process.
 * RunInProcess instead calls Keldra directly while Redirect holds descriptors 1 and 2. Both kinds
 * of run write into a ScratchDir of their own, and ReadFile collects the output after the run ends
 * and before that directory goes. Redirection and the working directory belong to the whole
 * process, so RunInProcess must not overlap other work that prints or uses relative paths.
 */
#include "testutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "keldra.h"
#include "platform/osfile.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A name of the tests, UTF-8 on every system, as a path: on Windows the
// narrow form would go through the code page, and a long absolute path
// takes the "\\?\" form, which the system takes past 259 characters.
fs::path P(const std::string& name) {
#ifdef _WIN32
  // The size counts UTF-8 bytes, never fewer than the UTF-16 units the system counts, so names
  // beyond ASCII switch early rather than late. Only a name with a drive letter qualifies; a
  // relative one stays as it is.
  if (name.size() > 200 && name.size() > 2 && name[1] == ':') {
    std::string native = name;
    // The system does not turn forward slashes into separators in the "\\?\" form, so that has to
    // happen here.
    for (char& c : native)
      if (c == '/') c = '\\';
    return fs::u8path("\\\\?\\" + native);
  }
#endif
  return fs::u8path(name);
}

}  // namespace

#ifdef _WIN32
const std::string kNoSuchFile = OsReasonText(kOsSystemBase + ERROR_FILE_NOT_FOUND);
const std::string kNoSuchPath = OsReasonText(kOsSystemBase + ERROR_PATH_NOT_FOUND);
const std::string kAccessDenied = OsReasonText(kOsSystemBase + ERROR_ACCESS_DENIED);
#else
// POSIX reports a missing file and a missing directory on the way with the same error, so both
// texts are equal here.
const std::string kNoSuchFile = "No such file or directory";
const std::string kNoSuchPath = "No such file or directory";
const std::string kAccessDenied = "Permission denied";
#endif

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; attempt++) {
    fs::path dir = base / ("keldra-test-" + std::to_string(rng() % 1000000000000ULL));
    std::error_code ec;
    // The result is false both for a name already taken and for an error, so either one draws
    // another number; a temporary directory that cannot be written ends in the exception after 100
    // tries.
    if (fs::create_directory(dir, ec)) {
      // Kept in UTF-8 with forward slashes, so that operator/ can append names with "/" on every
      // system and P can read the result back.
      path_ = dir.generic_u8string();
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Read-only files and directories are made writable first, so that they
  // can go too.
  for (auto it = fs::recursive_directory_iterator(P(path_), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Changing permissions follows a link and would alter its target, perhaps outside this
    // directory, so links are left alone. A directory gets its bits before the iterator steps into
    // it.
    if (!it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(P(path_), ec);
}

// With kib 64 and inodes 2 the options read "size=64k,nr_inodes=2". A mount that fails is no error
// here: mounted_ stays false, and the test must ask mounted() before it relies on the limits.
SmallDisk::SmallDisk(const std::string& dir, int kib, int inodes) : dir_(dir) {
  MakeDir(dir);
#ifndef _WIN32
  std::string options = "size=" + std::to_string(kib) + "k";
  if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
  std::string cmd = "mount -t tmpfs -o " + options + " tmpfs '" + dir + "' 2>/dev/null";
  mounted_ = std::system(cmd.c_str()) == 0;
#else
  (void)kib;  // no file system to mount here
  (void)inodes;
#endif
}

// A file still open below dir_ makes the unmount fail, so streams must be closed first. The object
// should also be declared after the ScratchDir that holds it, since destruction runs in reverse
// order.
SmallDisk::~SmallDisk() {
  if (mounted_ && std::system(("umount '" + dir_ + "'").c_str()) != 0) {
    // Left mounted: the scratch directory then stays behind, nothing more.
  }
}

#ifndef _WIN32
// The mask drops the file type from the mode and keeps the permission and set-ID bits: 0100644
// gives 0644, and 0104755 gives 04755.
FileId IdOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return {static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(st.st_mode & 07777)};
}
#endif

// A file that cannot be opened gives an empty string, just as an empty file does; a test that must
// tell them apart needs Exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(P(path), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(P(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Looks at the entry itself, so a symbolic link counts even when its target is gone.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(P(path), ec));
}

// A directory that is already there is no error, but a missing parent throws.
void MakeDir(const std::string& path) { fs::create_directory(P(path)); }

void MakeDirs(const std::string& path) { fs::create_directories(P(path)); }

// Errors are dropped, and an empty directory would be removed as well.
void RemoveTestFile(const std::string& path) {
  std::error_code ec;
  fs::remove(P(path), ec);
}

// Only the write bits are taken away, so reading still works; ScratchDir gives the owner's bits
// back before it removes the tree.
void MakeReadOnly(const std::string& path) {
  fs::permissions(P(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

void MakeHardLink(const std::string& target, const std::string& link) {
  fs::create_hard_link(P(target), P(link));
}

bool MakeSymlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  fs::create_symlink(P(target), P(link), ec);
  return !ec && fs::is_symlink(fs::symlink_status(P(link), ec));
}

// The clock's epoch depends on the library, so these values are good only for comparing with each
// other.
long long ModTime(const std::string& path) {
  return static_cast<long long>(fs::last_write_time(P(path)).time_since_epoch().count());
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(P(path), ec));
}

std::map<std::string, std::string> DirContents(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A directory that cannot be opened yields no entries, so the map comes back empty instead of an
  // exception.
  for (const fs::directory_entry& e : fs::directory_iterator(P(dir), ec)) {
    std::string name = e.path().filename().u8string();
    fs::file_status st = e.symlink_status(ec);
    if (fs::is_symlink(st))
      files[name] = "<symbolic link>";
    else if (fs::is_regular_file(st))
      files[name] = ReadFile(e.path().u8string());
    else if (fs::is_directory(st))
      files[name] = "<directory>";
    else
      files[name] = "<other>";
  }
  return files;
}

// Expects bare "\n": a text that already has "\r\n" would come out with "\r\r\n".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Console(const std::string& text) {
#ifdef _WIN32
  return Crlf(text);
#else
  return text;
#endif
}

std::string Dots(const std::string& text) {
  std::string out;
  const std::string dot = "\xC2\xB7";
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, dot.size(), dot) == 0) {
      out += ' ';
      // The dot is two bytes in UTF-8; the loop's own step covers one, this line the other. Each
      // dot thus becomes a single blank and the columns stay true.
      i += dot.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ListingLine(int number, const std::string& address,
                        const std::vector<std::string>& words, const std::string& source) {
  std::string num = std::to_string(number);
  // Number 12 gets three blanks before it. The fields take 5 + 3 + 8 + 3 = 19 characters, then
  // four words of 4 plus a blank each, 39 in all.
  std::string line = std::string(5 - std::min<std::size_t>(5, num.size()), ' ') + num + "   ";
  line += address.empty() ? std::string(8, ' ') : address;
  line += "   ";
  for (std::size_t i = 0; i < 4; i++) line += (i < words.size() ? words[i] : "    ") + " ";
  // Normally adds one blank. The fields must not pass 40 characters, or the unsigned subtraction
  // wraps to a huge count and the string constructor throws; so numbers have at most five digits
  // and words four characters.
  line += std::string(40 - line.size(), ' ');
  return line + source;
}

std::vector<DbSegment> DbSegments(const std::string& db) {
  std::vector<DbSegment> segments;
  for (std::size_t at = 0; at < db.size();) {
    std::size_t end = db.find("\r\n", at);
    std::string line = db.substr(at, end - at);
    at = end == std::string::npos ? db.size() : end + 2;
    std::size_t d = line.find(" DB ");
    if (line.empty() || line[0] == ';' || d == std::string::npos) continue;
    // A line that starts in the first column opens a new segment; an indented DB line adds its
    // bytes to the last one.
    if (line[0] != ' ') segments.push_back({line.substr(0, line.find(' ')), ""});
    if (segments.empty()) segments.push_back({"", ""});  // bytes before any level line
    // Without a ';' the count comes out far larger than the line, and substr stops at its end.
    std::string items = line.substr(d + 4, line.find(';') - d - 4);
    // For "0FFH,012cH" the first 'H' is at 3, so "0FF" gives 255; the next search starts at 4,
    // skips the comma, and "012c" is 300, stored as its low byte 2CH.
    for (std::size_t i = 0; i < items.size();) {
      std::size_t h = items.find('H', i);
      if (h == std::string::npos) break;
      std::size_t start = items.find_first_not_of(" ,", i);
      segments.back().bytes +=
          static_cast<char>(std::stoul(items.substr(start, h - start), nullptr, 16));
      i = h + 1;
    }
  }
  return segments;
}

std::string PlainLines(int count) {
  std::string text;
  // The number runs from 1 to 99999 and then starts at 1 again, which keeps it within
  // ListingLine's five columns.
  for (int i = 0; i < count; i++)
    text += ListingLine(i % 99999 + 1, "00000400", {"2218"}, "         MOVE.L  (A0)+,D1") + "\r\n";
  return text;
}

#ifdef _WIN32

namespace {

// One argument quoted for the command line that the C runtime splits back.
std::string Quote(const std::string& arg) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      slashes++;
      continue;
    }
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, '\\');
  return out + "\"";
}

// The TRUE makes the handle inheritable, without which the child could not write to it. The caller
// closes it.
HANDLE Capture(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult RunProgram(const std::string& dir, const std::vector<std::string>& argv) {
  ScratchDir capture;
  std::string outPath = capture / "stdout";
  std::string errPath = capture / "stderr";
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quote(a);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = Capture(outPath);
  HANDLE err = Capture(errPath);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // The command line and the directory as UTF-16, so that any name reaches
  // the program as it is.
  std::wstring wide = fs::u8path(line).wstring();
  std::vector<wchar_t> cmd(wide.begin(), wide.end());
  // CreateProcessW may write into the command line, so it gets a buffer of its own with a closing
  // zero, not the string.
  cmd.push_back(L'\0');
  std::wstring wdir = fs::u8path(dir).wstring();
  RunResult r;
  // Under Wine a launch now and then fails on a loaded machine; a launch
  // that fails is tried again, so that the run tests keldra, not the loader.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; attempt++) {
    if (attempt > 0) Sleep(100);
    started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, wdir.c_str(),
                             &si, &pi) != 0;
  }
  // If no launch succeeded, the status keeps its -1 and both texts are empty.
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  r.console = ReadFile(outPath);
  r.errors = ReadFile(errPath);
  return r;
}

#else

RunResult RunProgram(const std::string& dir, const std::vector<std::string>& argv) {
  // Output goes to files, not pipes, so that a large console cannot stall.
  ScratchDir capture;
  std::string outPath = capture / "stdout";
  std::string errPath = capture / "stderr";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    // The files are opened before the directory changes. _exit ends the child without running
    // destructors, which would otherwise delete the parent's capture directory.
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // No PATH search takes place, and a relative program name is looked up from `dir`, as the
    // child has already moved there.
    execv(args[0], args.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  // A child ended by a signal has no exit status and reports -1.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.console = ReadFile(outPath);
  r.errors = ReadFile(errPath);
  return r;
}

#endif

namespace {

// Standard output or error sent to a file while the object lives.
class Redirect {
 public:
  Redirect(int fd, const std::string& path) : fd_(fd) {
#ifdef _WIN32
    int to = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    // The copy keeps the original target open while fd points at the file, so the destructor can
    // put it back.
    saved_ = _dup(fd);
    _dup2(to, fd);
    _close(to);
#else
    int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Same order as on Windows: save first, then replace, since dup2 closes what fd referred to.
    saved_ = dup(fd);
    dup2(to, fd);
    close(to);
#endif
  }
  ~Redirect() {
#ifdef _WIN32
    _dup2(saved_, fd_);
    _close(saved_);
#else
    dup2(saved_, fd_);
    close(saved_);
#endif
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace

namespace {

// The open descriptors of this process, where the system lists them
// (/proc/self/fd); -1 elsewhere.
int OpenDescriptors() {
#ifdef _WIN32
  return -1;
#else
  std::error_code ec;
  int n = 0;
  // The iterator's own descriptor is counted too; it is there in both of RunInProcess's counts and
  // cancels out.
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::end(it);
       it.increment(ec))
    n++;
  return ec ? -1 : n;
#endif
}

}  // namespace

RunResult RunInProcess(const std::string& dir, const std::vector<std::string>& args) {
  ScratchDir capture;
  std::string outPath = capture / "stdout";
  std::string errPath = capture / "stderr";
  // Text still buffered from the test itself would otherwise be written into the capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  RunResult r;
  {
    Redirect out(1, outPath);
    Redirect err(2, errPath);
    fs::path home = fs::current_path();
    fs::current_path(P(dir));
    std::vector<std::string> copies{"keldra"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once `copies` is complete, because a growing vector would move its
    // strings.
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Counted after both redirections are set up, so their saved descriptors do not show as left
    // open.
    int before = OpenDescriptors();
    r.status = Keldra(static_cast<int>(copies.size()), argv.data());
    int after = OpenDescriptors();
    r.leftOpen = before < 0 ? 0 : after - before;
    fs::current_path(home);
  }
  r.console = ReadFile(outPath);
  r.errors = ReadFile(errPath);
  return r;
}

RunResult RunKeldra(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // Under the memory checker every error and every byte not freed is a
  // report in its log, which is put before what keldra wrote on standard
  // error, so that every test that checks the errors sees it; an error also
  // makes the status 99.
  ScratchDir logs;
  std::string log = logs / "valgrind.log";
  const char* valgrind = std::getenv("KELDRA_VALGRIND");
  if (valgrind != nullptr)
    argv = {valgrind,
            "--quiet",
            "--log-file=" + log,
            "--error-exitcode=99",
            "--leak-check=full",
            "--show-leak-kinds=all",
            "--errors-for-leak-kinds=all"};
  argv.push_back(KELDRA_EXE);
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunProgram(dir, argv);
  if (valgrind != nullptr) {
    std::string report = ReadFile(log);
    if (!report.empty()) r.errors = "valgrind:\n" + report + r.errors;
  }
  return r;
}
