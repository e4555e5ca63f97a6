// Failures that only a broken system causes: a read, a write, an open or a
// close that fails in the middle of a run. A hook beneath the streams makes
// the chosen call fail; the run, in this process, must refuse with the
// message for it, and leave the directory exactly as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dbgen/segtable.h"
#include "elf/elfbuild.h"
#include "platform/dosstream.h"
#include "testutil.h"

namespace {

// Which call fails: the `nth` call of kind `call` on a file whose name
// holds `suffix` (".DB" is the output and the new output written beside it).
// An output that exists is opened and closed once first, for a look at what
// it is; a failure there leaves it to the write to tell.
struct Fault {
  FileCall call;
  const char* suffix;
  int nth;
};

Fault plan;
int seen = 0;
std::map<int, std::string> names;  // descriptor to the path opened on it

bool Hook(FileCall call, int fd, const char* path) {
  if (call == FileCall::kOpened) {
    names[fd] = path;
    return false;
  }
  std::string name = path != nullptr ? path : names[fd];
  if (call == FileCall::kClose) names.erase(fd);
  return call == plan.call && name.find(plan.suffix) != std::string::npos && ++seen == plan.nth;
}

std::string Reading() { return Console("... Reading the big.lst file... \n"); }
std::string Writing() { return Console("\n......Write data to big.DB file ....... \n"); }
const std::string kNewline = Console("\n");

// A refusal on the error stream: the message and the reason a failing disk
// gives, which is what the hook makes each call say.
std::string Refusal(const std::string& message) {
  return Console(message + " \n Input/output error\n");
}

// Plain code lines of about 70 bytes, enough for more than three buffers of
// listing, intermediate file and output whatever the buffer size, then two
// labelled segments: the dots come late in pass one and the stars late in
// pass two.
std::string BigListing() {
  int lines = static_cast<int>(4 * kDosBufSize / 64);
  return PlainLines(lines) +
         ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
}

// Runs "keldra big.lst" in this process in `dir`, where an earlier output
// big.DB is, with `fault` planted, and checks what every failed run keeps:
// status 1, `console` and `errors` as given, the fault met, no descriptor
// left open, and the directory as it was, to the modification times of the
// listing and of the earlier output.
void ExpectFaultRefused(const ScratchDir& dir, const Fault& fault, const std::string& console,
                        const std::string& errors,
                        const std::vector<std::string>& args = {"big.lst"}) {
  SCOPED_TRACE(std::string(fault.suffix) + " call " + std::to_string(static_cast<int>(fault.call)) +
               " #" + std::to_string(fault.nth));
  auto before = DirContents(dir.path());
  const std::string input = args.back();
  long long modified = ModTime(dir / input);
  long long previous = ModTime(dir / "big.DB");
  plan = fault;
  seen = 0;
  names.clear();
  SetFaultHook(Hook);
  RunResult r = RunInProcess(dir.path(), args);
  SetFaultHook(nullptr);
  EXPECT_EQ(seen, fault.nth) << "the fault was never met";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.leftOpen, 0) << "descriptors left open";
  EXPECT_EQ(r.console, console);
  EXPECT_EQ(r.errors, errors);
  EXPECT_EQ(DirContents(dir.path()), before);
  EXPECT_EQ(ModTime(dir / input), modified);
  EXPECT_EQ(ModTime(dir / "big.DB"), previous);
}

// A planted fault, and what the run that meets it must print.
struct FaultCase {
  Fault fault;
  std::string console;  // standard output
  std::string errors;   // standard error
};

