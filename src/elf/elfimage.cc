// The ELF reader. Every number taken from the file is checked before it is
// used as an offset or a count: a header field that points past the end, a
// table whose entries are not the size the format gives them, a name that
// does not end inside its string table, all refuse the file. Sums are made
// in 64 bits, where no 32-bit field can overflow them.
#include "elf/elfimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/escape.h"

namespace {

// Where the fields of the ELF32 structures stand, in bytes from the start
// of each: the file header (Eh), a section header (Sh), a program header
// (Ph) and a symbol (St).
constexpr std::size_t kEhIdentClass = 4, kEhIdentData = 5, kEhIdentVersion = 6;
constexpr std::size_t kEhType = 16, kEhMachine = 18, kEhPhoff = 28, kEhShoff = 32;
constexpr std::size_t kEhPhentsize = 42, kEhPhnum = 44, kEhShentsize = 46, kEhShnum = 48;
constexpr std::size_t kEhShstrndx = 50;
constexpr std::size_t kShName = 0, kShType = 4, kShFlags = 8, kShAddr = 12, kShOffset = 16;
constexpr std::size_t kShSize = 20, kShLink = 24, kShEntsize = 36;
constexpr std::size_t kPhType = 0, kPhOffset = 4, kPhVaddr = 8, kPhPaddr = 12, kPhFilesz = 16,
                      kPhMemsz = 20;
constexpr std::size_t kStName = 0, kStValue = 4, kStInfo = 12, kStShndx = 14;

constexpr std::size_t kHeaderSize = 52;
constexpr uint32_t kSectionEntry = 40;
constexpr uint32_t kProgramEntry = 32;
constexpr uint32_t kSymbolEntry = 16;
constexpr uint32_t kLoad = 1;  // PT_LOAD
constexpr uint16_t kLoReserve = 0xFF00;
constexpr uint16_t kCommon = 0xFFF2;

// The big-endian numbers of 2 and 4 bytes at `p`.
uint32_t Big16(const unsigned char* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Big32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// True when `n` bytes at `offset` lie within a file of `size` bytes.
bool Within(uint64_t offset, uint64_t n, std::size_t size) {
  return offset <= size && n <= size - offset;
}

// The name at `offset` of the string table `table`, or nullptr when it
// does not begin and end (with its NUL) inside the table.
const char* NameAt(const ElfImage& image, const ElfSection& table, uint32_t offset) {
  if (offset >= table.size) return nullptr;
  const char* start = reinterpret_cast<const char*>(image.data) + table.offset;
  const void* end = std::memchr(start + offset, '\0', table.size - offset);
  return end != nullptr ? start + offset : nullptr;
}

// Checks the file header: an ELF32 big-endian m68k executable whose tables
// have the sizes the format gives them.
bool CheckHeader(const unsigned char* d, std::size_t size, Failure* err) {
  if (size < 16 || !ElfMagic(d, size)) return Reason(err, "it is no ELF file");
  if (d[kEhIdentClass] != 1) return Reason(err, "it is no 32-bit ELF file");
  if (d[kEhIdentData] != 2) return Reason(err, "it is no big-endian ELF file");
  if (d[kEhIdentVersion] != 1)
    return Reason(err, "its ELF version is %u, not 1", static_cast<unsigned>(d[kEhIdentVersion]));
  if (size < kHeaderSize) return Reason(err, "its ELF header is cut short");
  if (Big16(d + kEhMachine) != 4)
    return Reason(err, "it is for machine %u, not the 68000 (4)",
                  static_cast<unsigned>(Big16(d + kEhMachine)));
  if (Big16(d + kEhType) != 2)
    return Reason(err, "it is of type %u, not an executable (2): link it first",
                  static_cast<unsigned>(Big16(d + kEhType)));
  return true;
}

// A table of headers as the file header places it: `count` entries of
// `size` bytes at `offset`.
struct Table {
  uint32_t offset;
  uint32_t count;
  uint32_t size;
};

// Checks the table `t` of `what`: its entries are the format's `expected`
// size, and all lie within the file.
bool CheckTable(const ElfImage& image, Table t, uint32_t expected, const char* what, Failure* err) {
  if (t.size != expected)
    return Reason(err, "its %s are %u bytes, not %u", what, static_cast<unsigned>(t.size),
                  static_cast<unsigned>(expected));
  if (!Within(t.offset, uint64_t{t.count} * expected, image.size))
    return Reason(err, "its %s lie past the end of the file", what);
  return true;
}

// Reads the section headers into `image`, each checked against the file.
bool ReadSections(ElfImage* image, Failure* err) {
  const unsigned char* d = image->data;
  uint32_t shoff = Big32(d + kEhShoff);
  uint32_t shnum = Big16(d + kEhShnum);
  uint32_t shstrndx = Big16(d + kEhShstrndx);
  if (shnum == 0 || shoff == 0) return Reason(err, "it has no section headers");
  if (!CheckTable(*image, Table{shoff, shnum, Big16(d + kEhShentsize)}, kSectionEntry,
                  "section headers", err))
    return false;
  if (shstrndx >= shnum) return Reason(err, "its section name table is no section");
  image->sections = static_cast<ElfSection*>(std::calloc(shnum, sizeof(ElfSection)));
  if (image->sections == nullptr) return Reason(err, "there is no memory for its section headers");
  image->sectionCount = static_cast<int>(shnum);
  for (uint32_t i = 0; i < shnum; i++) {
    const unsigned char* h = d + shoff + i * kSectionEntry;
    ElfSection& s = image->sections[i];
    uint32_t addr = Big32(h + kShAddr);
    s = ElfSection{"",
                   Big32(h + kShType),
                   Big32(h + kShFlags),
                   addr,
                   addr,
                   Big32(h + kShOffset),
                   Big32(h + kShSize),
                   Big32(h + kShLink),
                   Big32(h + kShEntsize)};
    if (s.type != kElfNoBits && !Within(s.offset, s.size, image->size))
      return Reason(err, "its section %u lies past the end of the file", static_cast<unsigned>(i));
    if (uint64_t{s.addr} + s.size > 0x100000000ULL)
      return Reason(err, "its section %u runs past the end of memory", static_cast<unsigned>(i));
  }
  const ElfSection& names = image->sections[shstrndx];
  if (names.type != kElfStrTab) return Reason(err, "its section name table is no string table");
  for (uint32_t i = 0; i < shnum; i++) {
    const char* name = NameAt(*image, names, Big32(d + shoff + i * kSectionEntry + kShName));
    if (name == nullptr)
      return Reason(err, "the name of its section %u lies outside the name table",
                    static_cast<unsigned>(i));
    image->sections[i].name = name;
  }
  return true;
}

// Sets the load address of each loaded section with bytes from the program
// header that holds it, and refuses one that no loaded segment holds.
bool ReadLoadAddresses(ElfImage* image, Failure* err) {
  const unsigned char* d = image->data;
  uint32_t phoff = Big32(d + kEhPhoff);
  uint32_t phnum = Big16(d + kEhPhnum);
  if (phnum == 0) return true;  // no program headers: every section is loaded where it runs
  char shown[kElfShownSize];
  if (!CheckTable(*image, Table{phoff, phnum, Big16(d + kEhPhentsize)}, kProgramEntry,
                  "program headers", err))
    return false;
  // A loaded segment holds no more bytes of the file than it takes of
  // memory: one that does is damaged (readelf warns of it), and where its
  // sections lie past its memory the tools disagree.
  for (uint32_t j = 0; j < phnum; j++) {
    const unsigned char* p = d + phoff + j * kProgramEntry;
    if (Big32(p + kPhType) == kLoad && Big32(p + kPhFilesz) > Big32(p + kPhMemsz))
      return Reason(err,
                    "its program header %u (PT_LOAD at %08lX) holds %lu bytes of the file, more "
                    "than the %lu of memory it takes",
                    static_cast<unsigned>(j), static_cast<unsigned long>(Big32(p + kPhVaddr)),
                    static_cast<unsigned long>(Big32(p + kPhFilesz)),
                    static_cast<unsigned long>(Big32(p + kPhMemsz)));
  }
  for (int i = 0; i < image->sectionCount; i++) {
    ElfSection& s = image->sections[i];
    if (!ElfLoaded(s)) continue;
    bool found = false;
    for (uint32_t j = 0; j < phnum && !found; j++) {
      const unsigned char* p = d + phoff + j * kProgramEntry;
      uint32_t offset = Big32(p + kPhOffset), vaddr = Big32(p + kPhVaddr);
      uint32_t paddr = Big32(p + kPhPaddr), filesz = Big32(p + kPhFilesz);
      if (Big32(p + kPhType) != kLoad || s.offset < offset ||
          uint64_t{s.offset} + s.size > uint64_t{offset} + filesz)
        continue;
      found = true;
      uint64_t lma = uint64_t{paddr} + (s.offset - offset);
      if (lma + s.size > 0x100000000ULL)
        return Reason(err, "its section %s is loaded past the end of memory",
                      ElfShown(s.name, shown));
      s.lma = static_cast<uint32_t>(lma);
      if (s.addr != static_cast<uint32_t>(vaddr + (s.offset - offset)))
        return Reason(err, "its section %s lies in a loaded segment at another address",
                      ElfShown(s.name, shown));
    }
    if (!found)
      return Reason(err, "its section %s lies in no loaded segment", ElfShown(s.name, shown));
  }
  return true;
}

// A loaded section's place in memory, for the overlap test.
struct Place {
  uint64_t addr;
  uint64_t end;
  int index;
};

int ByAddress(const void* a, const void* b) {
  const Place& x = *static_cast<const Place*>(a);
  const Place& y = *static_cast<const Place*>(b);
  if (x.addr != y.addr) return x.addr < y.addr ? -1 : 1;
  return x.index - y.index;
}

// Refuses loaded sections that share a load address: the DB file, which
// holds the bytes where they are loaded, would hold two bytes for one.
// Where sections run may overlap (overlays), and room without bytes (.bss)
// is loaded nowhere. In load address order, a section overlaps an earlier
// one exactly when it begins before the furthest end so far.
bool CheckOverlaps(const ElfImage& image, Failure* err) {
  Place* places = static_cast<Place*>(std::calloc(image.sectionCount, sizeof(Place)));
  if (places == nullptr) return Reason(err, "there is no memory for its section headers");
  int n = 0;
  for (int i = 0; i < image.sectionCount; i++) {
    const ElfSection& s = image.sections[i];
    if (!ElfLoaded(s)) continue;
    places[n++] = Place{s.lma, uint64_t{s.lma} + s.size, i};
  }
  std::qsort(places, static_cast<std::size_t>(n), sizeof(Place), ByAddress);
  int furthest = 0;
  bool ok = true;
  for (int i = 1; i < n && ok; i++) {
    if (places[i].addr < places[furthest].end) {
      char first[kElfShownSize], second[kElfShownSize];
      ok = Reason(err, "its sections %s and %s are loaded over each other at %08lX",
                  ElfShown(image.sections[places[furthest].index].name, first),
                  ElfShown(image.sections[places[i].index].name, second),
                  static_cast<unsigned long>(places[i].addr));
    }
    if (places[i].end > places[furthest].end) furthest = i;
  }
  std::free(places);
  return ok;
}

// Reads the symbol table, the one section of type SHT_SYMTAB, with the
// string table it names.
bool ReadSymbols(ElfImage* image, Failure* err) {
  const ElfSection* table = nullptr;
  int tables = 0;
  for (int i = 0; i < image->sectionCount; i++) {
    if (image->sections[i].type == kElfSymTab) {
      table = &image->sections[i];
      tables++;
    }
  }
  if (tables == 0) return Reason(err, "it has no symbol table (.symtab): it was stripped");
  if (tables > 1) return Reason(err, "it has %d symbol tables", tables);
  uint32_t link = table->link;
  if (table->entsize != kSymbolEntry || table->size % kSymbolEntry != 0)
    return Reason(err, "its symbol table's entries are not 16 bytes");
  if (link == 0 || link >= static_cast<uint32_t>(image->sectionCount) ||
      image->sections[link].type != kElfStrTab)
    return Reason(err, "its symbol table names no string table");
  const ElfSection& names = image->sections[link];
  uint32_t count = table->size / kSymbolEntry;
  char shown[kElfShownSize];
  // calloc of nothing may give no block at all, which is no lack of memory.
  if (count == 0) return true;
  image->symbols = static_cast<ElfSymbol*>(std::calloc(count, sizeof(ElfSymbol)));
  if (image->symbols == nullptr) return Reason(err, "there is no memory for its symbols");
  for (uint32_t i = 1; i < count; i++) {
    const unsigned char* e = image->data + table->offset + i * kSymbolEntry;
    const char* name = NameAt(*image, names, Big32(e + kStName));
    if (name == nullptr)
      return Reason(err, "the name of its symbol %u lies outside the string table",
                    static_cast<unsigned>(i));
    uint16_t shndx = static_cast<uint16_t>(Big16(e + kStShndx));
    if (shndx >= kLoReserve && shndx != kElfAbsolute && shndx != kCommon)
      return Reason(err, "its symbol %s has the section index %04X, which keldra does not read",
                    ElfShown(name, shown), static_cast<unsigned>(shndx));
    if (shndx < kLoReserve && shndx >= image->sectionCount)
      return Reason(err, "its symbol %s names a section that is not there", ElfShown(name, shown));
    image->symbols[image->symbolCount++] =
        ElfSymbol{name, Big32(e + kStValue), static_cast<unsigned>(e[kStInfo] >> 4),
                  e[kStInfo] & 0xFu, shndx == kCommon ? uint16_t{0} : shndx};
  }
  return true;
}

}  // namespace

bool ElfFor68000(const void* p, std::size_t n, unsigned* machine) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  *machine = 0;
  if (n < 20) return true;
  bool big = b[5] == 2;
  *machine = big ? Big16(b + 18) : static_cast<unsigned>(b[19] << 8 | b[18]);
  return b[4] == 1 && big && *machine == 4;
}

const char* ElfShown(const char* name, char* shown) { return Quoted(name, kElfShownMax, shown); }

bool ReadElfImage(const unsigned char* data, std::size_t size, ElfImage* image, Failure* err) {
  *image = ElfImage{data, size, nullptr, 0, nullptr, 0};
  return CheckHeader(data, size, err) && ReadSections(image, err) &&
         ReadLoadAddresses(image, err) && CheckOverlaps(*image, err) && ReadSymbols(image, err);
}

void FreeElfImage(ElfImage* image) {
  std::free(image->sections);
  std::free(image->symbols);
  *image = ElfImage{nullptr, 0, nullptr, 0, nullptr, 0};
}
