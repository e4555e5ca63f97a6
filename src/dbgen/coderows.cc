// The rows of a line table that describe a program's code. Only the rows
// in the code's loaded sections are kept, the last one at each address
// whose line is known, in memory bounded by the code's size, and the
// sequences' ranges are kept to find two that describe the same bytes.
#include "dbgen/coderows.h"

#include <cstdio>
#include <cstdlib>

#include "base/grow.h"

namespace {

int RowOrder(const void* a, const void* b) {
  const CodeRow& x = *static_cast<const CodeRow*>(a);
  const CodeRow& y = *static_cast<const CodeRow*>(b);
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
int LastAtOrBefore(const CodeRows& r, uint64_t at) {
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

// True when the run addresses from `start` to `end` meet the code.
bool MeetsCode(const CodeRows& r, uint64_t start, uint64_t end) {
  for (int i = LastAtOrBefore(r, end - 1); i >= 0 && r.reach[i] > start; i--)
    if (uint64_t{r.code[i]->addr} + r.code[i]->size > start) return true;
  return false;
}

// Sorts the rows by address and keeps one of each address: the last whose
// line is known, else the last. A row that another follows at its address
// describes no byte, and an end of sequence hides no statement that
// begins where it ends.
void Compact(CodeRows* r) {
  if (r->count == 0) return;  // no block yet, and qsort takes none
  // A table's rows mostly come in address order (a sequence's rise, and
  // the linker lays the sequences out in order): then no sort is needed.
  bool sorted = true;
  for (std::size_t i = 1; i < r->count && sorted; i++)
    sorted = RowOrder(&r->rows[i - 1], &r->rows[i]) <= 0;
  if (!sorted) std::qsort(r->rows, r->count, sizeof(CodeRow), RowOrder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < r->count; i++) {
    const CodeRow& row = r->rows[i];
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
bool Sweep(CodeRows* r) {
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
      r->ranges[kept++] = CodeRange{at, next, shown};
    }
  }
  std::free(edges);
  r->rangeCount = kept;
  return true;
}

// True when a name of the code (a function's, a label's) lies at the run
// address `at`.
bool NameAt(const CodeRows& r, uint64_t at) {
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

// Keeps the range of a sequence, from `start` to `end`, that meets the code.
// When the block is full the ranges are swept first; it grows only when
// that frees less than half of it.
void TakeSequence(CodeRows* r, uint64_t start, uint64_t end) {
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
  r->ranges[r->rangeCount++] = CodeRange{start, end, 1};
}

// Keeps a row that lies in the code. When the block is full the rows are
// compacted first; it grows only when that frees less than half of it, so
// that it holds at most about two rows an address of the code, whatever
// the table repeats.
void TakeRow(CodeRows* r, const LineRow& row) {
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
  r->rows[r->count++] =
      CodeRow{static_cast<uint32_t>(row.address), load, row.file, 0, line, r->order++};
}

// The line table's sink: judges each sequence by where it begins, keeps
// the rows of a live one that lie in the code, and notes its range when
// it ends.
void TakePiece(void* context, const LineSequence& piece) {
  CodeRows* r = static_cast<CodeRows*>(context);
  if (r->noMemory) return;
  if (piece.begins) {
    // A live sequence begins at a function or a label of the code. On the
    // 68000 address 0 holds the reset vectors, never code: a sequence that
    // begins there is of a function the linker removed (--gc-sections
    // leaves its rows at its address 0), whatever bytes lie there now.
    r->sequenceDead = piece.start == 0 || !NameAt(*r, piece.start);
  }
  if (piece.ends) {
    uint64_t end = piece.rows[piece.count - 1].address;
    if (!r->sequenceDead) {
      TakeSequence(r, piece.start, end);
    } else if (end > piece.start && MeetsCode(*r, piece.start, end)) {
      if (r->deadCount++ == 0) {
        r->deadStart = piece.start;
        r->deadEnd = end;
      }
    }
  }
  if (r->sequenceDead) return;
  for (std::size_t i = 0; i < piece.count && !r->noMemory; i++) TakeRow(r, piece.rows[i]);
}

// The code's loaded sections, in run address order, and how far each
// reaches with those before it.
int ByValue(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The run addresses of the names in the sections of code: where a live
// sequence may begin.
bool TakeStarts(const ElfImage& image, CodeRows* rows, Failure* err) {
  CodeRows& r = *rows;
  r.starts = static_cast<uint32_t*>(
      std::calloc(static_cast<std::size_t>(image.symbolCount) + 1, sizeof(uint32_t)));
  if (r.starts == nullptr) return Reason(err, "there is no memory for its symbols");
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

bool TakeCode(const LoadedProgram& program, CodeRows* rows, Failure* err) {
  CodeRows& r = *rows;
  const ElfSection* const* loaded = program.loaded;
  int loadedCount = program.loadedCount;
  std::size_t room = static_cast<std::size_t>(loadedCount) + 1;
  r.code = static_cast<const ElfSection**>(std::calloc(room, sizeof(ElfSection*)));
  r.reach = static_cast<uint64_t*>(std::calloc(room, sizeof(uint64_t)));
  if (r.code == nullptr || r.reach == nullptr)
    return Reason(err, "there is no memory for its sections");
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
bool Described2(const CodeRows& r, uint64_t at) {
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
bool Overlays(const CodeRows& r, uint64_t at) {
  int n = 0;
  for (int i = 0; i < r.codeCount; i++)
    if (at >= r.code[i]->addr && at - r.code[i]->addr < r.code[i]->size) n++;
  return n > 1;
}

// Tells, once, of the sequences left out because they begin at address 0.
void WarnDead(const CodeRows& r, InputWarnings* warnings) {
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
void DropDescribedTwice(CodeRows* rows, InputWarnings* warnings) {
  CodeRows& r = *rows;
  WarnDead(r, warnings);
  std::size_t ranges = 0;
  const CodeRange* first = nullptr;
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

}  // namespace

const ElfSection* CodeAt(const CodeRows& r, uint64_t at) {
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

bool ReadCodeRows(const LoadedProgram& program, LineTable* table, CodeRows* rows,
                  InputWarnings* warnings, Failure* err) {
  *rows = CodeRows{};
  if (!TakeCode(program, rows, err) || !TakeStarts(program.image, rows, err)) return false;
  if (!ReadLineTable(program.image, table, TakePiece, rows, err)) return false;
  if (table->skipped > 0) {
    char text[kFileWarningSize];
    std::snprintf(text, sizeof text, "%s: its DB lines show addresses, not statements",
                  table->skipWhy);
    NoteFileWarning(warnings, text);
  }
  if (!rows->noMemory && !Sweep(rows)) rows->noMemory = true;
  if (rows->noMemory) return Reason(err, "there is no memory for its line table");
  Compact(rows);
  DropDescribedTwice(rows, warnings);
  return true;
}

void FreeCodeRows(CodeRows* rows) {
  std::free(rows->code);
  std::free(rows->reach);
  std::free(rows->starts);
  std::free(rows->rows);
  std::free(rows->ranges);
  *rows = CodeRows{};
}
