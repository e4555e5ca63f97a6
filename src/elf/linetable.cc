// The line table reader. A program's .debug_line holds one unit for each
// object that was assembled with a line table: a header (the opcodes'
// parameters, the directories and the files) and a small program whose
// opcodes move a row of registers (address, file, line) on and emit the
// row. Every read goes through a cursor that stops at the end of what it
// may read, so that a length or a count that lies is found where it lies.
#include "elf/linetable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kCompressed = 0x800;  // SHF_COMPRESSED
constexpr uint32_t kNoBits = 8;

// The forms of DWARF that the headers and the compilation unit use.
enum Form : uint64_t {
  kFormAddr = 0x01,
  kFormBlock2 = 0x03,
  kFormBlock4 = 0x04,
  kFormData2 = 0x05,
  kFormData4 = 0x06,
  kFormData8 = 0x07,
  kFormString = 0x08,
  kFormBlock = 0x09,
  kFormBlock1 = 0x0a,
  kFormData1 = 0x0b,
  kFormFlag = 0x0c,
  kFormSdata = 0x0d,
  kFormStrp = 0x0e,
  kFormUdata = 0x0f,
  kFormRefAddr = 0x10,
  kFormRef1 = 0x11,
  kFormRef2 = 0x12,
  kFormRef4 = 0x13,
  kFormRef8 = 0x14,
  kFormRefUdata = 0x15,
  kFormIndirect = 0x16,
  kFormSecOffset = 0x17,
  kFormExprloc = 0x18,
  kFormFlagPresent = 0x19,
  kFormStrx = 0x1a,
  kFormAddrx = 0x1b,
  kFormRefSup4 = 0x1c,
  kFormStrpSup = 0x1d,
  kFormData16 = 0x1e,
  kFormLineStrp = 0x1f,
  kFormRefSig8 = 0x20,
  kFormImplicitConst = 0x21,
  kFormLoclistx = 0x22,
  kFormRnglistx = 0x23,
  kFormRefSup8 = 0x24,
  kFormStrx1 = 0x25,
  kFormStrx2 = 0x26,
  kFormStrx3 = 0x27,
  kFormStrx4 = 0x28,
  kFormAddrx1 = 0x29,
  kFormAddrx2 = 0x2a,
  kFormAddrx3 = 0x2b,
  kFormAddrx4 = 0x2c,
  kFormGnuAddrIndex = 0x1f01,
  kFormGnuStrIndex = 0x1f02,
  kFormGnuRefAlt = 0x1f20,
  kFormGnuStrpAlt = 0x1f21,
};

// What an entry of a DWARF 5 directory or file table holds (DW_LNCT_*).
constexpr uint64_t kContentPath = 1, kContentDirectory = 2;
// The attributes of the compilation unit that matter here (DW_AT_*).
constexpr uint64_t kAtStmtList = 0x10, kAtCompDir = 0x1b, kAtLanguage = 0x13;

// A reader of the bytes from `p` to `end`, big-endian as the program is.
// A read past the end reads nothing, gives 0 and clears `ok`; so does a
// string without its NUL.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool ok;

  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  uint64_t Big(std::size_t n) {
    if (Left() < n) return Fail();
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; i++) v = v << 8 | p[i];
    p += n;
    return v;
  }
  void Skip(uint64_t n) {
    if (Left() < n)
      Fail();
    else
      p += n;
  }
  // LEB128: bits past the 64th are dropped, as no field here needs them.
  uint64_t Uleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == end) return Fail();
      unsigned char b = *p++;
      if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  int64_t Sleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == end) return static_cast<int64_t>(Fail());
      unsigned char b = *p++;
      if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (shift + 7 < 64 && (b & 0x40) != 0) v |= ~uint64_t{0} << (shift + 7);
        return static_cast<int64_t>(v);
      }
    }
  }
  const char* String() {
    const void* nul = std::memchr(p, '\0', Left());
    if (nul == nullptr) return reinterpret_cast<const char*>(Fail());
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const unsigned char*>(nul) + 1;
    return s;
  }
  uint64_t Fail() {
    ok = false;
    p = end;
    return 0;
  }
};

// A debugging section's bytes, or none (absent, or without bytes in the
// file as a debugging file's stripped sections are).
struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool compressed = false;
};

// The string at `offset` of `in`, or nullptr when it does not begin and
// end inside it.
const char* StringAt(const Bytes& in, uint64_t offset) {
  if (offset >= in.size) return nullptr;
  const char* s = reinterpret_cast<const char*>(in.data) + offset;
  return std::memchr(s, '\0', in.size - offset) != nullptr ? s : nullptr;
}

