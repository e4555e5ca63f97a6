/*
 * Holds the path functions to fixed answers: cutting a path into drive, directory, name and
 * extension, joining the parts again, and naming a hidden file beside a target. Small helpers make
 * the calls on plain character buffers and hand back std::string copies, so an earlier result
 * survives a later call. The merge tests feed on what the split gives, so a wrong split can show
 * in them too. Length limits are tried at kPathMax and one character past it.
 */
#include "platform/dospath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Split {
  std::string drive, dir, name, ext;
};

// The buffers are static and so keep the last call's text; they are read even when the split
// fails, so a refused path must still leave terminated strings in them. A caller that passes
// `result` gets the split's return value there.
Split SplitOf(const std::string& path, int* result = nullptr) {
  static char drive[kDriveSize], dir[kDirSize], name[kNameSize], ext[kExtSize];
  int r = DosSplitPath(path.c_str(), drive, dir, name, ext);
  if (result != nullptr) *result = r;
  return {drive, dir, name, ext};
}

#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

// The intermediate and default output names derived from a listing name.
std::string Derived(const std::string& listing, const char* newExt) {
  // The listing's own extension is left out of the merge and `newExt`, dot included, takes its
  // place.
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

// The last dot starts the extension, so "my.prog.lst" gives "my.prog" and ".lst", but a dot in a
// directory does not count. A last component of exactly "." or ".." belongs to the directory,
// while "..." is cut as a name "..", extension ".". Just the first colon of "a:b:c.lst" ends a
// drive.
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
      {"longlistname.lst", {"", "", "longlistname", ".lst"}},
      {"out.asmx", {"", "", "out", ".asmx"}},
      {"board_rev1.lst", {"", "", "board_rev1", ".lst"}},
      {"   lead.lst", {"", "", "   lead", ".lst"}},
      {" x/ b.lst", {"", " x/", " b", ".lst"}},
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
      {"longlistname.lst", "longlistname.TMP", "longlistname.DB"},
      {"src/prog.lst", "src/prog.TMP", "src/prog.DB"},
      {"/tmp/ws/jenkins/workspace/firmware-pipeline_feature-x/build/board/prog.lst",
       "/tmp/ws/jenkins/workspace/firmware-pipeline_feature-x/build/board/prog.TMP",
       "/tmp/ws/jenkins/workspace/firmware-pipeline_feature-x/build/board/prog.DB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Derived(c.listing, ".TMP"), c.temp) << c.listing;
    EXPECT_EQ(Derived(c.listing, ".DB"), c.output) << c.listing;
  }
  // An output argument keeps its extension whatever its length, and one without an extension gains
  // no dot.
  EXPECT_EQ(Passed("out.asm"), "out.asm");
  EXPECT_EQ(Passed("out.asmx"), "out.asmx");
  EXPECT_EQ(Passed("out"), "out");
  EXPECT_EQ(Passed("x/u"), "x/u");
  // A directory "." or ".." gets the system's separator: the result names
  // nothing in it, not a file with a "\" in its name.
  EXPECT_EQ(Passed("C:.."), "C:.." + kSep);
  EXPECT_EQ(Passed("a/."), "a/." + kSep);
}

TEST(DosMergePath, LongPathsAreKeptWhole) {
  // Long directories and names, relative and absolute, up to the longest
  // path that takes part: every part whole, merged back to the same path.
  const std::string dir = "/" + std::string(200, 'd') + "/" + std::string(60, 'e') + "/";
  struct Case {
    std::string path, dir, name, ext;
  } cases[] = {
      {dir + "listing_of_the_board.lst", dir, "listing_of_the_board", ".lst"},
      {"rel/" + std::string(120, 'r') + "/p.lst", "rel/" + std::string(120, 'r') + "/", "p",
       ".lst"},
      {std::string(kPathMax - 4, 'n') + ".lst", "", std::string(kPathMax - 4, 'n'), ".lst"},
      {std::string(kPathMax - 5, 'd') + "/.lst", std::string(kPathMax - 5, 'd') + "/", "", ".lst"},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected below must come from the split.
    int result = -1;
    Split s = SplitOf(c.path, &result);
    EXPECT_EQ(result, 0) << c.path.size();
    EXPECT_EQ(s.dir, c.dir) << c.path.size();
    EXPECT_EQ(s.name, c.name) << c.path.size();
    EXPECT_EQ(s.ext, c.ext) << c.path.size();
    // The derived name with a longer extension fits the merge buffer, whose
    // last byte stays untouched.
    static char merged[kPathSize + 1];
    // The buffer is static, so each round refills it; otherwise the mark in its last byte would be
    // checked just once.
    std::fill(merged, merged + sizeof merged, '#');
    DosMergePath(merged, s.drive.c_str(), s.dir.c_str(), s.name.c_str(), ".TMP");
    EXPECT_EQ(std::string(merged), c.dir + c.name + ".TMP");
    EXPECT_EQ(merged[kPathSize], '#');
    EXPECT_EQ(Passed(c.path), c.path);
  }
}

