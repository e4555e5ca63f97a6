// Where the output goes and how an old output is replaced: never the wrong
// file, never an old output lost to a failed run, whatever the output is
// (a file of two names, a directory that takes no new file, standard
// output, a name too long for the usual hidden one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "testutil.h"

namespace {

const std::string kData = KELDRA_TEST_DATA;
const std::string kListing = ReadFile(kData + "/worked-example/in/prog.lst");
const std::string kOutput = ReadFile(kData + "/worked-example/out/prog.DB");
const std::string kPrevious = "; the previous output\r\n";

std::string Reading(const std::string& name) {
  return Console("... Reading the " + name + " file... \n");
}
std::string Writing(const std::string& name) {
  return Console("\n......Write data to " + name + " file ....... \n");
}
const std::string kFinished = Console(" \n Finished !!\n");

// The console of a run of the worked example to `output`.
std::string Converted(const std::string& listing, const std::string& output) {
  return Reading(listing) + ".." + Writing(output) + "**" + kFinished;
}

TEST(Output, OutputOfTwoNamesIsReplacedInPlaceWhole) {
  // Both names show the new output, and nothing is left beside them or
  // beside the intermediate file.
  ScratchDir dir;
  MakeDir(dir / "out");
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "out/a.db", kPrevious);
  MakeHardLink(dir / "out/a.db", dir / "out/b.db");
  RunResult r = RunKeldra(dir.path(), {"prog.lst", "out/a.db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, Converted("prog.lst", "out/a.db"));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(DirContents(dir / "out"),
            (std::map<std::string, std::string>{{"a.db", kOutput}, {"b.db", kOutput}}));
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);  // the listing and out/
}

