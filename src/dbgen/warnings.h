// Warnings about the listing: lines that keldra converts as their columns
// say, but whose output another tool will refuse or read wrongly. Pass one
// notes them with their line; the driver prints them on standard error in
// the form compilers use ("prog.lst:182: warning: ..."), so that editors and
// build logs link to the line. They never change the output, nor the status
// but with --fatal-warnings.
#ifndef KELDRA_DBGEN_WARNINGS_H_
#define KELDRA_DBGEN_WARNINGS_H_

#include <cstdint>

#include "dbgen/segtable.h"

struct DosFile;

// What a warning is about.
enum WarningKind {
  kLongLine,       // a line longer than the read limit: its rest is not converted
  kNotHexWord,     // a data word that is neither four hex digits nor an odd byte
  kCutLabel,       // a label whose ":" lies past the statement's 80 characters
  kNotHexAddress,  // the address of a line that opens a segment is not hex
  kNasmLabel,      // a label that NASM reads as an instruction, register or directive
  kWarningKinds
};

// Each kind is told for at most this many lines, then once with the count
// of the rest: a wrong file given as the listing cannot flood a log.
constexpr int kWarningsShown = 20;

// One warning: its line (counting from 1), a number (a line's length) and
// the text it quotes (a data word or an address, as it stands).
struct Warning {
  int64_t line;
  int64_t number;
  char text[32];
};

// The room of a warning about the input as a whole, with its NUL.
constexpr int kFileWarningSize = 2048;

// The warnings of one run, as pass one notes them.
struct InputWarnings {
  int64_t count[kWarningKinds];
  Warning shown[kWarningKinds][kWarningsShown];
  int64_t tabWords;   // data words and addresses not hexadecimal on lines whose columns
  int64_t tabLine;    // hold tabs, told once, at the first such line (0: none)
  int64_t fileCount;  // warnings about the input as a whole (a linked program's sources)
  char fileShown[kWarningsShown][kFileWarningSize];
};

// Makes `w` ready for a run: no warning.
void ClearWarnings(InputWarnings* w);

// Notes a warning of `kind` for `line`, quoting the `n` characters at
// `text` (at most 31 are kept) or `number`.
void NoteWarning(InputWarnings* w, WarningKind kind, int64_t line, const char* text, int n,
                 int64_t number);

// Notes a numbered line whose columns hold a tab, with `bad` data words or
// addresses on it that are not hexadecimal: an editor that turned blanks
// into tabs shifts the columns after them, and one warning says so for all.
void NoteTabbedLine(InputWarnings* w, int64_t line, int bad);

// Notes a warning about the input as a whole, the text `text` (without a
// newline, cut to kFileWarningSize - 1 bytes); it is printed without a line.
void NoteFileWarning(InputWarnings* w, const char* text);

// Prints the warnings of `w` on `err`, in line order, each kind at most
// kWarningsShown times and then with the count of the rest; `listing` is
// the listing's name as given. Data words that are not hexadecimal because
// the columns hold tabs are told once, as that. The `zolCount` segments of
// `segments` (0 when the table is not whole) that are longer than their
// length byte holds are told too, at the line of their label
// (`underscoreOnly`: only labels that begin with "_" open segments, which
// the advice says, as it fits the input `from`: a linked program's C
// functions take no label inside them, an image's names come from a file).
enum class AdviceFor { kListing, kProgram, kImage };
void PrintWarnings(DosFile* err, const char* listing, const InputWarnings& w,
                   const ZolSeg* segments, int zolCount, bool underscoreOnly, AdviceFor from);

// How many warnings PrintWarnings tells of, shown or counted.
int64_t CountWarnings(const InputWarnings& w, const ZolSeg* segments, int zolCount);

#endif  // KELDRA_DBGEN_WARNINGS_H_
