// Where a run's two outputs, the DB file and the segment map, go and how
// they replace what was there: each case runs once for each of them, the
// same rules for both (a link followed, a second name kept, a pipe written
// as it is opened, standard output, a failure or an interrupt leaving both
// old files as they were).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "testutil.h"

namespace {

const std::string kData = KELDRA_TEST_DATA;
const std::string kListing = ReadFile(kData + "/worked-example/in/prog.lst");

// Which of the two outputs a case is about.
enum class Kind { kOutput, kMap };

// The file a case is about, named `name`, with the other output beside it
// at a name of its own.
struct Outputs {
  Kind kind;
  std::vector<std::string> Args(const std::string& name) const {
    if (kind == Kind::kOutput) return {"-q", "prog.lst", name, "--map=other.map"};
    return {"-q", "prog.lst", "other.DB", "--map=" + name};
  }
  // What a run writes to the file of the case, and what stands there before.
  std::string Expected() const { return kind == Kind::kOutput ? db : map; }
  std::string Previous() const {
    return kind == Kind::kOutput ? "; the previous output\r\n" : "; keldra segment map of old\r\n";
  }
  std::string db, map;
};

class Placement : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ScratchDir alone;
    WriteFile(alone / "prog.lst", kListing);
    ASSERT_EQ(RunKeldra(alone.path(), {"-q", "prog.lst", "other.DB", "--map=other.map"}).status, 0);
    // The map names the output it was written with: the other output's
    // name in every case about the map.
    o.kind = GetParam();
    o.db = ReadFile(alone / "other.DB");
    o.map = ReadFile(alone / "other.map");
  }
  Outputs o;
};

TEST_P(Placement, ALinkIsFollowedAndStays) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  MakeDir(dir / "real");
  WriteFile(dir / "real/file", o.Previous());
  if (!MakeSymlink("real/file", dir / "link")) GTEST_SKIP() << "no symbolic links here";
  RunResult r = RunKeldra(dir.path(), o.Args("link"));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_FALSE(IsRegularFile(dir / "link"));  // still the link
  EXPECT_EQ(ReadFile(dir / "real/file"), o.Expected());
  EXPECT_EQ(DirContents(dir / "real").size(), 1u);
}

TEST_P(Placement, ASecondNameIsKept) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "a", o.Previous());
  MakeHardLink(dir / "a", dir / "b");
  RunResult r = RunKeldra(dir.path(), o.Args("a"));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(dir / "a"), o.Expected());
  EXPECT_EQ(ReadFile(dir / "b"), o.Expected());
  EXPECT_EQ(DirContents(dir.path()).size(), 4u);  // listing, a, b and the other output
}

#ifndef _WIN32
TEST_P(Placement, PermissionBitsAreKept) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "f", o.Previous());
  chmod((dir / "f").c_str(), 0640);
  ASSERT_EQ(RunKeldra(dir.path(), o.Args("f")).status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(Placement, APipeIsWrittenAsItIsOpened) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] {
    int fd = open((dir / "fifo").c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
    if (fd >= 0) close(fd);
  });
  RunResult r = RunKeldra(dir.path(), o.Args("fifo"));
  // A run that never opened the pipe leaves the reader waiting for a
  // writer: this one lets it go.
  int writer = open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(got, o.Expected());
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
#endif

// "-" is standard output, for the map as for the output: its bytes alone
// there, and no file named "-".
TEST_P(Placement, DashIsStandardOutput) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  std::vector<std::string> args = o.Args("-");
  args.erase(args.begin());  // not quiet: the progress must go elsewhere
  RunResult r = RunKeldra(dir.path(), args);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console, o.Expected());
  EXPECT_FALSE(Exists(dir / "-"));
}

// A new file in a folder that takes no new file is refused before the
// input is read: a small filesystem whose only file is its directory (as
// root), or a folder the user may not write.
TEST_P(Placement, AFolderThatTakesNoNewFileIsRefusedAtOnce) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  SmallDisk disk(dir / "full", 256, 1);
  if (!disk.mounted()) {
#ifndef _WIN32
    if (geteuid() == 0) GTEST_SKIP() << "cannot mount a small filesystem here";
    MakeDir(dir / "full");
    chmod((dir / "full").c_str(), 0555);
#else
    GTEST_SKIP() << "cannot mount a small filesystem here";
#endif
  }
  std::vector<std::string> args = o.Args("full/new");
  args.erase(args.begin());
  RunResult r = RunKeldra(dir.path(), args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Console("... Reading the prog.lst file... \n"));
  const std::string role = o.kind == Kind::kOutput ? "output" : "map";
  const std::string refusal = Console("Can not create this full/new " + role + " file ! \n");
  EXPECT_EQ(r.errors.substr(0, refusal.size()), refusal);
  EXPECT_TRUE(DirContents(dir / "full").empty());
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);  // the listing and full/
}

// A failure while the outputs are put in place, at either of them, leaves
// both old files as they were.
TEST_P(Placement, AFailedRenameLeavesBothOldFiles) {
  static const char* failing;
  failing = GetParam() == Kind::kOutput ? "f.DB" : "f.map";
#ifdef _WIN32
  // The new map, in place by then, is held open by the run's lock, and
  // Windows replaces no file in use: the old map cannot be put back.
  if (GetParam() == Kind::kOutput) GTEST_SKIP() << "Windows replaces no file in use";
#endif
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "f.DB", "; the previous output\r\n");
  WriteFile(dir / "f.map", "; keldra segment map of old\r\n");
  auto before = DirContents(dir.path());
  SetFaultHook([](FileCall call, int, const char* path) {
    return call == FileCall::kRename && path != nullptr &&
           std::string(path).find(failing) != std::string::npos &&
           std::string(path).find("keldra-old") == std::string::npos;
  });
  RunResult r = RunInProcess(dir.path(), {"-q", "prog.lst", "f.DB", "--map=f.map"});
  SetFaultHook(nullptr);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors.substr(0, 19 + std::string(failing).size()),
            "Can not write this " + std::string(failing));
  EXPECT_EQ(DirContents(dir.path()), before);
}

// A second name of an old file that a run killed outright while it put
// its outputs in place left is removed by the next run.
TEST_P(Placement, WhatAKilledRunLeftIsRemoved) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "f", o.Previous());
  WriteFile(dir / ".f.keldra-old", o.Previous());
  ASSERT_EQ(RunKeldra(dir.path(), o.Args("f")).status, 0);
  EXPECT_FALSE(Exists(dir / ".f.keldra-old"));
  EXPECT_EQ(ReadFile(dir / "f"), o.Expected());
}

// Names of one file are refused by identity, before the input is read,
// whether the file is there yet or not.
TEST_P(Placement, TwoNamesOfOneFileAreRefusedFirst) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  std::vector<std::string> args =
      o.kind == Kind::kMap ? std::vector<std::string>{"prog.lst", "--map=./prog.DB"}
                           : std::vector<std::string>{"prog.lst", "./x.map", "--map=x.map"};
  RunResult r = RunKeldra(dir.path(), args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, "");
  EXPECT_NE(r.errors.find("it is the output file"), std::string::npos) << r.errors;
  EXPECT_EQ(DirContents(dir.path()).size(), 1u);
  r = RunKeldra(dir.path(), {"prog.lst", "out.DB", "--map=./prog.TMP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("it is the intermediate file"), std::string::npos) << r.errors;
  EXPECT_EQ(DirContents(dir.path()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Both, Placement, testing::Values(Kind::kOutput, Kind::kMap),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kOutput ? "Output" : "Map";
                         });

}  // namespace
