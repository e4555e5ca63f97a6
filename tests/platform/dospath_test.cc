#include "platform/dospath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Split {
  std::string drive, dir, name, ext;
};

Split SplitOf(const std::string& path) {
  char drive[kDriveSize], dir[kDirSize], name[kNameSize], ext[kExtSize];
  DosSplitPath(path.c_str(), drive, dir, name, ext);
  return {drive, dir, name, ext};
}

// The intermediate and default output names derived from a listing name.
std::string Derived(const std::string& listing, const char* newExt) {
  Split s = SplitOf(listing);
  char path[kPathSize];
  DosMergePath(path, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), newExt);
  return path;
}

// An output argument passed through split and merge.
std::string Passed(const std::string& arg) {
  Split s = SplitOf(arg);
  char path[kPathSize];
  DosMergePath(path, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), s.ext.c_str());
  return path;
}

TEST(DosSplitPath, Parts) {
  struct Case {
    const char* path;
    Split parts;
  } cases[] = {
      {"prog.lst", {"", "", "prog", ".lst"}},
      {"C:\\SRC\\prog.lst", {"C:", "\\SRC\\", "prog", ".lst"}},
      {"C:prog.lst", {"C:", "", "prog", ".lst"}},
      {"src/sub/prog.lst", {"", "src/sub/", "prog", ".lst"}},
      {"my.prog.lst", {"", "", "my.prog", ".lst"}},
      {"prog", {"", "", "prog", ""}},
      {"prog.", {"", "", "prog", "."}},
      {"longlistname.lst", {"", "", "longlist", ".lst"}},
      {"out.asmx", {"", "", "out", ".asm"}},
      {"   lead.lst", {"", "", "lead", ".lst"}},
      {"a:b:c.lst", {"a:", "", "b:c", ".lst"}},
      {"dir.x/name", {"", "dir.x/", "name", ""}},
      {"..", {"", "..", "", ""}},
      {"C:.", {"C:", ".", "", ""}},
      {"a/..", {"", "a/..", "", ""}},
      {"a/...", {"", "a/", "..", "."}},
      {"", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    Split s = SplitOf(c.path);
    EXPECT_EQ(s.drive, c.parts.drive) << c.path;
    EXPECT_EQ(s.dir, c.parts.dir) << c.path;
    EXPECT_EQ(s.name, c.parts.name) << c.path;
    EXPECT_EQ(s.ext, c.parts.ext) << c.path;
  }
}

TEST(DosMergePath, DerivedNames) {
  struct Case {
    const char *listing, *temp, *output;
  } cases[] = {
      {"prog.lst", "prog.TMP", "prog.DB"},
      {"C:\\SRC\\prog.lst", "C:\\SRC\\prog.TMP", "C:\\SRC\\prog.DB"},
      {"C:prog.lst", "C:prog.TMP", "C:prog.DB"},
      {"prog", "prog.TMP", "prog.DB"},
      {"my.prog.lst", "my.prog.TMP", "my.prog.DB"},
      {"longlistname.lst", "longlist.TMP", "longlist.DB"},
      {"src/prog.lst", "src/prog.TMP", "src/prog.DB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Derived(c.listing, ".TMP"), c.temp) << c.listing;
    EXPECT_EQ(Derived(c.listing, ".DB"), c.output) << c.listing;
  }
  EXPECT_EQ(Passed("out.asm"), "out.asm");
  EXPECT_EQ(Passed("out.asmx"), "out.asm");
  EXPECT_EQ(Passed("out"), "out");
  EXPECT_EQ(Passed("x/u"), "x/u");
  EXPECT_EQ(Passed("C:.."), "C:..\\");
}

TEST(DosMergePath, LongestPathIsHeldWhole) {
  // A directory part cut at 65 characters loses its separator; merging adds
  // one back, and with drive, name and extension the path is 80 characters.
  std::string path = "C:" + std::string(66, 'd') + "\\longname";
  Split s = SplitOf(path);
  EXPECT_EQ(s.dir, std::string(65, 'd'));
  EXPECT_EQ(s.name, "longname");
  char merged[kPathSize + 8];
  std::fill(merged, merged + sizeof merged, '#');
  DosMergePath(merged, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), ".TMP");
  EXPECT_EQ(std::string(merged), "C:" + std::string(65, 'd') + "\\longname.TMP");
  EXPECT_EQ(std::string(merged).size(), 80u);
  EXPECT_EQ(merged[kPathSize], '#');
}

TEST(DosSplitPath, OnlyTheFirst80CharactersTakePart) {
  std::string huge(100000, 'a');
  Split s = SplitOf(huge + "/x.lst");
  EXPECT_EQ(s.dir, "");
  EXPECT_EQ(s.name, "aaaaaaaa");
  EXPECT_EQ(s.ext, "");
}

}  // namespace
