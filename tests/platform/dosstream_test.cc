#include "platform/dosstream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "platform/osfile.h"
#include "testutil.h"

namespace {

// Every read of `bytes` through the bounded line read of `size`, in order,
// and whether end-of-file was set by the read that returned each piece. The
// last entry is the read that found nothing.
struct Piece {
  std::string text;
  bool eof;
};

std::vector<Piece> ReadAll(const std::string& bytes, int size = 512) {
  ScratchDir dir;
  WriteFile(dir / "in", bytes);
  static DosFile f;
  EXPECT_EQ(DosOpen(&f, (dir / "in").c_str(), "r+t"), 0);
  std::vector<Piece> pieces;
  std::vector<char> line(static_cast<std::size_t>(size) + 8);
  for (int i = 0; i < 100000; i++) {
    char* got = DosGets(line.data(), size, &f);
    pieces.push_back({got ? std::string(line.data()) : "<null>", DosEof(&f) != 0});
    if (got == nullptr) break;
  }
  EXPECT_EQ(DosClose(&f), 0);
  return pieces;
}

TEST(DosGets, TextModeReading) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Piece> pieces;
  } cases[] = {
      {"CR LF lines", "AB\r\nCD\r\n", {{"AB\n", false}, {"CD\n", false}, {"<null>", true}}},
      {"unterminated last line sets eof",
       "AB\nCD",
       {{"AB\n", false}, {"CD", true}, {"<null>", true}}},
      {"every CR dropped", "A\rB\r\r\nC\r", {{"AB\n", false}, {"C", true}, {"<null>", true}}},
      {"Ctrl-Z ends the input",
       "AB\n\x1A"
       "CD\n",
       {{"AB\n", false}, {"<null>", true}}},
      {"Ctrl-Z mid-line", "AB\nC\x1AZ\n", {{"AB\n", false}, {"C", true}, {"<null>", true}}},
      {"Ctrl-Z first",
       "\x1A"
       "AB\n",
       {{"<null>", true}}},
      {"empty file", "", {{"<null>", true}}},
      {"only CRs", std::string(100000, '\r'), {{"<null>", true}}},
      {"NUL bytes are ordinary", std::string("A\0B\n", 4), {{"A", false}, {"<null>", true}}},
      {"other bytes untouched", "\t\x7F\xFF\n", {{"\t\x7F\xFF\n", false}, {"<null>", true}}},
      {"CRs take no room in a read",  // 800 bytes, 400 characters and the newline
       [] {
         std::string s;
         for (int i = 0; i < 400; i++) s += "a\r";
         return s + "\n";
       }(),
       {{std::string(400, 'a') + "\n", false}, {"<null>", true}}},
  };
  for (const Case& c : cases) {
    std::vector<Piece> got = ReadAll(c.bytes);
    ASSERT_EQ(got.size(), c.pieces.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].text, c.pieces[i].text) << c.what << " #" << i;
      EXPECT_EQ(got[i].eof, c.pieces[i].eof) << c.what << " #" << i;
    }
  }
}

TEST(DosGets, StoresAtMost511Characters) {
  std::string l511(511, 'a');
  std::string l512(512, 'b');
  // 511 characters and the newline: the newline does not fit and comes as a
  // piece of its own.
  std::vector<Piece> got = ReadAll(l511 + "\n" + l512 + "\nX");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].text, l511);
  EXPECT_EQ(got[1].text, "\n");
  EXPECT_EQ(got[2].text, std::string(511, 'b'));
  EXPECT_EQ(got[3].text, "b\n");
  EXPECT_EQ(got[4].text, "X");
  EXPECT_TRUE(got[4].eof);
  // An unterminated last line of exactly 511 characters fills the read
  // without reaching the end, so it is not the read that sets eof.
  got = ReadAll(l511);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].eof);
  EXPECT_TRUE(got[1].eof);
}

