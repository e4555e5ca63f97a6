// The ELF reader: what it reads from a good program, and each way a file
// that is no such program, or does not agree with itself, is refused.
#include "elf/elfimage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "elf/elfbuild.h"

namespace {

// Reads `bytes`; returns "" or the refusal.
std::string Refusal(const std::string& bytes, ElfImage* image = nullptr) {
  // Without an `image` the result is read into `local` and freed here, after a refusal too; with
  // one, the caller must free it.
  ElfImage local;
  ElfImage* im = image != nullptr ? image : &local;
  Failure failure;
  Failure* why = &failure;
  bool ok =
      ReadElfImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), im, why);
  if (image == nullptr) FreeElfImage(im);
  return ok ? "" : failure.text;
}

TEST(ElfImage, ReadsSectionsAndSymbols) {
  std::string bytes = BuildElf(SmallProgram());
  ElfImage im;
  ASSERT_EQ(Refusal(bytes, &im), "");
  ASSERT_EQ(im.sectionCount, 7);  // null, 3 of the program, .symtab, .strtab, .shstrtab
  EXPECT_STREQ(im.sections[2].name, ".data");
  EXPECT_EQ(im.sections[2].addr, 0x2000u);
  // SmallProgram leaves lma at -1, so the program header gives addr as the load address too.
  EXPECT_EQ(im.sections[2].lma, 0x2000u);
  EXPECT_EQ(im.sections[2].size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(im.data) + im.sections[2].offset, 5),
            "hi!\r\n");
  EXPECT_EQ(im.sections[3].type, kElfNoBits);
  // The null symbol that BuildElf writes first is not counted, so symbols[0] is _start, though a
  // refusal calls that one symbol 1.
  ASSERT_EQ(im.symbolCount, 5);
  EXPECT_STREQ(im.symbols[0].name, "_start");
  EXPECT_EQ(im.symbols[0].bind, kElfGlobal);
  EXPECT_EQ(im.symbols[0].type, kElfFunction);
  EXPECT_EQ(im.symbols[4].shndx, kElfAbsolute);
  EXPECT_EQ(im.symbols[4].value, 0x40u);
  FreeElfImage(&im);
  EXPECT_EQ(im.sections, nullptr);
}

struct Spoiled {
  const char* what;
  // A function, so a case's file is made when the loop reaches it; `why` is the whole refusal,
  // word for word.
  std::function<std::string()> bytes;
  const char* why;
};

// Changes the description before the build, so the offsets and sizes that BuildElf works out take
// the change into account.
std::string With(const std::function<void(TestElf*)>& change) {
  TestElf e = SmallProgram();
  change(&e);
  return BuildElf(e);
}

// Changes the finished file, so a field can disagree with the rest in ways that BuildElf would not
// write.
std::string Bytes(const std::function<void(std::string*)>& change) {
  std::string s = BuildElf(SmallProgram());
  change(&s);
  return s;
}

// The section header of section `i` in what BuildElf makes.
std::size_t SectionHeader(const std::string& s, int i) { return ReadBig32(s, kElfShoff) + 40 * i; }

