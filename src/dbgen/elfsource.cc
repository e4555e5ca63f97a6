// The statements of a linked program's code. The line table gives rows
// (address, file, line); only those in the code's loaded sections are
// kept, the last at each address, in memory bounded by the code's size.
// Then each source file the kept rows name is read once, line by line, and
// only the lines they name are kept, as their comments show them.
#include "dbgen/elfsource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf/linetable.h"
#include "platform/dosstream.h"

namespace {

// The longest path of a source file that is looked for.
constexpr std::size_t kSourcePathMax = 4096;

// The room the paths of the source files may take in all: a program's
// line table may name any number of files in long directories, and memory
// stays bounded. A real program's paths take a few kilobytes.
constexpr std::size_t kPathRoom = std::size_t{32} << 20;

// The source file being read. Static storage: a stream holds half a
// megabyte of buffer.
DosFile source;

// A row kept: its address, its file (an index into the table's files), its
// line (0: no statement known), and its place in the table, which tells
// the last row of an address.
struct Row {
  uint32_t address;
  uint32_t file;
  int64_t line;
  uint64_t order;
};

// The rows as the table gives them, and where they may lie.
struct Rows {
  const ElfSection** code = nullptr;  // the loaded sections of code, by address
  int codeCount = 0;
  Row* rows = nullptr;
  std::size_t count = 0;
  std::size_t room = 0;
  uint64_t order = 0;
  bool noMemory = false;
};

int RowOrder(const void* a, const void* b) {
  const Row& x = *static_cast<const Row*>(a);
  const Row& y = *static_cast<const Row*>(b);
  if (x.address != y.address) return x.address < y.address ? -1 : 1;
  return x.order < y.order ? -1 : x.order > y.order ? 1 : 0;
}

// True when `address` lies in one of the code's sections (which do not
// overlap: the ELF reader refuses a program whose sections do).
bool InCode(const Rows& r, uint64_t address) {
  int lo = 0, hi = r.codeCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const ElfSection* s = r.code[mid];
    if (address < s->addr) {
      hi = mid;
    } else if (address - s->addr >= s->size) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Sorts the rows by address and keeps the last of each address: a row
// that another follows at its address describes no byte.
void Compact(Rows* r) {
  if (r->count == 0) return;  // no block yet, and qsort takes none
  std::qsort(r->rows, r->count, sizeof(Row), RowOrder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r->count; i++) {
    if (kept > 0 && r->rows[kept - 1].address == r->rows[i].address) kept--;
    r->rows[kept++] = r->rows[i];
  }
  r->count = kept;
}

// The line table's sink: keeps a row that lies in the code. When the
// block is full the rows are compacted first; it grows only when that
// frees less than half of it, so that it holds at most about two rows an
// address of the code, whatever the table repeats.
void TakeRow(void* context, const LineRow& row) {
  Rows* r = static_cast<Rows*>(context);
  if (r->noMemory || !InCode(*r, row.address)) return;
  if (r->count == r->room) {
    if (r->count > 0) Compact(r);  // not mutated: compacting bounds the memory, not the rows
    if (r->room == 0 || r->count > r->room / 2) {
      std::size_t room = r->room < 1024 ? 1024 : r->room * 2;
      void* grown = std::realloc(r->rows, room * sizeof(Row));
      if (grown == nullptr) {
        r->noMemory = true;
        return;
      }
      r->rows = static_cast<Row*>(grown);
      r->room = room;
    }
  }
  int64_t line = row.endSequence || row.line < 0 ? 0 : row.line;  // not mutated: 0 stays 0
  r->rows[r->count++] = Row{static_cast<uint32_t>(row.address), row.file, line, r->order++};
}

// A source file to read: its path, and the table's file that names it.
struct Source {
  char* path;
  bool tooLong;  // the path is too long to look for, or past kPathRoom: `path` is the name
  uint32_t file;
  uint32_t id;  // the same for the files of one path
};

int ByFile(const void* a, const void* b) {
  uint32_t x = static_cast<const Source*>(a)->file, y = static_cast<const Source*>(b)->file;
  return x < y ? -1 : x > y ? 1 : 0;
}

int ByPath(const void* a, const void* b) {
  const Source& x = *static_cast<const Source*>(a);
  const Source& y = *static_cast<const Source*>(b);
  if (x.tooLong != y.tooLong) return x.tooLong ? 1 : -1;
  return std::strcmp(x.path, y.path);
}

// A line to show: its source, its line, and where its text is kept.
struct Need {
  uint32_t id;
  int64_t line;
  uint32_t text;
  uint32_t length;
};

int NeedOrder(const void* a, const void* b) {
  const Need& x = *static_cast<const Need*>(a);
  const Need& y = *static_cast<const Need*>(b);
  if (x.id != y.id) return x.id < y.id ? -1 : 1;
  return x.line < y.line ? -1 : x.line > y.line ? 1 : 0;
}

// True for a path that names its file from the root (or a drive).
bool Rooted(const char* p) {
  if (p[0] == '/' || p[0] == '\\') return true;
  bool letter = (p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z');
  return letter && p[1] == ':';
}

// Appends `part` to the path of `n` characters in `path`, with a "/"
// between them; false when the path grows past its room.
bool Join(char* path, std::size_t* n, const char* part) {
  std::size_t k = std::strlen(part);
  bool slash = *n > 0 && path[*n - 1] != '/' && path[*n - 1] != '\\';
  if (*n + slash + k >= kSourcePathMax) return false;
  if (slash) path[(*n)++] = '/';
  std::memcpy(path + *n, part, k + 1);
  *n += k;
  return true;
}

// The path `f` is read from, in a block of its own: its name when that is
// rooted; else its directory and the name, the directory taken in the
// compilation directory when it is not rooted itself. A path longer than
// kSourcePathMax is kept as its name alone, with `*tooLong` set. nullptr
// when memory ran out.
char* PathOf(const LineFile& f, bool* tooLong) {
  char path[kSourcePathMax];
  std::size_t n = 0;
  bool ok = true;
  if (!Rooted(f.name)) {
    const char* dir = f.dir;
    if ((dir == nullptr || !Rooted(dir)) && f.compDir != nullptr) ok = Join(path, &n, f.compDir);
    if (ok && dir != nullptr) ok = Join(path, &n, dir);
  }
  if (ok) ok = Join(path, &n, f.name);
  *tooLong = !ok;
  const char* whole = ok ? path : f.name;
  std::size_t size = std::strlen(whole) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, whole, size);
  return copy;
}

// `path` as a warning shows it: in quotes, each byte that is no printable
// ASCII character (and "\") as \xNN, cut after 200 characters with "...".
void ShownPath(const char* path, char* out, std::size_t room) {
  std::size_t o = 0;
  out[o++] = '\'';
  for (std::size_t i = 0; path[i] != '\0'; i++) {
    if (o > 200 || o + 8 > room) {
      std::memcpy(out + o, "...", 3);
      o += 3;
      break;
    }
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out[o++] = static_cast<char>(c);
    } else {
      std::snprintf(out + o, 5, "\\x%02X", static_cast<unsigned>(c));
      o += 4;
    }
  }
  out[o++] = '\'';
  out[o] = '\0';
}

// What the marks are made with.
struct Work {
  Rows rows;
  Source* sources = nullptr;  // by file
  std::size_t sourceCount = 0;
  const Source** byId = nullptr;  // one source of each id
  std::size_t pathBytes = 0;      // the room the paths take
  std::size_t pastRoom = 0;       // the sources not read for want of it
  Need* needs = nullptr;
  std::size_t needCount = 0;
  char* pool = nullptr;
  std::size_t poolSize = 0;
  char* why;
};

bool NoMemory(Work* w, const char* what) {
  std::snprintf(w->why, kElfWhySize, "there is no memory for %s", what);
  return false;
}

// The code's loaded sections, in address order.
bool TakeCode(const ElfSection* const* loaded, int loadedCount, Work* w) {
  Rows& r = w->rows;
  r.code = static_cast<const ElfSection**>(
      std::calloc(static_cast<std::size_t>(loadedCount) + 1, sizeof(ElfSection*)));
  if (r.code == nullptr) return NoMemory(w, "its sections");  // not mutated: no test runs out
  for (int i = 0; i < loadedCount; i++)
    if ((loaded[i]->flags & kElfExecute) != 0) r.code[r.codeCount++] = loaded[i];
  return true;
}

// The sources the rows name: one for each file, and one id for the files
// of one path.
bool TakeSources(const LineTable& table, Work* w) {
  const Rows& r = w->rows;
  w->sources = static_cast<Source*>(std::calloc(r.count + 1, sizeof(Source)));
  if (w->sources == nullptr) return NoMemory(w, "its source files");
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; i++)
    if (r.rows[i].line > 0) w->sources[n++].file = r.rows[i].file;
  std::qsort(w->sources, n, sizeof(Source), ByFile);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; i++)
    if (kept == 0 || w->sources[kept - 1].file != w->sources[i].file)
      w->sources[kept++].file = w->sources[i].file;
  w->sourceCount = kept;
  for (std::size_t i = 0; i < kept; i++) {
    Source& s = w->sources[i];
    s.path = PathOf(table.files[s.file], &s.tooLong);
    if (s.path == nullptr) return NoMemory(w, "the paths of its source files");
    w->pathBytes += std::strlen(s.path) + 1;
    if (w->pathBytes > kPathRoom && !s.tooLong) {
      std::free(s.path);
      s.path = PathOf(LineFile{"", nullptr, nullptr}, &s.tooLong);
      if (s.path == nullptr)  // not mutated: no test runs out of memory
        return NoMemory(w, "the paths of its source files");
      s.tooLong = true;
      w->pastRoom++;
    }
  }
  std::qsort(w->sources, kept, sizeof(Source), ByPath);
  uint32_t id = 0;
  for (std::size_t i = 0; i < kept; i++) {
    if (i > 0 && ByPath(&w->sources[i - 1], &w->sources[i]) != 0) id++;
    w->sources[i].id = id;
  }
  std::qsort(w->sources, kept, sizeof(Source), ByFile);
  w->byId = static_cast<const Source**>(std::calloc(kept + 1, sizeof(Source*)));
  if (w->byId == nullptr) return NoMemory(w, "its source files");  // not mutated: as above
  for (std::size_t i = 0; i < kept; i++) w->byId[w->sources[i].id] = &w->sources[i];
  return true;
}

