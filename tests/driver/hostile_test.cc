// Listings that are cut off, binary, enormous or simply wrong: each run must
// end with status 0 or 1, the listing untouched and nothing left behind,
// and where the result is known, give exactly it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "driver/invariants.h"
#include "testutil.h"

namespace {

const std::string kListing =
    ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
const std::string kReading = Console("... Reading the h.lst file... \n");
const std::string kWriting = Console("\n......Write data to h.DB file ....... \n");
const std::string kFinished = Console(" \n Finished !!\n");

struct Outcome {
  int status;
  std::string console;
  std::string errors;
  std::string output;  // h.DB, when the run converted
};

// Runs keldra on `listing` as h.lst (with `option` when not empty), checks
// the rules every run keeps, and returns what it did.
Outcome Convert(const std::string& listing, const std::string& option = "") {
  ScratchDir dir;
  WriteFile(dir / "h.lst", listing);
  std::vector<std::string> args{"h.lst"};
  if (!option.empty()) args.push_back(option);
  RunResult r = RunKeldra(dir.path(), args);
  EXPECT_EQ(CheckRun(dir.path(), "h", listing, r.status, r.console, r.errors), "");
  return {r.status, r.console, r.errors, r.status == 0 ? ReadFile(dir / "h.DB") : ""};
}

// A numbered line with `source`, padded with comment to `length`
// characters (without its line end).
std::string LongLine(std::size_t length, const std::string& source) {
  std::string line = ListingLine(1, "00000400", {"4E71"}, source);
  line.resize(length, 'c');
  return line;
}

TEST(Hostile, ListingsWithoutAListingLineAreRefused) {
  // An empty output would let the build carry on with empty firmware.
  const Outcome refused{
      1, kReading + Console("\n"),
      Console("Can not convert this h.lst input file : it holds no listing line ! \n"), ""};
  struct Case {
    const char* what;
    std::string listing;
  } cases[] = {
      {"empty", ""},
      {"only CRs", std::string(100000, '\r')},
      {"Ctrl-Z first", "\x1a" + kListing},
      {"10 MB in one line", std::string(10 * 1024 * 1024, 'x')},
      {"only line ends", std::string(5000, '\n')},
  };
  for (const Case& c : cases) {
    Outcome o = Convert(c.listing);
    EXPECT_EQ(o.status, refused.status) << c.what;
    EXPECT_EQ(o.console, refused.console) << c.what;
    // The line too long to be read whole is told of after the refusal.
    std::string warned = c.listing.size() == 10 * 1024 * 1024
                             ? Console(
                                   "h.lst:1: warning: the line is 10485760 characters long; "
                                   "only its first 511 are read, the rest is not converted\n")
                             : "";
    EXPECT_EQ(o.errors, refused.errors + warned) << c.what;
  }
  // One listing line that holds no code still converts, to an empty output.
  Outcome o = Convert(ListingLine(1, "", {}, "") + "\r\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.console, kReading + kWriting + kFinished);
  EXPECT_EQ(o.output, "");
}

TEST(Hostile, NulEndsTheLineWhereItStands) {
  // The bytes from a NUL to the line end are not part of the line: the
  // listing converts as if each such line were cut there.
  std::string cut, withNul;
  std::size_t at = 0;
  int lineNo = 0;
  while (at < kListing.size()) {
    std::size_t end = kListing.find('\n', at) + 1;
    std::string line = kListing.substr(at, end - at - 2);  // without CR LF
    std::size_t col = (lineNo * 7) % (line.size() + 1);
    cut += line.substr(0, col) + "\r\n";
    withNul += line.substr(0, col) + '\0' + line.substr(col) + "\r\n";
    at = end;
    lineNo++;
  }
  Outcome a = Convert(cut);
  Outcome b = Convert(withNul);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.console, a.console);
  EXPECT_EQ(b.output, a.output);
}

TEST(Hostile, LinesAtAndPastTheReadLimit) {
  // 511 characters are read as one line, comment whole; the 512th goes to
  // a piece of its own, which is no numbered line.
  std::string line511 = LongLine(511, "; ");
  Outcome whole = Convert(line511 + "\r\n");
  EXPECT_EQ(whole.status, 0);
  // The comment line, then the line with the word's bytes.
  EXPECT_EQ(whole.output, line511.substr(40) + "\r\n" + std::string(21, ' ') + "DB  04EH, 071H" +
                              std::string(36 + 20, ' ') + "\r\n");
  EXPECT_EQ(whole.errors, "");
  Outcome longer = Convert(LongLine(512, "; ") + "\r\n");
  EXPECT_EQ(longer.console, whole.console);
  EXPECT_EQ(longer.output, whole.output);
  EXPECT_EQ(longer.errors, Console("h.lst:1: warning: the line is 512 characters long; only its "
                                   "first 511 are read, the rest is not converted\n"));
}

TEST(Hostile, TheRestOfALongLineIsNoLine) {
  // What follows character 511 is never read as a line of its own, however
  // much it looks like one, and an end marker in it counts: a segment's
  // length stays whole, and its next flag says that nothing follows.
  const std::string start = ListingLine(1, "00000400", {"4E71"}, "START:  NOP") + "\r\n";
  const std::string evil = "    9   00000404   DEAD BEEF            EVIL:   DC.L $DEADBEEF";
  struct Case {
    const char* what;
    std::string listing;
    std::string level;  // START's level line, up to its header comment
  } cases[] = {
      {"a line after 511", start + LongLine(511, "  NOP ; ") + evil + "\r\n",
       "START                DB  000H, 004H, 001H"},
      {"&&end at 520", start + LongLine(520, "  NOP ; ") + "&&END rest\r\n",
       "START                DB  000H, 004H, 000H"},
      {"&&end across 511", start + LongLine(508, "  NOP ; ") + "&&end\r\n",
       "START                DB  000H, 004H, 000H"},
      {"&&end at 5000", start + LongLine(5000, "  NOP ; ") + "&&end",
       "START                DB  000H, 004H, 000H"},
      {"a ; first in the rest", start + LongLine(600, "  NOP   ") + ";&&end\r\n",
       "START                DB  000H, 004H, 000H"},
      {"&&end before the ;", start + LongLine(600, "  NOP   ") + "&&end;\r\n",
       "START                DB  000H, 004H, 001H"},
      {"&&end after a NUL", start + LongLine(600, "  NOP ; ") + std::string(1, '\0') + "&&end\r\n",
       "START                DB  000H, 004H, 001H"},
      // A text read drops a lone CR, so the marker is whole without it.
      {"&&end with a CR in it", start + LongLine(600, "  NOP ; ") + "&&E\rND\r\n",
       "START                DB  000H, 004H, 000H"},
  };
  for (const Case& c : cases) {
    Outcome o = Convert(c.listing);
    EXPECT_EQ(o.status, 0) << c.what;
    EXPECT_EQ(o.console, kReading + "." + kWriting + "*" + kFinished) << c.what;
    EXPECT_EQ(o.output.substr(0, c.level.size()), c.level) << c.what;
    EXPECT_EQ(o.output.find("EVIL"), std::string::npos) << c.what;
  }
}

TEST(Hostile, EveryLineOpensASegment) {
  // 100,000 labelled lines: refused cleanly at the 501st segment, and
  // converted with /U, which lets none of them open one.
  std::string text;
  for (int i = 0; i < 100000; i++)
    text += ListingLine(i % 99999 + 1, "00000400", {"4E71"}, "L" + std::to_string(i) + ": NOP") +
            "\r\n";
  Outcome o = Convert(text);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, kReading + std::string(500, '.') + Console("\n"));
  EXPECT_EQ(o.errors, Console("Can not convert this h.lst input file : it opens more than 500 "
                              "segments ! \n Option /U lets only the labels that begin with '_' "
                              "open segments.\n"));
  EXPECT_EQ(Convert(text, "/U").status, 0);
  // The same in one 10 MB line without a line end: one line, whose rest
  // opens no segment, and one warning.
  std::string piece = LongLine(511, "LONGER:  NOP  ;"), joined;
  while (joined.size() < 10 * 1024 * 1024) joined += piece;
  Outcome one = Convert(joined);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.console, kReading + "." + kWriting + "*" + kFinished);
  EXPECT_EQ(one.errors, Console("h.lst:1: warning: the line is " + std::to_string(joined.size()) +
                                " characters long; only its first 511 are read, the rest is "
                                "not converted\n"));
}

TEST(Hostile, RandomBytesAndBrokenListings) {
  // Seeded, so that a failure repeats: raw bytes, and pieces of real listing
  // lines with bytes flipped, cut or repeated.
  std::mt19937 rng(20261222);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = kListing.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(kListing.substr(at, end + 1 - at));
  const char specials[] = {'\r', '\n', '\0', '\x1a', ' ', ':', ';', '_', '\xff'};
  for (int run = 0; run < 150; run++) {
    std::string text;
    std::size_t size = rng() % 3000;
    while (text.size() < size) {
      if (rng() % 4 == 0) {
        text += static_cast<char>(rng() % 256);
      } else {
        std::string line = lines[rng() % lines.size()];
        for (int flips = rng() % 4; flips > 0; flips--)
          line[rng() % line.size()] =
              rng() % 2 ? specials[rng() % sizeof specials] : static_cast<char>(rng() % 256);
        text += line.substr(0, rng() % (line.size() + 1));
      }
    }
    SCOPED_TRACE("run " + std::to_string(run));
    Convert(text, run % 2 ? "/U" : "");
  }
}

}  // namespace
