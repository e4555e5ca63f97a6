#include "testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/keldra-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

ScratchDir::~ScratchDir() {
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Nothing to do: a scratch directory left behind harms no test.
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> DirContents(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode))
      files[name] = ReadFile(path);
    else if (S_ISLNK(st.st_mode))
      files[name] = "<symbolic link>";
    else if (S_ISDIR(st.st_mode))
      files[name] = "<directory>";
    else
      files[name] = "<other>";
  }
  closedir(d);
  return files;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Dots(const std::string& text) {
  std::string out;
  const std::string dot = "\xC2\xB7";
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, dot.size(), dot) == 0) {
      out += ' ';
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
  std::string line = std::string(5 - std::min<std::size_t>(5, num.size()), ' ') + num + "   ";
  line += address.empty() ? std::string(8, ' ') : address;
  line += "   ";
  for (std::size_t i = 0; i < 4; i++) line += (i < words.size() ? words[i] : "    ") + " ";
  line += std::string(40 - line.size(), ' ');
  return line + source;
}

namespace {

std::string Drain(int fd) {
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  return bytes;
}

}  // namespace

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
    if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  int fd = open(outPath.c_str(), O_RDONLY);
  r.console = Drain(fd);
  close(fd);
  fd = open(errPath.c_str(), O_RDONLY);
  r.errors = Drain(fd);
  close(fd);
  return r;
}

RunResult RunKeldra(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{KELDRA_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(dir, argv);
}