// The source of the table's file `file`.
const Source* SourceOf(const Work& w, uint32_t file) {
  Source key{nullptr, false, file, 0};
  return static_cast<const Source*>(
      std::bsearch(&key, w.sources, w.sourceCount, sizeof(Source), ByFile));
}

// The lines the rows name, once each, by source and line.
bool TakeNeeds(Work* w) {
  const Rows& r = w->rows;
  w->needs = static_cast<Need*>(std::calloc(r.count + 1, sizeof(Need)));
  if (w->needs == nullptr) return NoMemory(w, "its source lines");
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; i++)
    if (r.rows[i].line > 0)
      w->needs[n++] = Need{SourceOf(*w, r.rows[i].file)->id, r.rows[i].line, 0, 0};
  std::qsort(w->needs, n, sizeof(Need), NeedOrder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; i++)
    if (kept == 0 || NeedOrder(&w->needs[kept - 1], &w->needs[i]) != 0)
      w->needs[kept++] = w->needs[i];
  w->needCount = kept;
  // Each line's text takes kStatementShown characters at most.
  w->pool = static_cast<char*>(std::malloc(kept * kStatementShown + 1));
  if (w->pool == nullptr) return NoMemory(w, "its source lines");
  return true;
}

// Reads the lines `first` to `last` - 1 of the needs (those of one source,
// by line) from the file `path`; notes a file that cannot be read or that
// ends before a line it should hold.
void ReadSource(Work* w, const Source& from, std::size_t first, std::size_t last,
                ListingWarnings* warnings) {
  char text[kFileWarningSize], shown[kFileWarningSize];
  ShownPath(from.path, shown, 260);
  if (from.tooLong && from.path[0] == '\0') return;  // past kPathRoom: told once for all
  if (from.tooLong) {
    std::snprintf(text, sizeof text,
                  "the path of the source file %s is longer than %llu characters: its statements "
                  "are not shown",
                  shown, static_cast<unsigned long long>(kSourcePathMax - 1));
    NoteFileWarning(warnings, text);
    return;
  }
  int reason = DosOpen(&source, from.path, "rb");
  char line[kLineRead + kDosBufPad];
  int64_t at = 0;  // the lines read
  std::size_t i = first;
  while (reason == 0 && i < last) {
    const char* got = nullptr;
    int n = DosGetLine(&source, line, kLineRead, &got);
    if (n < 0) break;
    if (source.cut)
      DosSkipLine(
          &source, [](void*, const char*, std::size_t) {}, nullptr);
    at++;
    if (w->needs[i].line != at) continue;
    std::size_t length = static_cast<std::size_t>(n);
    if (length > 0 && got[length - 1] == '\r') length--;
    int shownLength = ShowStatement(got, length, w->pool + w->poolSize);
    w->needs[i] = Need{w->needs[i].id, at, static_cast<uint32_t>(w->poolSize),
                       static_cast<uint32_t>(shownLength)};
    w->poolSize += static_cast<std::size_t>(shownLength);
    i++;
  }
  if (reason == 0) reason = DosError(&source);
  if (reason == 0 || source.fd >= 0) DosClose(&source);
  if (reason != 0) {
    std::snprintf(text, sizeof text,
                  "the source file %s cannot be read (%s): its statements are not shown", shown,
                  DosReasonText(reason));
    NoteFileWarning(warnings, text);
  } else if (i < last) {
    std::snprintf(text, sizeof text,
                  "the source file %s has %lld lines, but the line table names line %lld: the "
                  "statements past its end are not shown",
                  shown, static_cast<long long>(at), static_cast<long long>(w->needs[i].line));
    NoteFileWarning(warnings, text);
  }
}

