// The comparison of --check: whether a file holds what the conversion
// wrote, and if not, the first line where it differs, told with both texts.
#ifndef KELDRA_DBGEN_COMPARE_H_
#define KELDRA_DBGEN_COMPARE_H_

#include <cstddef>

#include "base/failure.h"

struct DosFile;

// The longest part of a line a difference shows.
constexpr std::size_t kComparedLine = 4096;

// The room a comparison works in, which the run holds.
struct CompareRoom {
  char has[kComparedLine];
  char wants[kComparedLine];
  char shown[kComparedLine + 1];
};

enum class Compared { kSame, kDiffers, kFailed };

// The two files a comparison reads.
struct ComparedFiles {
  const char* has;    // the file that is checked
  const char* shown;  // its name as the run tells it
  const char* role;   // what it is: "output" or "map"
  const char* wants;  // the file the conversion wrote
};

// Compares `files.has` with `files.wants` through the streams `a` and `b`
// (closed again). They are compared a buffer at a time; only where they differ are
// they read again line by line, for the first line that differs, which is
// told on `report` with both texts ("prog.DB:9: it differs from what keldra
// writes"), or as a difference in its line end alone. A missing `has` is
// told as differing too. kFailed with `err` set when a file cannot be read.
Compared CompareFiles(DosFile* a, DosFile* b, const ComparedFiles& files, DosFile* report,
                      CompareRoom* room, Failure* err);

#endif  // KELDRA_DBGEN_COMPARE_H_
