// The path a source file is read from.
#include "dbgen/sourcepath.h"

#include <cstdlib>
#include <cstring>

#include "elf/linetable.h"

namespace {

// Appends `part` to the path of `n` characters in `path`, with a "/"
// between them; false when the path grows past its room.
bool Join(char* path, std::size_t* n, const char* part) {
  std::size_t k = std::strlen(part);
  bool slash = *n > 0 && path[*n - 1] != '/' && path[*n - 1] != '\\';
  // The ">=" keeps one byte for the NUL: with 4090 characters and a "/" due, a part of 4 fits
  // (4095) and one of 5 is refused, `path` left as it was.
  if (*n + slash + k >= kSourcePathMax) return false;
  if (slash) path[(*n)++] = '/';
  std::memcpy(path + *n, part, k + 1);
  *n += k;
  return true;
}

}  // namespace

bool PathRooted(const char* p) {
  if (p[0] == '/' || p[0] == '\\') return true;
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  return letter && p[1] == ':';
}

char* SourcePathOf(const LineFile& f, const char* sourceDir, bool* tooLong) {
  char path[kSourcePathMax];
  std::size_t n = 0;
  bool ok = true;
  if (!PathRooted(f.name)) {
    const char* dir = f.dir;
    // `first` is the directory that will lead the path; `sourceDir` goes before it only when it is
    // relative or absent. With name "a.c", dir "src", compDir "build" and sourceDir "/h", the
    // joins give "/h/build/src/a.c"; with compDir "/w" they give "/w/src/a.c".
    const char* first = dir != nullptr && PathRooted(dir) ? dir
                        : f.compDir != nullptr            ? f.compDir
                                                          : dir;
    if (sourceDir != nullptr && (first == nullptr || !PathRooted(first)))
      ok = Join(path, &n, sourceDir);
    if (ok && (dir == nullptr || !PathRooted(dir)) && f.compDir != nullptr)
      ok = Join(path, &n, f.compDir);
    if (ok && dir != nullptr) ok = Join(path, &n, dir);
  }
  if (ok) ok = Join(path, &n, f.name);
  *tooLong = !ok;
  // After a refused join `path` may hold only the leading directories, or nothing written at all,
  // so the name is copied instead.
  const char* whole = ok ? path : f.name;
  std::size_t size = std::strlen(whole) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, whole, size);
  return copy;
}
