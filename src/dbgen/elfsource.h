// The source statements of a linked program's code: where each statement's
// bytes begin, from the program's line table, and its text, from the
// source file the table names, as a DB line's comment shows it.
#ifndef KELDRA_DBGEN_ELFSOURCE_H_
#define KELDRA_DBGEN_ELFSOURCE_H_

#include <cstddef>
#include <cstdint>

#include "dbgen/coderows.h"
#include "dbgen/warnings.h"

struct DosFile;

// Where a row of the line table starts new bytes: a statement, whose text
// is `length` characters at `text` of the pool, or (`length` 0) bytes whose
// statement is not known (a line 0, an end of sequence, a source line that
// cannot be read).
struct SourceMark {
  uint32_t address;
  uint32_t text;
  uint32_t length;
  uint32_t source;  // the statement's file, its index in `paths` plus 1 (0: none known)
  int64_t line;     // and its line
};

// The marks of a program, in load address order, one an address, and the
// paths of the source files they name.
struct SourceMarks {
  SourceMark* marks = nullptr;
  std::size_t count = 0;
  char* pool = nullptr;
  char** paths = nullptr;
  std::size_t pathCount = 0;
};

// How the source files are found, judged and read: `sourceDir` is where a
// path that is relative after the compilation directory is taken from
// (nullptr: the working folder), `programTime` when the program was
// written (DosModTime), -1 when unknown, so that a source written after it
// is warned of; `stream` a stream of the run's, closed, to read them with.
struct SourceOptions {
  const char* sourceDir;
  long long programTime;
  DosFile* stream;
};

// Reads the line table of `program.image` and, from the source files it
// names, the lines that the rows in its code start, into `marks`, at the
// load addresses of their bytes. The code is the sections of instructions
// among its loaded sections. The statement at an address is the last row
// there, in the table's order, whose line is known; an end of sequence only
// ends the statement before it, and so does the end of each section of
// code. Where two sequences describe the same bytes (overlays), neither is
// shown, and that is warned of; a sequence that begins at no function (one
// a linker removed) is not shown either. A source file is read once, and
// only when it is a regular file; one that cannot be read or is newer than
// the program, a line past a file's end and a table left unread are noted
// in `warnings`, and the bytes of the first and the third keep their
// addresses. Returns true (a program without a table gives no mark), or
// false with the reason of `err` when the table is damaged or memory ran
// out.
bool ReadSourceMarks(const LoadedProgram& program, const SourceOptions& options, SourceMarks* marks,
                     InputWarnings* warnings, Failure* err);

// Frees what `marks` holds.
void FreeSourceMarks(SourceMarks* marks);

#endif  // KELDRA_DBGEN_ELFSOURCE_H_