TEST(DosGets, LinesAcrossBufferRefills) {
  std::string text, expect;
  for (int i = 0; i < 20000; i++) {
    std::string l = std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x');
    text += l + "\r\n";
  }
  std::vector<Piece> got = ReadAll(text);
  ASSERT_EQ(got.size(), 20001u);
  for (int i = 0; i < 20000; i++)
    ASSERT_EQ(got[static_cast<std::size_t>(i)].text,
              std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x') + "\n");
}

TEST(DosGets, CrLfSplitByARefill) {
  // Lines of 100 characters, then one whose CR is the last byte of the
  // first buffer and whose LF is the first of the next.
  std::string text;
  std::vector<std::string> lines;
  while (text.size() + 102 + 300 < kDosBufSize) {
    lines.push_back(std::string(100, 'c'));
    text += lines.back() + "\r\n";
  }
  lines.push_back(std::string(kDosBufSize - 1 - text.size(), 'z'));
  text += lines.back() + "\r\n";
  lines.push_back("D");
  text += "D\r\n";
  std::vector<Piece> got = ReadAll(text);
  ASSERT_EQ(got.size(), lines.size() + 1);
  for (std::size_t i = 0; i < lines.size(); i++) EXPECT_EQ(got[i].text, lines[i] + "\n") << i;
}

// DosGetLine gives the line string of what DosGets reads, and leaves the
// same end-of-file indicator, whether it gives the line where it stands in
// the buffer or reads it apart: at the read limit, across refills, with
// stray CRs, NULs and Ctrl-Z.
TEST(DosPeekText, GivesTheUnreadBytesOfATextStreamWhereTheyStand) {
  // What a read has buffered and not yet given, up to a Ctrl-Z; taken
  // lines are then gone for the next read, and a stream read as it stands
  // gives none.
  ScratchDir dir;
  WriteFile(dir / "in", "AB\r\nCD\r\nEF\r\n\x1AGH");
  static DosFile f;
  ASSERT_EQ(DosOpen(&f, (dir / "in").c_str(), "r+t"), 0);
  char line[kLineRead + kDosBufPad];
  const char* text;
  ASSERT_EQ(DosGetLine(&f, line, kLineRead, &text), 2);
  std::size_t n = 0;
  const char* here = DosPeekText(&f, &n);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(std::string(here, n), "CD\r\nEF\r\n");
  DosTakeLine(&f, 4);
  ASSERT_EQ(DosGetLine(&f, line, kLineRead, &text), 2);
  EXPECT_EQ(std::string(text, 2), "EF");
  EXPECT_EQ(DosGetLine(&f, line, kLineRead, &text), -1);
  EXPECT_EQ(DosClose(&f), 0);
  ASSERT_EQ(DosOpen(&f, (dir / "in").c_str(), "r+b"), 0);
  EXPECT_EQ(DosPeekText(&f, &n), nullptr);
  EXPECT_EQ(DosClose(&f), 0);
}

TEST(DosGetLine, GivesTheLineStringOfEachRead) {
  std::string refills;
  for (int i = 0; i < 30000; i++)
    refills += std::to_string(i) + std::string(static_cast<std::size_t>(i % 41), 'x') + "\r\n";
  std::string atEnd(kDosBufSize - 2, 'e');    // its CR LF the buffer's last two bytes
  std::string crAtEnd(kDosBufSize - 1, 'f');  // its CR the last, its LF the next buffer's first
  const std::string inputs[] = {
      "AB\r\nCD\r\n",
      "AB\nCD",
      "A\rB\r\r\nC\r",
      "AB\n\x1A"
      "CD\n",
      "AB\nC\x1AZ\n",
      "",
      "\r\n\r\n\n",
      std::string("A\0B\r\nC\n", 8),
      std::string(509, 'a') + "\r\n" + std::string(510, 'b') + "\r\n" + std::string(511, 'c') +
          "\r\n" + std::string(510, 'd') + "\n" + std::string(511, 'e') + "\n",
      std::string(1000, 'x') + "\r\nEND",
      "X\rY\r\nZ\r\r\n",
      refills,
      atEnd + "\r\nnext\r\n",
      crAtEnd + "\r\nnext\r\n",
      std::string(3 * 1024 * 1024, 'y'),
  };
  for (const std::string& in : inputs) {
    SCOPED_TRACE("input of " + std::to_string(in.size()) + " bytes");
    std::vector<Piece> want = ReadAll(in);
    ScratchDir dir;
    WriteFile(dir / "in", in);
    static DosFile f;
    ASSERT_EQ(DosOpen(&f, (dir / "in").c_str(), "r+t"), 0);
    std::vector<char> line(kLineRead + kDosBufPad, '#');
    for (std::size_t i = 0; i < want.size(); i++) {
      const char* text = nullptr;
      int length = DosGetLine(&f, line.data(), kLineRead, &text);
      std::string got = length < 0 ? "<null>" : std::string(text, static_cast<std::size_t>(length));
      std::string read = want[i].text;
      if (read != "<null>") read = read.substr(0, read.find_first_of(std::string("\0\n", 2)));
      ASSERT_EQ(got, read) << "read " << i;
      ASSERT_EQ(DosEof(&f) != 0, want[i].eof) << "read " << i;
    }
    EXPECT_EQ(DosClose(&f), 0);
  }
}

TEST(DosWrite, NewlinesBecomeCrLfAndNothingIsAdded) {
  ScratchDir dir;
  static DosFile f;
  ASSERT_EQ(DosOpen(&f, (dir / "out").c_str(), "w"), 0);
  DosPuts(&f, "A\nB");
  DosPad(&f, 3);
  DosPrint(&f, "[%s|%s]\n", "x");
  std::string big(200000, 'z');
  DosWrite(&f, big.data(), big.size());
  DosPuts(&f, "\n\r\x1A");
  std::string want = "A\r\nB   [x|x]\r\n" + big + "\r\n\r\x1A";
  EXPECT_EQ(DosTell(&f), static_cast<long long>(want.size()));
  ASSERT_EQ(DosClose(&f), 0);
  EXPECT_EQ(ReadFile(dir / "out"), want);
}

TEST(DosWrite, InlineWritersAcrossTheBufferBoundary) {
  // Each of the inline writers, and the slow twin it falls to when the
  // piece does not fit, after a prefix that leaves the buffer a few bytes
  // short of full, exactly full, or just past a refill: the file must hold
  // the bytes DosWrite gives for the same text.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Writer {
    const char* name;
    void (*write)(DosFile* f, const std::string& text);
    std::string bytes;  // what it writes, as DosWrite text
  } writers[] = {
      {"DosWritePlain", [](DosFile* f, const std::string& t) { DosWritePlain(f, t.data(), 20); },
       text.substr(0, 20)},
      {"DosPad", [](DosFile* f, const std::string&) { DosPad(f, 47); }, std::string(47, ' ')},
  };
  const std::size_t buf = kDosBufSize;
  for (const Writer& w : writers) {
    for (std::size_t prefix : {buf - 50, buf - 21, buf - 7, buf - 2, buf - 1, buf, buf + 1}) {
      SCOPED_TRACE(std::string(w.name) + " after " + std::to_string(prefix));
      ScratchDir dir;
      const std::string head(prefix, 'p');
      static DosFile f;
      ASSERT_EQ(DosOpen(&f, (dir / "out").c_str(), "w"), 0);
      DosWrite(&f, head.data(), head.size());
      w.write(&f, text);
      DosWrite(&f, "|", 1);  // what follows lands right after it
      ASSERT_EQ(DosClose(&f), 0);
      EXPECT_EQ(ReadFile(dir / "out"), head + Crlf(w.bytes) + "|");
    }
  }
}

