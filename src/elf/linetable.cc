// The line table reader. A program's .debug_line holds one unit for each
// object that was assembled with a line table: a header (the opcodes'
// parameters, the directories and the files) and a small program whose
// opcodes move a row of registers (address, file, line) on and emit the
// row. Every read goes through a cursor that stops at the end of what it
// may read (elf/dwarf.h), so that a length or a count that lies is found
// where it lies. What .debug_info tells of each unit is elf/unitinfo.h's.
#include "elf/linetable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/grow.h"
#include "elf/dwarf.h"
#include "elf/unitinfo.h"

namespace {

// What an entry of a DWARF 5 directory or file table holds (DW_LNCT_*).
constexpr uint64_t kContentPath = 1, kContentDirectory = 2;

// What a run of the reader works with.
struct Reader {
  DwarfSections sec;
  UnitInfos units;  // what .debug_info tells of the units, once read
  LineTable* table;
  LineSink sink;
  void* context;
  Failure* err;
  LineRow piece[kLinePieceRows];  // the rows not handed on yet
  std::size_t pieceCount = 0;
  bool inSequence = false;  // a row was handed on since the last end of sequence
  bool begins = true;       // the piece holds the first row of its sequence
  uint64_t start = 0;       // the address of the sequence's first row
};

// Hands on the rows kept, as a piece of their sequence.
void Flush(Reader* r, bool ends) {
  if (r->pieceCount == 0) return;
  r->sink(r->context, LineSequence{r->start, r->piece, r->pieceCount, r->begins, ends});
  r->pieceCount = 0;
  r->begins = ends;
}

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

// Adds a file to the table; false when there is no memory for it.
bool AddFile(LineTable* t, LineFile f) {
  if (t->fileCount == t->fileRoom && !GrowBlock(&t->files, &t->fileRoom, t->fileCount + 1, 16))
    return false;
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

uint64_t At(const Reader& r, const Cursor& c) {
  return static_cast<uint64_t>(c.p - r.sec.line.data);
}

// The layout of a DWARF 5 directory or file entry: its fields, each a
// content type and a form, and what the entries are, for the messages.
constexpr int kFieldsMax = 16;
struct EntryFormat {
  uint64_t fields[kFieldsMax][2];
  int count;
  const char* what;  // "directory" or "file"
};

// Reads a DWARF 5 entry format of the entries `what`: its count, then
// pairs of content type and form, into `format`.
bool ReadFormats(Reader* r, Cursor* c, EntryFormat* format, const char* what) {
  uint64_t at = At(*r, *c);
  format->count = static_cast<int>(c->Big(1));
  format->what = what;
  if (format->count > kFieldsMax)
    return Damaged(r, at, "its %s entries have %d fields", what, format->count);
  for (int i = 0; i < format->count; i++) {
    format->fields[i][0] = c->Uleb();
    format->fields[i][1] = c->Uleb();
  }
  return c->ok || Damaged(r, at, "its %s entry format is cut short", what);
}

// Reads the DWARF 5 entries of `format` at `c`, their count first: each
// entry's path and, for a file, its directory index, handed to `take`.
// Returns false when damaged; `*left` is set when the unit is to be left
// unread (a form keldra does not read).
template <class Take>
bool ReadEntries(Reader* r, Header* h, Cursor* c, const EntryFormat& format, bool* left,
                 Take take) {
  const char* what = format.what;
  const int formatCount = format.count;
  const auto& formats = format.fields;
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
      FormValue value;
      FormParams params{h->version, h->offsetSize, h->addressSize};
      if (!ReadForm(r->sec, c, formats[f][1], params, 0, &value)) {
        Skipped(r, "its line table uses the form 0x%llX, which keldra does not read",
                static_cast<unsigned long long>(formats[f][1]));
        *left = true;
        return true;
      }
      if (!c->ok)
        return Damaged(r, entryAt, "its %s entry %llu is cut short", what,
                       static_cast<unsigned long long>(i));
      const uint64_t number = value.number;
      const char* string = value.string;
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
  EntryFormat format;
  if (!ReadFormats(r, c, &format, "directory")) return false;
  // The directories are counted before they are kept: the count is checked
  // against the bytes left by ReadEntries first.
  Cursor counted = *c;
  uint64_t n = counted.Uleb();
  if (counted.ok && n <= counted.Left()) {
    h->dirs = static_cast<const char**>(std::calloc(n + 1, sizeof(const char*)));
    if (h->dirs == nullptr) return NoMemory(r, "its line table's directories");
  }
  bool read = ReadEntries(r, h, c, format, left, [&](const char* path, uint64_t, uint64_t) {
    h->dirs[h->dirCount++] = path;
    return true;
  });
  if (!read || *left) return read;
  if (h->dirCount > 0) h->compDir = h->dirs[0];
  if (!ReadFormats(r, c, &format, "file")) return false;
  return ReadEntries(r, h, c, format, left, [&](const char* path, uint64_t dir, uint64_t at) {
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

// Keeps the row of `s` for its piece, and hands the piece on when it is
// full or the row ends its sequence; false when it names a file the unit
// has not.
bool Emit(Reader* r, const Header& h, const Registers& s, bool end, uint64_t at) {
  uint64_t count = r->table->fileCount - h.firstFile;
  if (s.file < h.fileBase || s.file - h.fileBase >= count)
    return Damaged(r, at, "a row names file %llu, which its file table does not hold",
                   static_cast<unsigned long long>(s.file));
  if (!r->inSequence) {
    r->inSequence = true;
    r->start = s.address;
  }
  r->piece[r->pieceCount++] =
      LineRow{s.address, static_cast<uint32_t>(h.firstFile + (s.file - h.fileBase)),
              static_cast<int64_t>(s.line), end};
  r->inSequence = !end;
  if (end || r->pieceCount == kLinePieceRows) Flush(r, end);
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
  UnitInfo unit = UnitInfoOf(r->units, start);
  h.compDir = h.version >= 5 ? nullptr : unit.dir;
  h.language = unit.language;
  bool left = false;
  bool ok = h.version >= 5 ? ReadNewTables(r, &h, &c, &left) : ReadOldTables(r, &h, &c);
  if (ok && !left) ok = RunProgram(r, &h, &program);
  std::free(h.dirs);
  return ok;
}

bool ReadUnits(Reader* r) {
  Cursor c{r->sec.line.data, r->sec.line.data + r->sec.line.size, true};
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
                     static_cast<unsigned long long>(r->sec.line.size));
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
  DwarfSections& sec = r.sec;
  const char* const names[] = {"line", "line_str", "str", "info", "abbrev"};
  Bytes* bytes[] = {&sec.line, &sec.lineStr, &sec.str, &sec.info, &sec.abbrev};
  bool unitsLost = false;  // .debug_info or .debug_abbrev did not inflate
  for (int i = 0; i < 5; i++) {
    char name[24];
    std::snprintf(name, sizeof name, ".debug_%s", names[i]);
    *bytes[i] = SectionBytes(image, name);
    // GNU's older form of compression renames the section: .zdebug_line.
    bool gnu = bytes[i]->size == 0;
    if (gnu) {
      std::snprintf(name, sizeof name, ".zdebug_%s", names[i]);
      *bytes[i] = SectionBytes(image, name);
      bytes[i]->compressed = bytes[i]->size != 0;
    }
    if (!bytes[i]->compressed) continue;
    Inflated how = InflateSection(bytes[i], gnu, &table->inflated[i]);
    if (how == Inflated::kDone) continue;
    *bytes[i] = Bytes{};
    unitsLost = unitsLost || i >= 3;
    if (i != 0) continue;  // the table reads on without what it would give
    if (how == Inflated::kNoMemory) return NoMemory(&r, "its compressed line table");
    if (how == Inflated::kDamaged)
      return Reason(err, "its line table is damaged: its compressed bytes (%s) do not inflate",
                    name);
    if (how == Inflated::kOtherKind)
      Skipped(&r,
              "its line table is compressed otherwise than with zlib (zstd?), which keldra does "
              "not read; build it with gcc -gz=zlib");
    else
      Skipped(&r,
              "its line table is compressed (%s), and this keldra was built without zlib: "
              "build the program without gcc's -gz (or ld's --compress-debug-sections)",
              name);
    return true;
  }
  if (sec.line.size == 0) return true;
  if (unitsLost) sec.info = Bytes{};
  bool ok = ReadUnitInfos(sec, &r.units) ? ReadUnits(&r) : NoMemory(&r, "its line table's units");
  if (ok) Flush(&r, false);  // a last sequence that has no end
  FreeUnitInfos(&r.units);
  return ok;
}

void FreeLineTable(LineTable* table) {
  std::free(table->files);
  for (unsigned char* block : table->inflated) std::free(block);
  *table = LineTable{};
}