// What .debug_info tells of the unit whose line table is at `stmtList`:
// its compilation directory (nullptr when untold) and language (DW_LANG_*,
// 0 when untold).
struct CompDir {
  uint64_t stmtList;
  const char* dir;
  uint32_t language;
};

// What a run of the reader works with.
struct Reader {
  Bytes line, lineStr, str, info, abbrev;
  CompDir* compDirs = nullptr;  // by line table offset, once read
  int compDirCount = 0;
  LineTable* table;
  LineSink sink;
  void* context;
  Failure* err;
};

template <class... Args>
bool Damaged(Reader* r, uint64_t at, const char* format, Args... args) {
  char what[160];
  std::snprintf(what, sizeof what, format, args...);
  return Reason(r->err, "its line table is damaged at .debug_line+0x%llX: %s",
                static_cast<unsigned long long>(at), what);
}

// Running out of memory, which is no damage of the table.
bool NoMemory(Reader* r, const char* what) {
  return Reason(r->err, "there is no memory for %s", what);
}

// The same for a text without arguments.
bool Damaged(Reader* r, uint64_t at, const char* text) { return Damaged(r, at, "%s", text); }

// Notes that a unit (or the whole table) is left unread, for the first
// such reason.
template <class... Args>
void Skipped(Reader* r, const char* format, Args... args) {
  if (r->table->skipped++ == 0) std::snprintf(r->table->skipWhy, kLineSkipSize, format, args...);
}
void Skipped(Reader* r, const char* text) { Skipped(r, "%s", text); }

Bytes SectionBytes(const ElfImage& image, const char* name) {
  Bytes b;
  for (int i = 0; i < image.sectionCount; i++) {
    const ElfSection& s = image.sections[i];
    if (std::strcmp(s.name, name) != 0 || s.type == kNoBits) continue;
    // The reader has checked that a section with bytes lies within the file.
    b.data = image.data + s.offset;
    b.size = s.size;
    b.compressed = (s.flags & kCompressed) != 0;
    return b;
  }
  return b;
}

// A value of form `form` at `c`: a number into `*number`, or a string,
// when the form is one, into `*string` (nullptr when it lies outside its
// section). `offsetSize` is 4 or 8 (64-bit DWARF), `addressSize` the
// unit's. Returns false for a form that keldra does not know, whose size it
// cannot tell.
bool ReadForm(Reader* r, Cursor* c, uint64_t form, int offsetSize, int addressSize,
              int64_t implicit, uint64_t* number, const char** string) {
  *number = 0;
  *string = nullptr;
  switch (form) {
    case kFormFlagPresent:
      *number = 1;
      return true;
    case kFormImplicitConst:
      *number = static_cast<uint64_t>(implicit);
      return true;
    case kFormAddr:
      *number = c->Big(static_cast<std::size_t>(addressSize));
      return true;
    case kFormData1:
    case kFormRef1:
    case kFormFlag:
    case kFormStrx1:
    case kFormAddrx1:
      *number = c->Big(1);
      return true;
    case kFormData2:
    case kFormRef2:
    case kFormStrx2:
    case kFormAddrx2:
      *number = c->Big(2);
      return true;
    case kFormStrx3:
    case kFormAddrx3:
      *number = c->Big(3);
      return true;
    case kFormData4:
    case kFormRef4:
    case kFormRefSup4:
    case kFormStrx4:
    case kFormAddrx4:
      *number = c->Big(4);
      return true;
    case kFormData8:
    case kFormRef8:
    case kFormRefSig8:
    case kFormRefSup8:
      *number = c->Big(8);
      return true;
    case kFormData16:
      c->Skip(16);
      return true;
    case kFormSdata:
      *number = static_cast<uint64_t>(c->Sleb());
      return true;
    case kFormUdata:
    case kFormRefUdata:
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
    case kFormGnuAddrIndex:
    case kFormGnuStrIndex:
      *number = c->Uleb();
      return true;
    case kFormSecOffset:
    case kFormRefAddr:
    case kFormStrpSup:
    case kFormGnuRefAlt:
    case kFormGnuStrpAlt:
      *number = c->Big(static_cast<std::size_t>(offsetSize));
      return true;
    case kFormBlock1:
      c->Skip(c->Big(1));
      return true;
    case kFormBlock2:
      c->Skip(c->Big(2));
      return true;
    case kFormBlock4:
      c->Skip(c->Big(4));
      return true;
    case kFormBlock:
    case kFormExprloc:
      c->Skip(c->Uleb());
      return true;
    case kFormString:
      *string = c->String();
      return true;
    case kFormStrp:
      *number = c->Big(static_cast<std::size_t>(offsetSize));
      *string = StringAt(r->str, *number);
      return true;
    case kFormLineStrp:
      *number = c->Big(static_cast<std::size_t>(offsetSize));
      *string = StringAt(r->lineStr, *number);
      return true;
    default:
      return false;
  }
}

