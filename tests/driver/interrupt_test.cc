// Runs interrupted at chosen points: a hook beneath the streams raises the
// signal at a given call, so that it lands where the case says, whatever
// the timing. The run must delete what it made, leave the listing and the
// previous output as they were, and end as killed by that signal.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/dosstream.h"
#include "testutil.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keldra.h"
#endif

namespace {

#ifndef _WIN32

struct Point {
  FileCall call;
  const char* name;  // a part of the file's name, or "=" and the whole name
  int nth;
  int signal;
};

Point point;
int seen = 0;
std::string names[1024];  // descriptor to the path opened on it

bool RaiseAt(FileCall call, int fd, const char* path) {
  if (call == FileCall::kOpened) {
    if (fd >= 0 && fd < 1024) names[fd] = path;
    return false;
  }
  std::string name = path != nullptr ? path : (fd >= 0 && fd < 1024 ? names[fd] : "");
  bool named =
      point.name[0] == '=' ? name == point.name + 1 : name.find(point.name) != std::string::npos;
  if (call == point.call && named && ++seen == point.nth) raise(point.signal);
  return false;
}

// Runs "keldra big.lst" (with `output` when not empty) in `dir` in a child
// process that raises the signal of `at`, started with that signal ignored
// when `ignored` is set; returns the child's wait status.
int RunInterrupted(const std::string& dir, const Point& at, bool ignored = false,
                   const std::string& output = "", const std::string& listing = "big.lst",
                   const std::string& map = "") {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, 1);
    dup2(null, 2);
    // The run starts as one from a terminal would, whatever the test was
    // started with (a shell's background job has SIGINT ignored).
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    if (ignored) signal(at.signal, SIG_IGN);
    point = at;
    SetFaultHook(RaiseAt);
    char name[] = "keldra";
    std::string in = listing, out = output, mapArg = "--map=" + map;
    char* argv[] = {name, &in[0], out.empty() ? nullptr : &out[0], nullptr, nullptr};
    if (!map.empty()) argv[out.empty() ? 2 : 3] = &mapArg[0];
    _exit(Keldra((out.empty() ? 2 : 3) + (map.empty() ? 0 : 1), argv));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A listing of more than three buffers of plain lines, then two segments.
std::string BigListing() {
  return PlainLines(static_cast<int>(3 * kDosBufSize / 64)) +
         ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
}

// What a run without an interrupt makes of `listing`.
std::string Converted(const std::string& listing) {
  ScratchDir alone;
  WriteFile(alone / "big.lst", listing);
  EXPECT_EQ(RunKeldra(alone.path(), {"big.lst"}).status, 0);
  return ReadFile(alone / "big.DB");
}

TEST(Interrupt, EachPointLeavesTheListingAndAWholeOutput) {
  const std::string big = BigListing();
  const std::string converted = Converted(big);
  const std::string previous = "; the previous output\r\n";
  struct Case {
    const char* where;
    Point at;
    bool replaced;  // the new output is in place by then
  } cases[] = {
      {"in pass one", {FileCall::kWrite, ".TMP", 2, SIGINT}, false},
      {"between the passes", {FileCall::kLock, ".DB", 1, SIGHUP}, false},
      {"in pass two", {FileCall::kWrite, ".DB", 2, SIGTERM}, false},
      // The rename and the forgetting of the new output are one step.
      {"at the rename", {FileCall::kRename, ".DB", 1, SIGTERM}, true},
      // The intermediate file goes before the outputs are put in place.
      {"at the intermediate file's removal", {FileCall::kRemove, ".TMP", 1, SIGINT}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    WriteFile(dir / "big.lst", big);
    WriteFile(dir / "big.DB", previous);
    long long listed = ModTime(dir / "big.lst");
    int status = RunInterrupted(dir.path(), c.at);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.at.signal);
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), 2u);  // no intermediate file, no new output left
    EXPECT_EQ(files["big.lst"], big);
    EXPECT_EQ(ModTime(dir / "big.lst"), listed);
    EXPECT_EQ(files["big.DB"], c.replaced ? converted : previous);
  }
}

