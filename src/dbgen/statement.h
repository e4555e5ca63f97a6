// How a source line's statement is shown in a DB line's comment: the
// statement of GNU as for the 68000 in the columns of the listing's, and a
// line of C or C++ as written without its comments.
#ifndef KELDRA_DBGEN_STATEMENT_H_
#define KELDRA_DBGEN_STATEMENT_H_

#include <cstddef>
#include <cstdint>

// The most characters a statement's text is shown with: the room of a DB
// line's comment. A longer one ends in "...".
constexpr int kStatementShown = 400;

// The most of a source line that is looked at: far more than any
// statement shows (500 blanks before one still show it), and bounded.
constexpr std::size_t kStatementLookMax = 64 * 1024;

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
// the length, 0 for a line without a statement. `kept` (kStatementLookMax
// bytes) holds a statement of GNU as without its labels and comments.
int ShowStatement(const char* line, std::size_t n, Syntax syntax, char* kept, char* out);

// How the lines of the source file `name` of a unit in `language`
// (DW_LANG_*, 0 when the unit tells none, as a split DWARF skeleton does)
// are read: by the unit's language, and by the file's kind where it tells
// none (.c, .h, .cc, .cpp and the other C and C++ names as written; .s and
// .S as GNU as's). `*told` is set false when neither tells: then as GNU
// as's.
Syntax SyntaxOf(const char* name, uint32_t language, bool* told);

#endif  // KELDRA_DBGEN_STATEMENT_H_
