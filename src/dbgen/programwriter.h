// A program as keldra writes it, whatever it was read from (a linked ELF
// program, S-records, Intel HEX, a raw image): its loaded bytes, in runs at
// their load addresses, each of a section that tells where it runs and what
// it came from; its names at their addresses; and where its statements
// begin. WriteProgram turns it into equates, segments and their DB lines.
#ifndef KELDRA_DBGEN_PROGRAMWRITER_H_
#define KELDRA_DBGEN_PROGRAMWRITER_H_

#include <cstdint>

#include "dbgen/dbline.h"
#include "dbgen/elfsource.h"
#include "elf/elfimage.h"

// The longest label a DB file carries: a listing's statement is at most 80
// characters, and the segment table holds that much.
constexpr int kNameMax = 80;

// A symbol that keldra writes: a label of loaded bytes, or an equate.
struct ProgramName {
  const char* name;
  uint32_t value;  // a label's load address (where its byte is loaded), an equate's value
  int section;     // its section, or -1 for an absolute symbol
  bool label;      // it lies in a loaded section's bytes
  unsigned rank;   // 0 global, 1 weak, 2 local, 3 made by keldra: the first names its segment
  bool end;        // named at the end
  uint32_t run;    // its value in the program: where it runs
  const char* unit = nullptr;   // a local name's unit (its STT_FILE), or nullptr
  const char* shown = nullptr;  // the label the DB file writes, when it is not `name`
  bool problem = false;         // `name` cannot be a label of a DB file as it stands

  // The label the DB file writes for it.
  const char* Label() const { return shown != nullptr ? shown : name; }
};

// The program to write. Its names are in order: the labels (names in its
// loaded bytes) by address, at one address the segment's name first, then
// the equates by address.
struct Program {
  const ElfImage& image;            // its sections, where its names lie, and its bytes
  const ElfSection* const* loaded;  // the sections of its loaded bytes, by load address
  int loadedCount;
  const ProgramName* names;
  int labelCount;
  int equateCount;
  const SourceMarks& marks;  // where the statements of its code begin, and their text
  bool hasStart;             // an image's records name its start address:
  uint32_t start;            // this one
};

// The end of the run of bytes at consecutive load addresses that begins
// with section `i` of `loaded` (in load address order); `*next` is set to the first section after
// it.
uint64_t RunEnd(const ElfSection* const* loaded, int loadedCount, int i, int* next);

// Writes every line of `program` to `out`: the start address an image's
// records name, the equates, then for each segment (the labels of one
// address, up to the next label or the end of the run of bytes) its other
// names as equates, its level line and its DB lines of up to 8 bytes, each
// with its statement or its address as the comment. Returns true (a failed
// write stops it early, and is `out.ftmp`'s to tell), or false when a
// segment would pass the segment table.
bool WriteProgram(const DbSink& out, const Program& program);

#endif  // KELDRA_DBGEN_PROGRAMWRITER_H_
