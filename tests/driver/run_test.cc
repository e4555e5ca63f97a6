// The driver's command line, its file names and its refusals, run by run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "listing_gen.h"
#include "testutil.h"

namespace {

const std::string kData = KELDRA_TEST_DATA;
const std::string kListing = ReadFile(kData + "/worked-example/in/prog.lst");
const std::string kOutput = ReadFile(kData + "/worked-example/out/prog.DB");
const std::string kOutputU = ReadFile(kData + "/worked-example-underline/out/prog.DB");

// The usage in brief, after a refused command line.
const std::string kBrief =
    "usage: keldra [options] <Input.lst> [<Output.db>] [/U]\n"
    "       keldra [options] --elf <Input.elf> [<Output.db>] [/U] [--end=NAME[,NAME...]]\n"
    "              [--source-dir=DIR]\n"
    "       keldra [options] --srec|--ihex|--binary=ADDRESS <Image> [<Output.db>] [/U]\n"
    "              [--names=FILE] [--end=NAME[,NAME...]]\n"
    "options: -q, --quiet   --fatal-warnings   --check   --map=FILE   --input-name=NAME\n"
    "         -h, --help   -V, --version\n"
    "         -- ends the options (for a name that begins with '-')\n";

std::string Reading(const std::string& name) {
  return Console("... Reading the " + name + " file... \n");
}
std::string Writing(const std::string& name) {
  return Console("\n......Write data to " + name + " file ....... \n");
}
const std::string kFinished = Console(" \n Finished !!\n");

// What a refusal writes on the error stream, which is no terminal in a
// test (so no bell): the message and the line with its reason.
std::string Refusal(const std::string& message, const std::string& reason = "") {
  return Console(message + " \n" + (reason.empty() ? "" : " " + reason + "\n"));
}

TEST(Driver, UsageWithoutArguments) {
  ScratchDir dir;
  RunResult r = RunKeldra(dir.path(), {});
  EXPECT_EQ(r.status, 1);
  const std::string end = Console("\n");
  const std::size_t line = 52 + end.size();
  ASSERT_EQ(r.console.size(), 32u * line);
  for (std::size_t i = 0; i < 32; i++)
    EXPECT_EQ(r.console.substr(i * line + 52, end.size()), end) << "line " << i + 1;
  EXPECT_EQ(r.console.substr(0, line),
            " =================================================  " + end);
  EXPECT_EQ(r.console.substr(4 * line, line),
            "       KELDRA  <Input.lst> <Output.db> <option/U>   " + end);
  EXPECT_EQ(r.console.substr(20 * line, 2 * line),
            "    Linked  :   KELDRA --elf <Input.elf>            " + end +
                "                <Output.db> </U> <--end=NAME,...>   " + end);
  EXPECT_EQ(r.console.substr(25 * line, line),
            "    Options :   -q, --quiet: nothing on standard    " + end);
  EXPECT_EQ(r.console.substr(31 * line),
            " =================================================  " + end);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(DirContents(dir.path()).empty());
}

TEST(Driver, HelpAndVersion) {
  ScratchDir dir;
  RunResult usage = RunKeldra(dir.path(), {});
  for (const char* flag : {"--help", "-h", "/?", "-?"}) {
    RunResult r = RunKeldra(dir.path(), {flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.console, usage.console) << flag;
    EXPECT_EQ(r.errors, "") << flag;
  }
  for (const char* flag : {"--version", "-V"}) {
    RunResult r = RunKeldra(dir.path(), {flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.console, Console("keldra " KELDRA_VERSION "\n")) << flag;
    EXPECT_EQ(r.errors, "") << flag;
  }
  EXPECT_TRUE(DirContents(dir.path()).empty());
}

TEST(Driver, MisplacedArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string why;  // the line before the usage in brief
  } cases[] = {
      {{"a.lst", "out.db", "/U", "extra"}, "Unexpected argument : extra \n"},
      {{"prog.lst", "a", "b", "/U"}, "Unexpected argument : /U \n"},
      {{"prog.lst", "out.db", "/x"}, "Unexpected argument : /x \n"},
      {{"prog.lst", "/U", "out.db"}, "The option /U comes after the output file name. \n"},
      {{"prog.lst", "/u", "/U"}, "The option /u comes after the output file name. \n"},
      // The option is exactly /U or /u: anything longer is a path, and no
      // path stands in the option's place.
      {{"prog.lst", "out.db", "/Uxyz"}, "Unexpected argument : /Uxyz \n"},
      {{"prog.lst", "out.db", "/usr/x.db"}, "Unexpected argument : /usr/x.db \n"},
      {{"prog.lst", ""}, "The output file name is empty. \n"},
      {{"prog.lst", "", "/U"}, "The output file name is empty. \n"},
      // An option that takes one value takes it once.
      {{"--input-name=a", "--input-name=b", "prog.lst"}, "Unexpected argument : --input-name=b \n"},
      {{"--map=a", "--map=b", "prog.lst"}, "Unexpected argument : --map=b \n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    WriteFile(dir / "a.lst", kListing);
    auto before = DirContents(dir.path());
    RunResult r = RunKeldra(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_EQ(r.console, "") << c.why;
    EXPECT_EQ(r.errors, Console(c.why + kBrief)) << c.why;
    EXPECT_EQ(DirContents(dir.path()), before) << c.why;
  }
}

// The indented block that follows `heading` in `text`, without its indent
// and without the blanks at the ends of its lines; "" when there is none.
std::string BlockAfter(const std::string& text, const std::string& heading) {
  std::size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  at = text.find("\n\n", at) + 2;
  std::string block;
  while (at < text.size() && text.compare(at, 4, "    ") == 0) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at + 4, end - at - 4);
    line.erase(line.find_last_not_of(' ') + 1);
    block += line + "\n";
    at = end + 1;
  }
  return block;
}

// The output format's example in the README is what a run gives, with the
// end marker's next flag as the text tells.
TEST(Driver, ReadmeExampleIsWhatARunGives) {
  std::string readme = ReadFile(std::string(KELDRA_EXAMPLES) + "/../README.md");
  std::string listing = BlockAfter(readme, "\nThe listing\n");
  std::string output = BlockAfter(readme, "\ngives (the blanks at the ends of the lines left out");
  ASSERT_NE(listing, "");
  ASSERT_NE(output, "");
  for (bool marker : {false, true}) {
    std::string lst = listing;
    if (marker) lst.insert(lst.size() - 1, "     ; &&end");
    ScratchDir dir;
    WriteFile(dir / "fmt.lst", Crlf(lst));
    ASSERT_EQ(RunKeldra(dir.path(), {"-q", "fmt.lst"}).status, 0);
    std::string got = ReadFile(dir / "fmt.DB");
    std::string trimmed;
    for (std::size_t at = 0; at < got.size();) {
      std::size_t end = got.find("\r\n", at);
      std::string line = got.substr(at, end - at);
      line.erase(line.find_last_not_of(' ') + 1);
      trimmed += line + "\n";
      at = end + 2;
    }
    std::string want = output;
    if (marker) want.replace(want.find("004H, 001H"), 10, "004H, 000H");
    EXPECT_EQ(trimmed, want) << marker;
  }
  EXPECT_NE(readme.find("`RTS ; &&end` on line 3 gives `START DB 000H, 004H, 000H`"),
            std::string::npos);
}

TEST(Driver, ExampleConvertsToItsShippedOutput) {
  ScratchDir dir;
  std::string examples = KELDRA_EXAMPLES;
  WriteFile(dir / "demo.lst", ReadFile(examples + "/demo.lst"));
  RunResult r = RunKeldra(dir.path(), {"demo.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "demo.DB"), ReadFile(examples + "/demo.DB"));
}

TEST(Driver, ArgumentsChooseOutputAndOption) {
  struct Case {
    std::vector<std::string> args;
    std::string listing;  // the file the listing is written to
    std::string output;   // where the output must appear
    bool underline;
  } cases[] = {
      {{"prog.lst"}, "prog.lst", "prog.DB", false},
      {{"prog.lst", "/u"}, "prog.lst", "prog.DB", true},
      {{"prog.lst", "/U"}, "prog.lst", "prog.DB", true},
      {{"prog.lst", "out", "/U"}, "prog.lst", "out", true},
      {{"prog.lst", "out", "/u"}, "prog.lst", "out", true},
      {{"prog.lst", "out.asmx"}, "prog.lst", "out.asmx", false},
      {{"prog.lst", "x/u"}, "prog.lst", "x/u", false},
      {{"prog"}, "prog", "prog.DB", false},
      {{"my.prog.lst"}, "my.prog.lst", "my.prog.DB", false},
      {{"longlistname.lst"}, "longlistname.lst", "longlistname.DB", false},
      {{"board_rev1.lst", "board_rev1.DB"}, "board_rev1.lst", "board_rev1.DB", false},
      {{"x/prog.lst"}, "x/prog.lst", "x/prog.DB", false},
      {{"x/prog.lst", "out.asm"}, "x/prog.lst", "out.asm", false},
      // Leading blanks belong to the name.
      {{"  prog.lst"}, "  prog.lst", "  prog.DB", false},
      {{"prog.lst", " out.db"}, "prog.lst", " out.db", false},
  };
  for (const Case& c : cases) {
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1].substr(0, 10) : "");
    ScratchDir dir;
    MakeDir(dir / "x");
    WriteFile(dir / c.listing, kListing);
    RunResult r = RunKeldra(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.console, Reading(c.args[0]) + (c.underline ? "." : "..") + Writing(c.output) +
                             (c.underline ? "*" : "**") + kFinished)
        << what;
    EXPECT_EQ(r.errors, "") << what;
    EXPECT_EQ(ReadFile(dir / c.output), c.underline ? kOutputU : kOutput) << what;
    EXPECT_EQ(ReadFile(dir / c.listing), kListing) << what;
    // Nothing else is left: no intermediate file, no stray output.
    std::set<std::string> files;
    for (const auto& entry : DirContents(dir.path()))
      if (entry.first != "x") files.insert(entry.first);
    for (const auto& entry : DirContents(dir / "x")) files.insert("x/" + entry.first);
    EXPECT_EQ(files, (std::set<std::string>{c.listing, c.output})) << what;
  }
}

TEST(Driver, LongPathsNameTheirFiles) {
  // Build directories of more than 200, 300 and 1,000 characters, the
  // listing named by its absolute path and by a relative one, and an output
  // argument in it: every name whole, every file where its name says, on
  // every system. An earlier output there is replaced whole.
  struct Depth {
    std::size_t part, parts;  // directories of `part` characters, `parts` deep
  } depths[] = {{70, 3}, {100, 3}, {200, 5}};
  for (const Depth& d : depths) {
    SCOPED_TRACE(d.part * d.parts);
    ScratchDir top;
    std::string rel;
    for (std::size_t i = 0; i < d.parts; i++)
      rel += (i > 0 ? "/" : "") + std::string(d.part, static_cast<char>('a' + i));
    std::string deep = top / rel;
    MakeDirs(deep);
    ASSERT_GT(deep.size(), d.part * d.parts);
    std::string name = "board_rev2_main";
    WriteFile(deep + "/" + name + ".lst", kListing);
    WriteFile(deep + "/" + name + ".DB", "; the previous output\r\n");
    struct Case {
      std::vector<std::string> args;
      std::string output;  // relative to `top`
    } cases[] = {
        {{deep + "/" + name + ".lst"}, rel + "/" + name + ".DB"},
        {{rel + "/" + name + ".lst"}, rel + "/" + name + ".DB"},
        {{rel + "/" + name + ".lst", rel + "/" + name + ".converted.asm"},
         rel + "/" + name + ".converted.asm"},
    };
    for (const Case& c : cases) {
      RunResult r = RunKeldra(top.path(), c.args);
      std::string shown =
          c.args.size() > 1 ? c.args[1] : c.args[0].substr(0, c.args[0].size() - 4) + ".DB";
      EXPECT_EQ(r.status, 0) << c.output;
      EXPECT_EQ(r.console, Reading(c.args[0]) + ".." + Writing(shown) + "**" + kFinished);
      EXPECT_EQ(ReadFile(top / c.output), kOutput) << c.output;
      // Nothing left beside them: no intermediate file, no new output.
      EXPECT_FALSE(Exists(deep + "/" + name + ".TMP")) << c.output;
      EXPECT_FALSE(Exists(deep + "/." + name + ".DB.keldra-new")) << c.output;
      EXPECT_FALSE(Exists(deep + "/." + name + ".converted.asm.keldra-new")) << c.output;
      RemoveTestFile(top / c.output);
    }
  }
}

#ifdef _WIN32
TEST(Driver, DosPathsAreNative) {
  // "\" separates here, so the derived names lie in the listing's directory.
  ScratchDir dir;
  MakeDir(dir / "x");
  WriteFile(dir / "x/prog.lst", kListing);
  RunResult r = RunKeldra(dir.path(), {"x\\prog.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, Reading("x\\prog.lst") + ".." + Writing("x\\prog.DB") + "**" + kFinished);
  EXPECT_EQ(ReadFile(dir / "x/prog.DB"), kOutput);
  EXPECT_EQ(DirContents(dir / "x").size(), 2u);
}
#endif

// A refused run: status 1, exactly `console` on standard output and
// `errors` on standard error, and the directory exactly as it was (listing
// untouched to its modification time, no intermediate file, no output).
void ExpectRefused(const ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& console, const std::string& errors) {
  auto before = DirContents(dir.path());
  std::map<std::string, long long> modified;
  for (const auto& entry : before)
    if (IsRegularFile(dir / entry.first)) modified[entry.first] = ModTime(dir / entry.first);
  RunResult r = RunKeldra(dir.path(), args);
  EXPECT_EQ(r.status, 1) << args[0];
  EXPECT_EQ(r.console, console) << args[0];
  EXPECT_EQ(r.errors, errors) << args[0];
  EXPECT_EQ(DirContents(dir.path()), before) << args[0];
  for (const auto& [name, time] : modified) EXPECT_EQ(ModTime(dir / name), time) << name;
}

// Options stand anywhere up to a "--"; one that keldra does not know is
// refused before any file is touched, with the usage in brief.
TEST(Driver, OptionsStandAnywhereUntilTheirEnd) {
  const std::string& brief = kBrief;
  struct Refused {
    std::vector<std::string> args;
    std::string errors;
  } refused[] = {
      {{"prog.lst", "-u"}, Console("Unknown option : -u \n" + brief)},
      {{"-v"}, Console("Unknown option : -v \n" + brief)},
      {{"--end=x", "prog.lst"},
       Console("The option --end=x needs --elf, --srec, --ihex or --binary=. \n" + brief)},
      {{"-q"}, Console("No input file is named. \n" + brief)},
      {{"--", "prog.lst", "a", "b", "/U"}, Console("Unexpected argument : /U \n" + brief)},
      {{"--elf", "p.elf", "--end"},
       Console("The option --end takes a value: --end=VALUE or --end VALUE \n" + brief)},
      // A value that begins with "-" only after "=".
      {{"prog.lst", "--map", "-m.map"},
       Console("The option --map takes a value: --map=VALUE or --map VALUE \n" + brief)},
      {{"prog.lst", "--input-name="},
       Console("The option --input-name= names no input. \n" + brief)},
      {{"--elf", "p.elf", "--end=a", "--end=b"},
       Console("Unexpected argument : --end=b \n" + brief)},
      {{"--elf", "p.elf", "--end="},
       Console("The option --end= has an empty name in its list. \n" + brief)},
      {{"--elf", "p.elf", "--source-dir"},
       Console(
           "The option --source-dir takes a value: --source-dir=VALUE or --source-dir VALUE \n" +
           brief)},
      {{"--elf", "p.elf", "--source-dir="},
       Console("The option --source-dir= names no directory. \n" + brief)},
  };
  for (const Refused& c : refused) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    ExpectRefused(dir, c.args, "", c.errors);
  }
  struct Converted {
    std::vector<std::string> args;
    std::string listing, output, console;
  } converted[] = {
      {{"--", "-odd.lst"},
       "-odd.lst",
       "-odd.DB",
       Reading("-odd.lst") + ".." + Writing("-odd.DB") + "**" + kFinished},
      {{"-q", "prog.lst"}, "prog.lst", "prog.DB", ""},
      {{"prog.lst", "out.db", "--quiet"}, "prog.lst", "out.db", ""},
      {{"prog.lst", "--", "./-"},
       "prog.lst",
       "-",
       Reading("prog.lst") + ".." + Writing("./-") + "**" + kFinished},
  };
  for (const Converted& c : converted) {
    ScratchDir dir;
    WriteFile(dir / c.listing, kListing);
    RunResult r = RunKeldra(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.errors;
    EXPECT_EQ(r.console, c.console) << c.args[0];
    EXPECT_EQ(r.errors, "") << c.args[0];
    EXPECT_EQ(ReadFile(dir / c.output), kOutput) << c.args[0];
    EXPECT_EQ(DirContents(dir.path()).size(), 2u) << c.args[0];
  }
  // A value after "=" or as the next argument: the same run.
  ScratchDir a, b;
  WriteFile(a / "prog.lst", kListing);
  WriteFile(b / "prog.lst", kListing);
  RunResult joined =
      RunKeldra(a.path(), {"-q", "--map=m.map", "--input-name=src/p.lst", "prog.lst"});
  RunResult apart =
      RunKeldra(b.path(), {"-q", "--map", "m.map", "--input-name", "src/p.lst", "prog.lst"});
  EXPECT_EQ(joined.status, 0) << joined.errors;
  EXPECT_EQ(apart.status, 0) << apart.errors;
  EXPECT_EQ(DirContents(a.path()), DirContents(b.path()));
  EXPECT_TRUE(Exists(b / "m.map"));
}

// A name that holds a tab or another control byte is shown with it as
// \xNN, in a refusal as in a warning.
std::string OneSegment(const std::string& label, int bytes);

TEST(Driver, ControlBytesOfNamesAreShownEscaped) {
  ScratchDir dir;
  RunResult r = RunKeldra(dir.path(), {"a\tb\x1b.lst"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors.substr(0, r.errors.find('\n') + 1),
            Console("Can not open this a\\x09b\\x1B.lst input file ! \n"));
  WriteFile(dir / "w.lst", ReadFile(kData + "/warnings/in/w.lst"));
  r = RunKeldra(dir.path(), {"-q", "--input-name=w\t.lst", "w.lst"});
  EXPECT_EQ(r.errors.substr(0, 25), "w\\x09.lst:3: warning: the");
  // A label that holds an escape sequence, in every place that prints it:
  // the long segment's warning and the map.
  WriteFile(dir / "esc.lst", OneSegment("A\x1b[31mRED", 300));
  r = RunKeldra(dir.path(), {"-q", "esc.lst", "--map=esc.map"});
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::string map = ReadFile(dir / "esc.map");
  for (const std::string& told : {r.errors, map}) {
    EXPECT_EQ(told.find('\x1b'), std::string::npos) << told;
    EXPECT_NE(told.find("A\\x1B[31mRED"), std::string::npos) << told;
  }
  // The listing's name in the progress (Windows takes no control byte in
  // a name), and an option's in its refusal.
#ifndef _WIN32
  WriteFile(dir / "e\x1b.lst", kListing);
  r = RunKeldra(dir.path(), {"e\x1b.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, Reading("e\\x1B.lst") + ".." + Writing("e\\x1B.DB") + "**" + kFinished);
#endif
  r = RunKeldra(dir.path(), {"-\x1b", "e\x1b.lst"});
  EXPECT_EQ(r.errors.substr(0, 22), Console("Unknown option : -\\x1B"));
  // The map's columns count the label as it is shown.
  EXPECT_NE(map.find("; index  segment       address"), std::string::npos) << map;
}

// --map=: one line for each segment with its whole address, length, next
// flag and listing line, held to the listing's own columns at that line
// and to the DB file's level lines; then the totals.
TEST(Driver, MapTellsWhereEachSegmentLies) {
  for (bool under : {false, true}) {
    ScratchDir dir;
    const std::string listing = ReadFile(std::string(KELDRA_EXAMPLES) + "/demo.lst");
    WriteFile(dir / "demo.lst", listing);
    std::vector<std::string> args = {"-q", "demo.lst", "--map=demo.map"};
    if (under) args.push_back("/U");
    RunResult r = RunKeldra(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.errors;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < listing.size();) {
      std::size_t end = listing.find('\n', at);
      std::string line = listing.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    std::vector<DbSegment> segments = DbSegments(ReadFile(dir / "demo.DB"));
    std::string map = ReadFile(dir / "demo.map");
    EXPECT_EQ(map.rfind("; keldra segment map of demo.lst, written to demo.DB\r\n", 0), 0u);
    std::size_t rows = 0, bytes = 0;
    for (std::size_t at = 0; at < map.size();) {
      std::size_t end = map.find("\r\n", at);
      std::string row = map.substr(at, end - at);
      at = end + 2;
      if (row.empty() || row[0] == ';') continue;
      std::istringstream f(row);
      std::size_t index, length;
      int next;
      std::string name, address, from;
      ASSERT_TRUE(f >> index >> name >> address >> length >> next >> from) << row;
      ASSERT_EQ(index, rows) << row;
      ASSERT_LT(index, segments.size()) << row;
      const DbSegment& s = segments[index];
      EXPECT_EQ(s.label, name);
      EXPECT_EQ(s.bytes.size() - 3, length) << row;
      EXPECT_EQ(static_cast<unsigned char>(s.bytes[1]), length & 0xFF) << row;
      EXPECT_EQ(s.bytes[2], next) << row;
      EXPECT_EQ(static_cast<unsigned char>(s.bytes[0]), std::stoul(address, nullptr, 16) & 0xFF)
          << row;
      // The listing's line: its address columns and its label.
      ASSERT_EQ(from.rfind("demo.lst:", 0), 0u) << row;
      std::size_t line = std::stoul(from.substr(9));
      ASSERT_LE(line, lines.size());
      const std::string& text = lines[line - 1];
      EXPECT_EQ(text.substr(8, 8), address) << row;
      EXPECT_NE(text.find(name + ":", 40), std::string::npos) << row;
      rows++;
      bytes += length;
    }
    EXPECT_EQ(rows, segments.size());
    EXPECT_NE(map.find("; " + std::to_string(rows) + " segments, " + std::to_string(bytes) +
                       " bytes, 0 warnings\r\n"),
              std::string::npos);
  }
}

// The map as it stands, byte for byte: its columns as wide as the longest
// name, CR LF line ends.
TEST(Driver, MapInItsColumns) {
  ScratchDir dir;
  std::string listing = kListing;
  listing.replace(listing.find("START:  "), 8, "LONGSTART:");
  WriteFile(dir / "prog.lst", listing);
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "prog.lst", "--map=prog.map"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "prog.map"),
            "; keldra segment map of prog.lst, written to prog.DB\r\n"
            ";\r\n"
            "; index  segment    address   length  next  from\r\n"
            "      0  LONGSTART  00000400      12     0  prog.lst:4\r\n"
            "      1  _ENTRY     0000040C       2     1  prog.lst:7\r\n"
            ";\r\n"
            "; 2 segments, 14 bytes, 0 warnings\r\n");
}

// A map is written only with a complete output: a refused or failed run
// leaves none (and an earlier one as it was); a map that would be the
// input, the output or some other file is refused before anything is read.
TEST(Driver, MapOfARefusedRunIsNotWritten) {
  const std::string warned = ReadFile(kData + "/warnings/in/w.lst");
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"--fatal-warnings", "w.lst", "--map=w.map"}, ""},
      {{"w.lst", "--map=w.lst"}, "Can not write this w.lst map file : it is the input file !"},
      {{"w.lst", "--map=w.DB"}, "Can not write this w.DB map file : it is the output file !"},
      {{"w.lst", "--map=w.TMP"},
       "Can not write this w.TMP map file : it is the intermediate file !"},
      {{"w.lst", "--map=notes.txt"},
       "Can not write this notes.txt map file : it is no segment map of keldra's !"},
      {{"w.lst", "--map=long.txt"},
       "Can not write this long.txt map file : it is no segment map of keldra's !"},
      {{"w.lst", "--map=near.map"},
       "Can not write this near.map map file : it is no segment map of keldra's !"},
      {{"w.lst", "--map=no/such/w.map"}, "Can not create this no/such/w.map map file !"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "w.lst", warned);
    WriteFile(dir / "w.DB", "; the old output\r\n");
    WriteFile(dir / "w.map", "; keldra segment map of an old run\r\n");
    WriteFile(dir / "notes.txt", "my notes\n");
    WriteFile(dir / "long.txt", "a text longer than the heading of a map\n");
    WriteFile(dir / "near.map", "; keldra segment map ofX prog.lst\r\n");
    auto before = DirContents(dir.path());
    RunResult r = RunKeldra(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.errors.substr(0, c.errors.size()), Console(c.errors)) << c.args.back();
    EXPECT_EQ(DirContents(dir.path()), before) << c.args.back();
  }
  // An earlier map of keldra's, or an empty file, is replaced, and so is
  // one that holds the heading alone.
  ScratchDir dir;
  WriteFile(dir / "w.lst", warned);
  WriteFile(dir / "w.map", "");
  WriteFile(dir / "head.map", "; keldra segment map of ");
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "w.lst", "--map=head.map"}).status, 0);
  RemoveTestFile(dir / "head.map");
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "w.lst", "--map=w.map"}).status, 0);
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "w.lst", "--map=w.map"}).status, 0);
  EXPECT_NE(ReadFile(dir / "w.map").find("7 warnings"), std::string::npos)
      << ReadFile(dir / "w.map");
  EXPECT_EQ(DirContents(dir.path()).size(), 3u);
}