// A unit's length at `c`: 32-bit DWARF, or 64-bit after the escape
// 0xFFFFFFFF (`*offsetSize` 4 or 8). False for a reserved length.
bool UnitLength(Cursor* c, uint64_t* length, int* offsetSize) {
  *length = c->Big(4);
  *offsetSize = 4;
  if (*length == 0xFFFFFFFFu) {
    *length = c->Big(8);
    *offsetSize = 8;
  } else if (*length >= 0xFFFFFFF0u) {
    return false;
  }
  return c->ok;
}

// A unit of .debug_info, as the search for its first entry needs it.
struct InfoUnit {
  const unsigned char* entry;  // its first entry
  const unsigned char* end;
  uint64_t abbrevOffset;
  int version;
  int offsetSize;
  int addressSize;
};

int ByAbbrevTable(const void* a, const void* b) {
  const InfoUnit& x = *static_cast<const InfoUnit*>(a);
  const InfoUnit& y = *static_cast<const InfoUnit*>(b);
  if (x.abbrevOffset != y.abbrevOffset) return x.abbrevOffset < y.abbrevOffset ? -1 : 1;
  return x.entry < y.entry ? -1 : x.entry > y.entry ? 1 : 0;
}

// An abbreviation of the table being read: its code, and where its
// attributes begin in .debug_abbrev.
struct Abbrev {
  uint64_t code;
  const unsigned char* attributes;
};