TEST(ElfImage, RefusesWhatIsNoProgramOrDisagreesWithItself) {
  // Section numbers are those of SmallProgram as built: 1 .text, 2 .data, 3 .bss, 4 .symtab, 5
  // .strtab, 6 .shstrtab. What is added to SectionHeader picks a field: 4 the type, 16 the file
  // offset, 24 the link, 36 the entry size. The second program header, at 52 + 32, is .data's; 4
  // into it is the file offset, 8 the address, 20 the size in memory.
  const Spoiled cases[] = {
      {"no ELF", [] { return std::string("MZ this is no ELF file at all, whatever its length"); },
       "it is no ELF file"},
      {"empty", [] { return std::string(); }, "it is no ELF file"},
      {"64-bit", [] { return Bytes([](std::string* s) { (*s)[4] = 2; }); },
       "it is no 32-bit ELF file"},
      {"little-endian", [] { return Bytes([](std::string* s) { (*s)[5] = 1; }); },
       "it is no big-endian ELF file"},
      {"cut in its header", [] { return BuildElf(SmallProgram()).substr(0, 40); },
       "its ELF header is cut short"},
      {"another machine", [] { return With([](TestElf* e) { e->machine = 3; }); },
       "it is for machine 3, not the 68000 (4)"},
      {"an object", [] { return With([](TestElf* e) { e->type = 1; }); },
       "it is of type 1, not an executable (2): link it first"},
      {"no section headers",
       [] { return Bytes([](std::string* s) { PutBig16(s, kElfShnum, 0); }); },
       "it has no section headers"},
      {"headers past the end",
       [] {
         std::string s = BuildElf(SmallProgram());
         return s.substr(0, s.size() - 1);
       },
       "its section headers lie past the end of the file"},
      {"header size", [] { return Bytes([](std::string* s) { PutBig16(s, 46, 44); }); },
       "its section headers are 44 bytes, not 40"},
      {"name table index",
       [] { return Bytes([](std::string* s) { PutBig16(s, kElfShstrndx, 7); }); },
       "its section name table is no section"},
      {"name table type",
       [] { return Bytes([](std::string* s) { PutBig16(s, kElfShstrndx, 1); }); },
       "its section name table is no string table"},
      {"section past the end",
       [] {
         // The end, 0xFFFFFFF0 + 5, still fits in 32 bits, so this case is about the file's size
         // and not about a sum that wraps.
         return Bytes([](std::string* s) { PutBig32(s, SectionHeader(*s, 2) + 16, 0xFFFFFFF0u); });
       },
       "its section 2 lies past the end of the file"},
      {"section past 4 GiB",
       [] { return With([](TestElf* e) { e->sections[1].addr = 0xFFFFFFFEu; }); },
       "its section 2 runs past the end of memory"},
      {"section name outside",
       [] { return Bytes([](std::string* s) { PutBig32(s, SectionHeader(*s, 1), 0x7FFF); }); },
       "the name of its section 1 lies outside the name table"},
      {"stripped", [] { return With([](TestElf* e) { e->symtab = false; }); },
       "it has no symbol table (.symtab): it was stripped"},
      {"symbol entry size",
       [] { return Bytes([](std::string* s) { PutBig32(s, SectionHeader(*s, 4) + 36, 12); }); },
       "its symbol table's entries are not 16 bytes"},
      {"symbol table link",
       [] { return Bytes([](std::string* s) { PutBig32(s, SectionHeader(*s, 4) + 24, 1); }); },
       "its symbol table names no string table"},
      {"symbol name outside",
       [] {
         return Bytes([](std::string* s) {
           // Takes the symbol table's file offset from its section header; 16 more is entry 1,
           // behind the null symbol, and an entry starts with its name's offset.
           PutBig32(s, ReadBig32(*s, SectionHeader(*s, 4) + 16) + 16, 0x7FFF);
         });
       },
       "the name of its symbol 1 lies outside the string table"},
      {"symbol section missing", [] { return With([](TestElf* e) { e->symbols[1].section = 9; }); },
       "its symbol 'loop2' names a section that is not there"},
      {"symbol section one past the last",
       [] {
         return Bytes([](std::string* s) {
           // ReadBig32 takes four bytes, so starting 2 before the field leaves the 16-bit count in
           // the low half: 7 here.
           uint16_t count = static_cast<uint16_t>(ReadBig32(*s, kElfShnum - 2) & 0xFFFF);
           // Sections run from 0 to 6, so 7 is the first index that is not there. The section
           // field is 14 bytes into the entry.
           PutBig16(s, ReadBig32(*s, SectionHeader(*s, 4) + 16) + 16 + 14, count);
         });
       },
       "its symbol '_start' names a section that is not there"},
      {"two symbol tables",
       [] { return Bytes([](std::string* s) { PutBig32(s, SectionHeader(*s, 5) + 4, 2); }); },
       "it has 2 symbol tables"},
      {"16 bytes", [] { return Bytes([](std::string* s) { s->resize(16); }); },
       "its ELF header is cut short"},
      {"symbol section reserved",
       [] { return With([](TestElf* e) { e->symbols[1].section = 0xFFFF; }); },
       "its symbol 'loop2' has the section index FFFF, which keldra does not read"},
      {"overlap", [] { return With([](TestElf* e) { e->sections[1].addr = 0x408; }); },
       "its sections '.text' and '.data' are loaded over each other at 00000408"},
      {"loaded over each other",
       [] { return With([](TestElf* e) { e->sections[1].lma = 0x409; }); },
       "its sections '.text' and '.data' are loaded over each other at 00000409"},
      {"thread-local bytes overlap",
       [] {
         return With([](TestElf* e) {
           // .text covers 0x400 to 0x409, so 0x408 is the first shared byte. The thread-local flag
           // must not excuse .data, which has bytes; ThreadLocalRoomOverlapsNothing has the case
           // that is excused.
           e->sections[1].addr = 0x408;
           e->sections[1].flags |= 0x400;  // SHF_TLS
         });
       },
       "its sections '.text' and '.data' are loaded over each other at 00000408"},
      {"program header size", [] { return Bytes([](std::string* s) { PutBig16(s, 42, 30); }); },
       "its program headers are 30 bytes, not 32"},
      {"program headers past the end",
       [] { return Bytes([](std::string* s) { PutBig32(s, 28, 0xFFFFFF00u); }); },
       "its program headers lie past the end of the file"},
      {"segment at another address",
       [] { return Bytes([](std::string* s) { PutBig32(s, 52 + 32 + 8, 0x3000); }); },
       "its section '.data' lies in a loaded segment at another address"},
      {"in no segment",
       [] { return Bytes([](std::string* s) { PutBig32(s, 52 + 32 + 4, 0x10); }); },
       "its section '.data' lies in no loaded segment"},
      {"more of the file than of memory",
       [] { return Bytes([](std::string* s) { PutBig32(s, 52 + 32 + 20, 4); }); },
       "its program header 1 (PT_LOAD at 00002000) holds 5 bytes of the file, more than the 4 "
       "of memory it takes"},
  };
  // Matching the whole message shows that the intended check refused the file and not another one;
  // EXPECT goes on to the remaining cases.
  for (const Spoiled& c : cases) EXPECT_EQ(Refusal(c.bytes()), c.why) << c.what;
}

