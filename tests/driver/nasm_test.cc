// The real-assembler check: every output must assemble with NASM, without an
// error or a warning, to the listing's object code with each segment's three
// header bytes in front of it. The expected bytes come from a reading of the
// listing written here on its own, in plain string terms.
#include <gtest/gtest.h>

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

// The bytes a well-formed listing must assemble to.
std::string ExpectedImage(const std::string& listing, bool underline) {
  struct Segment {
    int address = 0, length = 0, next = 1;
    std::string code;
  };
  std::vector<Segment> segs;
  std::string before;  // code ahead of the first segment
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string number = line.substr(0, 5);
    std::size_t digits = number.find_first_not_of(' ');
    if (number.size() < 5 || digits == std::string::npos ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
      continue;
    std::string addr = line.size() >= 16 ? line.substr(8, 8) : "";
    std::string data;
    for (std::size_t col : {19u, 24u, 29u, 34u}) {
      if (line.size() < col + 4 || Blank(line.substr(col, 4))) continue;
      data += static_cast<char>(HexByte(line.substr(col, 2)));
      data += static_cast<char>(HexByte(line.substr(col + 2, 2)));
    }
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
    if (!equate && !segs.empty()) segs.back().length += static_cast<int>(data.size());
    if (code) (segs.empty() ? before : segs.back().code) += data;
  }
  std::string image = before;
  for (const Segment& s : segs) {
    EXPECT_LT(s.length, 256) << "a segment too long for its length byte";
    image += static_cast<char>(s.address);
    image += static_cast<char>(s.length);
    image += static_cast<char>(s.next);
    image += s.code;
  }
  return image;
}

// A listing of a made-up program from `seed`: routines behind labels with
// and without "_", comment lines, equates, end markers, one to four words.
std::string MadeUpListing(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* mnemonics[] = {"MOVE.L", "MOVEQ", "ADDQ.W", "BNE.S", "RTS", "LEA", "CLR.B", "DC.W"};
  std::string text = "Cross assembler listing  PAGE 1\r\n\r\n";
  int number = 1, address = 0x400 + pick(64) * 2;
  for (int seg = 0; seg < 40; seg++) {
    if (pick(3) == 0)
      text += ListingLine(number++, "", {}, "; routine " + std::to_string(seg)) + "\r\n";
    if (pick(4) == 0) {
      char value[9];
      std::snprintf(value, sizeof value, "%08X", pick(4096));
      text += ListingLine(
                  number++, value, {},
                  "K" + std::to_string(seg) + ": EQU " + std::to_string(pick(99)) + " ; const") +
              "\r\n";
    }
    int lines = 1 + pick(8);
    for (int l = 0; l < lines; l++) {
      std::vector<std::string> words;
      int count = 1 + pick(4);
      for (int w = 0; w < count; w++) {
        char word[5];
        std::snprintf(word, sizeof word, pick(5) ? "%04X" : "%04x", pick(65536));
        words.push_back(word);
      }
      char addr[9];
      std::snprintf(addr, sizeof addr, "%08X", address);
      address += 2 * count;
      std::string source = l == 0 ? (pick(2) ? "_" : "") + std::string("R") + std::to_string(seg) +
                                        "_" + std::to_string(pick(99)) + ":"
                                  : "";
      source += std::string(static_cast<std::size_t>(8 - source.size() % 8), ' ');
      source += mnemonics[pick(8)] + std::string("  D0,D1");
      if (pick(6) == 0) source += "   ; step";
      if (pick(25) == 0) source += " ; &&End of block";
      text += ListingLine(number++, addr, words, source) + "\r\n";
    }
  }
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
  for (const char* name : {"level-lines", "line-kinds"}) {
    std::string dir = std::string(KELDRA_TEST_DATA) + "/" + name + "/in/";
    std::string listing = ReadFile(dir + (name[1] == 'e' ? "lvl.lst" : "kinds.lst"));
    ExpectAssembles(listing, false, name);
    ExpectAssembles(listing, true, std::string(name) + " /U");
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
