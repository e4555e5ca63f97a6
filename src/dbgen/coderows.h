// The rows of a linked program's line table that describe its code: the
// statement at each address of the code, where the table tells one, and
// the ranges of the code that two sequences describe (overlays, or a
// function a linker removed).
#ifndef KELDRA_DBGEN_CODEROWS_H_
#define KELDRA_DBGEN_CODEROWS_H_

#include <cstddef>
#include <cstdint>

#include "dbgen/warnings.h"
#include "elf/elfimage.h"
#include "elf/linetable.h"

// The program whose statements are read: its image and its loaded
// sections, in load address order.
struct LoadedProgram {
  const ElfImage& image;
  const ElfSection* const* loaded;
  int loadedCount;
};

// A row kept: the address it runs at and the one its byte is loaded at,
// its file (an index into the table's files), its line (0: no statement
// known, as at an end of sequence), and its place in the table, which
// tells the last row of an address.
struct CodeRow {
  uint32_t run;
  uint32_t load;
  uint32_t file;
  uint32_t need;  // for the reader of its statement: the index of its line among those read
  int64_t line;
  uint64_t order;
};

// A range of run addresses that `depth` sequences describe (1, or 2 for
// two or more).
struct CodeRange {
  uint64_t start;
  uint64_t end;
  int depth;
};

// The rows of a program's code, by run address, one an address, and the
// sequences' ranges that lie in the code; the rest is what reading them
// takes.
struct CodeRows {
  const ElfSection** code = nullptr;  // the loaded sections of code, by run address
  uint64_t* reach = nullptr;          // the furthest end of code[0..i], for overlapping ones
  int codeCount = 0;
  CodeRow* rows = nullptr;
  std::size_t count = 0;
  std::size_t room = 0;
  uint64_t order = 0;
  CodeRange* ranges = nullptr;  // the sequences that lie in the code
  std::size_t rangeCount = 0;
  std::size_t rangeRoom = 0;
  bool sequenceDead = false;   // the sequence at hand describes no live code
  uint32_t* starts = nullptr;  // the run addresses of the names in the code, in order
  std::size_t startCount = 0;
  std::size_t deadCount = 0;  // the dead sequences that meet the code
  uint64_t deadStart = 0;     // the first of them
  uint64_t deadEnd = 0;
  bool noMemory = false;
};

// The section of code that the run address `at` lies in, or nullptr when
// none does or, for overlays that run at one address, more than one.
const ElfSection* CodeAt(const CodeRows& r, uint64_t at);

// Reads the line table of `program.image` into `table` (its files) and the
// rows of its code into `rows`. The code is the sections of instructions
// among its loaded sections. The statement at an address is the last row
// there, in the table's order, whose line is known; an end of sequence only
// ends the statement before it. Where two sequences describe the same
// bytes (overlays), their rows are left out, and that is warned of; a
// sequence that begins at no function (one a linker removed) is left out
// too. A table left unread is noted in `warnings`. Returns true (a program
// without a table gives no row), or false with the reason of `err` when the
// table is damaged or memory ran out. Both are to be freed either way.
bool ReadCodeRows(const LoadedProgram& program, LineTable* table, CodeRows* rows,
                  InputWarnings* warnings, Failure* err);

// Frees what `rows` holds.
void FreeCodeRows(CodeRows* rows);

#endif  // KELDRA_DBGEN_CODEROWS_H_