// A section may end at the very top of memory.
TEST(ElfImage, ASectionMayEndAtTheTopOfMemory) {
  TestElf e = SmallProgram();
  // 0xFFFFFFFB + 5 is 0x100000000, which wraps to 0 in 32 bits; a check that computed the end that
  // way would get this section wrong.
  e.sections[1].addr = 0xFFFFFFFBu;  // 5 bytes: the last is at FFFFFFFF
  e.symbols[2].value = 0xFFFFFFFBu;
  EXPECT_EQ(Refusal(BuildElf(e)), "");
}

// Thread-local room without bytes lies over what follows it, as ld places
// .tbss: no overlap.
TEST(ElfImage, ThreadLocalRoomOverlapsNothing) {
  TestElf e = SmallProgram();
  // 16 bytes from 0x2000 cover .data and the start of .bss. Last in the list, it leaves the
  // symbols' section numbers as they were.
  e.sections.push_back({".tbss", 8, 0x403, 0x2000, "", 16, -1});  // SHT_NOBITS, TLS
  EXPECT_EQ(Refusal(BuildElf(e)), "");
}

// A name as a message shows it: in quotes, every byte that is no printable
// ASCII character (and the backslash) as \xNN, cut after 400 characters,
// never inside an escape.
TEST(ElfImage, NamesAsMessagesShowThem) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"loop2", "'loop2'"},
      {"with space", "'with space'"},
      {"caf\xC3\xA9", "'caf\\xC3\\xA9'"},
      {"a?b\\c\t", "'a?b\\x5Cc\\x09'"},
      {std::string(401, 'n'), "'" + std::string(400, 'n') + "...'"},
      {std::string(100, '\x01'), ""},  // 100 times \x01: 400 characters, made below
      {std::string(101, '\x01'), ""},  // one more: cut before it
  };
  for (Case& c : cases) {
    // Each of these bytes shows as four characters, so 100 of them fill the 400 exactly and get no
    // dots; the 101st would end at 404 and is left out whole.
    if (c.name[0] == '\x01') {
      c.shown = "'";
      for (int i = 0; i < 100; i++) c.shown += "\\x01";
      c.shown += c.name.size() > 100 ? "...'" : "'";
    }
    char shown[kElfShownSize];
    EXPECT_EQ(ElfShown(c.name.c_str(), shown), c.shown);
  }
}

// Every cut of a good program is refused, never read past its end (the
// sanitizers see that).
TEST(ElfImage, EveryCutIsRefused) {
  std::string bytes = BuildElf(SmallProgram());
  // Stops short of the full size, as the whole file is accepted; even the longest cut lacks a byte
  // of the last section header.
  for (std::size_t n = 0; n < bytes.size(); n++) {
    // A copy of its own, since a read past n in `bytes` would land on valid memory and go unseen.
    std::string cut = bytes.substr(0, n);
    EXPECT_NE(Refusal(cut), "") << n;
  }
}

}  // namespace
