// The real-assembler check: every output must assemble with NASM, without an
// error or a warning, to the listing's object code with each segment's three
// header bytes in front of it. The expected bytes come from a reading of the
// listing written here on its own, in plain string terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int HexByte(const std::string& two) { return static_cast<int>(std::stoul(two, nullptr, 16)); }

// The bytes that the data words of a numbered listing line hold. A word
// one of whose halves is blank holds the other half's byte alone (an odd
// last byte), and a line that ends two columns into a word holds that byte
// (the listing trimmed the blanks after it).
std::string WordBytes(const std::string& line) {
  std::string data;
  for (std::size_t col : {19u, 24u, 29u, 34u}) {
    std::string word;
    if (line.size() >= col + 4)
      word = line.substr(col, 4);
    else if (line.size() == col + 2)
      word = line.substr(col, 2) + "  ";
    if (word.empty() || Blank(word)) continue;
    if (!Blank(word.substr(0, 2))) data += static_cast<char>(HexByte(word.substr(0, 2)));
    if (!Blank(word.substr(2, 2))) data += static_cast<char>(HexByte(word.substr(2, 2)));
  }
  return data;
}

// The bytes a well-formed listing must assemble to: every byte of every
// numbered line but the equates, each segment's behind its three header
// bytes, whose length byte counts them.
std::string ExpectedImage(const std::string& listing, bool underline) {
  struct Segment {
    int address = 0, next = 1;
    std::string code;
  };
  std::vector<Segment> segs;
  std::string before;  // code ahead of the first segment
  std::string text;    // the listing as text mode reads it: no CR
  for (char c : listing)
    if (c != '\r') text += c;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string number = line.substr(0, 5);
    std::size_t digits = number.find_first_not_of(' ');
    if (number.size() < 5 || digits == std::string::npos ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
      continue;
    std::string addr = line.size() >= 16 ? line.substr(8, 8) : "";
    std::string data = WordBytes(line);
    std::string source = line.size() > 40 ? line.substr(40) : "";
    std::size_t semi = source.find(';');
    std::string statement = source.substr(0, semi);
    std::string comment = semi == std::string::npos ? "" : source.substr(semi);
    std::size_t colon = statement.find(':');
    std::string label, rest = statement;
    if (colon != std::string::npos && colon > 0) {
      std::size_t first = statement.find_first_not_of(' ');
      label = statement.substr(first, colon + 1 - first);
    }
    if (colon != std::string::npos) rest = statement.substr(colon + 1);
    std::istringstream words(rest);
    std::string mnemonic;
    words >> mnemonic;
    bool equate = Upper(mnemonic).find("EQU") != std::string::npos;
    bool code = !Blank(statement) && !equate;
    bool shown = !label.empty() && (!underline || label[0] == '_');
    if (code && shown && !Blank(addr)) {
      segs.push_back({});
      segs.back().address = HexByte(addr.substr(6, 2));
    }
    if (Upper(comment).find("&&END") != std::string::npos && !segs.empty()) segs.back().next = 0;
    if (!equate) (segs.empty() ? before : segs.back().code) += data;
  }
  std::string image = before;
  for (const Segment& s : segs) {
    EXPECT_LT(s.code.size(), 256u) << "a segment too long for its length byte";
    image += static_cast<char>(s.address);
    image += static_cast<char>(s.code.size());
    image += static_cast<char>(s.next);
    image += s.code;
  }
  return image;
}