// --check: exit 0 when the output (and the map) holds what the conversion
// writes, 1 with the first line that differs or when there is none, 2 when
// it could not check; nothing written beside the input or the output (a
// read-only tree, a listing nobody may write), and nothing left in the
// folder for temporary files either.
TEST(Driver, CheckComparesWithoutWriting) {
  ScratchDir dir, temp;
  WriteFile(dir / "prog.lst", kListing);
  const std::string elf = ReadFile(kData + "/elf-monitor/in/monitor.elf");
  WriteFile(dir / "m.elf", elf);
  WriteFile(dir / "w.lst", ReadFile(kData + "/warnings/in/w.lst"));
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "prog.lst", "--map=prog.map"}).status, 0);
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "w.lst"}).status, 0);
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "--elf", "m.elf", "--end=_VECTORS,BUSERR"}).status, 0);
  WriteFile(dir / "wrong.DB", ReadFile(dir / "prog.DB").replace(0, 1, "x"));
  WriteFile(dir / "wrong.map", ReadFile(dir / "prog.map") + "; more\r\n");
  WriteFile(dir / "empty.DB", "\r\n" + ReadFile(dir / "prog.DB"));
  std::string lf = ReadFile(dir / "prog.DB");
  lf.erase(lf.find('\r'), 1);
  WriteFile(dir / "lf.DB", lf);