// Once a write has failed, nothing more is written: not the buffer, not a
// long piece that would go to the file from where it stands.
TEST(DosWrite, NothingIsWrittenAfterAFailedWrite) {
  static int writes;
  writes = 0;
  SetFaultHook([](FileCall call, int, const char*) {
    return call == FileCall::kWrite && writes++ == 0;  // the first write fails
  });
  ScratchDir dir;
  static DosFile f;
  ASSERT_EQ(DosOpen(&f, (dir / "out").c_str(), "w"), 0);
  const std::string piece(kDosBufSize, 'p');
  for (std::size_t n : {std::size_t{10}, kDosBufSize, kDosBufSize / 2, std::size_t{3}})
    DosWrite(&f, piece.data(), n);
  EXPECT_EQ(DosClose(&f), EIO);  // what the hook makes a failed call say
  SetFaultHook(nullptr);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

// A stream opened "r+b" reads the file's own bytes, and DosCopyBytes
// copies them on untranslated, across refills, after what the output holds
// buffered (a long run goes to the file from where it stands), leaving the
// stream after them; DosTell counts the bytes taken.
TEST(DosCopyBytes, CopiesTheBytesAsTheyStand) {
  std::string big;
  for (int i = 0; i < 20000; i++) big += std::to_string(i) + "\r\n";
  struct Case {
    std::string in;
    long long n;
    long long copied;
    std::string rest;  // the next line read after the copy
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 6, 6, "c\r\n"},
      {std::string("a\r\0\x1A\n\rb\n", 8), 5, 5, "\rb\n"},  // nothing is translated
      {"abc", 5, 3, "<null>"},
      {"", 3, 0, "<null>"},
      {"a\r\n", 0, 0, "a\r\n"},
      {big + "end\r\n", static_cast<long long>(big.size()), static_cast<long long>(big.size()),
       "end\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "in", c.in);
    static DosFile from, to;
    ASSERT_EQ(DosOpen(&from, (dir / "in").c_str(), "r+b"), 0);
    ASSERT_EQ(DosOpen(&to, (dir / "out").c_str(), "w"), 0);
    DosWrite(&to, "head|", 5);
    EXPECT_EQ(DosCopyBytes(&from, &to, c.n), c.copied) << c.in.substr(0, 20);
    EXPECT_EQ(DosTell(&from), c.copied);
    EXPECT_EQ(DosEof(&from) != 0, c.copied < c.n);
    char line[512];
    char* got = DosGets(line, 512, &from);
    EXPECT_EQ(got ? std::string(line) : "<null>", c.rest) << c.in.substr(0, 20);
    EXPECT_EQ(DosClose(&from), 0);
    ASSERT_EQ(DosClose(&to), 0);
    EXPECT_EQ(ReadFile(dir / "out"), "head|" + c.in.substr(0, static_cast<std::size_t>(c.copied)));
  }
}

// A long run whose write fails stops the copy, and nothing is written after
// it: not the rest of the run, not what follows.
TEST(DosCopyBytes, StopsAtAFailedWrite) {
  static int writes;
  writes = 0;
  SetFaultHook([](FileCall call, int, const char*) {
    return call == FileCall::kWrite && writes++ == 0;  // the first write fails
  });
  ScratchDir dir;
  const std::string in(3 * kDosBufSize, 'b');
  WriteFile(dir / "in", in);
  static DosFile from, to;
  ASSERT_EQ(DosOpen(&from, (dir / "in").c_str(), "r+b"), 0);
  ASSERT_EQ(DosOpen(&to, (dir / "out").c_str(), "w"), 0);
  EXPECT_LT(DosCopyBytes(&from, &to, static_cast<long long>(in.size())),
            static_cast<long long>(in.size()));
  DosWrite(&to, "tail", 4);
  EXPECT_EQ(DosClose(&to), EIO);
  SetFaultHook(nullptr);
  EXPECT_EQ(DosClose(&from), 0);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(ReadFile(dir / "out"), "");
}

// What opening a directory, a missing file and a file in a missing
// directory say: the system's reasons, or keldra's own.
#ifdef _WIN32
constexpr int kDirectoryForUpdate = kOsNotRegular;
constexpr int kDirectoryForWrite = kOsSystemBase + ERROR_ACCESS_DENIED;
constexpr int kMissingFile = kOsSystemBase + ERROR_FILE_NOT_FOUND;
constexpr int kMissingPath = kOsSystemBase + ERROR_PATH_NOT_FOUND;
#else
constexpr int kDirectoryForUpdate = EISDIR;
constexpr int kDirectoryForWrite = EISDIR;
constexpr int kMissingFile = ENOENT;
constexpr int kMissingPath = ENOENT;
#endif

TEST(DosOpen, UpdateNeverCreatesOrEmpties) {
  ScratchDir dir;
  static DosFile f;
  EXPECT_EQ(DosOpen(&f, (dir / "missing").c_str(), "r+t"), kMissingFile);
  EXPECT_FALSE(Exists(dir / "missing"));
  WriteFile(dir / "ro", "keep\n");
  MakeReadOnly(dir / "ro");
  EXPECT_EQ(DosOpen(&f, (dir / "ro").c_str(), "r+t"), kOsReadOnly);  // refused even as root
  EXPECT_EQ(DosOpen(&f, dir.path().c_str(), "r+t"), kDirectoryForUpdate);
  EXPECT_EQ(DosOpen(&f, (dir / "rw").c_str(), "x"), EINVAL);
  WriteFile(dir / "rw", "keep\n");
  ASSERT_EQ(DosOpen(&f, (dir / "rw").c_str(), "r+t"), 0);
  EXPECT_EQ(DosClose(&f), 0);
  EXPECT_EQ(ReadFile(dir / "rw"), "keep\n");
  EXPECT_EQ(ReadFile(dir / "ro"), "keep\n");
}

// A file opened "rb" is only read: one that nobody may write is taken,
// anything but a regular file is not.
TEST(DosOpen, ReadOnlyTakesARegularFileAndNothingElse) {
  ScratchDir dir;
  static DosFile f;
  WriteFile(dir / "ro", "keep\r\n");
  MakeReadOnly(dir / "ro");
  ASSERT_EQ(DosOpen(&f, (dir / "ro").c_str(), "rb"), 0);
  EXPECT_EQ(DosClose(&f), 0);
  EXPECT_EQ(DosOpen(&f, (dir / "missing").c_str(), "rb"), kMissingFile);
  EXPECT_EQ(DosOpen(&f, dir.path().c_str(), "rb"), kOsNotRegular);
  EXPECT_EQ(DosOpen(&f, kNullDevice, "rb"), kOsNotRegular);
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(DosOpen(&f, (dir / "fifo").c_str(), "rb"), kOsNotRegular);  // and no wait for a writer
#endif
}

// The whole file as it stands, in a block with kDosBufPad zero bytes after
// it, across the growth of the block; a file over the limit is refused.
TEST(DosReadAll, ReadsTheWholeFileUpToItsLimit) {
  std::string big;
  for (std::size_t i = 0; big.size() < 2 * kDosBufSize + 5; i++)
    big += std::to_string(i) + "\r\n\x1A";
  struct Case {
    std::string in;
    std::size_t max;
    int reason;
  } cases[] = {
      {"", 10, 0},           {"a\r\n\x1A\0b", 10, 0},
      {"0123456789", 10, 0}, {"0123456789A", 10, EFBIG},
      {big, big.size(), 0},  {big, big.size() - 1, EFBIG},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteFile(dir / "in", c.in);
    static DosFile f;
    ASSERT_EQ(DosOpen(&f, (dir / "in").c_str(), "rb"), 0);
    char* data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(DosReadAll(&f, c.max, &data, &size), c.reason) << c.in.size() << " " << c.max;
    if (c.reason == 0) {
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(data, size), c.in);
      EXPECT_EQ(std::string(data + size, kDosBufPad), std::string(kDosBufPad, '\0'));
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(DosError(&f), c.reason);
    }
    std::free(data);
    DosClose(&f);
  }
}