// A listing of a made-up program from `seed`: routines behind labels with
// and without "_", comment lines, equates, end markers, one to four words,
// byte strings of odd length whose object code runs over numbered
// continuation lines (trimmed after an odd last byte now and then), and,
// for odd seeds, a last line without a line end.
std::string MadeUpListing(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto hex = [&](int digits) {
    char word[5];
    const char* format = pick(5) ? "%0*X" : "%0*x";
    int value = pick(1 << (4 * digits));
    std::snprintf(word, sizeof word, format, digits, value);
    return std::string(word);
  };
  const char* mnemonics[] = {"MOVE.L", "MOVEQ", "ADDQ.W", "BNE.S", "RTS", "LEA", "CLR.B", "DC.W"};
  std::string text = "Cross assembler listing  PAGE 1\r\n\r\n";
  int number = 1, address = 0x400 + pick(64) * 2;
  auto addrOf = [&](int a) {
    char addr[9];
    std::snprintf(addr, sizeof addr, "%08X", a);
    return std::string(addr);
  };
  for (int seg = 0; seg < 40; seg++) {
    if (pick(3) == 0)
      text += ListingLine(number++, "", {}, "; routine " + std::to_string(seg)) + "\r\n";
    if (pick(4) == 0) {
      // Each pick in a statement of its own: the order in which a call's
      // arguments are worked out differs between compilers.
      std::string value = addrOf(pick(4096));
      std::string equ = "K" + std::to_string(seg) + ": EQU " + std::to_string(pick(99));
      text += ListingLine(number++, value, {}, equ + " ; const") + "\r\n";
    }
    int lines = 1 + pick(8);
    for (int l = 0; l < lines; l++) {
      // Every other label begins with "_", so that with /U no more than
      // two segments run together and every length fits its byte.
      std::string source = l == 0 ? (seg % 2 ? "_R" : "R") + std::to_string(seg) + "_" +
                                        std::to_string(pick(99)) + ":"
                                  : "";
      source += std::string(static_cast<std::size_t>(8 - source.size() % 8), ' ');
      if (pick(6) == 0) {
        // A byte string: full words over a first line and continuation
        // lines of the same number without source text, the last byte
        // alone in its word when the length is odd.
        int bytes = 1 + pick(13);
        std::vector<std::string> all;
        for (int b = 0; b + 1 < bytes; b += 2) all.push_back(hex(4));
        if (bytes % 2) all.push_back(hex(2) + "  ");
        source += "DC.B    'text'";
        for (std::size_t w = 0; w < all.size(); w += 4) {
          std::vector<std::string> words(
              all.begin() + static_cast<long>(w),
              all.begin() + static_cast<long>(std::min(w + 4, all.size())));
          std::string line = ListingLine(number, addrOf(address), words, w == 0 ? source : "");
          if (w != 0 && pick(2)) line.erase(line.find_last_not_of(' ') + 1);
          text += line + "\r\n";
          address += 8;
        }
        number++;
        continue;
      }
      std::vector<std::string> words;
      int count = 1 + pick(4);
      for (int w = 0; w < count; w++) words.push_back(hex(4));
      address += 2 * count;
      source += mnemonics[pick(8)] + std::string("  D0,D1");
      if (pick(6) == 0) source += "   ; step";
      if (pick(25) == 0) source += " ; &&End of block";
      text += ListingLine(number++, addrOf(address), words, source) + "\r\n";
    }
  }
  if (seed % 2) text.erase(text.size() - 2);
  return text;
}

const char* Nasm() {
  static const char* nasm =
      std::getenv("KELDRA_NASM_PATH") ? std::getenv("KELDRA_NASM_PATH") : KELDRA_NASM;
  return nasm;
}

void ExpectAssembles(const std::string& listing, bool underline, const std::string& what) {
  ScratchDir dir;
  WriteFile(dir / "prog.lst", listing);
  std::vector<std::string> args{"prog.lst"};
  if (underline) args.push_back("/U");
  RunResult run = RunKeldra(dir.path(), args);
  ASSERT_EQ(run.status, 0) << what;
  RunResult as = RunProgram(dir.path(), {Nasm(), "-f", "bin", "-o", "prog.bin", "prog.DB"});
  EXPECT_EQ(as.status, 0) << what;
  EXPECT_EQ(as.console + as.errors, "") << what;
  std::string expected = ExpectedImage(listing, underline);
  EXPECT_GT(expected.size(), 0u) << what;
  EXPECT_EQ(ReadFile(dir / "prog.bin"), expected) << what;
}

class Assembler : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "NASM runs in the Linux suite";
#endif
    if (*Nasm() != '\0' && Exists(Nasm())) return;
    if (std::getenv("CI") != nullptr) FAIL() << "nasm is needed in CI";
    GTEST_SKIP() << "nasm is not installed (apt-get install nasm)";
  }
};

TEST_F(Assembler, ExampleListing) {
  std::string demo = ReadFile(std::string(KELDRA_EXAMPLES) + "/demo.lst");
  ASSERT_FALSE(demo.empty());
  ExpectAssembles(demo, false, "demo");
  ExpectAssembles(demo, true, "demo /U");
}

TEST_F(Assembler, WorkedExample) {
  std::string listing = ReadFile(std::string(KELDRA_TEST_DATA) + "/worked-example/in/prog.lst");
  ExpectAssembles(listing, false, "worked");
  ExpectAssembles(listing, true, "worked /U");
}

TEST_F(Assembler, FixtureListings) {
  struct Fixture {
    const char *dir, *listing;
  } fixtures[] = {
      {"level-lines", "lvl.lst"},
      {"line-kinds", "kinds.lst"},
      {"message-module", "msg.lst"},
      {"message-module-trimmed", "msg.lst"},
  };
  for (const Fixture& f : fixtures) {
    std::string listing =
        ReadFile(std::string(KELDRA_TEST_DATA) + "/" + f.dir + "/in/" + f.listing);
    ASSERT_FALSE(listing.empty()) << f.dir;
    ExpectAssembles(listing, false, f.dir);
    ExpectAssembles(listing, true, std::string(f.dir) + " /U");
  }
}