#ifndef _WIN32
  chmod((dir / "prog.lst").c_str(), 0444);
#endif
  const std::string usage = "usage: keldra";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string console, errors;
  } cases[] = {
      {{"--check", "prog.lst"}, 0, Console("prog.DB holds what keldra writes\n"), ""},
      {{"-q", "--check", "prog.lst"}, 0, "", ""},
      {{"--check", "prog.lst", "--map=prog.map"},
       0,
       Console("prog.DB and prog.map hold what keldra writes\n"),
       ""},
      {{"--check", "--elf", "m.elf", "--end=_VECTORS,BUSERR"},
       0,
       Console("m.DB holds what keldra writes\n"),
       ""},
      {{"--check", "--elf", "m.elf"},
       1,
       "",
       Console("m.DB:6: it differs from what keldra writes\n"
               "  it holds:      _VECTORS             DB  000H, 020H, 000H                     "
               "         ; Address offset,length,next :Yes[1]/No[0]\n"
               "  keldra writes: _VECTORS             DB  000H, 020H, 001H                     "
               "         ; Address offset,length,next :Yes[1]/No[0]\n")},
      {{"--check", "prog.lst", "prog.DB", "/U"}, 1, "", ""},
      {{"--check", "prog.lst", "wrong.DB"}, 1, "", ""},
      {{"--check", "prog.lst", "lf.DB"},
       1,
       "",
       Console("lf.DB:1: it differs from what keldra writes in its line end (CR LF)\n")},
      {{"--check", "prog.lst", "empty.DB"},
       1,
       "",
       Console("empty.DB:1: it differs from what keldra writes\n  it holds:      \n"
               "  keldra writes: ; demo program\n")},
      {{"--check", "prog.lst", "none.DB"},
       1,
       "",
       Console("none.DB: it differs from what keldra writes: there is no such file\n")},
      {{"--check", "prog.lst", "--map=wrong.map"},
       1,
       "",
       Console("wrong.map:8: it differs from what keldra writes\n"
               "  it holds:      ; more\n  keldra writes: (its end)\n")},
      {{"--check", "prog.lst", "--map=x.map"},
       1,
       "",
       Console("x.map: it differs from what keldra writes: there is no such file\n")},
      // What keeps it from checking: 2, as cmp says.
      {{"--check", "none.lst"},
       2,
       "",
       Console("Can not open this none.lst input file ! \n " + std::string(kNoSuchFile) + "\n")},
      {{"--check", "--fatal-warnings", "w.lst"}, 2, "", ""},
      {{"--check", "prog.lst", "-"},
       2,
       "",
       Console("Can not check this /dev/stdout output file : it is no file, where a check "
               "compares one ! \n")},
      {{"--check", "prog.lst", "--bogus"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    auto before = DirContents(dir.path());
#ifdef _WIN32
    if (c.args.back() == "-") continue;  // standard output has no such name there
    RunResult r = RunKeldra(dir.path(), c.args);
#else
    std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + temp.path(), KELDRA_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(dir.path(), argv);
#endif
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.errors;
    EXPECT_EQ(r.console, c.console) << c.args.back();
    if (!c.errors.empty()) {
      EXPECT_EQ(r.errors, c.errors) << c.args.back();
    }
    if (c.args[1] == "--fatal-warnings") {
      EXPECT_EQ(r.errors.substr(0, 96),
                Console("Can not check this w.DB output file : its input has warnings, which "
                        "--fatal-warnings makes fatal"));
    }
    if (c.args.back() == "--bogus") {
      EXPECT_NE(r.errors.find(usage), std::string::npos);
    }
    EXPECT_EQ(DirContents(dir.path()), before) << c.args.back();
    EXPECT_TRUE(DirContents(temp.path()).empty()) << c.args.back();
  }
}

#ifndef _WIN32
// The files of a check killed outright are removed by the next check:
// those of this user's, untouched for a minute and held by no run. A file
// just made (its check may not hold it yet), one a running check holds, and
// any other name stay.
TEST(Driver, CheckRemovesWhatAKilledCheckLeft) {
  ScratchDir dir, temp;
  WriteFile(dir / "prog.lst", kListing);
  ASSERT_EQ(RunKeldra(dir.path(), {"-q", "prog.lst"}).status, 0);
  auto age = [&](const std::string& name) {
    struct timeval old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    utimes((temp / name).c_str(), old);
  };
  for (const char* name : {"keldra-check-Ab12Cd.TMP", "keldra-check-Ef34Gh.DB",
                           "keldra-4242-0-check.DB", "keldra-check-Held00.TMP", "other.TMP"}) {
    WriteFile(temp / name, "left\n");
    age(name);
  }
  WriteFile(temp / "keldra-check-New000.DB", "just made\n");
  int held = open((temp / "keldra-check-Held00.TMP").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult r = RunProgram(dir.path(), {"/usr/bin/env", "TMPDIR=" + temp.path(), KELDRA_EXE, "-q",
                                        "--check", "prog.lst"});
  close(held);
  EXPECT_EQ(r.status, 0) << r.errors;
  std::set<std::string> left;
  for (const auto& entry : DirContents(temp.path())) left.insert(entry.first);
  EXPECT_EQ(left, (std::set<std::string>{"keldra-check-Held00.TMP", "keldra-check-New000.DB",
                                         "other.TMP"}));
}
#endif

// --input-name= gives the name the warnings use, so that a build that
// converts a copy of the listing names the user's file to the editor.
TEST(Driver, InputNameNamesTheWarnings) {
  ScratchDir dir;
  WriteFile(dir / "w.lst", ReadFile(kData + "/warnings/in/w.lst"));
  RunResult r = RunKeldra(dir.path(), {"-q", "--input-name=/src/fw/w.lst", "w.lst"});
  EXPECT_EQ(r.status, 0);
  std::string told = ReadFile(kData + "/warnings/errors");
  for (std::size_t at = told.find("w.lst"); at != std::string::npos;
       at = told.find("w.lst", at + 14))
    told.replace(at, 5, "/src/fw/w.lst");
  EXPECT_EQ(r.errors, Console(told));
}

// --fatal-warnings: a run that warns fails after pass one, with the
// warnings told and the earlier output as it was; a quiet run tells them
// too. A listing without warnings converts as ever.
TEST(Driver, FatalWarningsKeepTheOldOutput) {
  const std::string warned = ReadFile(kData + "/warnings/in/w.lst");
  const std::string told = ReadFile(kData + "/warnings/errors");
  for (bool quiet : {false, true}) {
    ScratchDir dir;
    WriteFile(dir / "w.lst", warned);
    WriteFile(dir / "w.DB", "; the old output\r\n");
    std::vector<std::string> args = {"--fatal-warnings", "w.lst"};
    if (quiet) args.push_back("-q");
    auto before = DirContents(dir.path());
    RunResult r = RunKeldra(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, Refusal("Can not write this w.DB output file : its input has warnings, "
                                "which --fatal-warnings makes fatal !") +
                            Console(told));
    EXPECT_EQ(r.console.empty(), quiet);
    EXPECT_EQ(DirContents(dir.path()), before);
  }
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  RunResult r = RunKeldra(dir.path(), {"prog.lst", "--fatal-warnings"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(dir / "prog.DB"), kOutput);
}

// A linked program given as a listing is told for what it is: a file that
// begins with the ELF magic, all four bytes of it.
TEST(Driver, ProgramGivenAsAListing) {
  const std::string refused = Refusal(
      "Can not convert this prog.elf input file : it is a linked program: convert it with "
      "keldra --elf !");
  for (const std::string& program :
       {ReadFile(kData + "/elf-monitor/in/monitor.elf"), std::string("\x7F"
                                                                     "ELF")}) {
    ScratchDir dir;
    WriteFile(dir / "prog.elf", program);
    ExpectRefused(dir, {"prog.elf"}, "", refused);
  }
  // An ELF file for another processor (x86-64 here) is told what it is.
  ScratchDir other;
  std::string x86(64, '\0');
  x86.replace(0, 7,
              "\x7F"
              "ELF\x02\x01\x01");
  x86[18] = 62;
  WriteFile(other / "prog.elf", x86);
  ExpectRefused(other, {"prog.elf"}, "",
                Refusal("Can not convert this prog.elf input file : it is an ELF file for machine "
                        "62, not a 68000 program, and no listing !"));
  ScratchDir dir;
  WriteFile(dir / "prog.elf",
            "\x7F"
            "ELx\r\n" +
                kListing);
  EXPECT_EQ(RunKeldra(dir.path(), {"prog.elf"}).status, 0);
  // A listing given with --elf.
  RunResult r = RunKeldra(dir.path(), {"--elf", "prog.elf", "o.DB"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, Refusal("Can not convert this prog.elf input file !",
                              "it is no ELF file; without --elf keldra converts a listing"));
}

TEST(Driver, PathsLongerThanTheSystemTakesAreRefused) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  std::string longName(kLongArgument, 'n');
  ExpectRefused(dir, {longName + ".lst"}, "",
                Refusal("Can not create this " + longName + ".lst intermediate file !",
                        "File name too long"));
  ExpectRefused(
      dir, {"prog.lst", longName}, "",
      Refusal("Can not create this " + longName + " output file !", "File name too long"));
}

TEST(Driver, ListingThatCannotBeOpened) {
  ScratchDir dir;
  ExpectRefused(dir, {"missing.lst"}, "",
                Refusal("Can not open this missing.lst input file !", kNoSuchFile));
  MakeDir(dir / "dir.lst");
#ifdef _WIN32
  const char* directory = "Not a regular file";
#else
  const char* directory = "Is a directory";
#endif
  ExpectRefused(dir, {"dir.lst"}, "", Refusal("Can not open this dir.lst input file !", directory));
#ifndef _WIN32
  // A pipe opened for update would wait for its own writes, and /dev/zero
  // never ends: neither is a listing, and neither may hang the run.
  ASSERT_EQ(mkfifo((dir / "pipe.lst").c_str(), 0600), 0);
  ExpectRefused(dir, {"pipe.lst"}, "",
                Refusal("Can not open this pipe.lst input file !", "Not a regular file"));
  if (MakeSymlink("/dev/zero", dir / "zero.lst"))
    ExpectRefused(dir, {"zero.lst"}, "",
                  Refusal("Can not open this zero.lst input file !", "Not a regular file"));
#endif
}

TEST(Driver, ReadOnlyListingIsRefusedForEveryUser) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  MakeReadOnly(dir / "prog.lst");
  long long before = ModTime(dir / "prog.lst");
  ExpectRefused(dir, {"prog.lst"}, "",
                Refusal("Can not open this prog.lst input file !",
                        "Read-only for every user (keldra opens the listing for update: copy it "
                        "to a folder you can write)"));
  EXPECT_EQ(ModTime(dir / "prog.lst"), before);
}

TEST(Driver, TwoNamesForOneFileAreRefused) {
  const std::string inputClash = " output file : it is the input file !";
  struct Case {
    std::string listing;
    std::vector<std::string> args;
    std::string link;     // a hard ("=name") or symbolic ("@name") link to the listing
    std::string console;  // standard output
    std::string errors;   // the refusal, without its line ends
  } cases[] = {
      {"prog.TMP",
       {"prog.TMP"},
       "",
       "",
       "Can not use this prog.TMP intermediate file : it is the input file !"},
      {"prog.DB", {"prog.DB"}, "", "", "Can not write this prog.DB" + inputClash},
      {"prog.lst", {"prog.lst", "prog.lst"}, "", "", "Can not write this prog.lst" + inputClash},
      {"prog.lst",
       {"prog.lst", "./prog.lst", "/U"},
       "",
       "",
       "Can not write this ./prog.lst" + inputClash},
      {"prog.lst",
       {"prog.lst", "same.db"},
       "=same.db",
       "",
       "Can not write this same.db" + inputClash},
      {"prog.lst", {"prog.lst", "sym.db"}, "@sym.db", "", "Can not write this sym.db" + inputClash},
      {"prog.lst",
       {"prog.lst", "prog.TMP"},
       "",
       "",
       "Can not write this prog.TMP output file : it is the intermediate file !"},
      {"prog.lst",
       {"prog.lst", "./prog.TMP"},
       "",
       "",
       "Can not write this ./prog.TMP output file : it is the intermediate file !"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / c.listing, kListing);
    if (!c.link.empty() && c.link[0] == '=') {
      MakeHardLink(dir / c.listing, dir / c.link.substr(1));
    } else if (!c.link.empty() && !MakeSymlink(c.listing, dir / c.link.substr(1))) {
      continue;  // no symbolic links here
    }
    ExpectRefused(dir, c.args, c.console, Refusal(c.errors));
  }
}

// What only looks like a DB file in its first 64 KiB is none: a line that
// the window cuts is judged on what it shows. A DB file that an editor
// saved with a byte order mark, and one whose window cuts a DB line, are
// replaced.
TEST(Driver, FilesThatAreNoDbFilesPastTheirFirst64KiB) {
  std::string db;
  while (db.size() < 100 * 1024)
    db += "                     DB  04EH, 071H                                    ; NOP\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool replaced;
  } cases[] = {
      {"rom.bin", std::string(131072, '\xff'), false},
      {"zero.bin", std::string(131072, '\0'), false},
      {"one.json", "{\"a\": \"" + std::string(100000, 'x') + "\"}", false},
      {"long.DB", db, true},
      {"bom.DB", "\xEF\xBB\xBF; edited\r\n", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    WriteFile(dir / c.name, c.bytes);
    RunResult r = RunKeldra(dir.path(), {"-q", "prog.lst", c.name});
    EXPECT_EQ(r.status, c.replaced ? 0 : 1) << c.name << r.errors;
    EXPECT_EQ(ReadFile(dir / c.name), c.replaced ? kOutput : c.bytes) << c.name;
    if (!c.replaced) {
      EXPECT_NE(r.errors.find("it is no DB file"), std::string::npos) << c.name << r.errors;
    }
  }
}

// An existing output is replaced only when it reads as a DB file: a typo
// for the output's name (a source, a linker script, a listing) is refused
// before the input is read, named, and left as it was, in both modes.
TEST(Driver, OutputThatIsNoDbFileIsRefused) {
  const std::string elfBytes = ReadFile(kData + "/elf-monitor/in/monitor.elf");
  const std::string isListing = " : it is a listing, not a DB file !";
  const std::string isProgram = " : it is a linked program, not a DB file !";
  const std::string isOther = " : it is no DB file !";
  // A listing after `unexpand -a`: a tab for the blanks of columns 5-7
  // before the address, at the tab stop of column 8.
  std::string tabbed = kListing;
  for (std::size_t at = tabbed.find("   0000"); at != std::string::npos;
       at = tabbed.find("   0000", at))
    tabbed.replace(at, 3, "\t");
  struct Case {
    std::string output;  // the bytes of the output named, b.x
    std::string why;
  } cases[] = {
      {kListing, isListing},
      {tabbed, isListing},
      {"PAGE 1\n\n    1   00000400   4E71                 NOP\n", isListing},
      {std::string(3000, '\f') + "\r\n    7\r\n", isListing},
      {elfBytes, isProgram},
      {"\t.text\n_start:\n\tmoveq\t#0,%d0 | clear\n\tbra.w\tmain\n", isOther},     // start.s
      {"ENTRY(_start)\nSECTIONS\n{\n  .text 0x400 : { *(.text) }\n}\n", isOther},  // fw.ld
      {"int main(void) { return 0; }\n", isOther},
      {"%.DB: %.elf\n\tkeldra --elf $< $@\n", isOther},  // a Makefile
      {"all:\n\tmake prog.DB\n", isOther},
      {"Make a DB file of it:\n\nkeldra prog.lst\n", isOther},
      {"\x89PNG\r\n\x1a\n" + std::string("\0\0\0\rIHDR", 8), isOther},
      {"; a DB file\r\n" + std::string(600, 'x') + "\r\n", isOther},  // a line over 511
      {"; DB lines\r\n                     DB  070H\r\n" + std::string(1, '\0') + "\r\n", isOther},
      {"         ORG $400\r\n                     DB  070H\r\n", isOther},
  };
  for (const Case& c : cases) {
    for (std::vector<std::string> args : {std::vector<std::string>{"a.lst", "b.x"},
                                          {"a.lst", "b.x", "/U"},
                                          {"--elf", "a.elf", "b.x"}}) {
      ScratchDir dir;
      WriteFile(dir / "a.lst", kListing);
      WriteFile(dir / "a.elf", elfBytes);
      WriteFile(dir / "b.x", c.output);
      SCOPED_TRACE(c.output.substr(0, 60));
      ExpectRefused(dir, args, "", Refusal("Can not write this b.x output file" + c.why));
    }
  }
  // What keldra wrote before is replaced: the shipped outputs of every
  // fixture and the example, as they are and as an editor leaves them
  // after a change of bytes or comments, and an empty file.
  std::vector<std::string> olds = {ReadFile(std::string(KELDRA_EXAMPLES) + "/demo.DB"),
                                   ReadFile(std::string(KELDRA_EXAMPLES) + "/elf/prog.DB"), ""};
  for (const auto& [fixture, kind] : DirContents(kData))
    for (const auto& [name, bytes] : DirContents(kData + "/" + fixture + "/out"))
      if (name.find(".DB") != std::string::npos || name.find(".db") != std::string::npos)
        olds.push_back(bytes);
  const std::string demo = ReadFile(std::string(KELDRA_EXAMPLES) + "/demo.DB");
  auto edited = [&demo](const std::string& from, const std::string& to) {
    std::string s = demo;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
    return s;
  };
  olds.push_back(edited("\r\n", "\n"));               // dos2unix
  olds.push_back(demo + "\x1a");                      // a DOS editor's end
  olds.push_back(edited("DB  ", "db\t"));             // lower case, a tab
  olds.push_back(edited("070H, 000H", "'p', 0"));     // bytes written otherwise
  olds.push_back(edited("; MOVEQ", "; was MOVEQ;"));  // a comment changed
  olds.push_back(edited("\r\n;", "\r\n\r\n   ;"));    // blank lines, indented comments
  olds.push_back(edited("_RESET ", "_RESET:"));       // a label with its colon
  for (const std::string& old : olds) {
    ScratchDir dir;
    WriteFile(dir / "a.lst", kListing);
    WriteFile(dir / "b.DB", old);
    RunResult r = RunKeldra(dir.path(), {"a.lst", "b.DB"});
    EXPECT_EQ(r.status, 0) << old.substr(0, 100) << r.errors;
  }
}

// What a shell user types that cannot work is refused before the input is
// read: "-" as the input (standard input is no file keldra can look at
// first and open for update), and an output that is a directory.
TEST(Driver, DashInputAndDirectoryOutputAreRefusedFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string errors;
  } cases[] = {
      {{"-", "x.DB"},
       Refusal("Can not open this - input file : standard input is no file !",
               "Name the file that holds it (./- for a file named -).")},
      {{"--elf", "-"},
       Refusal("Can not open this - input file : standard input is no file !",
               "Name the file that holds it (./- for a file named -).")},
      {{"prog.lst", "d"}, Refusal("Can not create this d output file !", std::strerror(EISDIR))},
      {{"prog.lst", "d/"}, Refusal("Can not create this d/ output file !", std::strerror(EISDIR))},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    MakeDir(dir / "d");
    ExpectRefused(dir, c.args, "", c.errors);
  }
}

// Every output keldra writes is one it replaces: made-up and mangled
// listings, and one with every kind of odd line, each converted twice over
// the same output, with and without /U, give the same bytes both times.
TEST(Driver, EveryOutputIsReplacedByTheNextRun) {
  std::mt19937 rng(38);
  std::vector<std::string> listings;
  for (int i = 0; i < 150; i++) listings.push_back(MadeUpListing(rng));
  ListingMaker make(38);
  std::string odd;
  for (int kind = 0; kind < ListingMaker::kKinds; kind++) odd += make.Odd(kind) + make.Usual();
  listings.push_back(odd);
  int converted = 0;
  for (const std::string& listing : listings) {
    for (bool under : {false, true}) {
      ScratchDir dir;
      WriteFile(dir / "m.lst", listing);
      std::vector<std::string> args = {"-q", "m.lst"};
      if (under) args.push_back("/U");
      if (RunInProcess(dir.path(), args).status != 0) continue;
      converted++;
      std::string first = ReadFile(dir / "m.DB");
      RunResult again = RunInProcess(dir.path(), args);
      EXPECT_EQ(again.status, 0) << again.errors << listing.substr(0, 200);
      EXPECT_EQ(ReadFile(dir / "m.DB"), first);
    }
  }
  EXPECT_GT(converted, 200);  // the made-up listings are mostly listings
}

TEST(Driver, IntermediateFileIsNeverALinkOrDirectory) {
  const std::string reading = Reading("prog.lst");
  const std::string refused =
      Refusal("Can not create this prog.TMP intermediate file : it is not a regular file !");
  // What stands at the intermediate file's name: a link to a file of the
  // user's, a dangling link, a directory.
  struct Case {
    const char* what;
    bool (*make)(const ScratchDir& dir);
  } cases[] = {
      {"link", [](const ScratchDir& d) { return MakeSymlink("victim", d / "prog.TMP"); }},
      {"dangling link", [](const ScratchDir& d) { return MakeSymlink("nowhere", d / "prog.TMP"); }},
      {"directory",
       [](const ScratchDir& d) {
         MakeDir(d / "prog.TMP");
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    WriteFile(dir / "victim", "precious");
    if (c.make(dir)) ExpectRefused(dir, {"prog.lst"}, reading, refused);
  }
  // A regular file of that name is emptied, used and deleted; so is a new
  // output that a run killed outright left.
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "prog.TMP", std::string(100000, 'j'));
  WriteFile(dir / ".prog.DB.keldra-new", std::string(100000, 'n'));
  RunResult r = RunKeldra(dir.path(), {"prog.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "prog.DB"), kOutput);
  EXPECT_FALSE(Exists(dir / "prog.TMP"));
  EXPECT_FALSE(Exists(dir / ".prog.DB.keldra-new"));
}

TEST(Driver, OutputIsReplacedWholeKeepingWhatUsersRelyOn) {
  // A plain output is replaced by a new file, in its own directory; a file
  // with a second name is replaced in place (both names show the new
  // bytes); a new output is made; the null device is written; nothing is
  // left beside them. Where the system has them alike (not on Windows): the
  // new file takes the old one's permission bits, a link keeps being a
  // link and the file at its end is replaced, and a new output gets the
  // bits the umask leaves.
  ScratchDir dir;
  WriteFile(dir / "prog.lst", kListing);
  WriteFile(dir / "plain.db", "; old");
  WriteFile(dir / "twice.db", "; old");
  MakeHardLink(dir / "twice.db", dir / "other.db");
  MakeDir(dir / "sub");
  WriteFile(dir / "sub/deep.db", "; old");
  std::vector<std::string> outputs = {"plain.db", "twice.db", "fresh.db", "sub/deep.db",
                                      kNullDevice};
#ifndef _WIN32
  chmod((dir / "plain.db").c_str(), 0640);
  FileId plain = IdOf(dir / "plain.db");
  FileId twice = IdOf(dir / "twice.db");
  FileId deep = IdOf(dir / "sub/deep.db");
  WriteFile(dir / "end.db", "; old");
  chmod((dir / "end.db").c_str(), 0604);
  ASSERT_TRUE(MakeSymlink("end.db", dir / "link.db"));
  outputs.push_back("link.db");
#endif
  for (const std::string& out : outputs) {
    RunResult r = RunKeldra(dir.path(), {"prog.lst", out});
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_EQ(r.errors, "") << out;
  }
  for (const char* out : {"plain.db", "twice.db", "other.db", "fresh.db", "sub/deep.db"})
    EXPECT_EQ(ReadFile(dir / out), kOutput) << out;
  EXPECT_EQ(DirContents(dir / "sub").size(), 1u);
#ifndef _WIN32
  EXPECT_NE(IdOf(dir / "plain.db").inode, plain.inode);
  EXPECT_EQ(IdOf(dir / "plain.db").mode, 0640u);
  EXPECT_TRUE(!IsRegularFile(dir / "link.db") && ReadFile(dir / "link.db") == kOutput);
  EXPECT_EQ(IdOf(dir / "end.db").mode, 0604u);
  EXPECT_EQ(IdOf(dir / "twice.db").inode, twice.inode);
  EXPECT_NE(IdOf(dir / "sub/deep.db").inode, deep.inode);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(IdOf(dir / "fresh.db").mode, 0666u & ~mask);
  EXPECT_EQ(DirContents(dir.path()).size(), 8u);  // nothing new beside them
#else
  EXPECT_EQ(DirContents(dir.path()).size(), 6u);
#endif
}

TEST(Driver, OutputThatCannotBeWritten) {
  // Where nothing can be made beside the output, it is refused before the
  // listing is read; the others when pass two makes the output. (A
  // directory is refused before that: DashInputAndDirectoryOutputAreRefusedFirst.)
  struct Case {
    std::string output;
    bool early;          // refused before pass one
    std::string stars;   // what follows the heading of pass two
    std::string errors;  // the refusal
  } cases[] = {
      {"no/such/out.db", true, "",
       Refusal("Can not create this no/such/out.db output file !", kNoSuchPath)},
#ifndef _WIN32
      {"/dev/full", false, Console("**\n"),
       Refusal("Can not write this /dev/full output file !", "No space left on device")},
#endif
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    MakeDir(dir / "adir");
    ExpectRefused(dir, {"prog.lst", c.output},
                  Reading("prog.lst") + (c.early ? "" : ".." + Writing(c.output) + c.stars),
                  c.errors);
  }
}

TEST(Driver, FullDiskWhileTheIntermediateFileIsWritten) {
  ScratchDir dir;
  SmallDisk disk(dir / "disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  WriteFile(dir / "disk/big.lst", PlainLines(600));  // 40 KB; its intermediate file needs more
  ExpectRefused(
      dir, {"disk/big.lst"}, Reading("disk/big.lst") + Console("\n"),
      Refusal("Can not write this disk/big.TMP intermediate file !", "No space left on device"));
  EXPECT_EQ(DirContents(dir / "disk").size(), 1u);
}

TEST(Driver, FullDiskWhileTheOutputIsWritten) {
  ScratchDir dir;
  SmallDisk disk(dir / "disk", 64);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small filesystem here";
  WriteFile(dir / "big.lst", PlainLines(1000));
  WriteFile(dir / "disk/out.db", "; the previous output\r\n");
  ExpectRefused(dir, {"big.lst", "disk/out.db"},
                Reading("big.lst") + Writing("disk/out.db") + Console("\n"),
                Refusal("Can not write this disk/out.db output file !", "No space left on device"));
  // The partial new output is gone, and the previous one is as it was.
  auto files = DirContents(dir / "disk");
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files["out.db"], "; the previous output\r\n");
}

TEST(Driver, ReadErrorOnTheListing) {
  // Reading a process's own memory from address 0 fails: a listing that
  // opens but cannot be read.
#ifdef _WIN32
  GTEST_SKIP() << "a POSIX process's own memory serves as the unreadable file";
#else
  ScratchDir dir;
  if (access("/proc/self/mem", R_OK | W_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_TRUE(MakeSymlink("/proc/self/mem", dir / "mem.lst"));
  ExpectRefused(dir, {"mem.lst"}, Reading("mem.lst") + Console("\n"),
                Refusal("Can not read this mem.lst input file !", "Input/output error"));
#endif
}

// A listing of `count` segments, each a labelled line of two data words;
// every tenth label begins with "_".
std::string ManySegments(int count) {
  std::string text = "PAGE 1\r\n";
  for (int i = 0; i < count; i++) {
    char addr[9];
    std::snprintf(addr, sizeof addr, "%08X", 0x400 + 4 * i);
    std::string label = (i % 10 == 0 ? "_S" : "S") + std::to_string(i) + ":";
    text += ListingLine(i + 1, addr, {"4E71", "4E75"}, label + "  NOP") + "\r\n";
  }
  return text;
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

#ifndef _WIN32
TEST(Driver, ClosedConsoleNeverWritesIntoTheListing) {
  // With standard output closed, the listing (or the intermediate file)
  // would be opened on its descriptor and the console messages would land
  // in it.
  for (const char* closing : {"exec \"$0\" \"$@\" >&-", "exec \"$0\" \"$@\" >&- <&-"}) {
    ScratchDir dir;
    WriteFile(dir / "prog.lst", kListing);
    RunResult r = RunProgram(dir.path(), {"/bin/sh", "-c", closing, KELDRA_EXE, "prog.lst"});
    EXPECT_EQ(r.status, 0) << closing;
    EXPECT_EQ(ReadFile(dir / "prog.lst"), kListing) << closing;
    EXPECT_EQ(ReadFile(dir / "prog.DB"), kOutput) << closing;
    EXPECT_FALSE(Exists(dir / "prog.TMP")) << closing;
  }
}
#endif

TEST(Driver, FiveHundredSegmentsFitTheTable) {
  ScratchDir dir;
  WriteFile(dir / "big.lst", ManySegments(500));
  RunResult r = RunKeldra(dir.path(), {"big.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, Reading("big.lst") + std::string(500, '.') + Writing("big.DB") +
                           std::string(500, '*') + kFinished);
  std::string out = ReadFile(dir / "big.DB");
  EXPECT_EQ(Count(out, ", 004H, 001H "), 500);
  // The last segment's level line has its own entry.
  EXPECT_NE(out.find("S499                 DB  0CCH, 004H, 001H "), std::string::npos);
}

TEST(Driver, SegmentBeyondTheTableIsRefused) {
  ScratchDir dir;
  WriteFile(dir / "big.lst", ManySegments(501));
  ExpectRefused(dir, {"big.lst"}, Reading("big.lst") + std::string(500, '.') + Console("\n"),
                Refusal("Can not convert this big.lst input file : it opens more than 500 "
                        "segments !",
                        "Option /U lets only the labels that begin with '_' open segments."));
  // With the option only the 51 labels that begin with "_" open segments.
  RunResult r = RunKeldra(dir.path(), {"big.lst", "/U"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Count(ReadFile(dir / "big.DB"), "Address offset"), 51);
  // With /U given already, the advice is another.
  std::string all;
  for (int i = 0; i < 501; i++) {
    char addr[9];
    std::snprintf(addr, sizeof addr, "%08X", 0x400 + 4 * i);
    all += ListingLine(i + 1, addr, {"4E71", "4E75"}, "_S" + std::to_string(i) + ":  NOP") + "\r\n";
  }
  WriteFile(dir / "all.lst", all);
  r = RunKeldra(dir.path(), {"-q", "all.lst", "/U"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors.find("Option /U"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Even with /U"), std::string::npos) << r.errors;
}

// A listing of one segment behind `label` that holds `bytes` bytes: lines
// of four words, the last one cut short, an odd last byte alone in its word.
std::string OneSegment(const std::string& label, int bytes) {
  std::string text;
  for (int line = 0; bytes > 0; line++) {
    std::vector<std::string> words;
    for (; bytes > 0 && words.size() < 4; bytes -= 2) words.push_back(bytes >= 2 ? "0102" : "01  ");
    text += ListingLine(line + 1, "00001000", words, line == 0 ? label + ":  DC.B 1" : "") + "\r\n";
  }
  return text;
}

TEST(Driver, SegmentTooLongForItsLengthByteIsReported) {
  struct Case {
    std::string label, option;
    int bytes;
    std::string errors;
  } cases[] = {
      {"BIG", "", 255, ""},
      {"  ", "", 300,
       "big.lst:1: warning: the : segment is 300 bytes long, more than its length byte holds "
       "(255) ! \n"
       " A label inside it would split it. \n"},
      {"BIG", "", 256,
       "big.lst:1: warning: the BIG segment is 256 bytes long, more than its length byte holds "
       "(255) ! \n"
       " A label inside it would split it. \n"},
      {"_BIG", "/U", 1001,
       "big.lst:1: warning: the _BIG segment is 1001 bytes long, more than its length byte holds "
       "(255) ! \n"
       " A label that begins with '_' inside it would split it. \n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "big.lst", OneSegment(c.label, c.bytes));
    std::vector<std::string> args{"big.lst"};
    if (!c.option.empty()) args.push_back(c.option);
    RunResult r = RunKeldra(dir.path(), args);
    EXPECT_EQ(r.status, 0) << c.bytes;
    EXPECT_EQ(r.console, Reading("big.lst") + "." + Writing("big.DB") + "*" + kFinished) << c.bytes;
    EXPECT_EQ(r.errors, Console(c.errors)) << c.bytes;
    char header[32];
    std::snprintf(header, sizeof header, "DB  000H, 0%02xH, 001H", c.bytes);
    EXPECT_NE(ReadFile(dir / "big.DB").find(header), std::string::npos) << c.bytes;
    // A segment too long is a warning like any other: fatal with
    // --fatal-warnings, though it is the only one and the last segment.
    args.push_back("--fatal-warnings");
    EXPECT_EQ(RunKeldra(dir.path(), args).status, c.errors.empty() ? 0 : 1) << c.bytes;
  }
}

TEST(Driver, WarningsOfAKindStopAtTwenty) {
  // Twenty-two segments too long for their length byte, and before them a
  // label cut off by the statement's 80 characters: every kind is told for
  // twenty lines at the most, then with the count of the rest, and no kind
  // takes the place of another's.
  std::string text = ListingLine(1, "00000FFE", {"4E71"}, std::string(81, 'X') + ":  NOP") + "\r\n";
  for (int i = 0; i < 22; i++) text += OneSegment("L" + std::to_string(i), 300);
  ScratchDir dir;
  WriteFile(dir / "big.lst", text);
  RunResult r = RunKeldra(dir.path(), {"big.lst"});
  EXPECT_EQ(r.status, 0);
  std::string expected =
      "big.lst:1: warning: the label's ':' lies past the statement's 80 "
      "characters; the line opens no segment\n";
  for (int i = 0; i < 20; i++)
    expected += "big.lst:" + std::to_string(2 + 38 * i) + ": warning: the L" + std::to_string(i) +
                " segment is 300 bytes long, more than its length byte holds (255) ! \n"
                " A label inside it would split it. \n";
  expected += "big.lst: warning: ... and 2 more segments longer than their length byte holds\n";
  EXPECT_EQ(r.errors, Console(expected));
}

// A label whose ":" is the statement's 80th character opens its segment;
// one whose ":" is the 81st is cut off, and told.
TEST(Driver, TheColonAtTheStatementsEnd) {
  for (int before : {79, 80}) {
    ScratchDir dir;
    WriteFile(dir / "c.lst",
              ListingLine(1, "00000400", {"4E71"}, std::string(before, 'X') + ":  NOP") + "\r\n");
    RunResult r = RunKeldra(dir.path(), {"-q", "c.lst"});
    EXPECT_EQ(r.status, 0) << before;
    EXPECT_EQ(r.errors.empty(), before == 79) << before << r.errors;
    // The level line, or none.
    EXPECT_EQ(ReadFile(dir / "c.DB").find("Address offset") != std::string::npos, before == 79)
        << before;
  }
}

TEST(Driver, OnlyTheWholeMarkerEndsAndEquatesCountNoBytes) {
  // "&&en" is not the end marker, and an equate's data words are no object
  // code: the segment holds 4 bytes and its next flag stays 1.
  ScratchDir dir;
  WriteFile(dir / "m.lst", ListingLine(1, "00000400", {"4E71"}, "START: NOP ; &&en") + "\r\n" +
                               ListingLine(2, "00000010", {"0010"}, "SIZE: EQU 16") + "\r\n" +
                               ListingLine(3, "00000402", {"4E75"}, "       RTS") + "\r\n");
  ASSERT_EQ(RunKeldra(dir.path(), {"m.lst"}).status, 0);
  std::string out = ReadFile(dir / "m.DB");
  EXPECT_EQ(out.substr(0, out.find("\r\n")),
            "START                DB  000H, 004H, 001H                              ; Address "
            "offset,length,next :Yes[1]/No[0]");
}

TEST(Driver, EveryWordColumnKeepsItsPlace) {
  // A line with one word column empty: every other word keeps its column
  // and its bytes.
  ScratchDir dir;
  WriteFile(dir / "w.lst",
            ListingLine(1, "00000400", {"0102", "0304", "    ", "0708"}, "W: DC.W 1") + "\r\n" +
                ListingLine(2, "00000406", {"0102", "    ", "0506", "0708"}, "   DC.W 1") + "\r\n");
  ASSERT_EQ(RunKeldra(dir.path(), {"w.lst"}).status, 0);
  std::string out = ReadFile(dir / "w.DB");
  EXPECT_NE(out.find("W                    DB  000H, 00cH, 001H"), std::string::npos);
  EXPECT_NE(out.find("DB  001H, 002H            , 005H, 006H, 007H, 008H; DC.W"), std::string::npos)
      << out;
  EXPECT_NE(out.find("DB  001H, 002H, 003H, 004H            , 007H, 008H; DC.W"), std::string::npos)
      << out;
}

TEST(Driver, SegmentLongerThan32767Bytes) {
  ScratchDir dir;
  std::string text =
      ListingLine(1, "00001000", {"0102", "0304", "0506", "0708"}, "BIG:  DC.W 1") + "\r\n";
  for (int i = 1; i < 4096; i++)
    text += ListingLine(i + 1, "00001008", {"0102", "0304", "0506", "0708"}, "  DC.W 1") + "\r\n";
  WriteFile(dir / "big.lst", text);
  RunResult r = RunKeldra(dir.path(), {"big.lst"});
  EXPECT_EQ(r.status, 0);
  std::string out = ReadFile(dir / "big.DB");
  EXPECT_EQ(out.substr(0, out.find("\r\n")),
            "BIG                  DB  000H, 08000H, 001H                              ; Address "
            "offset,length,next :Yes[1]/No[0]");
}

}  // namespace
