// The statements of a linked program's code. The line table gives rows
// (address, file, line) in sequences; only the rows in the code's loaded
// sections are kept, the last one at each address whose line is known, in
// memory bounded by the code's size, and the sequences' ranges are kept to
// find two that describe the same bytes. Then each source file the kept
// rows name is read once, line by line, and only the lines they name are
// kept, as their comments show them.
#include "dbgen/elfsource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/grow.h"
#include "elf/linetable.h"
#include "platform/dosstream.h"
#include "text/escape.h"

namespace {

// The longest path of a source file that is looked for.
constexpr std::size_t kSourcePathMax = 4096;

// The room the paths of the source files may take in all: a program's
// line table may name any number of files in long directories, and memory
// stays bounded. A real program's paths take a few kilobytes.
constexpr std::size_t kPathRoom = std::size_t{32} << 20;

// The most of a source line that is looked at: far more than any
// statement shows (500 blanks before one still show it), and bounded.
constexpr std::size_t kSourceLineMax = 64 * 1024;

// A row kept: the address it runs at and the one its byte is loaded at,
// its file (an index into the table's files), its line (0: no statement
// known, as at an end of sequence), and its place in the table, which
// tells the last row of an address.
struct Row {
  uint32_t run;
  uint32_t load;
  uint32_t file;
  int64_t line;
  uint64_t order;
};

// A range of run addresses that `depth` sequences describe (1, or 2 for
// two or more).
struct Range {
  uint64_t start;
  uint64_t end;
  int depth;
};

// The rows as the table gives them, and where they may lie.
struct Rows {
  const ElfSection** code = nullptr;  // the loaded sections of code, by run address
  uint64_t* reach = nullptr;          // the furthest end of code[0..i], for overlapping ones
  int codeCount = 0;
  Row* rows = nullptr;
  std::size_t count = 0;
  std::size_t room = 0;
  uint64_t order = 0;
  Range* ranges = nullptr;  // the sequences that lie in the code
  std::size_t rangeCount = 0;
  std::size_t rangeRoom = 0;
  bool inSequence = false;  // a row since the last end of sequence
  uint64_t sequenceStart = 0;
  bool sequenceDead = false;   // the sequence at hand describes no live code
  uint32_t* starts = nullptr;  // the run addresses of the names in the code, in order
  std::size_t startCount = 0;
  std::size_t deadCount = 0;  // the dead sequences that meet the code
  uint64_t deadStart = 0;     // the first of them
  uint64_t deadEnd = 0;
  bool noMemory = false;
};

int RowOrder(const void* a, const void* b) {
  const Row& x = *static_cast<const Row*>(a);
  const Row& y = *static_cast<const Row*>(b);
  if (x.run != y.run) return x.run < y.run ? -1 : 1;
  return x.order < y.order ? -1 : x.order > y.order ? 1 : 0;
}

int ByRunAddress(const void* a, const void* b) {
  const ElfSection* x = *static_cast<const ElfSection* const*>(a);
  const ElfSection* y = *static_cast<const ElfSection* const*>(b);
  return x->addr < y->addr ? -1 : x->addr > y->addr ? 1 : 0;
}

// The index of the last section of code that begins at or before `at`
// (-1 for none).
int LastAtOrBefore(const Rows& r, uint64_t at) {
  int lo = 0, hi = r.codeCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (r.code[mid]->addr <= at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - 1;
}

// The section of code that the run address `at` lies in, or nullptr when
// none does or, for overlays that run at one address, more than one.
const ElfSection* CodeAt(const Rows& r, uint64_t at) {
  const ElfSection* found = nullptr;
  for (int i = LastAtOrBefore(r, at); i >= 0 && r.reach[i] > at; i--) {
    const ElfSection* s = r.code[i];
    if (at - s->addr < s->size) {
      if (found != nullptr) return nullptr;
      found = s;
    }
  }
  return found;
}

// True when the run addresses from `start` to `end` meet the code.
bool MeetsCode(const Rows& r, uint64_t start, uint64_t end) {
  for (int i = LastAtOrBefore(r, end - 1); i >= 0 && r.reach[i] > start; i--)
    if (uint64_t{r.code[i]->addr} + r.code[i]->size > start) return true;
  return false;
}

// Sorts the rows by address and keeps one of each address: the last whose
// line is known, else the last. A row that another follows at its address
// describes no byte, and an end of sequence hides no statement that
// begins where it ends.
void Compact(Rows* r) {
  if (r->count == 0) return;  // no block yet, and qsort takes none
  // A table's rows mostly come in address order (a sequence's rise, and
  // the linker lays the sequences out in order): then no sort is needed.
  bool sorted = true;
  for (std::size_t i = 1; i < r->count && sorted; i++)
    sorted = RowOrder(&r->rows[i - 1], &r->rows[i]) <= 0;
  if (!sorted) std::qsort(r->rows, r->count, sizeof(Row), RowOrder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r->count; i++) {
    const Row& row = r->rows[i];
    if (kept > 0 && r->rows[kept - 1].run == row.run) {
      if (row.line == 0 && r->rows[kept - 1].line > 0) continue;
      kept--;
    }
    r->rows[kept++] = row;
  }
  r->count = kept;
}

// A change of depth at a run address, for the sweep over the ranges.
struct Edge {
  uint64_t at;
  int delta;
};

int EdgeOrder(const void* a, const void* b) {
  uint64_t x = static_cast<const Edge*>(a)->at, y = static_cast<const Edge*>(b)->at;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Merges the ranges into ranges that do not overlap, each with the depth
// of the sequences over it (2 for two or more), neighbours of one depth
// joined: what is left to tell a second sequence over the same bytes, in
// room bounded by the code's size. False when there is no memory.
bool Sweep(Rows* r) {
  if (r->rangeCount == 0) return true;
  Edge* edges = static_cast<Edge*>(std::calloc(2 * r->rangeCount, sizeof(Edge)));
  if (edges == nullptr) return false;
  for (std::size_t i = 0; i < r->rangeCount; i++) {
    edges[2 * i] = Edge{r->ranges[i].start, r->ranges[i].depth};
    edges[2 * i + 1] = Edge{r->ranges[i].end, -r->ranges[i].depth};
  }
  std::size_t n = 2 * r->rangeCount;
  std::qsort(edges, n, sizeof(Edge), EdgeOrder);
  std::size_t kept = 0;
  int depth = 0;
  for (std::size_t i = 0; i < n;) {
    uint64_t at = edges[i].at;
    for (; i < n && edges[i].at == at; i++) depth += edges[i].delta;
    if (i == n) break;
    int shown = depth >= 2 ? 2 : depth;
    uint64_t next = edges[i].at;
    if (shown == 0) continue;
    if (kept > 0 && r->ranges[kept - 1].end == at && r->ranges[kept - 1].depth == shown) {
      r->ranges[kept - 1].end = next;
    } else {
      r->ranges[kept++] = Range{at, next, shown};
    }
  }
  std::free(edges);
  r->rangeCount = kept;
  return true;
}

// True when a name of the code (a function's, a label's) lies at the run
// address `at`.
bool NameAt(const Rows& r, uint64_t at) {
  std::size_t lo = 0, hi = r.startCount;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (r.starts[mid] < at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < r.startCount && r.starts[lo] == at;
}

// Keeps the range of a sequence that ends at `end` and meets the code.
// When the block is full the ranges are swept first; it grows only when
// that frees less than half of it.
void TakeSequence(Rows* r, uint64_t end) {
  uint64_t start = r->sequenceStart;
  if (end <= start || !MeetsCode(*r, start, end)) return;
  if (r->rangeCount == r->rangeRoom) {
    if (!Sweep(r)) {
      r->noMemory = true;
      return;
    }
    if ((r->rangeRoom == 0 || r->rangeCount > r->rangeRoom / 2) &&
        !GrowBlock(&r->ranges, &r->rangeRoom, r->rangeCount + 1, 256)) {
      r->noMemory = true;
      return;
    }
  }
  r->ranges[r->rangeCount++] = Range{start, end, 1};
}

// The line table's sink: notes where each sequence runs, and keeps a row
// that lies in the code. When the block is full the rows are compacted
// first; it grows only when that frees less than half of it, so that it
// holds at most about two rows an address of the code, whatever the table
// repeats.
void TakeRow(void* context, const LineRow& row) {
  Rows* r = static_cast<Rows*>(context);
  if (r->noMemory) return;
  if (!r->inSequence) {
    r->inSequence = true;
    r->sequenceStart = row.address;
    // A live sequence begins at a function or a label of the code. On the
    // 68000 address 0 holds the reset vectors, never code: a sequence that
    // begins there is of a function the linker removed (--gc-sections
    // leaves its rows at its address 0), whatever bytes lie there now.
    r->sequenceDead = row.address == 0 || !NameAt(*r, row.address);
  }
  if (row.endSequence) {
    r->inSequence = false;
    if (!r->sequenceDead) {
      TakeSequence(r, row.address);
    } else if (row.address > r->sequenceStart && MeetsCode(*r, r->sequenceStart, row.address)) {
      if (r->deadCount++ == 0) {
        r->deadStart = r->sequenceStart;
        r->deadEnd = row.address;
      }
    }
  }
  if (r->sequenceDead) return;
  const ElfSection* in = CodeAt(*r, row.address);
  if (in == nullptr) return;
  if (r->count == r->room) {
    if (r->count > 0) Compact(r);
    if ((r->room == 0 || r->count > r->room / 2) &&
        !GrowBlock(&r->rows, &r->room, r->count + 1, 1024)) {
      r->noMemory = true;
      return;
    }
  }
  int64_t line = row.endSequence || row.line < 0 ? 0 : row.line;
  uint32_t load = static_cast<uint32_t>(row.address - in->addr + in->lma);
  r->rows[r->count++] = Row{static_cast<uint32_t>(row.address), load, row.file, line, r->order++};
}

// A source file to read: its path, and the table's file that names it.
struct Source {
  char* path;
  bool tooLong;  // the path is too long to look for, or past kPathRoom: `path` is the name
  uint32_t file;
  uint32_t id;    // the same for the files of one path
  Syntax syntax;  // how its lines are read
  bool told;      // its unit or its name tells its language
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
// compilation directory when it is not rooted itself, and what is still
// relative then taken in `sourceDir` (nullptr: the working folder). A path
// longer than kSourcePathMax is kept as its name alone, with `*tooLong`
// set. nullptr when memory ran out.
char* PathOf(const LineFile& f, const char* sourceDir, bool* tooLong) {
  char path[kSourcePathMax];
  std::size_t n = 0;
  bool ok = true;
  if (!Rooted(f.name)) {
    const char* dir = f.dir;
    const char* first = dir != nullptr && Rooted(dir) ? dir
                        : f.compDir != nullptr        ? f.compDir
                                                      : dir;
    if (sourceDir != nullptr && (first == nullptr || !Rooted(first)))
      ok = Join(path, &n, sourceDir);
    if (ok && (dir == nullptr || !Rooted(dir)) && f.compDir != nullptr)
      ok = Join(path, &n, f.compDir);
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
// `out` has kFileWarningSize / 2 bytes, which that fits with room to spare.
void ShownPath(const char* path, char* out) {
  std::size_t o = 0;
  out[o++] = '\'';
  for (std::size_t i = 0; path[i] != '\0'; i++) {
    if (o > 200) {
      std::memcpy(out + o, "...", 3);
      o += 3;
      break;
    }
    o += static_cast<std::size_t>(
        PutByte(out + o, static_cast<unsigned char>(path[i]), kEscapeHigh | kEscapeBackslash));
  }
  out[o++] = '\'';
  out[o] = '\0';
}

// A source line as it is read: up to kSourceLineMax bytes of it.
struct LineRead {
  char* text;
  std::size_t length;
};

void TakePiece(void* context, const char* p, std::size_t n) {
  LineRead* line = static_cast<LineRead*>(context);
  std::size_t room = kSourceLineMax - line->length;
  std::size_t take = n < room ? n : room;
  std::memcpy(line->text + line->length, p, take);
  line->length += take;
}

// What the marks are made with.
struct Work {
  Rows rows;
  SourceOptions options;
  Source* sources = nullptr;  // by file
  std::size_t sourceCount = 0;
  const Source** byId = nullptr;    // one source of each id
  const Source** byFile = nullptr;  // the source of each file of the table, or nullptr
  uint32_t fileCount = 0;
  std::size_t pathBytes = 0;  // the room the paths take
  std::size_t pastRoom = 0;   // the sources not read for want of it
  Need* needs = nullptr;
  std::size_t needCount = 0;
  char* pool = nullptr;  // the statements' texts
  std::size_t poolSize = 0;
  std::size_t poolRoom = 0;
  char* line = nullptr;  // kSourceLineMax bytes: the source line being read
  char* kept = nullptr;  // kSourceLineMax bytes: its statement without labels and comments
  Failure* err;
};

bool NoMemory(Work* w, const char* what) {
  return Reason(w->err, "there is no memory for %s", what);
}

// The code's loaded sections, in run address order, and how far each
// reaches with those before it.
int ByValue(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The run addresses of the names in the sections of code: where a live
// sequence may begin.
bool TakeStarts(const ElfImage& image, Work* w) {
  Rows& r = w->rows;
  r.starts = static_cast<uint32_t*>(
      std::calloc(static_cast<std::size_t>(image.symbolCount) + 1, sizeof(uint32_t)));
  if (r.starts == nullptr) return NoMemory(w, "its symbols");
  for (int i = 0; i < image.symbolCount; i++) {
    const ElfSymbol& s = image.symbols[i];
    if (s.type != kElfNoType && s.type != kElfFunction && s.type != kElfObject) continue;
    if (s.shndx == 0 || s.shndx == kElfAbsolute || s.name[0] == '\0') continue;
    if ((image.sections[s.shndx].flags & kElfExecute) == 0) continue;
    r.starts[r.startCount++] = s.value;
  }
  std::qsort(r.starts, r.startCount, sizeof(uint32_t), ByValue);
  return true;
}

bool TakeCode(const ElfSection* const* loaded, int loadedCount, Work* w) {
  Rows& r = w->rows;
  std::size_t room = static_cast<std::size_t>(loadedCount) + 1;
  r.code = static_cast<const ElfSection**>(std::calloc(room, sizeof(ElfSection*)));
  r.reach = static_cast<uint64_t*>(std::calloc(room, sizeof(uint64_t)));
  if (r.code == nullptr || r.reach == nullptr) return NoMemory(w, "its sections");
  for (int i = 0; i < loadedCount; i++)
    if ((loaded[i]->flags & kElfExecute) != 0) r.code[r.codeCount++] = loaded[i];
  std::qsort(r.code, static_cast<std::size_t>(r.codeCount), sizeof(ElfSection*), ByRunAddress);
  uint64_t reach = 0;
  for (int i = 0; i < r.codeCount; i++) {
    uint64_t end = uint64_t{r.code[i]->addr} + r.code[i]->size;
    reach = end > reach ? end : reach;
    r.reach[i] = reach;
  }
  return true;
}

// True when the run address `at` lies in a range that two sequences
// describe.
bool Described2(const Rows& r, uint64_t at) {
  std::size_t lo = 0, hi = r.rangeCount;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (r.ranges[mid].end <= at) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < r.rangeCount && r.ranges[lo].start <= at && r.ranges[lo].depth >= 2;
}

// True when two loaded sections of code run at `at`: overlays.
bool Overlays(const Rows& r, uint64_t at) {
  int n = 0;
  for (int i = 0; i < r.codeCount; i++)
    if (at >= r.code[i]->addr && at - r.code[i]->addr < r.code[i]->size) n++;
  return n > 1;
}

// Tells, once, of the sequences left out because they begin at address 0.
void WarnDead(const Rows& r, InputWarnings* warnings) {
  if (r.deadCount == 0) return;
  char text[kFileWarningSize];
  std::snprintf(text, sizeof text,
                "its line table describes the bytes that run at %08llX to %08llX with a sequence "
                "that begins at no function (a function the linker removed, left at its address "
                "0, where the 68000's reset vectors are)%s: it is not shown",
                static_cast<unsigned long long>(r.deadStart),
                static_cast<unsigned long long>(r.deadEnd - 1),
                r.deadCount > 1 ? ", and more sequences so" : "");
  NoteFileWarning(warnings, text);
}

// Leaves out the rows in ranges that two sequences describe, where keldra
// cannot tell which sequence is the code's, and warns of them once.
void DropDescribedTwice(Work* w, InputWarnings* warnings) {
  Rows& r = w->rows;
  WarnDead(r, warnings);
  std::size_t ranges = 0;
  const Range* first = nullptr;
  for (std::size_t i = 0; i < r.rangeCount; i++) {
    if (r.ranges[i].depth < 2) continue;
    if (first == nullptr) first = &r.ranges[i];
    ranges++;
  }
  if (ranges == 0) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r.count; i++)
    if (!Described2(r, r.rows[i].run)) r.rows[kept++] = r.rows[i];
  r.count = kept;
  char text[kFileWarningSize];
  std::snprintf(text, sizeof text,
                "its line table describes the bytes that run at %08llX to %08llX with two "
                "sequences (%s)%s: their DB lines show addresses, not statements",
                static_cast<unsigned long long>(first->start),
                static_cast<unsigned long long>(first->end - 1),
                Overlays(r, first->start) ? "overlays that run at one address"
                                          : "a function the linker removed?",
                ranges > 1 ? ", and more ranges so" : "");
  NoteFileWarning(warnings, text);
}

// Tells, once, of a source whose unit tells no language (a split DWARF
// skeleton unit, whose .dwo is not read) and whose name does not either.
void WarnNoLanguage(const Work& w, InputWarnings* warnings) {
  for (std::size_t i = 0; i < w.sourceCount; i++) {
    if (w.sources[i].told) continue;
    char text[kFileWarningSize], shown[kFileWarningSize / 2];
    ShownPath(w.sources[i].path, shown);
    std::snprintf(text, sizeof text,
                  "the unit of the source file %s tells no language, nor does its name: its "
                  "lines are shown as GNU as reads them",
                  shown);
    NoteFileWarning(warnings, text);
    return;
  }
}

// The sources the rows name: one for each file, and one id for the files
// of one path.
bool TakeSources(const LineTable& table, Work* w) {
  const Rows& r = w->rows;
  // A mark for each file of the table that a row with a line names: the
  // sources are as many as the table's files at most, whatever the rows.
  w->fileCount = table.fileCount;
  w->byFile = static_cast<const Source**>(std::calloc(table.fileCount + 1, sizeof(Source*)));
  if (w->byFile == nullptr) return NoMemory(w, "its source files");
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r.count; i++) {
    uint32_t file = r.rows[i].file;
    if (r.rows[i].line <= 0 || file >= table.fileCount || w->byFile[file] != nullptr) continue;
    w->byFile[file] = reinterpret_cast<const Source*>(w);  // marked: a source is made below
    kept++;
  }
  w->sources = static_cast<Source*>(std::calloc(kept + 1, sizeof(Source)));
  if (w->sources == nullptr) return NoMemory(w, "its source files");
  kept = 0;
  for (uint32_t file = 0; file < table.fileCount; file++)
    if (w->byFile[file] != nullptr) w->sources[kept++].file = file;
  w->sourceCount = kept;
  for (std::size_t i = 0; i < kept; i++) {
    Source& s = w->sources[i];
    const LineFile& f = table.files[s.file];
    s.syntax = SyntaxOf(f.name, f.language, &s.told);
    s.path = PathOf(f, w->options.sourceDir, &s.tooLong);
    if (s.path == nullptr) return NoMemory(w, "the paths of its source files");
    w->pathBytes += std::strlen(s.path) + 1;
    if (w->pathBytes > kPathRoom && !s.tooLong) {
      std::free(s.path);
      s.path = PathOf(LineFile{"", nullptr, nullptr, 0}, nullptr, &s.tooLong);
      if (s.path == nullptr) return NoMemory(w, "the paths of its source files");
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
  if (w->byId == nullptr) return NoMemory(w, "its source files");
  for (std::size_t i = 0; i < kept; i++) {
    w->byId[w->sources[i].id] = &w->sources[i];
    w->byFile[w->sources[i].file] = &w->sources[i];
  }
  return true;
}

// The source of the table's file `file`.
const Source* SourceOf(const Work& w, uint32_t file) {
  return file < w.fileCount ? w.byFile[file] : nullptr;
}

// The lines the rows name, once each, by source and line.
bool TakeNeeds(Work* w) {
  const Rows& r = w->rows;
  w->needs = static_cast<Need*>(std::calloc(r.count + 1, sizeof(Need)));
  w->line = static_cast<char*>(std::malloc(kSourceLineMax));
  w->kept = static_cast<char*>(std::malloc(kSourceLineMax));
  if (w->needs == nullptr || w->line == nullptr || w->kept == nullptr)
    return NoMemory(w, "its source lines");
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
  return true;
}

// Keeps the `n` characters of `text` in the pool; false when there is no
// memory for them. The pool grows with what the statements hold, not with
// the room each could take.
bool Keep(Work* w, const char* text, std::size_t n, uint32_t* at) {
  *at = static_cast<uint32_t>(w->poolSize);
  if (n == 0) return true;  // a line without a statement: no pool may be there yet
  if (w->poolSize + n > w->poolRoom && !GrowBlock(&w->pool, &w->poolRoom, w->poolSize + n, 4096))
    return false;
  std::memcpy(w->pool + w->poolSize, text, n);
  w->poolSize += n;
  return true;
}

int Show(const char* line, std::size_t n, Syntax syntax, char* kept, char* out);

// Reads the lines `first` to `last` - 1 of the needs (those of one source,
// by line) from the file `path`, each whole (NULs and all), up to
// kSourceLineMax bytes; notes a file that cannot be read, is newer than the
// program or ends before a line it should hold. False when memory ran out.
bool ReadSource(Work* w, const Source& from, std::size_t first, std::size_t last,
                InputWarnings* warnings) {
  char text[kFileWarningSize], shown[kFileWarningSize / 2];
  ShownPath(from.path, shown);
  if (from.tooLong && from.path[0] == '\0') return true;  // past kPathRoom: told once for all
  if (from.tooLong) {
    std::snprintf(text, sizeof text,
                  "the path of the source file %s is longer than %llu characters: its statements "
                  "are not shown",
                  shown, static_cast<unsigned long long>(kSourcePathMax - 1));
    NoteFileWarning(warnings, text);
    return true;
  }
  DosFile* source = w->options.stream;
  int reason = DosOpen(source, from.path, "rb");
  if (reason == 0 && w->options.programTime >= 0 && DosModTime(source) > w->options.programTime) {
    std::snprintf(text, sizeof text,
                  "the source file %s was changed after the program was built: its statements "
                  "may not match",
                  shown);
    NoteFileWarning(warnings, text);
  }
  int64_t at = 0;        // the lines read
  int64_t pastLook = 0;  // the first line whose statement may begin past kSourceLineMax
  std::size_t i = first;
  while (reason == 0 && i < last) {
    LineRead line{w->line, 0};
    long long n = DosSkipLine(source, TakePiece, &line);
    if (n == 0 && source->eof) break;
    at++;
    if (w->needs[i].line != at) continue;
    // The CR of a CR LF is no part of the line.
    if (line.length > 0 && line.text[line.length - 1] == '\r') line.length--;
    char statement[kStatementShown];
    int length = Show(line.text, line.length, from.syntax, w->kept, statement);
    // A line longer than what is looked at, whose first 64 KiB hold no
    // statement, may hold one past them: told, as a line past the end is.
    if (length == 0 && static_cast<unsigned long long>(n) > kSourceLineMax && pastLook == 0)
      pastLook = at;
    uint32_t kept = 0;
    if (!Keep(w, statement, static_cast<std::size_t>(length), &kept))
      return NoMemory(w, "its source lines");
    w->needs[i] = Need{w->needs[i].id, at, kept, static_cast<uint32_t>(length)};
    i++;
  }
  if (reason == 0) reason = DosError(source);
  if (reason == 0 || source->fd >= 0) DosClose(source);
  if (reason != 0) {
    // A path that is relative after the compilation directory (a build
    // with -fdebug-prefix-map=$PWD=.) is read from the working folder,
    // unless --source-dir names another.
    bool relative = !Rooted(from.path) && w->options.sourceDir == nullptr;
    std::snprintf(text, sizeof text,
                  "the source file %s cannot be read (%s): its statements are not shown%s", shown,
                  DosReasonText(reason),
                  relative ? " (a relative path: --source-dir=DIR names the folder its sources "
                             "are taken from)"
                           : "");
    NoteFileWarning(warnings, text);
  } else if (i < last) {
    std::snprintf(text, sizeof text,
                  "the source file %s has %lld lines, but the line table names line %lld: the "
                  "statements past its end are not shown",
                  shown, static_cast<long long>(at), static_cast<long long>(w->needs[i].line));
    NoteFileWarning(warnings, text);
  }
  if (reason == 0 && pastLook != 0) {
    std::snprintf(text, sizeof text,
                  "the source file %s has a line %lld whose first %llu KiB hold no statement: a "
                  "statement past them is not shown",
                  shown, static_cast<long long>(pastLook),
                  static_cast<unsigned long long>(kSourceLineMax >> 10));
    NoteFileWarning(warnings, text);
  }
  return true;
}

bool ReadSources(Work* w, InputWarnings* warnings) {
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
    if (!ReadSource(w, *w->byId[w->needs[first].id], first, last, warnings)) return false;
    first = last;
  }
  return true;
}

int MarkOrder(const void* a, const void* b) {
  const SourceMark& x = *static_cast<const SourceMark*>(a);
  const SourceMark& y = *static_cast<const SourceMark*>(b);
  if (x.address != y.address) return x.address < y.address ? -1 : 1;
  return x.length > y.length ? -1 : x.length < y.length ? 1 : 0;  // a statement first
}

// The marks, by load address: one a row kept, with the text of its line,
// and a mark of nothing at the end of each section of code (a statement
// ends with its section) and at the start of each range two sequences
// describe. At one address a statement wins.
bool TakeMarks(Work* w, SourceMarks* marks) {
  const Rows& r = w->rows;
  std::size_t most = r.count + static_cast<std::size_t>(r.codeCount) + r.rangeCount + 1;
  marks->marks = static_cast<SourceMark*>(std::calloc(most, sizeof(SourceMark)));
  if (marks->marks == nullptr) return NoMemory(w, "its statements");
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; i++) {
    const Row& row = r.rows[i];
    SourceMark m{row.load, 0, 0, 0, 0};
    if (row.line > 0) {
      uint32_t id = SourceOf(*w, row.file)->id;
      Need key{id, row.line, 0, 0};
      const Need* need = static_cast<const Need*>(
          std::bsearch(&key, w->needs, w->needCount, sizeof(Need), NeedOrder));
      m.text = need->text;
      m.length = need->length;
      m.source = id + 1;
      m.line = row.line;
    }
    marks->marks[n++] = m;
  }
  for (int i = 0; i < r.codeCount; i++) {
    uint64_t end = uint64_t{r.code[i]->lma} + r.code[i]->size;
    if (end <= 0xFFFFFFFFu) marks->marks[n++] = SourceMark{static_cast<uint32_t>(end), 0, 0, 0, 0};
  }
  for (std::size_t i = 0; i < r.rangeCount; i++) {
    if (r.ranges[i].depth < 2) continue;
    if (const ElfSection* in = CodeAt(r, r.ranges[i].start))
      marks->marks[n++] =
          SourceMark{static_cast<uint32_t>(r.ranges[i].start - in->addr + in->lma), 0, 0, 0, 0};
  }
  // The rows are in run address order, which is load address order but for
  // code loaded elsewhere than it runs; the ends come after them.
  std::size_t sorted = 1;
  while (sorted < n && MarkOrder(&marks->marks[sorted - 1], &marks->marks[sorted]) <= 0) sorted++;
  if (sorted < n) std::qsort(marks->marks, n, sizeof(SourceMark), MarkOrder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; i++)
    if (kept == 0 || marks->marks[kept - 1].address != marks->marks[i].address)
      marks->marks[kept++] = marks->marks[i];
  // What the sort moved past the kept marks is no mark: the block ends in
  // a mark of nothing.
  for (std::size_t i = kept; i < n; i++) marks->marks[i] = SourceMark{0, 0, 0, 0, 0};
  marks->count = kept;
  marks->pool = w->pool;
  w->pool = nullptr;
  // The path of each source, for the marks that name it: the block of one
  // of its files, which the work then no longer frees.
  std::size_t ids = w->sourceCount > 0 ? w->sources[0].id : 0;
  for (std::size_t i = 0; i < w->sourceCount; i++)
    ids = w->sources[i].id > ids ? w->sources[i].id : ids;
  marks->paths = static_cast<char**>(std::calloc(ids + 2, sizeof(char*)));
  if (marks->paths == nullptr) return NoMemory(w, "its source files");
  marks->pathCount = w->sourceCount > 0 ? ids + 1 : 0;
  for (std::size_t id = 0; id < marks->pathCount; id++) {
    Source* from = const_cast<Source*>(w->byId[id]);
    marks->paths[id] = from->path;
    from->path = nullptr;
  }
  return true;
}

void FreeWork(Work* w) {
  std::free(w->rows.code);
  std::free(w->rows.reach);
  std::free(w->rows.starts);
  std::free(w->rows.rows);
  std::free(w->rows.ranges);
  for (std::size_t i = 0; i < w->sourceCount; i++) std::free(w->sources[i].path);
  std::free(w->sources);
  std::free(w->byId);
  std::free(w->byFile);
  std::free(w->needs);
  std::free(w->pool);
  std::free(w->line);
  std::free(w->kept);
}

bool Read(const ElfImage& image, const ElfSection* const* loaded, int loadedCount, Work* w,
          SourceMarks* marks, InputWarnings* warnings) {
  if (!TakeCode(loaded, loadedCount, w) || !TakeStarts(image, w)) return false;
  LineTable table;
  bool ok = ReadLineTable(image, &table, TakeRow, &w->rows, w->err);
  if (ok && table.skipped > 0) {
    char text[kFileWarningSize];
    std::snprintf(text, sizeof text, "%s: its DB lines show addresses, not statements",
                  table.skipWhy);
    NoteFileWarning(warnings, text);
  }
  if (ok && !w->rows.noMemory && !Sweep(&w->rows)) w->rows.noMemory = true;
  if (ok && w->rows.noMemory) ok = NoMemory(w, "its line table");
  if (ok) {
    Compact(&w->rows);
    DropDescribedTwice(w, warnings);
    ok = TakeSources(table, w) && TakeNeeds(w);
    if (ok) WarnNoLanguage(*w, warnings);
  }
  FreeLineTable(&table);
  if (!ok || !ReadSources(w, warnings)) return false;
  return TakeMarks(w, marks);
}

// Writes a statement's characters into `out`, each as one column or an
// escape of four, up to kStatementShown: past it the text ends in "...",
// put where the last whole character left room for it.
struct Shown {
  char* out;
  bool escapeBackslash;
  int o = 0;
  int fits = 0;
  bool over = false;
  void Put(unsigned char c) {
    // The usual character, printable and far from the end: itself.
    if (c >= 0x20 && c < 0x7F && c != '\\' && o + 4 < kStatementShown - 3) {
      out[o++] = static_cast<char>(c);
      fits = o;
      return;
    }
    if (over) return;
    unsigned flags = kEscapeHigh | (escapeBackslash ? kEscapeBackslash : 0);
    if (o + (EscapedByte(c, flags) ? 4 : 1) > kStatementShown) {
      over = true;
      return;
    }
    o += PutByte(out + o, c, flags);
    if (o <= kStatementShown - 3) fits = o;
  }
  int End() {
    if (!over) return o;
    std::memcpy(out + fits, "...", 3);
    return fits + 3;
  }
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// One statement of GNU as (from `i` to `n`, up to a ";" that ends it), its
// labels and comments left out, into `kept` (`*k` characters so far).
// Returns where the next statement begins (`n` at the line's end or its
// "|" comment).
std::size_t AsmStatement(const char* line, std::size_t i, std::size_t n, bool preprocessed,
                         char* kept, std::size_t* k) {
  auto symbol = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
  };
  // The labels before the statement, each a name and its ":".
  for (;;) {
    while (i < n && Blank(line[i])) i++;
    std::size_t j = i;
    while (j < n && symbol(line[j])) j++;
    if (j == i || j == n || line[j] != ':') break;
    i = j + 1;
  }
  // A "|" outside a string or a character constant ends the line, a ";"
  // the statement; a "/* */" counts as a blank.
  bool quoted = false;
  std::size_t p = i;
  for (; p < n && *k + 2 < kSourceLineMax; p++) {
    char c = line[p];
    if (quoted) {
      kept[(*k)++] = c;
      if (c == '\\' && p + 1 < n) {
        kept[(*k)++] = line[++p];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '|') return n;
    if (c == ';') return p + 1;
    // The C preprocessor takes a "//" comment out of a .S file before GNU
    // as sees the line.
    if (preprocessed && c == '/' && p + 1 < n && line[p + 1] == '/') return n;
    if (c == '/' && p + 1 < n && line[p + 1] == '*') {
      const char* close = nullptr;
      for (std::size_t q = p + 2; q + 1 < n; q++) {
        if (line[q] == '*' && line[q + 1] == '/') {
          close = line + q;
          break;
        }
      }
      if (close == nullptr) return n;
      p = static_cast<std::size_t>(close - line) + 1;
      kept[(*k)++] = ' ';
      continue;
    }
    if (c == '"') quoted = true;
    kept[(*k)++] = Blank(c) ? ' ' : c;
    if (c == '\'' && p + 1 < n) kept[(*k)++] = line[++p];
  }
  return n;
}

// ShowStatement for GNU as: each statement its mnemonic, padded to 10
// columns for the first, and its operand.
int ShowAssembler(const char* line, std::size_t n, bool preprocessed, char* kept, Shown* out) {
  bool any = false;
  for (std::size_t i = 0; i < n;) {
    std::size_t k = 0;
    i = AsmStatement(line, i, n, preprocessed, kept, &k);
    std::size_t from = 0;
    while (from < k && kept[from] == ' ') from++;
    while (k > from && kept[k - 1] == ' ') k--;
    if (k == from) continue;
    std::size_t mnemonic = from;
    while (mnemonic < k && kept[mnemonic] != ' ') mnemonic++;
    std::size_t operand = mnemonic;
    while (operand < k && kept[operand] == ' ') operand++;
    if (any) {
      out->Put(';');
      out->Put(' ');
    }
    int start = out->o;
    for (std::size_t p = from; p < mnemonic; p++) out->Put(static_cast<unsigned char>(kept[p]));
    if (operand < k) {
      do out->Put(' ');
      while (!any && out->o - start < 10 && !out->over);
      for (std::size_t p = operand; p < k; p++) out->Put(static_cast<unsigned char>(kept[p]));
    }
    any = true;
  }
  return out->End();
}

// ShowStatement for C and the other languages: the line as written,
// without its comments, each run of blanks one blank.
int ShowAsWritten(const char* line, std::size_t n, Shown* out) {
  bool blank = false;   // a blank is due before the next character
  char quote = 0;       // the quote of the string or constant inside which we are
  bool number = false;  // inside a number (one that began with a digit): 0b1010'0101, 9'600
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  for (std::size_t p = 0; p < n; p++) {
    char c = line[p];
    if (quote != 0) {
      out->Put(static_cast<unsigned char>(c));
      if (c == '\\' && p + 1 < n) {
        out->Put(static_cast<unsigned char>(line[++p]));
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '/' && p + 1 < n && line[p + 1] == '/') break;
    if (c == '/' && p + 1 < n && line[p + 1] == '*') {
      std::size_t q = p + 2;
      while (q + 1 < n && !(line[q] == '*' && line[q + 1] == '/')) q++;
      if (q + 1 >= n) break;
      p = q + 1;
      blank = true;
      number = false;
      continue;
    }
    if (Blank(c)) {
      blank = true;
      number = false;
      continue;
    }
    if (blank && out->o > 0) out->Put(' ');
    // A "'" between the digits of a number separates them.
    bool separator = c == '\'' && number && p + 1 < n && alnum(line[p + 1]);
    bool wordBefore = !blank && p > 0 && (alnum(line[p - 1]) || line[p - 1] == '_');
    if (c >= '0' && c <= '9' && !wordBefore) number = true;
    if (!separator && !alnum(c) && c != '.' && c != '_' && c != '\'') number = false;
    blank = false;
    if ((c == '"' || c == '\'') && !separator) {
      quote = c;
      number = false;
    }
    out->Put(static_cast<unsigned char>(c));
  }
  return out->End();
}

// ShowStatement with `kept` (kSourceLineMax bytes) for the statement
// without its labels and comments.
int Show(const char* line, std::size_t n, Syntax syntax, char* kept, char* out) {
  Shown shown{out, syntax != Syntax::kAsWritten};
  if (syntax == Syntax::kAsWritten) return ShowAsWritten(line, n, &shown);
  return ShowAssembler(line, n < kSourceLineMax ? n : kSourceLineMax,
                       syntax == Syntax::kPreprocessedGnuAs, kept, &shown);
}

}  // namespace

Syntax SyntaxOf(const char* name, uint32_t language, bool* told) {
  *told = true;
  const char* dot = std::strrchr(name, '.');
  const char* ext = dot != nullptr && std::strchr(dot, '/') == nullptr ? dot + 1 : "";
  auto is = [ext](const char* const* list) {
    for (; *list != nullptr; list++)
      if (std::strcmp(ext, *list) == 0) return true;
    return false;
  };
  static const char* const kPreprocessed[] = {"S", "sx", nullptr};
  static const char* const kAssembler[] = {"s", "asm", nullptr};
  static const char* const kC[] = {"c",  "h",   "cc",  "cp",  "cpp", "cxx", "c++", "C",    "H",
                                   "hh", "hpp", "hxx", "h++", "i",   "ii",  "inl", nullptr};
  if (language == kDwLangAssembler)
    return is(kPreprocessed) ? Syntax::kPreprocessedGnuAs : Syntax::kGnuAs;
  if (language != 0) return Syntax::kAsWritten;
  if (is(kC)) return Syntax::kAsWritten;
  if (is(kPreprocessed)) return Syntax::kPreprocessedGnuAs;
  *told = is(kAssembler);
  return Syntax::kGnuAs;
}

int ShowStatement(const char* line, std::size_t n, Syntax syntax, char* out) {
  char* kept = static_cast<char*>(std::malloc(kSourceLineMax));
  if (kept == nullptr) return 0;
  int length = Show(line, n, syntax, kept, out);
  std::free(kept);
  return length;
}

bool ReadSourceMarks(const LoadedProgram& program, const SourceOptions& options, SourceMarks* marks,
                     InputWarnings* warnings, Failure* err) {
  const ElfImage& image = program.image;
  const ElfSection* const* loaded = program.loaded;
  const int loadedCount = program.loadedCount;
  *marks = SourceMarks{};
  Work w;
  w.err = err;
  w.options = options;
  bool ok = Read(image, loaded, loadedCount, &w, marks, warnings);
  FreeWork(&w);
  if (!ok) FreeSourceMarks(marks);
  return ok;
}

void FreeSourceMarks(SourceMarks* marks) {
  std::free(marks->marks);
  std::free(marks->pool);
  for (std::size_t i = 0; i < marks->pathCount; i++) std::free(marks->paths[i]);
  std::free(marks->paths);
  *marks = SourceMarks{};
}