TEST(DosSplitPath, ALongerPathIsRefusedNotCut) {
  // One character past the longest path; leading blanks count like any
  // other character.
  int result = 0;
  // `result` goes in as 0, so the -1 is the split's own. The empty parts show that a refusal hands
  // out neither a shortened path nor text left in the static buffers.
  Split s = SplitOf(std::string(kPathMax + 1, 'a'), &result);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(s.dir + s.name + s.ext, "");
  // Exactly kPathMax is taken, which also sets `result` back to 0 before the next refusal.
  SplitOf(std::string(kPathMax, 'a'), &result);
  EXPECT_EQ(result, 0);
  // Two blanks and kPathMax - 1 letters make kPathMax + 1, one too many.
  SplitOf("  " + std::string(kPathMax - 1, 'a'), &result);
  EXPECT_EQ(result, -1);
  SplitOf(std::string(100000, 'a') + "/x.lst", &result);
  EXPECT_EQ(result, -1);
}

}  // namespace

namespace {

// The buffer is emptied first because it is static: a call that fails without writing then gives
// "" and not the previous hidden name.
std::string HiddenOf(const std::string& path, int* result = nullptr) {
  static char hidden[kPathSize];
  hidden[0] = '\0';
  int r = DosHiddenPath(path.c_str(), hidden);
  if (result != nullptr) *result = r;
  return hidden;
}

TEST(DosHiddenPath, BesideTheFileItReplaces) {
  const std::string n243(243, 'n'), n244(244, 'n');
  struct Case {
    std::string path, hidden;
  } cases[] = {
      {"prog.DB", ".prog.DB.keldra-new"},
      {"x/y\\prog.DB", "x/y\\.prog.DB.keldra-new"},
      {"C:prog.DB", "C:.prog.DB.keldra-new"},
      {"/usr/src/app/ fw.db", "/usr/src/app/. fw.db.keldra-new"},
      // 243 characters, a dot and ".keldra-new" make 255, the longest name.
      {"d/" + n243, "d/." + n243 + ".keldra-new"},
  };
  for (const Case& c : cases) EXPECT_EQ(HiddenOf(c.path), c.hidden) << c.path;
  // A longer name gets a short one from its hash: always the same, another
  // for another name.
  std::string a = HiddenOf("d/" + n244), b = HiddenOf("d/" + n244 + "x");
  // "d/" is 2 characters, the dot 1, the hash 16 and ".keldra-new" 11, 30 in all.
  EXPECT_EQ(a.size(), 2 + 1 + 16 + 11u) << a;
  EXPECT_EQ(a.substr(0, 3), "d/.");
  EXPECT_EQ(a, HiddenOf("d/" + n244));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(19), ".keldra-new");
  // Searching from index 3, after "d/.", the first character that is no lower-case hex digit is
  // the suffix's dot at 3 + 16 = 19.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 3), 19u) << a;
}

TEST(DosHiddenPath, APathThatWouldBeTooLongHasNone) {
  int result = 0;
  // The limit applies to the hidden path, not the one given: kPathMax - 20, a slash and 7 letters
  // make kPathMax - 12, and the added dot and 11-character suffix fill the rest. An eighth letter
  // goes one over.
  std::string dir(kPathMax - 20, 'd');
  HiddenOf(dir + "/" + std::string(7, 'n'), &result);  // kPathMax exactly
  EXPECT_EQ(result, 0);
  HiddenOf(dir + "/" + std::string(8, 'n'), &result);
  EXPECT_EQ(result, -1);
}

}  // namespace
