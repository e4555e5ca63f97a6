// Where the source file that a line table names is looked for: its name,
// its directory and its unit's compilation directory joined as the
// compiler meant them, and what is still relative taken from a folder the
// user names.
#ifndef KELDRA_DBGEN_SOURCEPATH_H_
#define KELDRA_DBGEN_SOURCEPATH_H_

#include <cstddef>

struct LineFile;

// The longest path of a source file that is looked for.
constexpr std::size_t kSourcePathMax = 4096;

// True for a path that names its file from the root (or a drive).
bool PathRooted(const char* p);

// The path `f` is read from, in a block of its own: its name when that is
// rooted; else its directory and the name, the directory taken in the
// compilation directory when it is not rooted itself, and what is still
// relative then taken in `sourceDir` (nullptr: the working folder). A path
// longer than kSourcePathMax is kept as its name alone, with `*tooLong`
// set. nullptr when memory ran out.
char* SourcePathOf(const LineFile& f, const char* sourceDir, bool* tooLong);

#endif  // KELDRA_DBGEN_SOURCEPATH_H_