TEST(DosOpen, WriteCreatesOrEmpties) {
  ScratchDir dir;
  static DosFile f;
  WriteFile(dir / "old", "old contents");
  ASSERT_EQ(DosOpen(&f, (dir / "old").c_str(), "w"), 0);
  EXPECT_EQ(DosClose(&f), 0);
  EXPECT_EQ(ReadFile(dir / "old"), "");
  EXPECT_EQ(DosOpen(&f, (dir / "no/such/dir").c_str(), "w"), kMissingPath);
  EXPECT_EQ(DosOpen(&f, dir.path().c_str(), "w"), kDirectoryForWrite);
}

#ifndef _WIN32
TEST(DosOpen, FullDiskIsReportedOnClose) {
  static DosFile f;
  ASSERT_EQ(DosOpen(&f, "/dev/full", "w"), 0);
  DosPuts(&f, "data\n");
  EXPECT_EQ(DosClose(&f), ENOSPC);
}

#endif

TEST(DosCreateRegular, RefusesAnythingButARegularFile) {
  ScratchDir dir;
  static DosFile f;
  MakeDir(dir / "sub");
  EXPECT_EQ(DosCreateRegular(&f, (dir / "sub").c_str()), kOsNotRegular);
  EXPECT_EQ(DosCreateRegular(&f, kNullDevice), kOsNotRegular);
  EXPECT_EQ(DosCreateRegular(&f, (dir / "no/such").c_str()), kMissingPath);
  WriteFile(dir / "target", "precious");
  if (MakeSymlink(dir / "target", dir / "link")) {
    ASSERT_TRUE(MakeSymlink(dir / "nowhere", dir / "dangling"));
    EXPECT_EQ(DosCreateRegular(&f, (dir / "link").c_str()), kOsNotRegular);
    EXPECT_EQ(DosCreateRegular(&f, (dir / "dangling").c_str()), kOsNotRegular);
    EXPECT_EQ(ReadFile(dir / "target"), "precious");
    EXPECT_FALSE(Exists(dir / "nowhere"));
  }
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(DosCreateRegular(&f, (dir / "fifo").c_str()), kOsNotRegular);
#endif
  WriteFile(dir / "old", "old contents");
  ASSERT_EQ(DosCreateRegular(&f, (dir / "old").c_str()), 0);
  EXPECT_EQ(DosClose(&f), 0);
  EXPECT_EQ(ReadFile(dir / "old"), "");
}

TEST(SameFile, ByTextOrByInode) {
  ScratchDir dir;
  WriteFile(dir / "a", "x");
  MakeHardLink(dir / "a", dir / "hard");
  WriteFile(dir / "b", "x");
  EXPECT_EQ(SameFile((dir / "a").c_str(), (dir / "hard").c_str()), 1);
  EXPECT_EQ(SameFile((dir / "a").c_str(), (dir.path() + "/./a").c_str()), 1);
  EXPECT_EQ(SameFile((dir / "a").c_str(), (dir / "b").c_str()), 0);
  EXPECT_EQ(SameFile("no-such-x", "no-such-x"), 1);
  EXPECT_EQ(SameFile("no-such-x", "no-such-y"), 0);
  static DosFile f;
  ASSERT_EQ(DosOpen(&f, (dir / "a").c_str(), "r+t"), 0);
  EXPECT_EQ(SameAsOpen(&f, (dir / "hard").c_str()), 1);
  EXPECT_EQ(SameAsOpen(&f, (dir / "b").c_str()), 0);
  EXPECT_EQ(SameAsOpen(&f, (dir / "none").c_str()), 0);
  DosClose(&f);
}

}  // namespace