int ByCode(const void* a, const void* b) {
  uint64_t x = static_cast<const Abbrev*>(a)->code, y = static_cast<const Abbrev*>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Indexes the abbreviation table at `offset` of .debug_abbrev into
// `*index` (grown as needed, `*room` entries), by code: read once, however
// many units use it. Returns the count of abbreviations, or -1 when there
// is no memory. A table cut short gives the abbreviations before the cut.
long IndexAbbrevs(const Reader& r, uint64_t offset, Abbrev** index, std::size_t* room) {
  if (offset >= r.abbrev.size) return 0;
  Cursor c{r.abbrev.data + offset, r.abbrev.data + r.abbrev.size, true};
  std::size_t n = 0;
  for (;;) {
    uint64_t code = c.Uleb();
    if (code == 0 || !c.ok) break;
    c.Uleb();  // the tag
    c.Big(1);  // whether it has children
    const unsigned char* attributes = c.p;
    for (;;) {
      uint64_t name = c.Uleb(), form = c.Uleb();
      if (form == kFormImplicitConst) c.Sleb();
      if ((name == 0 && form == 0) || !c.ok) break;
    }
    if (!c.ok) break;
    if (n == *room) {
      std::size_t more = *room < 64 ? 64 : *room * 2;
      void* grown = std::realloc(*index, more * sizeof(Abbrev));
      if (grown == nullptr) return -1;
      *index = static_cast<Abbrev*>(grown);
      *room = more;
    }
    (*index)[n++] = Abbrev{code, attributes};
  }
  if (n > 0) std::qsort(*index, n, sizeof(Abbrev), ByCode);
  return static_cast<long>(n);
}

// Reads the first entry of the unit `unit`, whose abbreviations `index`
// holds (`count` of them), for its line table's offset, compilation
// directory and language.
void ReadUnitEntry(Reader* r, const InfoUnit& unit, const Abbrev* index, long count) {
  Cursor u{unit.entry, unit.end, true};
  Abbrev key{u.Uleb(), nullptr};
  const Abbrev* found = static_cast<const Abbrev*>(
      count > 0 ? std::bsearch(&key, index, static_cast<std::size_t>(count), sizeof(Abbrev), ByCode)
                : nullptr);
  if (found == nullptr || !u.ok) return;
  Cursor a{found->attributes, r->abbrev.data + r->abbrev.size, true};
  bool haveList = false;
  uint64_t stmtList = 0;
  const char* dir = nullptr;
  uint32_t language = 0;
  for (;;) {
    uint64_t name = a.Uleb(), form = a.Uleb();
    int64_t implicit = form == kFormImplicitConst ? a.Sleb() : 0;
    if ((name == 0 && form == 0) || !a.ok) break;
    if (form == kFormIndirect) form = u.Uleb();
    // DWARF 2 gives a reference to another unit the size of an address (in
    // the 32-bit programs of the 68000 both are 4 bytes).
    int size = form == kFormRefAddr && unit.version == 2 ? unit.addressSize : unit.offsetSize;
    uint64_t number;
    const char* string;
    if (!ReadForm(r, &u, form, size, unit.addressSize, implicit, &number, &string) || !u.ok) return;
    if (name == kAtStmtList && string == nullptr) {
      haveList = true;
      stmtList = number;
    }
    if (name == kAtCompDir) dir = string;
    if (name == kAtLanguage && string == nullptr && number <= 0xFFFFFFFFu)
      language = static_cast<uint32_t>(number);
  }
  if (haveList) r->compDirs[r->compDirCount++] = CompDir{stmtList, dir, language};
}

int ByList(const void* a, const void* b) {
  uint64_t x = static_cast<const CompDir*>(a)->stmtList;
  uint64_t y = static_cast<const CompDir*>(b)->stmtList;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Collects the compilation directories and languages from .debug_info:
// DWARF 2 to 4 name a unit's own directory only there, and every version
// tells the unit's language only there. The units are taken by their
// abbreviation table, so that each table is read once: the time grows with
// the sections' size, not with units times tables. A unit that cannot be
// read tells nothing; its files are then taken as they are named, as
// assembler. False when there is no memory.
bool ReadCompDirs(Reader* r) {
  // A unit takes 11 bytes at least.
  std::size_t most = r->info.size / 11 + 1;
  r->compDirs = static_cast<CompDir*>(std::calloc(most, sizeof(CompDir)));
  InfoUnit* units = static_cast<InfoUnit*>(std::calloc(most, sizeof(InfoUnit)));
  if (r->compDirs == nullptr || units == nullptr) {
    std::free(units);
    return false;
  }
  std::size_t n = 0;
  Cursor c{r->info.data, r->info.data + r->info.size, true};
  while (c.Left() > 0 && n < most) {
    uint64_t length;
    int offsetSize;
    if (!UnitLength(&c, &length, &offsetSize) || length > c.Left()) break;
    Cursor u{c.p, c.p + length, true};
    c.p += length;
    int version = static_cast<int>(u.Big(2));
    if (version < 2 || version > 5) continue;
    uint64_t abbrevOffset;
    int addressSize;
    if (version == 5) {
      uint64_t type = u.Big(1);
      addressSize = static_cast<int>(u.Big(1));
      abbrevOffset = u.Big(static_cast<std::size_t>(offsetSize));
      if (type == 4 || type == 5) u.Skip(8);               // skeleton, split: the unit's id
      if (type == 2 || type == 6) u.Skip(8 + offsetSize);  // a type unit's signature, offset
    } else {
      abbrevOffset = u.Big(static_cast<std::size_t>(offsetSize));
      addressSize = static_cast<int>(u.Big(1));
    }
    if (u.ok && addressSize >= 1 && addressSize <= 8)
      units[n++] = InfoUnit{u.p, u.end, abbrevOffset, version, offsetSize, addressSize};
  }
  std::qsort(units, n, sizeof(InfoUnit), ByAbbrevTable);
  Abbrev* index = nullptr;
  std::size_t room = 0;
  bool ok = true;
  for (std::size_t i = 0; i < n && ok;) {
    long count = IndexAbbrevs(*r, units[i].abbrevOffset, &index, &room);
    ok = count >= 0;
    std::size_t j = i;
    for (; j < n && units[j].abbrevOffset == units[i].abbrevOffset; j++)
      if (ok) ReadUnitEntry(r, units[j], index, count);
    i = j;
  }
  std::free(index);
  std::free(units);
  std::qsort(r->compDirs, static_cast<std::size_t>(r->compDirCount), sizeof(CompDir), ByList);
  return ok;
}

// What .debug_info tells of the unit of the line table at `stmtList`.
CompDir UnitOf(const Reader& r, uint64_t stmtList) {
  CompDir key{stmtList, nullptr, 0};
  const void* found = std::bsearch(&key, r.compDirs, static_cast<std::size_t>(r.compDirCount),
                                   sizeof(CompDir), ByList);
  return found != nullptr ? *static_cast<const CompDir*>(found) : key;
}

// Adds a file to the table; false when there is no memory for it.
bool AddFile(LineTable* t, LineFile f) {
  if (t->fileCount == t->fileRoom) {
    uint32_t room = t->fileRoom < 16 ? 16 : t->fileRoom * 2;
    void* grown = std::realloc(t->files, room * sizeof(LineFile));
    if (grown == nullptr) return false;
    t->files = static_cast<LineFile*>(grown);
    t->fileRoom = room;
  }
  t->files[t->fileCount++] = f;
  return true;
}

// One unit's header, as its program needs it.
struct Header {
  int version;
  int offsetSize;
  int addressSize;  // of its address forms
  uint64_t minLength;
  uint64_t maxOps;
  int lineBase;
  uint64_t lineRange;
  uint64_t opcodeBase;
  const unsigned char* opcodeLengths;  // opcodeBase - 1 of them
  const char** dirs;                   // the directory table; [0] the compilation directory
  uint64_t dirCount;
  const char* compDir;
  uint32_t language;   // the unit's, DW_LANG_*, 0 when untold
  uint32_t firstFile;  // the unit's first file in the table
  uint32_t fileBase;   // the number its first file has: 1, or 0 from DWARF 5 on
};

uint64_t At(const Reader& r, const Cursor& c) { return static_cast<uint64_t>(c.p - r.line.data); }

// Reads a DWARF 5 entry format: its count, then pairs of content type and
// form, into `formats` (room for `room` pairs).
bool ReadFormats(Reader* r, Cursor* c, uint64_t formats[][2], int room, int* count,
                 const char* what) {
  uint64_t at = At(*r, *c);
  *count = static_cast<int>(c->Big(1));
  if (*count > room) return Damaged(r, at, "its %s entries have %d fields", what, *count);
  for (int i = 0; i < *count; i++) {
    formats[i][0] = c->Uleb();
    formats[i][1] = c->Uleb();
  }
  return c->ok || Damaged(r, at, "its %s entry format is cut short", what);
}

// Reads `count` DWARF 5 entries of the `formats` at `c`: each entry's path
// and, for a file, its directory index. `result` is 1 when read, 0 when the
// unit is to be left unread (a form keldra does not read), -1 damaged.
template <class Take>
bool ReadEntries(Reader* r, Header* h, Cursor* c, uint64_t formats[][2], int formatCount,
                 const char* what, bool* left, Take take) {
  uint64_t at = At(*r, *c);
  uint64_t count = c->Uleb();
  if (!c->ok) return Damaged(r, at, "its %s count is cut short", what);
  if (count > 0 && formatCount == 0) return Damaged(r, at, "its %s entries have no fields", what);
  // Each field takes a byte at least: more entries than bytes lie.
  if (count > c->Left())
    return Damaged(r, at, "it has %llu %s entries in %llu bytes",
                   static_cast<unsigned long long>(count), what,
                   static_cast<unsigned long long>(c->Left()));
  for (uint64_t i = 0; i < count; i++) {
    uint64_t entryAt = At(*r, *c);
    const char* path = nullptr;
    bool hasPath = false;
    uint64_t dir = 0;
    for (int f = 0; f < formatCount; f++) {
      uint64_t number;
      const char* string;
      if (!ReadForm(r, c, formats[f][1], h->offsetSize, h->addressSize, 0, &number, &string)) {
        Skipped(r, "its line table uses the form 0x%llX, which keldra does not read",
                static_cast<unsigned long long>(formats[f][1]));
        *left = true;
        return true;
      }
      if (!c->ok)
        return Damaged(r, entryAt, "its %s entry %llu is cut short", what,
                       static_cast<unsigned long long>(i));
      if (formats[f][0] == kContentPath) {
        // A name in .debug_str_offsets needs its unit's base there, which
        // only .debug_info tells.
        uint64_t form = formats[f][1];
        if (form == kFormStrx || (form >= kFormStrx1 && form <= kFormStrx4) ||
            form == kFormGnuStrIndex) {
          Skipped(r, "its line table uses the form 0x%llX, which keldra does not read",
                  static_cast<unsigned long long>(form));
          *left = true;
          return true;
        }
        if (string == nullptr)
          return Damaged(r, entryAt, "the name of its %s entry %llu is no string in its section",
                         what, static_cast<unsigned long long>(i));
        path = string;
        hasPath = true;
      } else if (formats[f][0] == kContentDirectory) {
        dir = number;
      }
    }
    if (!hasPath)
      return Damaged(r, entryAt, "its %s entry %llu has no name", what,
                     static_cast<unsigned long long>(i));
    if (!take(path, dir, entryAt)) return false;
  }
  return true;
}

// The directory `index` of `h` for the file entry at `at`, into `*dir`.
bool DirOf(Reader* r, const Header& h, uint64_t index, uint64_t at, const char** dir) {
  if (index >= h.dirCount)
    return Damaged(r, at, "a file names directory %llu of %llu",
                   static_cast<unsigned long long>(index),
                   static_cast<unsigned long long>(h.dirCount));
  *dir = h.dirs[index];
  return true;
}

// A file entry of DWARF 2 to 4 (after its name): directory, time, size.
bool TakeOldFile(Reader* r, Header* h, Cursor* c, const char* name, uint64_t at) {
  uint64_t dir = c->Uleb();
  c->Uleb();
  c->Uleb();
  if (!c->ok) return Damaged(r, at, "a file entry is cut short");
  const char* d = nullptr;
  if (!DirOf(r, *h, dir, at, &d)) return false;
  // Directory 0 is the compilation directory itself.
  if (!AddFile(r->table, LineFile{name, dir == 0 ? nullptr : d, h->compDir, h->language}))
    return NoMemory(r, "its line table's files");
  return true;
}

// Reads the directory and file tables of a unit of DWARF 2 to 4 into `h`
// and the table. Returns false when damaged.
bool ReadOldTables(Reader* r, Header* h, Cursor* c) {
  // The strings up to an empty one: counted first, then kept.
  Cursor count = *c;
  uint64_t n = 1;  // [0]: the compilation directory
  for (;;) {
    const char* s = count.String();
    if (!count.ok) return Damaged(r, At(*r, *c), "its directory table is cut short");
    if (*s == '\0') break;
    n++;
  }
  // [0] stays nullptr: calloc gives it so.
  h->dirs = static_cast<const char**>(std::calloc(n, sizeof(const char*)));
  if (h->dirs == nullptr) return NoMemory(r, "its line table's directories");
  h->dirCount = n;
  for (uint64_t i = 1; i < n; i++) h->dirs[i] = c->String();
  c->String();
  for (;;) {
    uint64_t at = At(*r, *c);
    const char* name = c->String();
    if (!c->ok) return Damaged(r, at, "its file table is cut short");
    if (*name == '\0') break;
    if (!TakeOldFile(r, h, c, name, at)) return false;
  }
  return true;
}

// The same for DWARF 5, whose tables say their own layout. Returns false
// when damaged; `*left` is set when the unit is to be left unread.
bool ReadNewTables(Reader* r, Header* h, Cursor* c, bool* left) {
  uint64_t formats[16][2];
  int formatCount = 0;
  if (!ReadFormats(r, c, formats, 16, &formatCount, "directory")) return false;
  // The directories are counted before they are kept: the count is checked
  // against the bytes left by ReadEntries first.
  Cursor counted = *c;
  uint64_t n = counted.Uleb();
  if (counted.ok && n <= counted.Left()) {
    h->dirs = static_cast<const char**>(std::calloc(n + 1, sizeof(const char*)));
    if (h->dirs == nullptr) return NoMemory(r, "its line table's directories");
  }
  bool read = ReadEntries(r, h, c, formats, formatCount, "directory", left,
                          [&](const char* path, uint64_t, uint64_t) {
                            h->dirs[h->dirCount++] = path;
                            return true;
                          });
  if (!read || *left) return read;
  if (h->dirCount > 0) h->compDir = h->dirs[0];
  if (!ReadFormats(r, c, formats, 16, &formatCount, "file")) return false;
  return ReadEntries(
      r, h, c, formats, formatCount, "file", left,
      [&](const char* path, uint64_t dir, uint64_t at) {
        const char* d = nullptr;
        if (!DirOf(r, *h, dir, at, &d)) return false;
        // Directory 0 is the compilation directory.
        if (!AddFile(r->table, LineFile{path, dir == 0 ? nullptr : d, h->compDir, h->language}))
          return NoMemory(r, "its line table's files");
        return true;
      });
}

// The state of a unit's program: the registers of the row to emit.
struct Registers {
  uint64_t address;
  uint64_t opIndex;
  uint64_t file;
  uint64_t line;  // unsigned: a table may move it anywhere without overflow
};

// The registers at the start of each sequence. (is_stmt is not kept: GNU
// as starts a statement at every row, and keldra takes every row so.)
constexpr Registers kSequenceStart{0, 0, 1, 1};

// Moves the address on by `advance` operations, as the unit's instruction
// length and operations per instruction say.
void Advance(const Header& h, Registers* s, uint64_t advance) {
  uint64_t ops = s->opIndex + advance;
  s->address += h.minLength * (ops / h.maxOps);
  s->opIndex = ops % h.maxOps;
}

// Hands the row of `s` on; false when it names a file the unit has not.
bool Emit(Reader* r, const Header& h, const Registers& s, bool end, uint64_t at) {
  uint64_t count = r->table->fileCount - h.firstFile;
  if (s.file < h.fileBase || s.file - h.fileBase >= count)
    return Damaged(r, at, "a row names file %llu, which its file table does not hold",
                   static_cast<unsigned long long>(s.file));
  LineRow row{s.address, static_cast<uint32_t>(h.firstFile + (s.file - h.fileBase)),
              static_cast<int64_t>(s.line), end};
  r->sink(r->context, row);
  return true;
}

// Runs the unit's program at `c`, handing on each row.
bool RunProgram(Reader* r, Header* h, Cursor* c) {
  Registers s = kSequenceStart;
  while (c->Left() > 0) {
    uint64_t at = At(*r, *c);
    uint64_t op = c->Big(1);
    if (op >= h->opcodeBase) {
      uint64_t adjusted = op - h->opcodeBase;
      Advance(*h, &s, adjusted / h->lineRange);
      s.line += static_cast<uint64_t>(h->lineBase + static_cast<int64_t>(adjusted % h->lineRange));
      if (!Emit(r, *h, s, false, at)) return false;
      continue;
    }
    switch (op) {
      case 0: {  // an extended opcode: its length, then the opcode
        uint64_t length = c->Uleb();
        if (!c->ok || length == 0 || length > c->Left())
          return Damaged(r, at, "an extended opcode's length runs past the unit");
        Cursor e{c->p, c->p + length, true};
        c->p += length;
        uint64_t sub = e.Big(1);
        if (sub == 1) {  // end_sequence
          if (!Emit(r, *h, s, true, at)) return false;
          s = kSequenceStart;
        } else if (sub == 2) {  // set_address
          if (e.Left() < 1 || e.Left() > 8)
            return Damaged(r, at, "set_address has an address of %llu bytes",
                           static_cast<unsigned long long>(e.Left()));
          s.address = e.Big(e.Left());
          s.opIndex = 0;
        } else if (sub == 3 && h->version < 5) {  // define_file
          const char* name = e.String();
          if (!e.ok) return Damaged(r, at, "define_file is cut short");
          if (!TakeOldFile(r, h, &e, name, at)) return false;
        }
        // Any other (set_discriminator, a vendor's) is passed over.
        break;
      }
      case 1:  // copy
        if (!Emit(r, *h, s, false, at)) return false;
        break;
      case 2:  // advance_pc
        Advance(*h, &s, c->Uleb());
        break;
      case 3:  // advance_line
        s.line += static_cast<uint64_t>(c->Sleb());
        break;
      case 4:  // set_file
        s.file = c->Uleb();
        break;
      case 6:  // negate_stmt: nothing to keep
        break;
      case 8:  // const_add_pc: special opcode 255's advance
        Advance(*h, &s, (255 - h->opcodeBase) / h->lineRange);
        break;
      case 9:  // fixed_advance_pc
        s.address += c->Big(2);
        s.opIndex = 0;
        break;
      default:
        // set_column, set_basic_block, set_prologue_end, set_epilogue_begin,
        // set_isa and opcodes of later versions: their operands, as the
        // header counts them, are passed over.
        for (uint64_t i = 0; i < h->opcodeLengths[op - 1]; i++) c->Uleb();
        break;
    }
    if (!c->ok) return Damaged(r, at, "opcode %u is cut short", static_cast<unsigned>(op));
  }
  return true;
}

// Reads the unit of .debug_line at `u`, which runs to `u->end`; its
// header's fields come first. Returns false when it is damaged.
bool ReadUnit(Reader* r, uint64_t start, Cursor* u, int offsetSize) {
  Header h{};
  h.offsetSize = offsetSize;
  h.version = static_cast<int>(u->Big(2));
  if (!u->ok) return Damaged(r, start, "its header is cut short");
  if (h.version < 2 || h.version > 5) {
    Skipped(r, "its line table is of DWARF version %d; keldra reads versions 2 to 5", h.version);
    return true;
  }
  // The address size of DWARF 5's header is that of its entries' address
  // forms; before DWARF 5 the entries hold none.
  h.addressSize = 4;
  if (h.version >= 5) {
    uint64_t addressSize = u->Big(1), selectorSize = u->Big(1);
    h.addressSize = static_cast<int>(addressSize);
    if (u->ok && (selectorSize != 0 || addressSize < 1 || addressSize > 8))
      return Damaged(r, start, "its addresses are %llu bytes with a %llu-byte segment selector",
                     static_cast<unsigned long long>(addressSize),
                     static_cast<unsigned long long>(selectorSize));
  }
  uint64_t headerLength = u->Big(static_cast<std::size_t>(offsetSize));
  if (!u->ok || headerLength > u->Left())
    return Damaged(r, start, "its header is longer than the unit");
  Cursor program{u->p + headerLength, u->end, true};
  Cursor c{u->p, u->p + headerLength, true};
  h.minLength = c.Big(1);
  h.maxOps = h.version >= 4 ? c.Big(1) : 1;
  c.Big(1);  // default_is_stmt, not kept
  h.lineBase = static_cast<int8_t>(c.Big(1));
  h.lineRange = c.Big(1);
  h.opcodeBase = c.Big(1);
  if (!c.ok) return Damaged(r, start, "its header is cut short");
  if (h.lineRange == 0) return Damaged(r, start, "its line range is 0");
  if (h.maxOps == 0) return Damaged(r, start, "it has 0 operations per instruction");
  if (h.opcodeBase == 0) return Damaged(r, start, "its opcode base is 0");
  h.opcodeLengths = c.p;
  c.Skip(h.opcodeBase - 1);
  if (!c.ok) return Damaged(r, start, "its opcode lengths run past its header");
  h.firstFile = r->table->fileCount;
  h.fileBase = h.version >= 5 ? 0 : 1;
  CompDir unit = UnitOf(*r, start);
  h.compDir = h.version >= 5 ? nullptr : unit.dir;
  h.language = unit.language;
  bool left = false;
  bool ok = h.version >= 5 ? ReadNewTables(r, &h, &c, &left) : ReadOldTables(r, &h, &c);
  if (ok && !left) ok = RunProgram(r, &h, &program);
  std::free(h.dirs);
  return ok;
}

bool ReadUnits(Reader* r) {
  Cursor c{r->line.data, r->line.data + r->line.size, true};
  while (c.Left() > 0) {
    uint64_t start = At(*r, c);
    uint64_t length;
    int offsetSize;
    // A unit cut short at the start of the section is what GNU as's
    // --gdwarf-sections leaves when the linker script keeps only
    // .debug_line, not the .debug_line.* pieces.
    if (!UnitLength(&c, &length, &offsetSize))
      return Damaged(r, start,
                     start == 0 ? "its unit length is cut short (assembled with "
                                  "--gdwarf-sections? keep *(.debug_line .debug_line.*) in the "
                                  "linker script)"
                                : "its unit length is cut short or reserved");
    if (length > c.Left())
      return Damaged(r, start, "its unit of %llu bytes runs past the section's %llu",
                     static_cast<unsigned long long>(length),
                     static_cast<unsigned long long>(r->line.size));
    Cursor u{c.p, c.p + length, true};
    c.p += length;
    if (!ReadUnit(r, start, &u, offsetSize)) return false;
  }
  return true;
}

}  // namespace

bool ReadLineTable(const ElfImage& image, LineTable* table, LineSink sink, void* context,
                   Failure* err) {
  *table = LineTable{};
  Reader r;
  r.table = table;
  r.sink = sink;
  r.context = context;
  r.err = err;
  r.line = SectionBytes(image, ".debug_line");
  if (r.line.size == 0) {
    // GNU's older form of compression renames the section.
    if (SectionBytes(image, ".zdebug_line").size != 0)
      Skipped(&r,
              "its line table is compressed (.zdebug_line); link it without "
              "--compress-debug-sections");
    return true;
  }
  if (r.line.compressed) {
    Skipped(&r, "its line table is compressed; link it without --compress-debug-sections");
    return true;
  }
  r.lineStr = SectionBytes(image, ".debug_line_str");
  r.str = SectionBytes(image, ".debug_str");
  r.info = SectionBytes(image, ".debug_info");
  r.abbrev = SectionBytes(image, ".debug_abbrev");
  if (r.lineStr.compressed) r.lineStr = Bytes{};
  if (r.str.compressed) r.str = Bytes{};
  if (r.info.compressed || r.abbrev.compressed) r.info = Bytes{};
  bool ok = ReadCompDirs(&r) ? ReadUnits(&r) : NoMemory(&r, "its line table's units");
  std::free(r.compDirs);
  return ok;
}

void FreeLineTable(LineTable* table) {
  std::free(table->files);
  *table = LineTable{};
}
