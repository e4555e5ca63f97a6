// The source statements of a linked program's code: where each statement's
// bytes begin, from the program's line table, and its text, from the
// source file the table names, as a DB line's comment shows it.
#ifndef KELDRA_DBGEN_ELFSOURCE_H_
#define KELDRA_DBGEN_ELFSOURCE_H_

#include <cstddef>
#include <cstdint>

#include "dbgen/warnings.h"
#include "elf/elfimage.h"

// A statement's text as shown: the mnemonic in a field of 10 and the
// operand after it, at most this many characters.
constexpr int kStatementShown = 30;

// Where a row of the line table starts new bytes: a statement, whose text
// is `length` characters at `text` of the pool, or (`length` 0) bytes whose
// statement is not known (a line 0, an end of sequence, a source line that
// cannot be read).
struct SourceMark {
  uint32_t address;
  uint32_t text;
  uint32_t length;
};

// The marks of a program, in address order, one an address.
struct SourceMarks {
  SourceMark* marks = nullptr;
  std::size_t count = 0;
  char* pool = nullptr;
};

// The statement of the `n` characters of the source line `line` (GNU as
// syntax for the 68000) as a DB line's comment shows it, in `out`
// (kStatementShown bytes): its labels and its comment ("|" or "/*") left
// out, its mnemonic padded to 10 columns, then its operand with each tab a
// blank; control bytes, bytes outside ASCII and "\" as \xNN; more than
// kStatementShown characters cut with "...". Returns the length, 0 for a
// line without a statement.
int ShowStatement(const char* line, std::size_t n, char* out);

// Reads the line table of `image` and, from the source files it names,
// the lines that the rows in its code start, into `marks`. The code is the
// sections of instructions among the `loadedCount` loaded sections at
// `loaded`, which are in address order. A source file is read once, and
// only when it is a regular file; one that cannot be read, a line past a
// file's end and a table left unread are noted in `warnings`, and their
// bytes keep their addresses. Returns true (a program without a table
// gives no mark), or false with `why` (kElfWhySize bytes) when the table
// is damaged or memory ran out.
bool ReadSourceMarks(const ElfImage& image, const ElfSection* const* loaded, int loadedCount,
                     SourceMarks* marks, ListingWarnings* warnings, char* why);

// Frees what `marks` holds.
void FreeSourceMarks(SourceMarks* marks);

#endif  // KELDRA_DBGEN_ELFSOURCE_H_
