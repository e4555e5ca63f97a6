// DOS path split and merge over plain NUL-terminated strings.
#include "platform/dospath.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The separator that merging adds after a directory that does not end in
// one ("." or ".."): the system's own, so that the result names a file in
// that directory and not a file with a "\" in its name.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Copies the `n` characters at `from` into `to`, keeping at most `size` - 1
// of them, and terminates `to`.
void CopyPart(char* to, int size, const char* from, int n) {
  if (n > size - 1) n = size - 1;
  std::memcpy(to, from, static_cast<std::size_t>(n));
  to[n] = '\0';
}

}  // namespace

int DosSplitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
  int n = 0;
  while (n <= kPathMax && path[n] != '\0') n++;
  if (n > kPathMax) {
    drive[0] = dir[0] = name[0] = ext[0] = '\0';
    return -1;
  }

  int start = 0;  // where the directory begins
  if (n >= 2 && path[1] == ':') start = 2;
  CopyPart(drive, kDriveSize, path, start);

  int lastSep = -1;
  for (int i = start; i < n; i++)
    if (IsSeparator(path[i])) lastSep = i;
  int base = lastSep >= 0 ? lastSep + 1 : start;  // the final component

  int tail = n - base;
  bool dots =
      (tail == 1 && path[base] == '.') || (tail == 2 && path[base] == '.' && path[base + 1] == '.');
  if (dots) {
    CopyPart(dir, kDirSize, path + start, n - start);
    name[0] = '\0';
    ext[0] = '\0';
    return 0;
  }
  CopyPart(dir, kDirSize, path + start, base - start);

  int dot = -1;
  for (int i = base; i < n; i++)
    if (path[i] == '.') dot = i;
  int nameEnd = dot >= 0 ? dot : n;
  CopyPart(name, kNameSize, path + base, nameEnd - base);
  CopyPart(ext, kExtSize, path + nameEnd, n - nameEnd);
  return 0;
}

std::size_t DosNameStart(const char* path) {
  std::size_t n = std::strlen(path);
  std::size_t base = n;
  while (base > 0 && !IsSeparator(path[base - 1]) && !(base == 2 && path[1] == ':')) base--;
  return base;
}

int DosHiddenPath(const char* path, char* hidden, const char* suffix) {
  // The longest name a directory entry takes on the usual file systems.
  const std::size_t kNameMax = 255;
  const std::size_t suffixSize = std::strlen(suffix) + 1;
  std::size_t n = std::strlen(path);
  std::size_t base = DosNameStart(path);
  std::size_t name = n - base;
  char shortName[24];
  const char* kept = path + base;
  if (name + 1 + (suffixSize - 1) > kNameMax) {
    // FNV-1a over the whole name: another long name gets another hash.
    unsigned long long hash = 14695981039346656037ull;
    for (std::size_t i = base; i < n; i++) {
      hash ^= static_cast<unsigned char>(path[i]);
      hash *= 1099511628211ull;
    }
    for (int i = 15; i >= 0; i--, hash >>= 4) shortName[i] = "0123456789abcdef"[hash & 15];
    kept = shortName;
    name = 16;
  }
  if (base + 1 + name + (suffixSize - 1) > static_cast<std::size_t>(kPathMax)) return -1;
  std::memcpy(hidden, path, base);
  hidden[base] = '.';
  std::memcpy(hidden + base + 1, kept, name);
  std::memcpy(hidden + base + 1 + name, suffix, suffixSize);
  return 0;
}

void DosMergePath(char* path, const char* drive, const char* dir, const char* name,
                  const char* ext) {
  char* p = path;
  if (drive[0] != '\0') {
    *p++ = drive[0];
    *p++ = ':';
  }
  std::size_t dirLen = std::strlen(dir);
  if (dirLen > 0) {
    std::memcpy(p, dir, dirLen);
    p += dirLen;
    if (!IsSeparator(dir[dirLen - 1])) *p++ = kSeparator;
  }
  std::size_t nameLen = std::strlen(name);
  std::memcpy(p, name, nameLen);
  p += nameLen;
  std::size_t extLen = std::strlen(ext);
  std::memcpy(p, ext, extLen);
  p += extLen;
  *p = '\0';
}