TEST(Fault, EveryFailedCallIsReportedAndLeavesNothing) {
  const std::string big = BigListing();
  const std::string read = Refusal("Can not read this big.lst input file !");
  const std::string writeTemp = Refusal("Can not write this big.TMP intermediate file !");
  const std::string readTemp = Refusal("Can not read this big.TMP intermediate file !");
  const std::string writeOut = Refusal("Can not write this big.DB output file !");
  const std::string passTwo = Reading() + ".." + Writing();
  const FaultCase cases[] = {
      {{FileCall::kRead, ".lst", 1}, Reading() + kNewline, read},
      {{FileCall::kRead, ".lst", 3}, Reading() + kNewline, read},
      {{FileCall::kOpen, ".TMP", 1},
       Reading(),
       Refusal("Can not create this big.TMP intermediate file !")},
      {{FileCall::kWrite, ".TMP", 1}, Reading() + kNewline, writeTemp},
      {{FileCall::kWrite, ".TMP", 3}, Reading() + kNewline, writeTemp},
      {{FileCall::kClose, ".TMP", 1}, Reading() + ".." + kNewline, writeTemp},
      {{FileCall::kOpen, ".DB", 2}, passTwo, Refusal("Can not create this big.DB output file !")},
      {{FileCall::kOpen, ".TMP", 2},
       passTwo,
       Refusal("Can not open this big.TMP intermediate file !")},
      {{FileCall::kRead, ".TMP", 1}, passTwo + kNewline, readTemp},
      {{FileCall::kRead, ".TMP", 3}, passTwo + kNewline, readTemp},
      {{FileCall::kWrite, ".DB", 1}, passTwo + kNewline, writeOut},
      {{FileCall::kWrite, ".DB", 3}, passTwo + kNewline, writeOut},
      {{FileCall::kClose, ".DB", 2}, passTwo + "**" + kNewline, writeOut},
      {{FileCall::kLock, ".TMP", 1},
       Reading(),
       Refusal("Can not create this big.TMP intermediate file !")},
      {{FileCall::kRename, ".DB", 1}, passTwo + "**" + kNewline, writeOut},
  };
  for (const FaultCase& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "big.lst", big);
    // The output of an earlier run, which a failed run must leave as it is.
    WriteFile(dir / "big.DB", "; the previous output\r\n");
    ExpectFaultRefused(dir, c.fault, c.console, c.errors);
  }
}

// A linked program goes through the same intermediate file and output: a
// failed read of the program, or a failed write in its pass one, leaves
// nothing either.
TEST(Fault, AFailedElfRunLeavesNothing) {
  TestElf e;
  e.sections.push_back({".text", 1, 6, 0x400, std::string(kDosBufSize, 'N'), 0, -1});
  e.symbols.push_back({"_big", 0x400, 1, 1, 0});
  const std::string elf = BuildElf(e);
  const std::string reading = Console("... Reading the big.elf file... \n");
  const FaultCase cases[] = {
      {{FileCall::kRead, ".elf", 1},
       reading + kNewline,
       Refusal("Can not read this big.elf input file !")},
      {{FileCall::kWrite, ".TMP", 1},
       reading + "." + kNewline,
       Refusal("Can not write this big.TMP intermediate file !")},
  };
  for (const FaultCase& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "big.elf", elf);
    WriteFile(dir / "big.DB", "; the previous output\r\n");
    ExpectFaultRefused(dir, c.fault, c.console, c.errors, {"--elf", "big.elf"});
  }
}

// Where the new output cannot be made beside the old one, the output is
// written in place: the run still converts.
TEST(Fault, OutputWrittenInPlaceWhenNoNewOneCanBeMade) {
  const std::string big = BigListing();
  ScratchDir alone;
  WriteFile(alone / "big.lst", big);
  RunResult expected = RunInProcess(alone.path(), {"big.lst"});
  ScratchDir dir;
  WriteFile(dir / "big.lst", big);
  WriteFile(dir / "big.DB", "; the previous output\r\n");
  plan = {FileCall::kLock, ".DB.keldra-new", 1};
  seen = 0;
  names.clear();
  SetFaultHook(Hook);
  RunResult r = RunInProcess(dir.path(), {"big.lst"});
  SetFaultHook(nullptr);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, expected.console);
  EXPECT_EQ(DirContents(dir.path()), DirContents(alone.path()));
}

TEST(Fault, AFailedRunInALongPathLeavesTheOldOutput) {
  // A build directory of more than 1,000 characters (on Windows too, where
  // such paths need the system's long form): a write that fails in pass two
  // leaves the earlier output as it was and nothing beside it.
  ScratchDir top;
  std::string rel;
  for (int i = 0; i < 5; i++)
    rel += (i > 0 ? "/" : "") + std::string(200, static_cast<char>('a' + i));
  std::string deep = top / rel;
  MakeDirs(deep);
  WriteFile(deep + "/big.lst", BigListing());
  WriteFile(deep + "/big.DB", "; the previous output\r\n");
  plan = {FileCall::kWrite, ".DB", 2};
  seen = 0;
  names.clear();
  SetFaultHook(Hook);
  RunResult r = RunInProcess(top.path(), {rel + "/big.lst"});
  SetFaultHook(nullptr);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(deep + "/big.DB"), "; the previous output\r\n");
  EXPECT_FALSE(Exists(deep + "/big.TMP"));
  EXPECT_FALSE(Exists(deep + "/.big.DB.keldra-new"));
}

