#include "dbgen/dbline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbgen/passone.h"
#include "listing/linedecode.h"
#include "platform/dosstream.h"
#include "testutil.h"

namespace {

// Pass one's state for lines written one at a time.
struct Lines {
  ScratchDir dir;
  std::unique_ptr<DosFile> tmp = std::make_unique<DosFile>();
  std::unique_ptr<DosFile> console = std::make_unique<DosFile>();
  std::vector<ZolSeg> segments = std::vector<ZolSeg>(kZolSegMax);
  int zolInx = -1;
  std::unique_ptr<InputWarnings> warnings = std::make_unique<InputWarnings>();
  // Each text of a record in a block of its own size, so that a read past
  // it is one past the block, which the sanitizer build reports.
  std::vector<std::unique_ptr<char[]>> texts;

  Lines() {
    // Not zeroed: what a segment keeps must be written whole.
    std::memset(segments.data(), 'x', segments.size() * sizeof(ZolSeg));
    EXPECT_EQ(DosOpen(tmp.get(), (dir / "t").c_str(), "w"), 0);
    EXPECT_EQ(DosOpen(console.get(), (dir / "console").c_str(), "w"), 0);
    ClearWarnings(warnings.get());
  }
  PassOne pass() {
    return PassOne{{tmp.get(), console.get(), false, segments.data(), &zolInx, warnings.get()},
                   nullptr,
                   nullptr};
  }
  FieldView View(const std::string& s) {
    texts.push_back(std::make_unique<char[]>(s.size()));
    std::memcpy(texts.back().get(), s.data(), s.size());
    return FieldView{texts.back().get(), static_cast<int16_t>(s.size())};
  }
  // Closes the streams; what the intermediate file holds.
  std::string Finish() {
    EXPECT_EQ(DosClose(tmp.get()), 0);
    EXPECT_EQ(DosClose(console.get()), 0);
    return ReadFile(dir / "t");
  }
};

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// A record of the texts and bytes given, "" for a text that is not there.
struct Record {
  DbLineKind kind;
  std::string label, address, mnemonic, operand, comment;
  std::vector<unsigned char> bytes;
};

DbLine Made(Lines* l, const Record& r) {
  DbLine line{r.kind};
  line.label = l->View(r.label);
  line.address = l->View(r.address);
  line.mnemonic = l->View(r.mnemonic);
  line.operand = l->View(r.operand);
  line.comment = l->View(r.comment);
  line.bytes = WordsOf(r.bytes.data(), static_cast<int>(r.bytes.size()));
  line.byteCount = static_cast<int>(r.bytes.size());
  return line;
}

TEST(WriteDbLine, LaysOutEachKindOfLine) {
  // The columns of a DB file: a 21-character label field, "DB ", four
  // 12-character data columns (the first without its ","), then the
  // statement as a comment: its mnemonic in 10 columns, its operand in 20.
  const std::string words = " 04EH, 075H, 04EH, 071H" + Blanks(24);
  const std::string noWords = Blanks(47);
  struct Case {
    const char* what;
    Record record;
    std::string bytes;
  } cases[] = {
      {"a comment line",
       {DbLineKind::kComment, "", "", "", "", "; runs at 00100000", {}},
       "; runs at 00100000\r\n"},
      {"an equate",
       {DbLineKind::kEquate, "COUNT:", "", "EQU", "$00000010", "; same address as X", {}},
       "; COUNT:" + Blanks(14) + "EQU" + Blanks(7) + "$00000010 ; same address as X" + Blanks(21) +
           "\r\n"},
      {"a segment's first line",
       {DbLineKind::kCode, "START:", "00000400", "move.l", "d0,d1", "", {0x4E, 0x75, 0x4E, 0x71}},
       "START:" + Blanks(15) + "DB  000H\r\n" + Blanks(21) + "DB " + words + "; move.l    d0,d1" +
           Blanks(15) + "\r\n"},
      {"a label longer than its field, its segment without bytes",
       {DbLineKind::kCode, "A_LABEL_OF_24_LETTERS_X:", "000000FF", "nop", "", "", {}},
       "A_LABEL_OF_24_LETTERS_X:DB  0FFH\r\n" + Blanks(24) + noWords + "; nop" + Blanks(7) +
           Blanks(20) + "\r\n"},
      {"a statement with an odd byte",
       {DbLineKind::kCode, "", "", "dc.b", "1,2,3", "", {1, 2, 3}},
       Blanks(21) + "DB  001H, 002H,       003H" + Blanks(24) + "; dc.b      1,2,3" + Blanks(15) +
           "\r\n"},
      {"bytes of a statement begun above",
       {DbLineKind::kCode, "", "", "", "", "", {0xAA, 0xBB}},
       Blanks(21) + "DB  0AAH, 0BBH" + Blanks(36) + Blanks(20) + "\r\n"},
      {"a statement without bytes",
       {DbLineKind::kCode, "LOOP:", "", "bra.s", "LOOP", "", {}},
       "LOOP:" + Blanks(16) + "   " + noWords + "; bra.s     LOOP" + Blanks(16) + "\r\n"},
      {"a statement past its columns, ending in \\",
       {DbLineKind::kCode,
        "",
        "",
        "move.l    ",
        "(a0)+,d0 ; a comment that ends in \\",
        "",
        {1, 2}},
       Blanks(21) + "DB  001H, 002H" + Blanks(36) +
           "; move.l    (a0)+,d0 ; a comment that ends in \\ \r\n"},
      {"a comment longer than a line may hold",
       {DbLineKind::kComment, "", "", "", "", ";" + std::string(600, 'x'), {}},
       ";" + std::string(kDbTextMax - 1, 'x') + "\r\n"},
      {"an equate of texts longer than a line may hold",
       {DbLineKind::kEquate,
        std::string(600, 'l'),
        "",
        std::string(600, 'm'),
        std::string(600, 'o'),
        std::string(600, 'c'),
        {}},
       "; " + std::string(kDbTextMax, 'l') + std::string(kDbTextMax, 'm') +
           std::string(kDbTextMax, 'o') + std::string(kDbTextMax, 'c') + "\r\n"},
      {"a code line of texts longer than a line may hold",
       {DbLineKind::kCode,
        std::string(600, 'l'),
        "",
        std::string(600, 'm'),
        std::string(600, 'o'),
        "",
        {}},
       std::string(kDbTextMax, 'l') + "   " + noWords + "; " + std::string(kDbTextMax, 'm') +
           std::string(kDbTextMax, 'o') + "\r\n"},
  };
  for (const Case& c : cases) {
    Lines l;
    ASSERT_TRUE(WriteDbLine(l.pass(), Made(&l, c.record))) << c.what;
    EXPECT_EQ(l.Finish(), c.bytes) << c.what;
  }
}

TEST(WriteDbLine, MeasuresTheSegmentsItOpens) {
  // The segment opens where its level line begins, counts the bytes of its
  // lines up to the next one, and keeps its label without the ":".
  Lines l;
  ASSERT_TRUE(WriteDbLine(l.pass(), Made(&l, {DbLineKind::kComment, "", "", "", "", "; x", {}})));
  DbLine first = Made(&l, {DbLineKind::kCode, "_A:", "00000400", "nop", "", "", {0x4E, 0x71}});
  ASSERT_TRUE(WriteDbLine(l.pass(), first));
  ASSERT_TRUE(WriteDbLine(l.pass(), Made(&l, {DbLineKind::kCode, "", "", "", "", "", {1, 2, 3}})));
  DbLine second = Made(&l, {DbLineKind::kCode, "eax:", "00000405", "rts", "", "", {0x4E, 0x75}});
  second.endMarker = true;
  ASSERT_TRUE(WriteDbLine(l.pass(), second));
  // A label longer than the table keeps is kept cut.
  std::string longer(200, 'L');
  ASSERT_TRUE(WriteDbLine(
      l.pass(),
      Made(&l, {DbLineKind::kCode, longer + ":", "00000407", "nop", "", "", {0x4E, 0x71}})));
  std::string tmp = l.Finish();
  ASSERT_EQ(l.zolInx, 2);
  EXPECT_EQ(l.segments[2].label, longer.substr(0, kStatementSize - 1));
  EXPECT_STREQ(l.segments[0].label, "_A");
  EXPECT_STREQ(l.segments[0].address, "00000400");
  EXPECT_STREQ(l.segments[0].origin, "");  // the ELF front end's to fill
  EXPECT_EQ(l.segments[0].lenSeg, 5);
  EXPECT_EQ(l.segments[0].lastSeg, 0);
  EXPECT_EQ(l.segments[0].levelPos, 5);
  EXPECT_EQ(tmp.substr(5, 29), "_A:                  DB  000H");
  EXPECT_STREQ(l.segments[1].label, "eax");
  EXPECT_EQ(l.segments[1].lenSeg, 2);
  EXPECT_EQ(l.segments[1].lastSeg, 1);
  EXPECT_EQ(tmp.substr(static_cast<std::size_t>(l.segments[1].levelPos), 29),
            "eax:                 DB  005H");
  EXPECT_EQ(ReadFile(l.dir / "console"), "...");
  // NASM takes "eax" alone for its register.
  EXPECT_EQ(l.warnings->count[kNasmLabel], 1);
}

TEST(WriteDbLine, WritesNothingOfASegmentTheTableHasNoRoomFor) {
  Lines l;
  l.zolInx = kZolSegMax - 1;
  EXPECT_FALSE(
      WriteDbLine(l.pass(), Made(&l, {DbLineKind::kCode, "_A:", "00000400", "nop", "", "", {1}})));
  EXPECT_EQ(l.Finish(), "");
  EXPECT_EQ(l.zolInx, kZolSegMax - 1);
}

TEST(WriteDbLine, WarnsOfLabelsThatNasmTakesForItsOwn) {
  // A level line holds its label alone, another code line with its ":"; an
  // equate is a comment, where any name will do.
  struct Case {
    Record record;
    int64_t warnings;
  } cases[] = {
      {{DbLineKind::kCode, "aaa:", "00000400", "nop", "", "", {1}}, 1},  // "aaa" alone
      {{DbLineKind::kCode, "aaa:", "", "nop", "", "", {1}}, 0},          // "aaa:" will do
      {{DbLineKind::kCode, "a16:", "", "nop", "", "", {1}}, 1},          // "a16:" will not
      {{DbLineKind::kCode, "a16:", "00000400", "nop", "", "", {1}}, 0},
      {{DbLineKind::kEquate, "eax:", "", "EQU", "$00000001", "", {}}, 0},
      {{DbLineKind::kCode, "_start:", "00000400", "nop", "", "", {1}}, 0},
  };
  for (const Case& c : cases) {
    Lines l;
    ASSERT_TRUE(WriteDbLine(l.pass(), Made(&l, c.record)));
    l.Finish();
    EXPECT_EQ(l.warnings->count[kNasmLabel], c.warnings) << c.record.label << c.record.address;
  }
}

TEST(WriteDbLine, WritesLinesPastTheEndOfTheBuffer) {
  // Lines go on where the stream's buffer has no room left for the longest
  // one, some of them built beside it.
  Lines l;
  std::string want;
  for (int i = 0; i < 8000; i++) {
    std::string comment =
        "; line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), '-');
    ASSERT_TRUE(
        WriteDbLine(l.pass(), Made(&l, {DbLineKind::kComment, "", "", "", "", comment, {}})));
    want += comment + "\r\n";
  }
  ASSERT_GT(want.size(), 2 * kDosBufSize);
  EXPECT_TRUE(l.Finish() == want);
}

TEST(WriteDbLine, WritesALineAsTheListingModeWritesItsFields) {
  // The two front ends share the writer: the records of a listing line's
  // fields come out as that line converted, though the writer reads a
  // listing's fields past their ends and a record's texts to their ends
  // only. The lines are those of every kind in a fixture.
  std::string text = ReadFile(std::string(KELDRA_TEST_DATA) + "/line-kinds/in/kinds.lst");
  ASSERT_FALSE(text.empty());
  int compared = 0;
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<char> buf(line.begin(), line.end());
    buf.resize(line.size() + kScanPad + 16, '\0');
    int length = static_cast<int>(line.size());
    LineFields f;
    if (!DecodeLineView(buf.data(), length, &f) || std::memchr(buf.data(), '\t', 40) != nullptr)
      continue;
    Lines listing, records;
    ASSERT_TRUE(ConvertLine(listing.pass(), f, buf.data(), length, 1)) << line;
    auto s = [](FieldView v) { return std::string(v.text, static_cast<std::size_t>(v.length)); };
    std::vector<Record> made;
    if (!f.hasStatement && f.hasComment)
      made.push_back({DbLineKind::kComment, "", "", "", "", s(f.remark), {}});
    if (!f.hasStatement && f.hasData) made.push_back({DbLineKind::kCode, "", "", "", "", "", {}});
    if (f.isEquate)
      made.push_back(
          {DbLineKind::kEquate, s(f.label), "", s(f.instruction), s(f.operand), s(f.remark), {}});
    if (f.hasStatement && !f.isEquate)
      made.push_back({DbLineKind::kCode,
                      s(f.label),
                      f.label.length != 0 ? s(f.lineAdd) : "",
                      s(f.instruction),
                      s(f.operand),
                      "",
                      {}});
    for (const Record& r : made) {
      DbLine record = Made(&records, r);
      // The words as the listing shows them, their digits' case kept.
      for (int i = 0; i < 4; i++) record.bytes.word[i] = f.data[i];
      record.byteCount = r.kind == DbLineKind::kCode ? f.dataNum : 0;
      ASSERT_TRUE(WriteDbLine(records.pass(), record)) << line;
    }
    EXPECT_EQ(records.Finish(), listing.Finish()) << line;
    compared++;
  }
  EXPECT_GE(compared, 12);
}

}  // namespace
