// The statements of a linked program's code. The rows of the code (see
// coderows.h) name files of the table and lines; each source file they
// name is read once, line by line, and only the lines they name are kept,
// as their comments show them.
#include "dbgen/elfsource.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/grow.h"
#include "dbgen/sourcepath.h"
#include "dbgen/statement.h"
#include "elf/linetable.h"
#include "platform/dosstream.h"
#include "text/escape.h"

namespace {

// The room the paths of the source files may take in all: a program's
// line table may name any number of files in long directories, and memory
// stays bounded. A real program's paths take a few kilobytes.
constexpr std::size_t kPathRoom = std::size_t{32} << 20;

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

// A line to show: its source, its line, and where its text is kept; while
// the needs are made, the row that names it.
struct Need {
  int64_t line;
  uint32_t id;
  uint32_t text;
  uint32_t length;
  uint32_t row;
};

// The byte `digit` of a need's key: its line's bytes below, its source's
// above, so that the needs come by source, then by line.
unsigned DigitOf(const Need& need, int digit) {
  uint64_t key = digit < 8 ? static_cast<uint64_t>(need.line) : need.id;
  return static_cast<unsigned>(key >> (8 * (digit & 7))) & 0xFF;
}

// Sorts the `n` needs by source and line, `scratch` holding as many: a
// radix sort a byte at a time from the lowest, of only the bytes that some
// key uses. A table's lines are mostly below 65,536 and its sources few,
// so that the sort takes three passes over the needs, and its time grows
// with their number alone.
void SortNeeds(Need* needs, std::size_t n, Need* scratch) {
  uint64_t lines = 0, ids = 0;
  for (std::size_t i = 0; i < n; i++) {
    lines |= static_cast<uint64_t>(needs[i].line);
    ids |= needs[i].id;
  }
  Need* from = needs;
  Need* to = scratch;
  for (int digit = 0; digit < 12; digit++) {
    uint64_t used = digit < 8 ? lines : ids;
    if (((used >> (8 * (digit & 7))) & 0xFF) == 0) continue;
    std::size_t count[257] = {};
    for (std::size_t i = 0; i < n; i++) count[DigitOf(from[i], digit) + 1]++;
    for (int b = 0; b < 256; b++) count[b + 1] += count[b];
    for (std::size_t i = 0; i < n; i++) to[count[DigitOf(from[i], digit)]++] = from[i];
    Need* t = from;
    from = to;
    to = t;
  }
  if (from != needs) std::memcpy(needs, from, n * sizeof(Need));
}

// `path` as a warning shows it: quoted, cut after 200 characters. `out`
// has kFileWarningSize / 2 bytes, which that fits with room to spare.
void ShownPath(const char* path, char* out) { Quoted(path, 200, out); }

// A source line as it is read: up to kStatementLookMax bytes of it.
struct LineRead {
  char* text;
  std::size_t length;
};

void TakePiece(void* context, const char* p, std::size_t n) {
  LineRead* line = static_cast<LineRead*>(context);
  std::size_t room = kStatementLookMax - line->length;
  std::size_t take = n < room ? n : room;
  std::memcpy(line->text + line->length, p, take);
  line->length += take;
}

// What the marks are made with.
struct Work {
  CodeRows rows;
  SourceOptions options;
  Source* sources = nullptr;  // by file
  std::size_t sourceCount = 0;
  const Source** byId = nullptr;    // one source of each id
  std::size_t idCount = 0;          // the ids: the paths of the sources
  const Source** byFile = nullptr;  // the source of each file of the table, or nullptr
  uint32_t fileCount = 0;
  std::size_t pathBytes = 0;  // the room the paths take
  std::size_t pastRoom = 0;   // the sources not read for want of it
  Need* needs = nullptr;
  std::size_t needCount = 0;
  char* pool = nullptr;  // the statements' texts
  std::size_t poolSize = 0;
  std::size_t poolRoom = 0;
  char* line = nullptr;  // kStatementLookMax bytes: the source line being read
  char* kept = nullptr;  // kStatementLookMax bytes: its statement without labels and comments
  Failure* err;
};

bool NoMemory(Work* w, const char* what) {
  return Reason(w->err, "there is no memory for %s", what);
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
  const CodeRows& r = w->rows;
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
    s.path = SourcePathOf(f, w->options.sourceDir, &s.tooLong);
    if (s.path == nullptr) return NoMemory(w, "the paths of its source files");
    w->pathBytes += std::strlen(s.path) + 1;
    if (w->pathBytes > kPathRoom && !s.tooLong) {
      std::free(s.path);
      s.path = SourcePathOf(LineFile{"", nullptr, nullptr, 0}, nullptr, &s.tooLong);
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
  w->idCount = kept > 0 ? id + 1 : 0;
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

// The lines the rows name, once each, by source and line; each row with a
// line is given the index of its need.
bool TakeNeeds(Work* w) {
  CodeRows& r = w->rows;
  w->needs = static_cast<Need*>(std::calloc(r.count + 1, sizeof(Need)));
  Need* scratch = static_cast<Need*>(std::calloc(r.count + 1, sizeof(Need)));
  w->line = static_cast<char*>(std::malloc(kStatementLookMax));
  w->kept = static_cast<char*>(std::malloc(kStatementLookMax));
  if (w->needs == nullptr || scratch == nullptr || w->line == nullptr || w->kept == nullptr) {
    std::free(scratch);
    return NoMemory(w, "its source lines");
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; i++)
    if (r.rows[i].line > 0)
      w->needs[n++] =
          Need{r.rows[i].line, SourceOf(*w, r.rows[i].file)->id, 0, 0, static_cast<uint32_t>(i)};
  SortNeeds(w->needs, n, scratch);
  std::free(scratch);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; i++) {
    const Need& need = w->needs[i];
    if (kept == 0 || w->needs[kept - 1].id != need.id || w->needs[kept - 1].line != need.line)
      w->needs[kept++] = need;
    r.rows[need.row].need = static_cast<uint32_t>(kept - 1);
  }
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

// Reads the lines `first` to `last` - 1 of the needs (those of one source,
// by line) from the file `path`, each whole (NULs and all), up to
// kStatementLookMax bytes; notes a file that cannot be read, is newer than the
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
  int64_t pastLook = 0;  // the first line whose statement may begin past kStatementLookMax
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
    int length = ShowStatement(line.text, line.length, from.syntax, w->kept, statement);
    // A line longer than what is looked at, whose first 64 KiB hold no
    // statement, may hold one past them: told, as a line past the end is.
    if (length == 0 && static_cast<unsigned long long>(n) > kStatementLookMax && pastLook == 0)
      pastLook = at;
    uint32_t kept = 0;
    if (!Keep(w, statement, static_cast<std::size_t>(length), &kept))
      return NoMemory(w, "its source lines");
    w->needs[i].text = kept;
    w->needs[i].length = static_cast<uint32_t>(length);
    i++;
  }
  if (reason == 0) reason = DosError(source);
  if (reason == 0 || source->fd >= 0) DosClose(source);
  if (reason != 0) {
    // A path that is relative after the compilation directory (a build
    // with -fdebug-prefix-map=$PWD=.) is read from the working folder,
    // unless --source-dir names another.
    bool relative = !PathRooted(from.path) && w->options.sourceDir == nullptr;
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
                  static_cast<unsigned long long>(kStatementLookMax >> 10));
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
  const CodeRows& r = w->rows;
  std::size_t most = r.count + static_cast<std::size_t>(r.codeCount) + r.rangeCount + 1;
  marks->marks = static_cast<SourceMark*>(std::calloc(most, sizeof(SourceMark)));
  if (marks->marks == nullptr) return NoMemory(w, "its statements");
  std::size_t n = 0;
  for (std::size_t i = 0; i < r.count; i++) {
    const CodeRow& row = r.rows[i];
    SourceMark m{row.load, 0, 0, 0, 0};
    if (row.line > 0) {
      const Need& need = w->needs[row.need];
      m.text = need.text;
      m.length = need.length;
      m.source = need.id + 1;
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
  marks->paths = static_cast<char**>(std::calloc(w->idCount + 1, sizeof(char*)));
  if (marks->paths == nullptr) return NoMemory(w, "its source files");
  marks->pathCount = w->idCount;
  for (std::size_t id = 0; id < marks->pathCount; id++) {
    Source* from = const_cast<Source*>(w->byId[id]);
    marks->paths[id] = from->path;
    from->path = nullptr;
  }
  return true;
}

void FreeWork(Work* w) {
  FreeCodeRows(&w->rows);
  for (std::size_t i = 0; i < w->sourceCount; i++) std::free(w->sources[i].path);
  std::free(w->sources);
  std::free(w->byId);
  std::free(w->byFile);
  std::free(w->needs);
  std::free(w->pool);
  std::free(w->line);
  std::free(w->kept);
}

bool Read(const LoadedProgram& program, Work* w, SourceMarks* marks, InputWarnings* warnings) {
  LineTable table;
  bool ok = ReadCodeRows(program, &table, &w->rows, warnings, w->err) && TakeSources(table, w) &&
            TakeNeeds(w);
  if (ok) WarnNoLanguage(*w, warnings);
  FreeLineTable(&table);
  if (!ok || !ReadSources(w, warnings)) return false;
  return TakeMarks(w, marks);
}

}  // namespace

bool ReadSourceMarks(const LoadedProgram& program, const SourceOptions& options, SourceMarks* marks,
                     InputWarnings* warnings, Failure* err) {
  *marks = SourceMarks{};
  Work w;
  w.err = err;
  w.options = options;
  bool ok = Read(program, &w, marks, warnings);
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