TEST(Fault, AnOutputWrittenInPlaceStaysWholeUnderBothNames) {
  // An output of two names is written in place, from a complete new output
  // made beside the intermediate file. A failure before its bytes go over
  // leaves the old output under both names; the new output beside the
  // intermediate file goes.
  const std::string big = BigListing();
  const std::string passTwo = Reading() + ".." + Writing();
  const std::string hidden = ".big.TMP.keldra-new";
  const std::string writeOut = Refusal("Can not write this big.DB output file !");
  const FaultCase cases[] = {
      {{FileCall::kOpen, "keldra-new", 1},
       passTwo,
       Refusal("Can not create this big.DB output file !")},
      {{FileCall::kWrite, "keldra-new", 2}, passTwo + kNewline, writeOut},
      {{FileCall::kOpen, "big.DB", 2},
       passTwo + "**" + kNewline,
       Refusal("Can not create this big.DB output file !")},
      {{FileCall::kLock, "big.DB", 1}, passTwo + "**" + kNewline, writeOut},
      {{FileCall::kReserve, "big.DB", 1},
       passTwo + "**" + kNewline,
       Console("Can not write this big.DB output file ! \n No space left on device\n")},
      {{FileCall::kOpen, "keldra-new", 2},
       passTwo + "**" + kNewline,
       Refusal("Can not read this " + hidden + " new output file !")},
      {{FileCall::kRead, "keldra-new", 1},
       passTwo + "**" + kNewline,
       Refusal("Can not read this " + hidden + " new output file !")},
      {{FileCall::kWrite, "big.DB", 1}, passTwo + "**" + kNewline, writeOut},
  };
  for (const FaultCase& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "big.lst", big);
    WriteFile(dir / "big.DB", "; the previous output\r\n");
    MakeHardLink(dir / "big.DB", dir / "two.DB");
    ExpectFaultRefused(dir, c.fault, c.console, c.errors);
  }
}

#ifndef _WIN32
// Fails the first write to /dev/stdout, and every removal, which it counts.
int removals = 0;
bool FailStdout(FileCall call, int fd, const char* path) {
  if (call == FileCall::kOpened) {
    names[fd] = path;
    return false;
  }
  if (call == FileCall::kRemove) {
    removals += std::string(path) == "/dev/stdout" ? 1 : 0;
    return std::string(path) == "/dev/stdout";
  }
  return call == FileCall::kWrite && names[fd] == "/dev/stdout" && ++seen == 1;
}

TEST(Fault, AFailedRunToStandardOutputDeletesNoName) {
  // /dev/stdout leads to a regular file here (the captured console); a run
  // that fails to write it must not delete that name, the link in /dev.
  ScratchDir dir;
  WriteFile(dir / "big.lst", BigListing());
  seen = 0;
  removals = 0;
  names.clear();
  SetFaultHook(FailStdout);
  RunResult r = RunInProcess(dir.path(), {"big.lst", "/dev/stdout"});
  SetFaultHook(nullptr);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(removals, 0);
  EXPECT_EQ(DirContents(dir.path()).size(), 1u);
}
#endif

// The same run without a fault converts: the hook itself changes nothing.
TEST(Fault, InProcessRunMatchesTheProgram) {
  const std::string big = BigListing();
  ScratchDir a, b;
  WriteFile(a / "big.lst", big);
  WriteFile(b / "big.lst", big);
  RunResult inside = RunInProcess(a.path(), {"big.lst"});
  RunResult outside = RunKeldra(b.path(), {"big.lst"});
  EXPECT_EQ(inside.status, 0);
  EXPECT_EQ(inside.leftOpen, 0) << "descriptors left open";
  EXPECT_EQ(inside.status, outside.status);
  EXPECT_EQ(inside.console, outside.console);
  EXPECT_EQ(inside.errors, outside.errors);
  EXPECT_EQ(DirContents(a.path()), DirContents(b.path()));
}

// When the outputs are put in place, with the map and without, nothing of
// the run's own is left beside them: a run killed then leaves outputs that
// are up to date, which no build converts again, so nothing may be there
// that a later run would have removed.
TEST(Fault, OutputsArePutInPlaceWithNothingOfTheRunBesideThem) {
  static ScratchDir* in = nullptr;
  static std::vector<std::string> seenAtRename;
  for (bool map : {false, true}) {
    ScratchDir dir;
    in = &dir;
    WriteFile(dir / "big.lst", BigListing());
    seenAtRename.clear();
    SetFaultHook([](FileCall call, int, const char* path) {
      if (call == FileCall::kRename && path != nullptr) {
        std::string at;
        for (const auto& [name, bytes] : DirContents(in->path())) at += name + " ";
        seenAtRename.push_back(std::string(path) + ": " + at);
      }
      return false;
    });
    std::vector<std::string> args = {"big.lst"};
    if (map) args.push_back("--map=big.map");
    RunResult r = RunInProcess(dir.path(), args);
    SetFaultHook(nullptr);
    EXPECT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(seenAtRename.size(), map ? 2u : 1u);
    for (const std::string& seen : seenAtRename)
      EXPECT_EQ(seen.find("big.TMP"), std::string::npos) << seen;
  }
}

