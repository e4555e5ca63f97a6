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

}  // namespace
