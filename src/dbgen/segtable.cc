// The refusal of an input that the segment table cannot hold.
#include "dbgen/segtable.h"

#include <cstdio>

bool TableFull(Failure* err, const char* name, bool underscoreOnly) {
  std::snprintf(err->text, sizeof err->text, "it opens more than %d segments", kZolSegMax);
  // With /U given already, that advice cannot help.
  return Fail(err, "convert", "input", name, err->text,
              underscoreOnly ? "Even with /U: fewer labels that begin with '_', or the input "
                               "converted in parts, make fewer segments."
                             : "Option /U lets only the labels that begin with '_' open segments.");
}
