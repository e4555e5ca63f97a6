// The writer of a program's DB lines. Each line is made as a DB line
// record (dbline.h) and written: the equates first, then each segment's
// other names as equates, its level line and its DB lines.
#include "dbgen/programwriter.h"

#include <cstdio>
#include <cstring>

#include "text/escape.h"

uint64_t RunEnd(const ElfSection* const* loaded, int loadedCount, int i, int* next) {
  uint64_t end = uint64_t{loaded[i]->lma} + loaded[i]->size;
  int j = i + 1;
  while (j < loadedCount && loaded[j]->lma == end) {
    end += loaded[j]->size;
    j++;
  }
  *next = j;
  return end;
}

namespace {

// An equate's name is shown whole up to this many characters.
constexpr int kEquateShown = 400;

void HexWord32(char* o, uint32_t v) {
  for (int i = 7; i >= 0; i--, v >>= 4) o[i] = kHexDigits[v & 0xF];
}

// The `n` characters at `text` as a DB line's text.
FieldView View(const char* text, std::ptrdiff_t n) {
  return FieldView{text, static_cast<int16_t>(n)};
}

// Puts `text` (`n` characters), a statement with its mnemonic first or an
// address, as the comment of the code line `line`: what fits the mnemonic's
// column of 10 there, the rest in the operand's.
void PutStatement(DbLine* line, const char* text, int n) {
  int mnemonic = n < 10 ? n : 10;
  line->mnemonic = View(text, mnemonic);
  line->operand = View(text + mnemonic, n - mnemonic);
}

// `name` as a comment shows it, at `o`: each control byte as \xNN, so that
// the comment stays one line, and cut after `room` characters. Returns the
// end.
char* Commented(char* o, const char* name, int room) {
  return PutCut(o, name, static_cast<std::size_t>(room), 0);
}

// Writes `x` as an equate: its name (any bytes, shown so that the comment
// stays one line), EQU and its value, with `remark` (nullptr for none) as
// the comment.
bool WriteEquate(const DbSink& pass, const ProgramName& x, const char* remark) {
  // The comment is "; " and a remark of under kNameMax + 24 characters.
  char name[kEquateShown + 8], value[10], comment[kNameMax + 48];
  DbLine line{DbLineKind::kEquate};
  char* end = Commented(name, x.name, kEquateShown);
  *end++ = ':';
  line.label = View(name, end - name);
  line.mnemonic = View("EQU", 3);
  value[0] = '$';
  HexWord32(value + 1, x.run);
  line.operand = View(value, 9);
  if (remark != nullptr)
    line.comment = View(comment, std::snprintf(comment, sizeof comment, "; %s", remark));
  return WriteDbLine(pass, line);
}

// Writes the comment line that tells where the segment of `head`, loaded
// elsewhere than its section `in` runs, runs: "; runs at 00100000 (section
// .data, loaded at 000004A8)".
bool WriteRunsAt(const DbSink& pass, const ProgramName& head, const ElfSection& in) {
  // The longest text, with a name cut at 40 and its "...", is 92 characters.
  char section[40 + 4], text[96];
  *Commented(section, in.name, 40) = '\0';
  DbLine line{DbLineKind::kComment};
  int n = std::snprintf(text, sizeof text, "; runs at %08lX (section %s, loaded at %08lX)",
                        static_cast<unsigned long>(head.run), section,
                        static_cast<unsigned long>(head.value));
  line.comment = View(text, n);
  return WriteDbLine(pass, line);
}

// Writes the comment line that tells the name a segment's label of
// keldra's stands for, whole up to 400 characters, and the unit of a local
// one: "; twice_00000420 stands for twice, local to b.c".
bool WriteStandsFor(const DbSink& pass, const ProgramName& head) {
  char text[kDbTextMax + 8];
  int n = std::snprintf(text, sizeof text, "; %s stands for ", head.Label());
  int room = kDbTextMax - n;
  char* end = Commented(text + n, head.name, room < kEquateShown ? room : kEquateShown);
  room = kDbTextMax - static_cast<int>(end - text) - 11;
  if (head.unit != nullptr && room > 3) {
    std::memcpy(end, ", local to ", 11);
    end = Commented(end + 11, head.unit, room);
  }
  DbLine line{DbLineKind::kComment};
  line.comment = View(text, end - text);
  return WriteDbLine(pass, line);
}

// Writes the comment line that tells where section `in` begins inside a
// segment: "; section .data begins here, runs at 00100000", and notes it
// for the map.
bool WriteSectionBegins(const DbSink& pass, const ElfSection& in) {
  char section[40 + 4], text[96];
  *Commented(section, in.name, 40) = '\0';
  int n = std::snprintf(text, sizeof text, "; section %s begins here", section);
  if (in.lma != in.addr)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ", runs at %08lX",
                       static_cast<unsigned long>(in.addr));
  char* origin = pass.segments[*pass.zolInx].origin;
  std::size_t used = std::strlen(origin);
  if (used < static_cast<std::size_t>(kOriginSize))
    used += static_cast<std::size_t>(std::snprintf(origin + used, kOriginSize - used,
                                                   ", then section %s at %08lX", section,
                                                   static_cast<unsigned long>(in.lma)));
  if (in.lma != in.addr && used < static_cast<std::size_t>(kOriginSize))
    std::snprintf(origin + used, kOriginSize - used, ", runs at %08lX",
                  static_cast<unsigned long>(in.addr));
  DbLine line{DbLineKind::kComment};
  line.comment = View(text, n);
  return WriteDbLine(pass, line);
}

