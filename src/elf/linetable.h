// The line table of a linked program (.debug_line, DWARF versions 2 to 5):
// which source line each address of the program's code was assembled
// from. It is read with the care the ELF reader takes: every length, count
// and offset is checked against its section before it is used, and a table
// that does not hold together is refused with what is wrong and where.
#ifndef KELDRA_ELF_LINETABLE_H_
#define KELDRA_ELF_LINETABLE_H_

#include <cstddef>
#include <cstdint>

#include "elf/elfimage.h"

// The language .debug_info gives GNU as's units (DW_LANG_Mips_Assembler).
constexpr uint32_t kDwLangAssembler = 0x8001;

// A source file as a unit of the table names it: views into the program's
// bytes, each ending in a NUL inside its section. `dir` is the directory
// entry it names (nullptr for none), `compDir` the compilation directory of
// its unit (nullptr when the program does not tell it), `language` its
// unit's (DW_LANG_*: kDwLangAssembler, 0x0C for C99, ...; 0 when untold).
struct LineFile {
  const char* name;
  const char* dir;
  const char* compDir;
  uint32_t language;
};

// One row of the table: an address of the code, the file (an index into
// LineTable::files) and line it comes from (0: no line), and whether it is
// the end of a sequence, the first address after the code it describes.
struct LineRow {
  uint64_t address;
  uint32_t file;
  int64_t line;
  bool endSequence;
};

// The room of the reason a unit was left unread.
constexpr int kLineSkipSize = 256;

// The files of every unit read, in the order the table names them.
struct LineTable {
  LineFile* files;
  uint32_t fileCount;
  uint32_t fileRoom;
  int skipped;                  // the units left unread (a version or form keldra does not read)
  char skipWhy[kLineSkipSize];  // why the first of them was left, when one was
  unsigned char* inflated[5];   // the compressed sections read, inflated: the names point there
};

// The rows of a sequence, the code that one run of a unit's program
// describes, from the row at its lowest address to its end (the row of
// endSequence), handed on in pieces of at most kLinePieceRows rows so that
// a sequence of any length takes bounded memory. `begins` when `rows[0]` is
// the sequence's first row, `ends` when the last row is its end; `start` is
// the address of its first row in every piece. The rows of a table whose
// last sequence has no end come in a piece that does not end.
constexpr std::size_t kLinePieceRows = 1024;
struct LineSequence {
  uint64_t start;
  const LineRow* rows;
  std::size_t count;
  bool begins;
  bool ends;
};

// Called with each piece of each sequence, in the table's order.
using LineSink = void (*)(void* context, const LineSequence& piece);

// Reads the line table of `image` (none at all is no fault: `table` is then
// empty) and hands its sequences to `sink`. A unit of a version or a form that
// keldra does not read, or a compressed section, is left unread and noted
// in `table`. Returns true, or false with the reason of `err` saying what
// is damaged and at which offset of .debug_line, or that memory ran out. `table` is to be freed
// with FreeLineTable either way.
bool ReadLineTable(const ElfImage& image, LineTable* table, LineSink sink, void* context,
                   Failure* err);

// Frees what `table` holds and empties it.
void FreeLineTable(LineTable* table);

#endif  // KELDRA_ELF_LINETABLE_H_
