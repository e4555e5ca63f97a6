// Where a source file that a line table names is looked for.
#include "dbgen/sourcepath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "elf/linetable.h"

namespace {

// The name, its directory and the unit's compilation directory joined as
// the compiler meant them: a rooted part (from "/", "\" or a drive letter)
// starts the path afresh, and what is still relative is taken from the
// folder the user names.
TEST(SourcePath, JoinedAsTheCompilerMeantThem) {
  struct Case {
    const char* name;
    const char* dir;
    const char* compDir;
    const char* sourceDir;
    const char* path;
  } cases[] = {
      {"a.s", nullptr, nullptr, nullptr, "a.s"},
      {"a.s", "src", "/work", nullptr, "/work/src/a.s"},
      {"a.s", "/inc", "/work", nullptr, "/inc/a.s"},
      {"/abs/a.s", "src", "/work", "/else", "/abs/a.s"},
      {"a.s", "src", ".", "/else", "/else/./src/a.s"},
      {"a.s", "src", nullptr, "/else", "/else/src/a.s"},
      {"a.s", "C:\\src\\", nullptr, nullptr, "C:\\src\\a.s"},
      {"a.s", "C:/src/", nullptr, "/else", "C:/src/a.s"},
      {"a.s", "A:/src", nullptr, "/else", "A:/src/a.s"},
      {"a.s", "Z:\\src", nullptr, "/else", "Z:\\src/a.s"},
      {"a.s", "a:/src", nullptr, "/else", "a:/src/a.s"},
      {"a.s", "z:/src", nullptr, "/else", "z:/src/a.s"},
      {"a.s", "\\\\server\\share", nullptr, "/else", "\\\\server\\share/a.s"},
      {"a.s", "1:/src", nullptr, "/else", "/else/1:/src/a.s"},
      {"a.s", "dir\\", "/work", nullptr, "/work/dir\\a.s"},
  };
  for (const Case& c : cases) {
    bool tooLong = true;
    char* path = SourcePathOf(LineFile{c.name, c.dir, c.compDir, 0}, c.sourceDir, &tooLong);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), c.path) << c.name << " in " << (c.dir ? c.dir : "(none)");
    EXPECT_FALSE(tooLong);
    std::free(path);
  }
}

// A path longer than is looked for is kept as its name alone, and said so.
TEST(SourcePath, TooLongIsTheNameAlone) {
  std::string dir(kSourcePathMax, 'd');
  bool tooLong = false;
  char* path = SourcePathOf(LineFile{"a.s", dir.c_str(), nullptr, 0}, nullptr, &tooLong);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), "a.s");
  EXPECT_TRUE(tooLong);
  std::free(path);
}

}  // namespace
