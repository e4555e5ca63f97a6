// Runs that share files, started together, as a parallel build starts them:
// each must give exactly the bytes it gives alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

// The console of a run with the line that says it waited for another run
// taken out: whether a run waits depends on the timing, nothing else does.
std::string WithoutWaiting(const std::string& console) {
  const std::string mark = "... Waiting for another run";
  std::string out = console;
  for (std::size_t at; (at = out.find(mark)) != std::string::npos;)
    out.erase(at, out.find('\n', at) + 1 - at);
  return out;
}

TEST(Parallel, RunsThatShareFilesGiveTheBytesOfLoneRuns) {
  // Enough lines that the runs overlap: about 2 MB of listing.
  const std::string listing =
      PlainLines(30000) + ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  // Four runs of one listing to four outputs share the intermediate file;
  // four to the default output share the intermediate file, the output and
  // the new output beside it.
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 4; i++) runs.push_back({"prog.lst", "out" + std::to_string(i) + ".db"});
  for (int i = 0; i < 4; i++) runs.push_back({"prog.lst"});

  ScratchDir alone;
  WriteFile(alone / "prog.lst", listing);
  RunResult lone = RunKeldra(alone.path(), {"prog.lst"});
  ASSERT_EQ(lone.status, 0);
  const std::string expected = ReadFile(alone / "prog.DB");

  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    WriteFile(dir / "prog.lst", listing);
    std::vector<RunResult> results(runs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); i++)
      threads.emplace_back([&, i] { results[i] = RunKeldra(dir.path(), runs[i]); });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < runs.size(); i++) {
      std::string output = runs[i].size() > 1 ? runs[i][1] : "prog.DB";
      EXPECT_EQ(results[i].status, 0) << output;
      EXPECT_EQ(results[i].errors, "") << output;
      std::string console = lone.console;
      if (output != "prog.DB") console.replace(console.find("prog.DB"), 7, output);
      EXPECT_EQ(WithoutWaiting(results[i].console), console) << output;
    }
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), 6u);  // the listing and five outputs: nothing left over
    for (const auto& [name, bytes] : files) {
      if (name != "prog.lst") {
        EXPECT_EQ(bytes, expected) << name;
      }
    }
  }
}

// Runs with outputs of their own and one map, as a build whose every step
// names the same map: each run ends well with its output, and the map is
// whole, that of one of them.
TEST(Parallel, RunsThatShareAMapEachEndWell) {
  const std::string listing =
      PlainLines(20000) + ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  ScratchDir alone;
  WriteFile(alone / "prog.lst", listing);
  ASSERT_EQ(RunKeldra(alone.path(), {"-q", "prog.lst", "out.db"}).status, 0);
  const std::string expected = ReadFile(alone / "out.db");
  const int kRuns = 8;
  std::vector<std::string> maps;
  for (int i = 0; i < kRuns; i++) {
    std::string out = "out" + std::to_string(i) + ".db";
    ASSERT_EQ(
        RunKeldra(alone.path(), {"-q", "prog.lst", out, "--map=m" + std::to_string(i)}).status, 0);
    maps.push_back(ReadFile(alone / ("m" + std::to_string(i))));
  }
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    WriteFile(dir / "prog.lst", listing);
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; i++)
      threads.emplace_back([&, i] {
        results[i] = RunKeldra(
            dir.path(), {"-q", "prog.lst", "out" + std::to_string(i) + ".db", "--map=m.map"});
      });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kRuns; i++) {
      EXPECT_EQ(results[i].status, 0) << i << results[i].errors;
      EXPECT_EQ(ReadFile(dir / ("out" + std::to_string(i) + ".db")), expected) << i;
    }
    auto files = DirContents(dir.path());
    EXPECT_EQ(files.size(), kRuns + 2u);  // nothing left over
    bool known = false;
    for (const std::string& m : maps) known = known || files["m.map"] == m;
    EXPECT_TRUE(known) << files["m.map"];
  }
}

}  // namespace

namespace {

// `count` numbered code lines whose data word is `word`: listings whose
// outputs differ in every line, so that a mix of two shows.
std::string LinesOf(const std::string& word, int count) {
  std::string line = ListingLine(1, "00000400", {word}, "         MOVE.L  (A0)+,D1") + "\r\n";
  std::string text;
  for (int i = 0; i < count; i++) text += line;
  return text;
}

TEST(Parallel, RunsToOneInPlaceOutputGiveOneWholeOutput) {
  // Twenty listings of different lengths converted at once to one output
  // that is written in place: in a directory that takes no new file where
  // a small filesystem can be mounted, else a file of two names. The output
  // is always exactly one run's, and nothing is left over.
  const std::string tail = ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  const int kRuns = 20;
  std::vector<std::string> expected(kRuns);
  {
    ScratchDir alone;
    for (int i = 0; i < kRuns; i++) {
      std::string name = "l" + std::to_string(i) + ".lst";
      WriteFile(alone / name, LinesOf(std::to_string(1000 + i), 20000 + 37 * i) + tail);
      ASSERT_EQ(RunKeldra(alone.path(), {name, "out.db"}).status, 0);
      expected[i] = ReadFile(alone / "out.db");
    }
  }
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    SmallDisk disk(dir / "full", 32768, 2);
    WriteFile(dir / "full/out.db", "; the previous output\r\n");
    if (!disk.mounted()) MakeHardLink(dir / "full/out.db", dir / "full/two.db");
    for (int i = 0; i < kRuns; i++)
      WriteFile(dir / ("l" + std::to_string(i) + ".lst"),
                LinesOf(std::to_string(1000 + i), 20000 + 37 * i) + tail);
    std::vector<RunResult> results(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; i++)
      threads.emplace_back([&, i] {
        results[i] = RunKeldra(dir.path(), {"l" + std::to_string(i) + ".lst", "full/out.db"});
      });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kRuns; i++) {
      EXPECT_EQ(results[i].status, 0) << i;
      EXPECT_EQ(results[i].errors, "") << i;
    }
    auto outputs = DirContents(dir / "full");
    EXPECT_EQ(outputs.size(), disk.mounted() ? 1u : 2u);
    const std::string& out = outputs["out.db"];
    int matches = 0;
    for (const std::string& e : expected) matches += out == e ? 1 : 0;
    EXPECT_EQ(matches, 1) << "the output is no run's whole output";
    for (const auto& [name, bytes] : outputs) EXPECT_EQ(bytes, out) << name;
    EXPECT_EQ(DirContents(dir.path()).size(), static_cast<std::size_t>(kRuns) + 1);
  }
}

}  // namespace
