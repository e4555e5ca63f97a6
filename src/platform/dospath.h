// DOS path split and merge: how keldra derives the names of its intermediate
// and output files from the names on its command line. Every part is kept
// whole: a name cut short would name another file.
#ifndef KELDRA_PLATFORM_DOSPATH_H_
#define KELDRA_PLATFORM_DOSPATH_H_

#include <cstddef>

// The longest path that takes part, in characters: what Linux allows
// (PATH_MAX, 4096 bytes with the NUL). A longer argument is refused.
constexpr int kPathMax = 4095;

// Buffer sizes of the path parts, the terminating NUL included: a drive is
// "C:"; a directory, a name and an extension may each be the whole path.
constexpr int kDriveSize = 3;
constexpr int kDirSize = kPathMax + 1;
constexpr int kNameSize = kPathMax + 1;
constexpr int kExtSize = kPathMax + 1;

// A merged path: the parts of one split, the separator merging may add and
// an extension of at most 4 characters in place of the path's own, plus the
// NUL.
constexpr int kPathSize = kPathMax + 8;

// Splits `path` into its drive, directory, name and extension. "\" and "/"
// both separate; the drive is the first two characters when the second is
// ":"; the directory ends with the last separator; the extension runs from
// the last dot of the final component. A final component "." or ".."
// belongs to the directory, leaving name and extension empty. Every
// character counts, leading blanks too: they belong to the name. Returns 0,
// or -1 (every part empty) when the path has more than kPathMax characters.
int DosSplitPath(const char* path, char* drive, char* dir, char* name, char* ext);

// Where the final component of `path` begins: after its last separator, or
// after its drive ("C:") when it has no separator.
std::size_t DosNameStart(const char* path);

// The hidden file beside `path` that a new version of it is written to:
// its directory, ".", its name and `suffix` (".keldra-new" unless another
// is asked for, of at most 11 characters). A name too long for that (more
// than 243 characters) gets a short hidden name made from a hash of it, the
// same for every run. Returns 0, or -1 when even that would make a path
// longer than kPathMax; `hidden` holds kPathSize bytes.
int DosHiddenPath(const char* path, char* hidden, const char* suffix = ".keldra-new");

// Merges the parts into `path` (kPathSize bytes, for the parts of one split
// and an extension of at most 4 characters): the drive letter and ":", the
// directory followed by the system's separator unless it already ends in
// one, then the name and the extension as they stand.
void DosMergePath(char* path, const char* drive, const char* dir, const char* name,
                  const char* ext);

#endif  // KELDRA_PLATFORM_DOSPATH_H_