// A run with a map, and a check of it, leave no descriptor open, and the
// check is what the program says.
TEST(Fault, InProcessMapAndCheckLeaveNothingOpen) {
  ScratchDir dir;
  WriteFile(dir / "big.lst", BigListing());
  RunResult run = RunInProcess(dir.path(), {"-q", "big.lst", "--map=big.map"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.leftOpen, 0) << "descriptors left open";
  for (const char* output : {"big.DB", "missing.DB"}) {
    RunResult check =
        RunInProcess(dir.path(), {"-q", "--check", "big.lst", output, "--map=big.map"});
    EXPECT_EQ(check.status, std::string(output) == "big.DB" ? 0 : 1) << check.errors;
    EXPECT_EQ(check.leftOpen, 0) << output << ": descriptors left open";
  }
}

// A check that cannot read the output it compares ends with 2, naming it:
// at its open and at a read, either pass.
TEST(Fault, ACheckThatCannotReadTheOutputEndsWith2) {
  ScratchDir dir;
  WriteFile(dir / "big.lst", BigListing());
  ASSERT_EQ(RunInProcess(dir.path(), {"-q", "big.lst"}).status, 0);
  WriteFile(dir / "other.DB", ReadFile(dir / "big.DB") + "; one more\r\n");
  const Fault faults[] = {{FileCall::kOpen, "big.DB", 2},
                          {FileCall::kRead, "big.DB", 1},
                          {FileCall::kRead, "other.DB", 3}};
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.suffix) + " " + std::to_string(static_cast<int>(f.call)));
    plan = f;
    seen = 0;
    names.clear();
    SetFaultHook(Hook);
    std::string output = std::string(f.suffix);
    RunResult r = RunInProcess(dir.path(), {"-q", "--check", "big.lst", output});
    SetFaultHook(nullptr);
    EXPECT_EQ(seen, f.nth) << "the fault was never met";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, Refusal("Can not check this " + output + " output file !"));
    EXPECT_EQ(r.leftOpen, 0);
  }
}

// Runs in one process one after the other take nothing from each other:
// not an end of input, not a segment, not a file to delete.
TEST(Fault, EachRunInOneProcessStartsAfresh) {
  const std::string data = std::string(KELDRA_TEST_DATA);
  // The first runs: one refused after its intermediate file was made, and
  // one that reads a listing ending at a Ctrl-Z whose third segment is too
  // long for its length byte.
  std::string many;
  for (int i = 0; i <= kZolSegMax; i++)
    many += ListingLine(i + 1, "00000400", {"4E71"}, "L" + std::to_string(i) + ": NOP") + "\r\n";
  std::string big = ListingLine(1, "00000400", {"4E71"}, "A: NOP") + "\r\n" +
                    ListingLine(2, "00000402", {"4E71"}, "B: NOP") + "\r\n";
  for (int i = 0; i < 40; i++)
    big += ListingLine(i + 3, "00001000", {"0102", "0304", "0506", "0708"},
                       i == 0 ? "G:  DC.B 1" : "") +
           "\r\n";
  ScratchDir first;
  WriteFile(first / "many.lst", many);
  WriteFile(first / "big.lst", big + "\x1a");
  EXPECT_EQ(RunInProcess(first.path(), {"many.lst"}).status, 1);
  // Right after it, a refused run whose intermediate file's name a file of
  // the user's has: it stays.
  ScratchDir c;
  WriteFile(c / "missing.TMP", "the user's own");
  EXPECT_EQ(RunInProcess(c.path(), {"missing.lst"}).status, 1);
  EXPECT_EQ(ReadFile(c / "missing.TMP"), "the user's own");
  RunResult long3 = RunInProcess(first.path(), {"big.lst"});
  EXPECT_EQ(long3.status, 0);
  // Its label is shorter than the one the refused run left in the table.
  EXPECT_NE(long3.errors.find("big.lst:3: warning: the G segment"), std::string::npos);

  // Then a listing that converts: exactly what a run in a fresh process
  // gives, no warning left from the long segment.
  ScratchDir a, b;
  for (const ScratchDir* d : {&a, &b})
    WriteFile(*d / "prog.lst", ReadFile(data + "/worked-example/in/prog.lst"));
  RunResult inside = RunInProcess(a.path(), {"prog.lst"});
  RunResult outside = RunKeldra(b.path(), {"prog.lst"});
  EXPECT_EQ(inside.status, 0);
  EXPECT_EQ(inside.console, outside.console);
  EXPECT_EQ(inside.errors, "");
  EXPECT_EQ(DirContents(a.path()), DirContents(b.path()));
}

}  // namespace