// Makes what the map tells of where the segment of `head` in section `in`
// comes from, into `origin` (kOriginSize bytes): its section, where it runs
// when that is elsewhere, and the source line of its first statement
// (`here`, or nullptr).
void MakeOrigin(const Program& w, const ProgramName& head, const ElfSection& in,
                const SourceMark* here, char* origin) {
  char section[40 + 4];
  *Commented(section, in.name, 40) = '\0';
  int n = std::snprintf(origin, kOriginSize, "section %s", section);
  if (in.lma != in.addr && n < kOriginSize)
    n += std::snprintf(origin + n, static_cast<std::size_t>(kOriginSize - n), ", runs at %08lX",
                       static_cast<unsigned long>(head.run));
  if (here != nullptr && here->source != 0 && n < kOriginSize) {
    char path[120];
    const char* from = w.marks.paths[here->source - 1];
    *Commented(path, from, 100) = '\0';
    std::snprintf(origin + n, static_cast<std::size_t>(kOriginSize - n), ", %s:%lld", path,
                  static_cast<long long>(here->line));
  }
}

// Where the writing stands: it reads the loaded bytes in address order,
// section by section, and passes the marks in the same order.
struct Writer {
  const Program& w;
  int section = 0;       // the loaded section that holds the next byte
  uint64_t at = 0;       // the next byte's load address (4 GiB after the last byte of memory)
  std::size_t mark = 0;  // the first mark not yet reached by the lines written
  unsigned char Next() {
    const ElfSection* s = w.loaded[section];
    while (at - s->lma >= s->size) s = w.loaded[++section];
    return w.image.data[s->offset + (at++ - s->lma)];
  }
};