TEST_F(Assembler, MadeUpPrograms) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::string listing = MadeUpListing(seed);
    ExpectAssembles(listing, false, "seed " + std::to_string(seed));
    ExpectAssembles(listing, true, "seed " + std::to_string(seed) + " /U");
  }
}

}  // namespace

namespace {

// NASM joins the next line to one that ends in "\", a comment's too: such
// lines (a comment, an operand of 20 characters or more, an equate's long
// comment) must not take the DB line after them with them.
TEST_F(Assembler, LinesThatEndInABackslash) {
  std::string listing =
      ListingLine(1, "", {}, "; the tools live in C:\\TOOLS\\") + "\r\n" +
      ListingLine(2, "00000400", {"4E71"}, "START:  NOP") + "\r\n" +
      ListingLine(3, "00000010", {}, "K: EQU 16 ; a comment of forty characters or more \\") +
      "\r\n" + ListingLine(4, "00000402", {"4E75"}, "        RTS") + "\r\n" +
      ListingLine(5, "00000404", {"1234", "5678"}, "        MACRO   ARGUMENT_NUMBER_ONE,\\") +
      "\r\n" + ListingLine(6, "00000408", {"4E71"}, "        NOP") + "\r\n";
  ExpectAssembles(listing, false, "backslashes");
  ScratchDir dir;
  WriteFile(dir / "prog.lst", listing);
  ASSERT_EQ(RunKeldra(dir.path(), {"prog.lst"}).status, 0);
  std::string db = ReadFile(dir / "prog.DB");
  EXPECT_NE(db.find("; the tools live in C:\\TOOLS\\ \r\n"), std::string::npos) << db;
  EXPECT_EQ(db.find("\\\r\n"), std::string::npos) << db;
}

}  // namespace

namespace {

// The words keldra warns of as labels are those the NASM here refuses:
// tools/nasm-words.sh asks it again, from its own names and ndisasm's, and
// must find the list that keldra holds.
TEST_F(Assembler, WordsNasmDoesNotReadAsLabels) {
  const std::string root = std::string(KELDRA_EXAMPLES) + "/..";
  ScratchDir dir;
  RunResult r =
      RunProgram(root, {"/bin/bash", root + "/tools/nasm-words.sh", Nasm(), dir / "words.inc"});
  ASSERT_EQ(r.status, 0) << r.errors;
  auto body = [](const std::string& text) {  // without the line that names NASM's version
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("// from NASM", 0) != 0) kept += line + "\n";
    return kept;
  };
  EXPECT_TRUE(body(ReadFile(dir / "words.inc")) ==
              body(ReadFile(root + "/src/dbgen/nasmwords.inc")))
      << "run tools/nasm-words.sh: the list differs from what NASM refuses";
}

// A label NASM reads as an instruction, register or directive is warned
// of at its line, and NASM does refuse the DB file then; one with its
// colon only where NASM refuses it so.
TEST_F(Assembler, LabelsNasmRefusesAreWarnedOf) {
  std::string listing = ListingLine(1, "00000400", {"4E71"}, "LOOP:   NOP") + "\r\n" +
                        ListingLine(2, "00000402", {"4E71"}, "Push:   NOP") + "\r\n" +
                        ListingLine(3, "", {}, "EAX:") + "\r\n" + ListingLine(4, "", {}, "OUT:") +
                        "\r\n" + ListingLine(5, "00000404", {"4E75"}, "KEEP:   RTS") + "\r\n";
  ScratchDir dir;
  WriteFile(dir / "w.lst", listing);
  RunResult r = RunKeldra(dir.path(), {"-q", "w.lst"});
  EXPECT_EQ(r.status, 0);
  const std::string told =
      " is a word NASM reads as an instruction, register or directive: NASM refuses the whole "
      "DB file; give the label another name\n";
  EXPECT_EQ(r.errors, Console("w.lst:1: warning: the label 'LOOP'" + told +
                              "w.lst:2: warning: the label 'Push'" + told +
                              "w.lst:3: warning: the label 'EAX'" + told));
  RunResult as = RunProgram(dir.path(), {Nasm(), "-f", "bin", "-o", "w.bin", "w.DB"});
  EXPECT_NE(as.status, 0);
  for (const char* line : {"w.DB:1:", "w.DB:3:", "w.DB:5:"})
    EXPECT_NE(as.errors.find(line), std::string::npos) << line << as.errors;
}

}  // namespace