TEST(Output, FullDiskLeavesBothNamesOfAnInPlaceOutput) {
  // The room for the new output is reserved before a byte of the old one
  // is touched: a disk too full for it refuses the run, and the old output
  // stays whole under both its names.
  ScratchDir dir;
  SmallDisk disk(dir / "disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  WriteFile(dir / "big.lst", PlainLines(1000));
  WriteFile(dir / "disk/out.db", kPrevious);
  MakeHardLink(dir / "disk/out.db", dir / "disk/two.db");
  RunResult r = RunKeldra(dir.path(), {"big.lst", "disk/out.db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Reading("big.lst") + Writing("disk/out.db") + Console("\n"));
  EXPECT_EQ(r.errors,
            Console("Can not write this disk/out.db output file ! \n No space left on device\n"));
  EXPECT_EQ(DirContents(dir / "disk"),
            (std::map<std::string, std::string>{{"out.db", kPrevious}, {"two.db", kPrevious}}));
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);  // the listing and disk/
}

TEST(Output, DirectoryThatTakesNoNewFile) {
  // A filesystem with room for its directory and one file: the output is
  // there, and no hidden file can be made beside it.
  ScratchDir dir;
  SmallDisk disk(dir / "full", 256, 2);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  WriteFile(dir / "full/out.db", kPrevious);
  WriteFile(dir / "prog.lst", kListing);
  RunResult r = RunKeldra(dir.path(), {"prog.lst", "full/out.db"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, Converted("prog.lst", "full/out.db"));
  EXPECT_EQ(DirContents(dir / "full"), (std::map<std::string, std::string>{{"out.db", kOutput}}));
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);
}

// A new output in a directory that takes no new file is refused before
// the listing is read, not after the whole of it: a filesystem whose only
// file is its directory (as root), or a directory the user may not write.
TEST(Output, NewOutputWhereNoFileCanBeMadeIsRefusedAtOnce) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  SmallDisk disk(dir / "full", 256, 1);
#ifndef _WIN32
  if (!disk.mounted()) {
    if (geteuid() == 0) GTEST_SKIP() << "cannot mount a small filesystem here";
    MakeDir(dir / "full");
    chmod((dir / "full").c_str(), 0555);
  }
#else
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
#endif
  RunResult r = RunKeldra(dir.path(), {"prog.lst", "full/out.db"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Reading("prog.lst"));
  EXPECT_EQ(r.errors.substr(0, 47), Console("Can not create this full/out.db output file ! \n"));
  EXPECT_TRUE(DirContents(dir / "full").empty());
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);
}

TEST(Output, HiddenFileThatCannotBeUsedIsNamed) {
  // A directory where the hidden new output would be can neither be used
  // nor removed: the run says which file is in the way, and the old output
  // stays.
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "prog.DB", kPrevious);
  MakeDir(dir / ".prog.DB.keldra-new");
  WriteFile(dir / ".prog.DB.keldra-new/x", "x");
  auto before = DirContents(dir.path());
  RunResult r = RunKeldra(dir.path(), {"prog.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, Reading("prog.lst"));  // refused before the listing is read
  EXPECT_EQ(r.errors, Console("Can not create this .prog.DB.keldra-new new output file ! \n "
                              "Not a regular file\n"));
  EXPECT_EQ(DirContents(dir.path()), before);
}

TEST(Output, NamesInAnyScript) {
  // Listing and output names in Cyrillic, CJK and Latin-1 letters name
  // their own files, shown as given, and lead to no other file: not to the
  // file a code page's look-alike of the name would be.
  struct Case {
    std::string listing;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {u8"\u041f\u0440\u0438\u0432\u0435\u0442.lst",
       {u8"\u041f\u0440\u0438\u0432\u0435\u0442.lst"},
       u8"\u041f\u0440\u0438\u0432\u0435\u0442.DB"},
      {u8"\u65e5\u672c\u8a9e.lst", {u8"\u65e5\u672c\u8a9e.lst"}, u8"\u65e5\u672c\u8a9e.DB"},
      {"prog.lst", {"prog.lst", u8"caf\u00e9.db"}, u8"caf\u00e9.db"},
      {"prog.lst", {"prog.lst", u8"\u65e5\u672c\u8a9e.db", "/U"}, u8"\u65e5\u672c\u8a9e.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ScratchDir dir;
    WriteFile(dir / c.listing, kListing);
    WriteFile(dir / "cafe.db", kPrevious);
    bool underline = c.args.back() == "/U";
    RunResult r = RunKeldra(dir.path(), c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, Reading(c.args[0]) + (underline ? "." : "..") + Writing(c.output) +
                             (underline ? "*" : "**") + kFinished);
    EXPECT_EQ(ReadFile(dir / c.output),
              underline ? ReadFile(kData + "/worked-example-underline/out/prog.DB") : kOutput);
    EXPECT_EQ(DirContents(dir.path()).size(), 3u);
    EXPECT_EQ(ReadFile(dir / "cafe.db"), kPrevious);
  }
}

#ifdef _WIN32
TEST(Output, AReadOnlyOutputStaysReadOnly) {
  // As the permission bits are kept elsewhere: the replaced output keeps
  // the read-only attribute, and is not hidden as its new file was.
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "prog.DB", kPrevious);
  std::wstring db = std::filesystem::u8path(dir / "prog.DB").wstring();
  ASSERT_TRUE(SetFileAttributesW(db.c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult r = RunKeldra(dir.path(), {"prog.lst"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(dir / "prog.DB"), kOutput);
  DWORD attributes = GetFileAttributesW(db.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesW(db.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);
}
#endif

TEST(Output, NamesThatMeetTheHiddenOnes) {
  // A listing with the name of the new output beside the old one is never
  // written over: the output is replaced in place, or made as it is written
  // when it is missing. An output with the name of the new output beside
  // the intermediate file is refused. A link left with the hidden name is
  // removed, and what it led to stays.
  {
    ScratchDir dir;
    WriteFile(dir / ".out.db.keldra-new", kListing);
    WriteFile(dir / "out.db", kPrevious);
    RunResult r = RunKeldra(dir.path(), {".out.db.keldra-new", "out.db"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(DirContents(dir.path()), (std::map<std::string, std::string>{
                                           {".out.db.keldra-new", kListing}, {"out.db", kOutput}}));
    std::remove((dir / "out.db").c_str());
    r = RunKeldra(dir.path(), {".out.db.keldra-new", "out.db"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(DirContents(dir.path()), (std::map<std::string, std::string>{
                                           {".out.db.keldra-new", kListing}, {"out.db", kOutput}}));
  }
  {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    WriteFile(dir / ".prog.TMP.keldra-new", kPrevious);
    MakeHardLink(dir / ".prog.TMP.keldra-new", dir / "two.db");
    auto before = DirContents(dir.path());
    RunResult r = RunKeldra(dir.path(), {"prog.lst", ".prog.TMP.keldra-new"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, Console("Can not write this .prog.TMP.keldra-new output file : it has the "
                                "new output's name ! \n"));
    EXPECT_EQ(DirContents(dir.path()), before);
  }
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "victim", "precious");
  if (!MakeSymlink("victim", dir / ".prog.DB.keldra-new")) GTEST_SKIP() << "no symbolic links here";
  RunResult r = RunKeldra(dir.path(), {"prog.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(DirContents(dir.path()),
            (std::map<std::string, std::string>{
                {"prog.lst", kListing}, {"prog.DB", kOutput}, {"victim", "precious"}}));
}

#ifndef _WIN32
TEST(Output, AnotherUsersHiddenFileIsNamed) {
  // A hidden new output that root left in a sticky directory: another user
  // can neither write it nor remove it. The refusal names that file, not
  // the output, and the output stays.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  ScratchDir top;
  chmod(top.path().c_str(), 0711);
  std::string dir = top / "shared";
  MakeDir(dir);
  chmod(dir.c_str(), 01777);
  WriteFile(dir + "/s.lst", kListing);
  WriteFile(dir + "/s.DB", kPrevious);
  WriteFile(dir + "/.s.DB.keldra-new", "root's");
  ASSERT_EQ(chown((dir + "/s.lst").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((dir + "/s.DB").c_str(), 65534, 65534), 0);
  chmod((dir + "/.s.DB.keldra-new").c_str(), 0644);
  auto before = DirContents(dir);
  RunResult r = RunProgram(dir, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", "--", KELDRA_EXE, "s.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, Console("Can not create this .s.DB.keldra-new new output file ! \n "
                              "Permission denied\n"));
  EXPECT_EQ(DirContents(dir), before);
}

TEST(Output, PathsThatBeginWithUAreNoOption) {
  // An absolute path that begins with /u, as CMake and a WORKDIR of
  // /usr/src/app give: the output named, not the option with the default.
  ScratchDir dir;
  std::string viaUsr = "/usr/.." + dir.path();
  WriteFile(dir / "u.lst", kListing);
  struct Case {
    std::vector<std::string> args;
    std::string output;  // in `dir`
  } cases[] = {
      {{"u.lst", viaUsr + "/out.db"}, "out.db"},
      {{viaUsr + "/u.lst", viaUsr + "/u.db"}, "u.db"},
      {{viaUsr + "/u.lst", viaUsr + "/two.db", "/U"}, "two.db"},
  };
  for (const Case& c : cases) {
    RunResult r = RunKeldra(dir.path(), c.args);
    bool underline = c.args.size() == 3;
    EXPECT_EQ(r.status, 0) << c.output;
    EXPECT_EQ(r.console, Reading(c.args[0]) + (underline ? "." : "..") + Writing(c.args[1]) +
                             (underline ? "*" : "**") + kFinished);
    EXPECT_EQ(ReadFile(dir / c.output),
              underline ? ReadFile(kData + "/worked-example-underline/out/prog.DB") : kOutput);
  }
  EXPECT_FALSE(Exists(dir / "u.DB"));
  EXPECT_EQ(DirContents(dir.path()).size(), 4u);
}

TEST(Output, StandardOutputGetsTheBytesAlone) {
  // The DB bytes into a file or a pipe through /dev/stdout: the progress
  // goes to standard error.
  struct Case {
    const char* script;
  } cases[] = {
      {"\"$0\" prog.lst /dev/stdout >so.db"},
      {"\"$0\" prog.lst /dev/fd/1 >so.db"},
      {"\"$0\" prog.lst /dev/stdout | cat >so.db"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    RunResult r = RunProgram(dir.path(), {"/bin/sh", "-c", c.script, KELDRA_EXE});
    std::string named =
        std::string(c.script).find("/dev/fd/1") != std::string::npos ? "/dev/fd/1" : "/dev/stdout";
    EXPECT_EQ(r.status, 0) << c.script;
    EXPECT_EQ(ReadFile(dir / "so.db"), kOutput) << c.script;
    EXPECT_EQ(r.console, "") << c.script;
    EXPECT_EQ(r.errors, Converted("prog.lst", named)) << c.script;
    EXPECT_EQ(DirContents(dir.path()).size(), 2u) << c.script;
  }
}

TEST(Output, DashIsStandardOutputAndAClosedOneIsRefused) {
  // "-" is standard output, in either mode; a file named "-" is "./-".
  // With standard output closed, an output that names it would be lost:
  // refused before anything is read, and nothing is left behind.
  const std::string elf = ReadFile(kData + "/elf-monitor/in/monitor.elf");
  const std::string elfOut = ReadFile(kData + "/elf-monitor/out/monitor.DB");
  const std::string closed =
      Console("Can not write this /dev/stdout output file : standard output is closed ! \n");
  struct Case {
    const char* script;
    int status;
    std::string db, errors;
  } cases[] = {
      {"\"$0\" prog.lst - >so.db", 0, kOutput, Converted("prog.lst", "/dev/stdout")},
      {"\"$0\" -q prog.lst - /U | cat >so.db", 0,
       ReadFile(kData + "/worked-example-underline/out/prog.DB"), ""},
      {"\"$0\" -q --elf monitor.elf - --end=_VECTORS,BUSERR >so.db", 0, elfOut, ""},
      {"\"$0\" prog.lst - >&-", 1, "", closed},
      {"\"$0\" prog.lst /dev/stdout >&-", 1, "", closed},
      {"\"$0\" --elf monitor.elf - >&-", 1, "", closed},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    WriteFile(dir / "monitor.elf", elf);
    RunResult r = RunProgram(dir.path(), {"/bin/sh", "-c", c.script, KELDRA_EXE});
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.errors, c.errors) << c.script;
    EXPECT_EQ(r.console, "") << c.script;
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), c.status == 0 ? 3u : 2u) << c.script;
    if (c.status == 0) {
      EXPECT_EQ(files["so.db"], c.db) << c.script;
    }
    EXPECT_EQ(files["prog.lst"], kListing);
  }
}

TEST(Output, SetIdBitsAreNotCarriedOver) {
  // Replaced or written in place, the output keeps its permission bits but
  // not a set-user-ID or set-group-ID bit.
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "plain.db", kPrevious);
  WriteFile(dir / "twice.db", kPrevious);
  MakeHardLink(dir / "twice.db", dir / "other.db");
  for (const char* out : {"plain.db", "twice.db"}) {
    chmod((dir / out).c_str(), 06755);
    RunResult r = RunKeldra(dir.path(), {"prog.lst", out});
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_EQ(ReadFile(dir / out), kOutput) << out;
    EXPECT_EQ(IdOf(dir / out).mode, 0755u) << out;
  }
}

TEST(Output, NameTooLongForTheUsualHiddenFileIsReplacedWhole) {
  // 249 characters: ".<name>.keldra-new" would pass the 255 a name may
  // have, so the new output gets a shorter hidden name, and the output is
  // still replaced by a rename, never written in place.
  ScratchDir dir;
  std::string name = std::string(246, 'n') + ".db";
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / name, kPrevious);
  auto before = IdOf(dir / name).inode;
  RunResult r = RunKeldra(dir.path(), {"prog.lst", name});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / name), kOutput);
  EXPECT_NE(IdOf(dir / name).inode, before);
  EXPECT_EQ(DirContents(dir.path()).size(), 2u);
}
#endif

}  // namespace