void ReadSources(Work* w, ListingWarnings* warnings) {
  // Told first, so that the warnings about the files read cannot hide it.
  if (w->pastRoom > 0) {
    char text[kFileWarningSize];
    std::snprintf(text, sizeof text,
                  "its line table names source files whose paths take more than %llu MiB: the "
                  "statements of %llu of them are not shown",
                  static_cast<unsigned long long>(kPathRoom >> 20),
                  static_cast<unsigned long long>(w->pastRoom));
    NoteFileWarning(warnings, text);
  }
  for (std::size_t first = 0; first < w->needCount;) {
    std::size_t last = first;
    while (last < w->needCount && w->needs[last].id == w->needs[first].id) last++;
    ReadSource(w, *w->byId[w->needs[first].id], first, last, warnings);
    first = last;
  }
}

// The marks: one a row kept, with the text of its line.
bool TakeMarks(Work* w, SourceMarks* marks) {
  const Rows& r = w->rows;
  marks->marks = static_cast<SourceMark*>(std::calloc(r.count + 1, sizeof(SourceMark)));
  if (marks->marks == nullptr) return NoMemory(w, "its statements");
  for (std::size_t i = 0; i < r.count; i++) {
    const Row& row = r.rows[i];
    SourceMark m{row.address, 0, 0};
    if (row.line > 0) {
      Need key{SourceOf(*w, row.file)->id, row.line, 0, 0};
      const Need* need = static_cast<const Need*>(
          std::bsearch(&key, w->needs, w->needCount, sizeof(Need), NeedOrder));
      m.text = need->text;
      m.length = need->length;
    }
    marks->marks[marks->count++] = m;
  }
  marks->pool = w->pool;
  w->pool = nullptr;
  return true;
}

