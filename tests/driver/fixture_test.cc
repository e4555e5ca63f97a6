// Whole runs from tests/data: each directory holds `args` (one argument a
// line), `in/` (the files the run starts with; a fixture that starts with
// another one's names it in `input` instead), `out/` (the files it must
// add), `console` (standard output, byte for byte, with LF line ends),
// `errors` where the run writes on standard error (the same), and `status`.
// On Windows the console ends its lines in CR LF: `console.win`, where a
// fixture has one, holds those bytes, else they are `console`'s with each
// LF made CR LF. After the run the directory must hold exactly in/
// unchanged plus out/.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Fixture : public testing::TestWithParam<std::string> {};

TEST_P(Fixture, ConvertsByteForByte) {
  std::string base = std::string(KELDRA_TEST_DATA) + "/" + GetParam();
  ScratchDir work;
  std::string in = base + "/in";
  if (Exists(base + "/input")) {
    std::string other = ReadFile(base + "/input");
    other.erase(other.find_last_not_of("\r\n") + 1);
    in = std::string(KELDRA_TEST_DATA) + "/" + other + "/in";
  }
  std::map<std::string, std::string> expected = DirContents(in);
  ASSERT_FALSE(expected.empty()) << in;
  for (const auto& [name, bytes] : expected) WriteFile(work / name, bytes);
  for (const auto& [name, bytes] : DirContents(base + "/out")) expected[name] = bytes;

  std::vector<std::string> args;
  std::istringstream lines(ReadFile(base + "/args"));
  for (std::string a; std::getline(lines, a);) args.push_back(a);

  RunResult r = RunKeldra(work.path(), args);
  EXPECT_EQ(r.status, std::stoi(ReadFile(base + "/status")));
#ifdef _WIN32
  if (Exists(base + "/console.win"))
    EXPECT_EQ(r.console, ReadFile(base + "/console.win"));
  else
    EXPECT_EQ(r.console, Console(ReadFile(base + "/console")));
#else
  EXPECT_EQ(r.console, ReadFile(base + "/console"));
#endif
  EXPECT_EQ(r.errors, Console(ReadFile(base + "/errors")));
  EXPECT_EQ(DirContents(work.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Data, Fixture, testing::ValuesIn(Entries(KELDRA_TEST_DATA)),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
