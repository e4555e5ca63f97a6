// DOS path split and merge: how keldra derives the names of its intermediate
// and output files from the names on its command line.
#ifndef KELDRA_PLATFORM_DOSPATH_H_
#define KELDRA_PLATFORM_DOSPATH_H_

// Buffer sizes of the path parts, the terminating NUL included: a drive is
// "C:", a directory at most 65 characters, a name 8 and an extension 4 (the
// dot and three characters).
constexpr int kDriveSize = 3;
constexpr int kDirSize = 66;
constexpr int kNameSize = 9;
constexpr int kExtSize = 5;

// A merged path: drive 2, directory 65, the separator merging may add, name
// 8 and extension 4 make 80 characters, plus the NUL.
constexpr int kPathSize = 81;

// Splits `path` into its drive, directory, name and extension, each cut to
// its size above. Leading blanks are skipped and only the first 80 characters
// take part. "\" and "/" both separate; the drive is the first two characters
// when the second is ":"; the directory ends with the last separator; the
// extension runs from the last dot of the final component. A final component
// "." or ".." belongs to the directory, leaving name and extension empty.
void DosSplitPath(const char* path, char* drive, char* dir, char* name, char* ext);

// Merges the parts into `path` (kPathSize bytes): the drive letter and ":",
// the directory followed by "\" unless it already ends in a separator, then
// the name and the extension as they stand.
void DosMergePath(char* path, const char* drive, const char* dir, const char* name,
                  const char* ext);

#endif  // KELDRA_PLATFORM_DOSPATH_H_
