// The source statements of a linked program's code: where each statement's
// bytes begin, from the program's line table, and its text, from the
// source file the table names, as a DB line's comment shows it.
#ifndef KELDRA_DBGEN_ELFSOURCE_H_
#define KELDRA_DBGEN_ELFSOURCE_H_

#include <cstddef>
#include <cstdint>

#include "dbgen/warnings.h"
#include "elf/elfimage.h"

struct DosFile;

// The most characters a statement's text is shown with: the room of a DB
// line's comment. A longer one ends in "...".
constexpr int kStatementShown = 400;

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

// How a source file's lines are read: as GNU as reads them, as GNU as
// reads a .S file after the C preprocessor ("//" and "/* */" comments gone
// too), or as written (C, C++ and every other language).
enum class Syntax { kGnuAs, kPreprocessedGnuAs, kAsWritten };

// The statement of the `n` characters of the source line `line`, as a DB
// line's comment shows it, in `out` (kStatementShown bytes). In GNU as
// syntax for the 68000: its labels and its comment ("|" or "/* */"; in a
// .S file "//" too) left out, its mnemonic padded to 10 columns, then its
// operand with each tab a blank; statements that ";" joins each so, joined
// by "; ". In C and any other language: the line as written, its comments
// ("//", "/* */") left out, each run of blanks one blank and none at its
// ends, strings and character constants whole (a "'" between the digits of
// a number, C++'s separator, is no quote). Control bytes and bytes outside
// ASCII are shown as \xNN (and, in assembler, "\"); past kStatementShown
// characters the text is cut with "...", never inside an escape. Returns
// the length, 0 for a line without a statement.
int ShowStatement(const char* line, std::size_t n, Syntax syntax, char* out);

// How the lines of the source file `name` of a unit in `language`
// (DW_LANG_*, 0 when the unit tells none, as a split DWARF skeleton does)
// are read: by the unit's language, and by the file's kind where it tells
// none (.c, .h, .cc, .cpp and the other C and C++ names as written; .s and
// .S as GNU as's). `*told` is set false when neither tells: then as GNU
// as's.
Syntax SyntaxOf(const char* name, uint32_t language, bool* told);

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

// The program whose statements are read: its image and its loaded
// sections, in load address order.
struct LoadedProgram {
  const ElfImage& image;
  const ElfSection* const* loaded;
  int loadedCount;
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