// The output and its map go in as one step: an interrupt at any point
// leaves both old or both new, and nothing beside them.
TEST(Interrupt, OutputAndMapAreBothOldOrBothNew) {
  const std::string big = BigListing();
  ScratchDir alone;
  WriteFile(alone / "big.lst", big);
  ASSERT_EQ(RunKeldra(alone.path(), {"-q", "big.lst", "--map=big.map"}).status, 0);
  const std::string db = ReadFile(alone / "big.DB"), map = ReadFile(alone / "big.map");
  const std::string oldDb = "; the previous output\r\n", oldMap = "; keldra segment map of old\r\n";
  struct Case {
    const char* where;
    Point at;
    bool replaced;
  } cases[] = {
      {"at the map's lock", {FileCall::kLock, "big.map", 1, SIGTERM}, false},
      {"in pass two", {FileCall::kWrite, ".DB", 2, SIGINT}, false},
      {"writing the map", {FileCall::kClose, "big.map.keldra-new", 1, SIGHUP}, false},
      {"at the map's rename", {FileCall::kRename, "=big.map", 1, SIGTERM}, true},
      {"at the output's rename", {FileCall::kRename, "=big.DB", 1, SIGTERM}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    WriteFile(dir / "big.lst", big);
    WriteFile(dir / "big.DB", oldDb);
    WriteFile(dir / "big.map", oldMap);
    int status = RunInterrupted(dir.path(), c.at, false, "", "big.lst", "big.map");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.at.signal);
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files["big.DB"], c.replaced ? db : oldDb);
    EXPECT_EQ(files["big.map"], c.replaced ? map : oldMap);
  }
}

TEST(Interrupt, AnOutputWrittenInPlaceIsOldOrNewAndWhole) {
  // An output whose directory takes no new file (where a small filesystem
  // can be mounted) or, elsewhere, one of two names: a signal before the
  // copy into it leaves the old bytes, one during the copy waits for its
  // end. Nothing is left beside the listing.
  const std::string big = BigListing();
  const std::string converted = Converted(big);
  const std::string previous = "; the previous output\r\n";
  struct Case {
    const char* where;
    Point at;
    bool replaced;
  } cases[] = {
      {"in pass two", {FileCall::kWrite, "keldra-new", 2, SIGTERM}, false},
      {"at the lock", {FileCall::kLock, "full/out.DB", 1, SIGTERM}, false},
      {"at the reservation", {FileCall::kReserve, "full/out.DB", 1, SIGHUP}, false},
      {"in the copy", {FileCall::kWrite, "full/out.DB", 1, SIGTERM}, true},
      {"in the copy, later", {FileCall::kWrite, "full/out.DB", 3, SIGINT}, true},
      {"after the copy", {FileCall::kRemove, "keldra-new", 1, SIGTERM}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScratchDir dir;
    SmallDisk disk(dir / "full", 4096, 2);
    WriteFile(dir / "big.lst", big);
    WriteFile(dir / "full/out.DB", previous);
    if (!disk.mounted()) MakeHardLink(dir / "full/out.DB", dir / "full/two.DB");
    int status = RunInterrupted(dir.path(), c.at, false, "full/out.DB");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.at.signal);
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), 2u);  // the listing and full/
    EXPECT_EQ(files["big.lst"], big);
    const std::string& expected = c.replaced ? converted : previous;
    for (const auto& [name, bytes] : DirContents(dir / "full")) EXPECT_EQ(bytes, expected) << name;
  }
}

TEST(Interrupt, AnOutputWrittenAsItIsOpenedIsDeleted) {
  // An output that is missing, and for which no new file can be made beside
  // it (here the listing has that file's name), is written as it is opened:
  // a signal before it is complete deletes it.
  const std::string big = BigListing();
  ScratchDir dir;
  WriteFile(dir / ".new.DB.keldra-new", big);
  int status = RunInterrupted(dir.path(), {FileCall::kWrite, "=new.DB", 2, SIGTERM}, false,
                              "new.DB", ".new.DB.keldra-new");
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(DirContents(dir.path()),
            (std::map<std::string, std::string>{{".new.DB.keldra-new", big}}));
}

TEST(Interrupt, AnIgnoredSignalStaysIgnored) {
  // A run started with SIGHUP ignored (nohup) goes on through it.
  const std::string listing =
      ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  ScratchDir dir;
  WriteFile(dir / "big.lst", listing);
  int status = RunInterrupted(dir.path(), {FileCall::kWrite, ".TMP", 1, SIGHUP}, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(dir / "big.DB"),
            ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/out/prog.DB"));
}

TEST(Interrupt, AClosedConsolePipeNeverEndsTheRun) {
  // keldra's console into a pipe whose reader is gone, as in
  // "keldra big.lst | head -c 5": the conversion goes on and succeeds.
  const std::string big =
      PlainLines(20000) + ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  ScratchDir dir;
  WriteFile(dir / "big.lst", big);
  ScratchDir side;  // keldra's status, written by the shell
  RunResult r = RunProgram(
      dir.path(), {"/bin/sh", "-c", "(\"$0\" big.lst; echo $? >\"$1\") | head -c 5 >/dev/null",
                   KELDRA_EXE, side / "status"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(side / "status"), "0\n");
  ScratchDir alone;
  WriteFile(alone / "big.lst", big);
  ASSERT_EQ(RunKeldra(alone.path(), {"big.lst"}).status, 0);
  EXPECT_EQ(DirContents(dir.path()), DirContents(alone.path()));
}

// Windows has no signals to raise at a chosen call, and Wine delivers no
// console control events to a process without a console: the interrupt
// handler is built there, but tested on POSIX systems only.

#endif

}  // namespace