void FreeWork(Work* w) {
  std::free(w->rows.code);
  std::free(w->rows.rows);
  for (std::size_t i = 0; i < w->sourceCount; i++) std::free(w->sources[i].path);
  std::free(w->sources);
  std::free(w->byId);
  std::free(w->needs);
  std::free(w->pool);
}

bool Read(const ElfImage& image, const ElfSection* const* loaded, int loadedCount, Work* w,
          SourceMarks* marks, ListingWarnings* warnings) {
  if (!TakeCode(loaded, loadedCount, w)) return false;
  LineTable table;
  bool ok = ReadLineTable(image, &table, TakeRow, &w->rows, w->why);
  if (ok && table.skipped > 0) {
    char text[kFileWarningSize];
    std::snprintf(text, sizeof text, "%s: its DB lines show addresses, not statements",
                  table.skipWhy);
    NoteFileWarning(warnings, text);
  }
  if (ok && w->rows.noMemory) ok = NoMemory(w, "its line table");
  if (ok) {
    Compact(&w->rows);
    ok = TakeSources(table, w) && TakeNeeds(w);
  }
  FreeLineTable(&table);
  if (!ok) return false;
  ReadSources(w, warnings);
  return TakeMarks(w, marks);
}

}  // namespace

int ShowStatement(const char* line, std::size_t n, char* out) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  auto symbol = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
  };
  // The labels before the statement, each a name and its ":".
  std::size_t i = 0;
  for (;;) {
    while (i < n && blank(line[i])) i++;
    std::size_t j = i;
    while (j < n && symbol(line[j])) j++;
    if (j == i || j == n || line[j] != ':') break;
    i = j + 1;
  }
  // The statement without its comments: a "|" outside a string or a
  // character constant ends it, a "/* */" counts as a blank.
  char kept[kLineRead];
  std::size_t k = 0;
  bool quoted = false;
  for (std::size_t p = i; p < n && k + 2 < sizeof kept; p++) {
    char c = line[p];
    if (quoted) {
      kept[k++] = c;
      if (c == '\\' && p + 1 < n) {
        kept[k++] = line[++p];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '|') break;
    if (c == '/' && p + 1 < n && line[p + 1] == '*') {
      const char* close = nullptr;
      for (std::size_t q = p + 2; q + 1 < n; q++) {
        if (line[q] == '*' && line[q + 1] == '/') {
          close = line + q;
          break;
        }
      }
      if (close == nullptr) break;
      p = static_cast<std::size_t>(close - line) + 1;
      kept[k++] = ' ';
      continue;
    }
    if (c == '"') quoted = true;
    kept[k++] = blank(c) ? ' ' : c;
    if (c == '\'' && p + 1 < n) kept[k++] = line[++p];
  }
  while (k > 0 && kept[k - 1] == ' ') k--;
  std::size_t mnemonic = 0;
  while (mnemonic < k && kept[mnemonic] != ' ') mnemonic++;
  std::size_t operand = mnemonic;
  while (operand < k && kept[operand] == ' ') operand++;

  // Shown, each character as one column or an escape of four; `fits` is
  // where the text stands at its last character that leaves room for "...".
  int o = 0, fits = 0;
  bool over = false;
  auto put = [&](unsigned char c) {
    if (over) return;
    int width = c >= 0x20 && c < 0x7F && c != '\\' ? 1 : 4;
    if (o + width > kStatementShown) {
      over = true;
      return;
    }
    if (width == 1) {
      out[o] = static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      std::memcpy(out + o, hex, 4);
    }
    o += width;
    if (o <= kStatementShown - 3) fits = o;
  };
  for (std::size_t p = 0; p < mnemonic; p++) put(static_cast<unsigned char>(kept[p]));
  if (operand < k) {
    do put(' ');
    while (o < 10 && !over);
    for (std::size_t p = operand; p < k; p++) put(static_cast<unsigned char>(kept[p]));
  }
  if (over) {
    std::memcpy(out + fits, "...", 3);
    o = fits + 3;
  }
  return o;
}

bool ReadSourceMarks(const ElfImage& image, const ElfSection* const* loaded, int loadedCount,
                     SourceMarks* marks, ListingWarnings* warnings, char* why) {
  *marks = SourceMarks{};
  Work w;
  w.why = why;
  bool ok = Read(image, loaded, loadedCount, &w, marks, warnings);
  FreeWork(&w);
  if (!ok) FreeSourceMarks(marks);
  return ok;
}

void FreeSourceMarks(SourceMarks* marks) {
  std::free(marks->marks);
  std::free(marks->pool);
  *marks = SourceMarks{};
}