// Writes the segment of the labels `first` to `last` (one address), which
// runs to `end`: its other names as equates, then its level line and its
// DB lines. A line begins at each mark: a statement's first line holds up
// to 8 of its bytes with the statement as its comment, and the rest of its
// bytes, to the next mark or the segment's end, follow on lines without a
// comment, as a listing's continuation lines do. Bytes that no statement
// holds go up to 8 a line, each line with its address.
bool WriteSegment(const DbSink& pass, Writer* bytes, int first, int last, uint64_t end) {
  const Program& w = bytes->w;
  const ProgramName& head = w.names[first];
  bool ends = false;
  for (int i = first; i <= last; i++) ends = ends || w.names[i].end;
  for (int i = first + 1; i <= last; i++) {
    char remark[kNameMax + 24];
    std::snprintf(remark, sizeof remark, "same address as %s", head.Label());
    if (!WriteEquate(pass, w.names[i], remark)) return false;
  }
  if (head.shown != nullptr && head.rank != 3 && !WriteStandsFor(pass, head)) return false;
  // Bytes loaded elsewhere than they run (.data, copied to RAM at start-up)
  // are written where they are loaded; the comment tells where they run.
  const ElfSection& in = w.image.sections[head.section];
  if (in.lma != in.addr && !WriteRunsAt(pass, head, in)) return false;
  const SourceMarks& marks = w.marks;
  std::size_t& mark = bytes->mark;
  // A statement runs to the next mark or label: the segment's label ends
  // the one before it.
  bool inStatement = false;
  // In 64 bits: a segment may end at the top of memory, where a 32-bit
  // address would wrap to 0 and never reach the end.
  uint64_t at = head.value;
  int section = bytes->section;  // the loaded section that holds `at`
  for (bool opening = true; at < end || opening; opening = false) {
    DbLine line{DbLineKind::kCode};
    while (section + 1 < w.loadedCount && at >= w.loaded[section + 1]->lma) section++;
    // A section that begins inside the segment (one without a label at its
    // start, after another at consecutive load addresses) is told where it
    // begins, and where it runs when that is elsewhere.
    const ElfSection& now = *w.loaded[section];
    if (!opening && at == now.lma && !WriteSectionBegins(pass, now)) return false;
    uint64_t sectionEnd = uint64_t{now.lma} + now.size;
    // Marks passed over (those without a statement, outside one) are behind.
    while (mark < marks.count && marks.marks[mark].address < at) mark++;
    const SourceMark* here = nullptr;
    // The block of marks ends in a mark of nothing (address 0, no
    // statement), which these tests may read without harm.
    if (mark < marks.count && marks.marks[mark].address == at) {
      here = &marks.marks[mark++];
      inStatement = here->length != 0;
      if (!inStatement) here = nullptr;
    }
    // The line ends where the next statement begins or, inside one, at any
    // mark: a mark without a statement only ends the statement before it,
    // so that bytes of a source that cannot be read go as they would
    // without a line table.
    std::size_t next = mark;
    while (!inStatement && next < marks.count && marks.marks[next].length == 0 &&
           marks.marks[next].address < end)
      next++;
    uint64_t stop =
        next < marks.count && marks.marks[next].address < end ? marks.marks[next].address : end;
    if (sectionEnd < stop) stop = sectionEnd;
    char label[kNameMax + 2], address[8];
    if (opening) {
      std::size_t n = std::strlen(head.Label());
      std::memcpy(label, head.Label(), n);
      label[n] = ':';
      line.label = View(label, static_cast<std::ptrdiff_t>(n + 1));
      HexWord32(address, static_cast<uint32_t>(head.value));
      line.address = View(address, 8);
      line.endMarker = ends;
    }
    unsigned char data[8];
    int n = stop - at < 8 ? static_cast<int>(stop - at) : 8;
    for (int i = 0; i < n; i++) data[i] = bytes->Next();
    line.bytes = WordsOf(data, n);
    line.byteCount = n;
    // The statement, or the address of bytes that no statement holds; the
    // rest of a statement's bytes go on lines without a comment.
    char shownAt[8];
    if (here != nullptr) {
      PutStatement(&line, marks.pool + here->text, static_cast<int>(here->length));
    } else if (!inStatement || opening) {
      HexWord32(shownAt, static_cast<uint32_t>(at));
      PutStatement(&line, shownAt, 8);
    }
    char origin[kOriginSize];
    if (opening) MakeOrigin(w, head, in, here, origin);
    if (!WriteDbLine(pass, line, opening ? origin : nullptr)) return false;
    at += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool WriteProgram(const DbSink& pass, const Program& w) {
  // The start address an image's records name (S7, S8, S9; Intel HEX 03,
  // 05), as the comment line before everything.
  if (w.hasStart) {
    char text[48];
    DbLine line{DbLineKind::kComment};
    line.comment = View(text, std::snprintf(text, sizeof text, "; the image starts at %08lX",
                                            static_cast<unsigned long>(w.start)));
    if (!WriteDbLine(pass, line)) return false;
  }
  for (int i = w.labelCount; i < w.labelCount + w.equateCount; i++) {
    const ProgramName& x = w.names[i];
    char shown[40 + 4];
    // No symbol is of section 0, the null section: TakeNames leaves those out.
    if (x.section >= 0) *Commented(shown, w.image.sections[x.section].name, 40) = '\0';
    const char* in = x.section >= 0 ? shown : nullptr;
    if (!WriteEquate(pass, x, in)) return false;
  }
  int label = 0;
  Writer bytes{w};
  for (int i = 0; i < w.loadedCount;) {
    int next = 0;
    uint64_t end = RunEnd(w.loaded, w.loadedCount, i, &next);
    bytes.section = i;
    bytes.at = w.loaded[i]->lma;
    // No label lies at a run's end: a run that began there would be this one.
    while (label < w.labelCount && w.names[label].value < end) {
      int last = label;
      while (last + 1 < w.labelCount && w.names[last + 1].value == w.names[label].value) last++;
      uint64_t segmentEnd =
          last + 1 < w.labelCount && w.names[last + 1].value < end ? w.names[last + 1].value : end;
      if (!WriteSegment(pass, &bytes, label, last, segmentEnd)) return false;
      // A failed write is told after the loop; this only stops early.
      if (DosError(pass.ftmp)) return true;
      label = last + 1;
    }
    i = next;
  }
  return true;
}
