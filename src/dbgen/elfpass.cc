// The ELF front end of pass one. Everything that can refuse the program is
// settled before the first line is written: the names, the labels at the
// start of each run of bytes, the segments named at the end and their
// count. Then each line is made as a DB line record (dbline.h) and written:
// the equates first, then each segment's other names as equates, its level
// line and its DB lines of up to 8 bytes, each with its statement or its
// address as the comment.
#include "dbgen/elfpass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbgen/dbline.h"
#include "dbgen/elfsource.h"
#include "elf/elfimage.h"
#include "image/records.h"
#include "text/escape.h"

namespace {

// The longest label a DB file carries: a listing's statement is at most 80
// characters, and the segment table holds that much.
constexpr int kNameMax = 80;

// A symbol that keldra writes: a label of loaded bytes, or an equate.
struct Name {
  const char* name;
  uint32_t value;  // a label's load address (where its byte is loaded), an equate's value
  int section;     // its section, or -1 for an absolute symbol
  bool label;      // it lies in a loaded section's bytes
  unsigned rank;   // 0 global, 1 weak, 2 local, 3 made by keldra: the first names its segment
  bool end;        // named at the end
  uint32_t run;    // its value in the program: where it runs
  const char* unit = nullptr;   // a local name's unit (its STT_FILE), or nullptr
  const char* shown = nullptr;  // the label the DB file writes, when it is not `name`
  bool problem = false;         // `name` cannot be a label of a DB file as it stands

  // The label the DB file writes for it.
  const char* Label() const { return shown != nullptr ? shown : name; }
};

// True when a DB file can carry `name` as a label: 1 to 80 letters, digits
// and the characters _ . $ ? @, read back by an assembler as that very
// name. A digit or "$" first, or a "?" alone, is read as a number, as the
// name without its "$" or as no name; a ".." first as one of the
// assembler's special names. A name that is none of these opens its
// segment under a label of keldra's, the name told beside it.
bool LabelAsItStands(const char* name) {
  int n = 0;
  for (; name[n] != '\0'; n++) {
    char c = name[n];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::strchr("_.$?@", c) != nullptr;
    if (!ok || n >= kNameMax) return false;
  }
  return !((name[0] >= '0' && name[0] <= '9') || name[0] == '$' || std::strcmp(name, "?") == 0 ||
           std::strncmp(name, "..", 2) == 0);
}

int ByText(const void* a, const void* b) {
  return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

int ByName(const void* a, const void* b) {
  const Name& x = *static_cast<const Name*>(a);
  const Name& y = *static_cast<const Name*>(b);
  int c = std::strcmp(x.name, y.name);
  if (c != 0) return c;
  if (x.value != y.value) return x.value < y.value ? -1 : 1;
  return static_cast<int>(y.label) - static_cast<int>(x.label);  // a label first
}

// Address order; at one address the name of the segment first.
int ByAddress(const void* a, const void* b) {
  const Name& x = *static_cast<const Name*>(a);
  const Name& y = *static_cast<const Name*>(b);
  if (x.value != y.value) return x.value < y.value ? -1 : 1;
  if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
  return std::strcmp(x.name, y.name);
}

// The labels, then the equates, each in address order.
int LabelsFirst(const void* a, const void* b) {
  const Name& x = *static_cast<const Name*>(a);
  const Name& y = *static_cast<const Name*>(b);
  if (x.label != y.label) return x.label ? -1 : 1;
  return ByAddress(a, b);
}

// Load address order: the DB file holds the bytes where they are loaded.
int SectionsByAddress(const void* a, const void* b) {
  const ElfSection* x = *static_cast<const ElfSection* const*>(a);
  const ElfSection* y = *static_cast<const ElfSection* const*>(b);
  return x->lma < y->lma ? -1 : x->lma > y->lma ? 1 : 0;
}

// What the 68306 addresses: 16 MiB.
constexpr uint64_t kAddressSpace = uint64_t{1} << 24;
// An equate's name is shown whole up to this many characters.
constexpr int kEquateShown = 400;

// What one run holds: the program, its names and its loaded sections, in
// blocks of its own that go when it ends.
struct Work {
  char* data = nullptr;
  std::size_t size = 0;
  ElfImage image{};
  Name* names = nullptr;  // the labels, in address order, then the equates
  int labelCount = 0;
  int equateCount = 0;
  const ElfSection** loaded = nullptr;  // in load address order
  int loadedCount = 0;
  const char** symbolNames = nullptr;    // the names of every symbol, in strcmp order
  char (*made)[kNameMax + 1] = nullptr;  // the labels keldra makes: for runs that begin at no
  int madeCount = 0;                     // label, and for names that cannot be labels
  Failure* err = nullptr;                // where a refusal's reason goes: the run's failure
  SourceMarks marks;                     // where the statements of the code begin, and their text
  std::size_t mark = 0;                  // the first mark not yet reached by the lines written
  ProgramImage records{};                // an image's bytes, which `image` then describes
  char* namesText = nullptr;             // its names file, which its symbols' names point into
  std::size_t namesSize = 0;
};

// Gives the reason of a refusal, `format` with its arguments; returns
// false.
template <class... Args>
bool Refused(Work* w, const char* format, Args... args) {
  return Reason(w->err, format, args...);
}

// Frees what `w` holds. (A destructor would bring in the C++ runtime's
// unwinding, which keldra does without.)
void FreeWork(Work* w) {
  FreeElfImage(&w->image);
  std::free(w->data);
  std::free(w->names);
  std::free(w->loaded);
  std::free(w->made);
  std::free(w->symbolNames);
  FreeSourceMarks(&w->marks);
  FreeProgramImage(&w->records);
  std::free(w->namesText);
}

// Takes the symbols keldra writes from the image into `w` and orders them.
// A name stands once at each address. A local name (a C file's static
// helper, a header's static inline, C++'s initializers of each unit) may
// stand in several units at several addresses: each copy is a segment of
// its own. Two global names of one name at two addresses would be one label
// at two places, and are refused. `underscoreOnly`: only labels that begin
// with "_" are taken.
bool TakeNames(Work* w, bool underscoreOnly) {
  const ElfImage& im = w->image;
  // Room for a name a section, made for a run that begins at no label, and
  // one more: calloc of nothing may give no block.
  w->names = static_cast<Name*>(std::calloc(
      static_cast<std::size_t>(im.symbolCount) + static_cast<std::size_t>(im.sectionCount) + 1,
      sizeof(Name)));
  if (w->names == nullptr) return Refused(w, "there is no memory for %s", "its symbols");
  int n = 0;
  const char* unit = nullptr;  // the unit the local symbols that follow come from
  for (int i = 0; i < im.symbolCount; i++) {
    const ElfSymbol& s = im.symbols[i];
    if (s.type == kElfFile) unit = s.name;
    if (s.type != kElfNoType && s.type != kElfObject && s.type != kElfFunction) continue;
    if (s.name[0] == '\0' || std::strncmp(s.name, ".L", 2) == 0 || s.shndx == 0) continue;
    Name name{s.name, s.value, -1, false, s.bind == kElfGlobal ? 0u : s.bind == kElfWeak ? 1u : 2u,
              false,  s.value};
    if (name.rank == 2 && unit != nullptr && unit[0] != '\0') name.unit = unit;
    if (s.shndx != kElfAbsolute) {
      const ElfSection& in = im.sections[s.shndx];
      if ((in.flags & kElfAlloc) == 0) continue;  // debugging and other unloaded sections
      name.section = s.shndx;
      name.label = ElfLoaded(in) && s.value >= in.addr && s.value - in.addr < in.size;
      // A label names the byte where it is loaded; room without bytes
      // (.bss) is loaded nowhere and keeps its value.
      if (name.label) name.value = s.value - in.addr + in.lma;
    }
    if (name.label && underscoreOnly && s.name[0] != '_') continue;
    // An equate is a comment: any name will do there.
    name.problem = name.label && !LabelAsItStands(s.name);
    w->names[n++] = name;
  }
  // In name order a name's entries stand together, by address, the label
  // first at each: a name is kept once at each address.
  std::qsort(w->names, static_cast<std::size_t>(n), sizeof(Name), ByName);
  int kept = 0;
  for (int i = 0; i < n; i++) {
    const Name& b = w->names[i];
    bool same = kept > 0 && std::strcmp(w->names[kept - 1].name, b.name) == 0;
    if (same && w->names[kept - 1].value == b.value) continue;
    w->names[kept++] = b;
  }
  // The labels of one name at several addresses: the local ones each get a
  // label of their own; one global (or weak) copy keeps the name.
  int relabelled = 0;
  for (int first = 0; first < kept;) {
    int last = first;
    while (last + 1 < kept && std::strcmp(w->names[last + 1].name, w->names[first].name) == 0)
      last++;
    int labels = 0, global = -1;
    for (int i = first; i <= last; i++) {
      const Name& b = w->names[i];
      if (!b.label) continue;
      labels++;
      if (b.rank == 2) continue;
      if (global >= 0) {
        char shown[kElfShownSize];
        return Refused(w, "its global name %s stands at two addresses, %08lX and %08lX",
                       ElfShown(b.name, shown), static_cast<unsigned long>(w->names[global].value),
                       static_cast<unsigned long>(b.value));
      }
      global = i;
    }
    for (int i = first; i <= last; i++) {
      Name& b = w->names[i];
      if (b.label && labels > 1 && b.rank == 2) b.shown = "";  // made below
      if (b.problem || b.shown != nullptr) relabelled++;
    }
    first = last + 1;
  }
  // The labels keldra makes: one for each name relabelled, one for each run
  // that begins at no label, and one more.
  w->made = static_cast<char(*)[kNameMax + 1]>(std::calloc(
      static_cast<std::size_t>(relabelled) + static_cast<std::size_t>(im.sectionCount) + 1,
      kNameMax + 1));
  // Every name of the program, which a label keldra makes must not be: in
  // order, so that each label made costs a search, not a scan.
  w->symbolNames = static_cast<const char**>(
      std::calloc(static_cast<std::size_t>(im.symbolCount) + 1, sizeof(const char*)));
  if (w->made == nullptr || w->symbolNames == nullptr)
    return Refused(w, "there is no memory for %s", "its names");
  for (int i = 0; i < im.symbolCount; i++) w->symbolNames[i] = im.symbols[i].name;
  std::qsort(w->symbolNames, static_cast<std::size_t>(im.symbolCount), sizeof(const char*), ByText);
  std::qsort(w->names, static_cast<std::size_t>(kept), sizeof(Name), LabelsFirst);
  while (w->labelCount < kept && w->names[w->labelCount].label) w->labelCount++;
  w->equateCount = kept - w->labelCount;
  return true;
}

// Orders the loaded sections by address.
bool TakeSections(Work* w) {
  const ElfImage& im = w->image;
  w->loaded = static_cast<const ElfSection**>(
      std::calloc(static_cast<std::size_t>(im.sectionCount), sizeof(ElfSection*)));
  if (w->loaded == nullptr) return Refused(w, "there is no memory for %s", "its sections");
  for (int i = 0; i < im.sectionCount; i++)
    if (ElfLoaded(im.sections[i])) w->loaded[w->loadedCount++] = &im.sections[i];
  std::qsort(w->loaded, static_cast<std::size_t>(w->loadedCount), sizeof(ElfSection*),
             SectionsByAddress);
  return true;
}

// The end of the run of bytes at consecutive load addresses that begins
// with loaded section `i`; `*next` is set to the first section after it.
uint64_t RunEnd(const Work& w, int i, int* next) {
  uint64_t end = uint64_t{w.loaded[i]->lma} + w.loaded[i]->size;
  int j = i + 1;
  while (j < w.loadedCount && w.loaded[j]->lma == end) {
    end += w.loaded[j]->size;
    j++;
  }
  *next = j;
  return end;
}

// True when a symbol of the program, or a label made before it, is `name`.
bool NameTaken(const Work& w, const char* name) {
  if (std::bsearch(&name, w.symbolNames, static_cast<std::size_t>(w.image.symbolCount),
                   sizeof(const char*), ByText) != nullptr)
    return true;
  for (int i = 0; i < w.madeCount; i++)
    if (std::strcmp(w.made[i], name) == 0) return true;
  return false;
}

// Makes `base` into `out` (kNameMax + 1 bytes), or, where the program has
// that name, `base` with "_2", "_3" and so on, up to the first it has not.
void MakeFreeName(const Work& w, const char* base, char* out) {
  std::snprintf(out, kNameMax + 1, "%s", base);
  for (unsigned k = 2; NameTaken(w, out); k++) std::snprintf(out, kNameMax + 1, "%s_%u", base, k);
}

// Makes the name of the run of bytes that begins at `lma` in section `in`
// and at no label, into `out` (kNameMax + 1 bytes): "_", the section's name
// without its leading dots and with each character that a label may not
// hold as "_", "_" and the load address in 8 hex digits, such as
// _rodata_str1_1_00000490 for .rodata.str1.1. It begins with "_", so that
// it opens a segment with /U too. Where the program has that name, "_2",
// "_3" and so on follow it, up to the first that it does not have.
void MakeRunName(const Work& w, const ElfSection& in, uint32_t lma, char* out) {
  char base[kNameMax + 1];
  const char* from = in.name;
  while (*from == '.') from++;
  int n = 0;
  base[n++] = '_';
  // Room for the address and a number after it.
  for (; *from != '\0' && n < kNameMax - 16; from++) {
    char c = *from;
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    base[n++] = ok ? c : '_';
  }
  std::snprintf(base + n, sizeof base - static_cast<std::size_t>(n), "_%08lX",
                static_cast<unsigned long>(lma));
  MakeFreeName(w, base, out);
}

// The label of a copy of the local name `name` (one that a DB file can
// carry) at `lma`, into `out`: the name, "_" and the load address in 8 hex
// digits, as twice_00000420, unless that would pass 80 characters; then
// one made as for a run that begins at no label.
void MakeSuffixedName(const Work& w, const char* name, const ElfSection& in, uint32_t lma,
                      char* out) {
  char base[2 * kNameMax];
  int n = std::snprintf(base, sizeof base, "%s_%08lX", name, static_cast<unsigned long>(lma));
  if (n > 0 && n <= kNameMax - 4) return MakeFreeName(w, base, out);
  MakeRunName(w, in, lma, out);
}

// Gives each label that TakeNames found cannot stand as it is a label of
// keldra's: the copies of a local name the name with their address, a name
// a DB file cannot carry one made as for a run that begins at no label.
void MakeLabels(Work* w) {
  for (int i = 0; i < w->labelCount; i++) {
    Name& b = w->names[i];
    if (!b.problem && b.shown == nullptr) continue;
    char* out = w->made[w->madeCount];
    const ElfSection& in = w->image.sections[b.section];
    if (b.problem)
      MakeRunName(*w, in, b.value, out);
    else
      MakeSuffixedName(*w, b.name, in, b.value, out);
    b.shown = out;
    w->madeCount++;
  }
}

// Gives each run of bytes that begins at no label (with /U: at no "_"
// label) a label of its own, and counts the segments: the distinct
// addresses of the labels. String literals, an output section whose first
// input has no symbol and the fill after an alignment begin so.
bool CheckRuns(Work* wp, int* segments) {
  Work& w = *wp;
  int made = 0;
  int label = 0;
  int total = w.labelCount + w.equateCount;
  for (int i = 0; i < w.loadedCount;) {
    int next = 0;
    uint64_t end = RunEnd(w, i, &next);
    const ElfSection& in = *w.loaded[i];
    if (label >= w.labelCount || w.names[label].value != in.lma) {
      char* out = w.made[w.madeCount];
      MakeRunName(w, in, in.lma, out);
      int section = static_cast<int>(&in - w.image.sections);
      w.names[total++] = Name{out, in.lma, section, true, 3, false, in.addr};
      w.madeCount++;
      made++;
    }
    // The last run takes the last labels: no run is left for one past them.
    while (label < w.labelCount && w.names[label].value < end) label++;
    i = next;
  }
  if (made > 0) {
    std::qsort(w.names, static_cast<std::size_t>(total), sizeof(Name), LabelsFirst);
    w.labelCount += made;
  }
  *segments = 0;
  for (int i = 0; i < w.labelCount; i++)
    if (i == 0 || w.names[i].value != w.names[i - 1].value) ++*segments;
  return true;
}

// The section, not loaded, of the symbol named by the `n` characters at
// `name`, or nullptr when no symbol of that name lies in such a section: a
// name given to --end that is there but opens no segment for that reason.
const ElfSection* UnloadedSectionOf(const ElfImage& im, const char* name, std::size_t n) {
  for (int i = 0; i < im.symbolCount; i++) {
    const ElfSymbol& s = im.symbols[i];
    if (std::strncmp(s.name, name, n) != 0 || s.name[n] != '\0') continue;
    if (s.shndx == 0 || s.shndx == kElfAbsolute) continue;
    const ElfSection& in = im.sections[s.shndx];
    if ((in.flags & kElfAlloc) == 0) return &in;
  }
  return nullptr;
}

// Marks the segments named in `endNames`, separated by commas; refuses a
// name that no label has.
bool MarkEnds(Work* w, const char* endNames, bool underscoreOnly) {
  for (const char* p = endNames; p != nullptr && *p != '\0';) {
    const char* comma = std::strchr(p, ',');
    std::size_t n = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
    bool found = false;
    for (int i = 0; i < w->labelCount; i++) {
      Name& x = w->names[i];
      bool named = std::strncmp(x.name, p, n) == 0 && x.name[n] == '\0';
      if (named || (std::strncmp(x.Label(), p, n) == 0 && x.Label()[n] == '\0')) {
        x.end = true;
        found = true;
      }
    }
    if (!found) {
      char name[kNameMax + 1];
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(n < kNameMax ? n : kNameMax), p);
      char shown[kElfShownSize], section[kElfShownSize];
      if (const ElfSection* in = UnloadedSectionOf(w->image, p, n))
        return Refused(w, "it has no segment named %s for --end: its section %s is not loaded",
                       ElfShown(name, shown), ElfShown(in->name, section));
      return Refused(
          w, "it has no segment named %s for --end%s", ElfShown(name, shown),
          underscoreOnly ? " (with /U only names that begin with '_' open segments)" : "");
    }
    p = comma != nullptr ? comma + 1 : p + n;
  }
  return true;
}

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
bool WriteEquate(const DbSink& pass, const Name& x, const char* remark) {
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
bool WriteRunsAt(const DbSink& pass, const Name& head, const ElfSection& in) {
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
bool WriteStandsFor(const DbSink& pass, const Name& head) {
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
void MakeOrigin(const Work& w, const Name& head, const ElfSection& in, const SourceMark* here,
                char* origin) {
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

// Reads the loaded bytes in address order, section by section.
struct ByteReader {
  const Work* w;
  int section;  // the loaded section that holds the next byte
  uint64_t at;  // the next byte's load address (4 GiB after the last byte of memory)
  unsigned char Next() {
    const ElfSection* s = w->loaded[section];
    while (at - s->lma >= s->size) s = w->loaded[++section];
    return w->image.data[s->offset + (at++ - s->lma)];
  }
};

// Writes the segment of the labels `first` to `last` (one address), which
// runs to `end`: its other names as equates, then its level line and its
// DB lines. A line begins at each mark: a statement's first line holds up
// to 8 of its bytes with the statement as its comment, and the rest of its
// bytes, to the next mark or the segment's end, follow on lines without a
// comment, as a listing's continuation lines do. Bytes that no statement
// holds go up to 8 a line, each line with its address.
bool WriteSegment(const DbSink& pass, Work* wp, int first, int last, uint64_t end,
                  ByteReader* bytes) {
  const Work& w = *wp;
  const Name& head = w.names[first];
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
  std::size_t& mark = wp->mark;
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

// Writes every line: the equates, then the segments of each run.
bool WriteLines(const DbSink& pass, Work* wp) {
  const Work& w = *wp;
  // The start address an image's records name (S7, S8, S9; Intel HEX 03,
  // 05), as the comment line before everything.
  if (w.records.hasStart) {
    char text[48];
    DbLine line{DbLineKind::kComment};
    line.comment = View(text, std::snprintf(text, sizeof text, "; the image starts at %08lX",
                                            static_cast<unsigned long>(w.records.start)));
    if (!WriteDbLine(pass, line)) return false;
  }
  for (int i = w.labelCount; i < w.labelCount + w.equateCount; i++) {
    const Name& x = w.names[i];
    char shown[40 + 4];
    // No symbol is of section 0, the null section: TakeNames leaves those out.
    if (x.section >= 0) *Commented(shown, w.image.sections[x.section].name, 40) = '\0';
    const char* in = x.section >= 0 ? shown : nullptr;
    if (!WriteEquate(pass, x, in)) return false;
  }
  int label = 0;
  for (int i = 0; i < w.loadedCount;) {
    int next = 0;
    uint64_t end = RunEnd(w, i, &next);
    ByteReader bytes{&w, i, w.loaded[i]->lma};
    // No label lies at a run's end: a run that began there would be this one.
    while (label < w.labelCount && w.names[label].value < end) {
      int last = label;
      while (last + 1 < w.labelCount && w.names[last + 1].value == w.names[label].value) last++;
      uint64_t segmentEnd =
          last + 1 < w.labelCount && w.names[last + 1].value < end ? w.names[last + 1].value : end;
      if (!WriteSegment(pass, wp, label, last, segmentEnd, &bytes)) return false;
      // A failed write is told after the loop; this only stops early.
      if (DosError(pass.ftmp)) return true;
      label = last + 1;
    }
    i = next;
  }
  return true;
}

// The 68306 addresses 16 MiB: loaded bytes past that (a program linked
// without a script lands at 0x80000000) are warned of, once, at the first.
void WarnPastTheAddressSpace(const Work& w, InputWarnings* warnings) {
  for (int i = 0; i < w.loadedCount; i++) {
    const ElfSection& s = *w.loaded[i];
    if (uint64_t{s.lma} + s.size <= kAddressSpace) continue;
    char section[kElfShownSize], text[kFileWarningSize];
    uint64_t at = s.lma >= kAddressSpace ? s.lma : kAddressSpace;
    std::snprintf(text, sizeof text,
                  "its bytes at %08llX (section %s) lie past the 68306's 16 MiB of addresses: "
                  "link it with a script that places them (ld -T prog.ld)",
                  static_cast<unsigned long long>(at), ElfShown(s.name, section));
    NoteFileWarning(warnings, text);
    return;
  }
}

// The section name an image's runs take, which their made-up labels show
// (_srec_00000400).
const char* RunNameOf(ProgramKind kind) {
  return kind == ProgramKind::kSRecords ? "srec" : kind == ProgramKind::kIntelHex ? "ihex" : "bin";
}

// The binding of a name of nm's type letter `c`: a capital one global (W
// and V weak), a small one local.
unsigned BindOf(char c) {
  if (c == 'W' || c == 'V') return kElfWeak;
  return c >= 'A' && c <= 'Z' ? kElfGlobal : 0;
}

// The kind of a name of nm's type letter `c`: code a function, data an
// object, anything else no type.
unsigned TypeOf(char c) {
  if (c == 'T' || c == 't') return kElfFunction;
  return std::strchr("DdBbRrGgSs", c) != nullptr ? kElfObject : kElfNoType;
}

// Reads the names file `path` (as nm prints names: "00000400 T _start",
// one a line; "U" names, which have no address, are passed over) through
// `f` into `w`'s symbols, each in the run of bytes that holds it, or
// absolute. Returns true, or false with the reason in `w->err`.
bool ReadNames(Work* w, const char* path, DosFile* f) {
  if (path == nullptr) return true;
  int reason = DosOpen(f, path, "rb");
  if (reason == 0) reason = DosReadAll(f, kElfFileMax, &w->namesText, &w->namesSize);
  DosClose(f);
  if (reason != 0)
    return Refused(w, "its names file '%s' cannot be read: %s", path, DosReasonText(reason));
  ElfImage& im = w->image;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < w->namesSize; i++) lines += w->namesText[i] == '\n';
  im.symbols = static_cast<ElfSymbol*>(std::calloc(lines + 1, sizeof(ElfSymbol)));
  if (im.symbols == nullptr) return Refused(w, "there is no memory for %s", "its names");
  char* p = w->namesText;
  char* end = p + w->namesSize;
  for (long long line = 1; p < end; line++) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    char* stop = nl != nullptr ? nl : end;
    char* next = nl != nullptr ? nl + 1 : end;
    while (stop > p && (stop[-1] == '\r' || stop[-1] == ' ' || stop[-1] == '\t')) stop--;
    *stop = '\0';
    char* q = p;
    p = next;
    while (*q == ' ' || *q == '\t') q++;
    if (*q == '\0') continue;
    // "U name": no address, nothing of the image's.
    if ((q[0] == 'U' || q[0] == 'w' || q[0] == 'v') && (q[1] == ' ' || q[1] == '\t')) continue;
    char* hexEnd = q;
    unsigned long long value = std::strtoull(q, &hexEnd, 16);
    char* type = hexEnd;
    while (*type == ' ' || *type == '\t') type++;
    char* name = type + 1;
    while (*name == ' ' || *name == '\t') name++;
    bool letter = (*type >= 'A' && *type <= 'Z') || (*type >= 'a' && *type <= 'z');
    if (hexEnd == q || hexEnd - q > 16 || !letter || (type[1] != ' ' && type[1] != '\t') ||
        *name == '\0')
      return Refused(
          w, "its names file's line %lld is no line that nm prints (\"00000400 T _start\")", line);
    if (value > 0xFFFFFFFFull)
      return Refused(w, "its names file's line %lld gives an address past 32 bits", line);
    if (*type == 'U') continue;
    ElfSymbol sym{name, static_cast<uint32_t>(value), BindOf(*type), TypeOf(*type), kElfAbsolute};
    bool absolute = *type == 'A' || *type == 'a';
    for (int i = 1; !absolute && i < im.sectionCount; i++) {
      const ElfSection& s = im.sections[i];
      if (sym.value >= s.addr && sym.value - s.addr < s.size) sym.shndx = static_cast<uint16_t>(i);
    }
    im.symbols[im.symbolCount++] = sym;
  }
  return true;
}

// Reads the image of `w->data` as `options.kind` says into `w->records`,
// and describes it in `w->image` as a program of one section a run, with
// the names of `options.names` as its symbols.
bool ReadImageFile(Work* w, const ElfOptions& options) {
  const char* text = w->data;
  bool ok = options.kind == ProgramKind::kSRecords
                ? ReadSRecords(text, w->size, &w->records, w->err)
            : options.kind == ProgramKind::kIntelHex
                ? ReadIntelHex(text, w->size, &w->records, w->err)
                : ReadBinary(reinterpret_cast<const unsigned char*>(text), w->size,
                             options.binaryAddress, &w->records, w->err);
  if (!ok) return false;
  if (options.kind == ProgramKind::kBinary &&
      uint64_t{options.binaryAddress} + w->size > kAddressSpace)
    return Refused(w, "its %llu bytes from %08lX run past the 68306's 16 MiB of addresses",
                   static_cast<unsigned long long>(w->size),
                   static_cast<unsigned long>(options.binaryAddress));
  const ProgramImage& r = w->records;
  ElfImage& im = w->image;
  im.data = r.bytes;
  im.size = r.size;
  im.sections = static_cast<ElfSection*>(
      std::calloc(static_cast<std::size_t>(r.runCount) + 1, sizeof(ElfSection)));
  if (im.sections == nullptr) return Refused(w, "there is no memory for %s", "its bytes");
  im.sections[0] = ElfSection{"", 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < r.runCount; i++) {
    const ImageRun& run = r.runs[i];
    uint32_t at = static_cast<uint32_t>(run.address);
    im.sections[i + 1] =
        ElfSection{RunNameOf(options.kind), 1, kElfAlloc, at, at, run.offset, run.size, 0, 0};
  }
  im.sectionCount = r.runCount + 1;
  return ReadNames(w, options.names, options.spare);
}

// ConvertProgram on `w`, which holds what the run reads and makes.
bool ConvertWith(const DbSink& pass, DosFile* input, const ElfOptions& options, Work* w,
                 Failure* err) {
  const char* name = input->name;
  w->err = err;
  // A program too large is told from its size, before it is read.
  long long size = DosFileSize(input);
  if (size > static_cast<long long>(kElfFileMax)) {
    Reason(err, "it is %lld MiB; keldra reads programs of up to %lu MiB",
           (size + (1 << 20) - 1) >> 20, kElfFileMax >> 20);
    return Failed(err, "convert", "input", name);
  }
  int reason = DosReadAll(input, kElfFileMax, &w->data, &w->size);
  if (reason != 0) return Fail(err, "read", "input", name, nullptr, DosReasonText(reason));
  if (options.kind != ProgramKind::kElf) {
    // A linked program given as an image: say what it is.
    if (options.kind != ProgramKind::kBinary && ElfMagic(w->data, w->size))
      return Fail(err, "convert", "input", name,
                  "it is a linked program: convert it with keldra --elf");
    if (!ReadImageFile(w, options)) return Failed(err, "convert", "input", name);
  } else if (!ReadElfImage(reinterpret_cast<const unsigned char*>(w->data), w->size, &w->image,
                           err)) {
    // A listing given with --elf, most likely; or an image.
    if (!ElfMagic(w->data, w->size))
      Reason(err, LooksLikeSRecords(w->data, w->size)
                      ? "it is an S-record file: convert it with keldra --srec"
                  : LooksLikeIntelHex(w->data, w->size)
                      ? "it is an Intel HEX file: convert it with keldra --ihex"
                      : "it is no ELF file; without --elf keldra converts a listing");
    return Failed(err, "convert", "input", name);
  }
  int segments = 0;
  if (!TakeNames(w, pass.underscoreOnly) || !TakeSections(w))
    return Failed(err, "convert", "input", name);
  MakeLabels(w);
  if (w->loadedCount == 0) return Fail(err, "convert", "input", name, "it holds no loaded byte");
  WarnPastTheAddressSpace(*w, pass.warnings);
  if (!CheckRuns(w, &segments) || !MarkEnds(w, options.endNames, pass.underscoreOnly))
    return Failed(err, "convert", "input", name);
  if (segments > kZolSegMax) return TableFull(err, name, pass.underscoreOnly);
  SourceOptions sources{options.sourceDir, DosModTime(input), options.spare};
  if (options.kind == ProgramKind::kElf &&
      !ReadSourceMarks(LoadedProgram{w->image, w->loaded, w->loadedCount}, sources, &w->marks,
                       pass.warnings, err))
    return Failed(err, "convert", "input", name);
  if (!WriteLines(pass, w)) return TableFull(err, name, pass.underscoreOnly);
  if (DosError(pass.ftmp))
    return Fail(err, "write", "intermediate", pass.ftmp->name, nullptr,
                DosReasonText(DosError(pass.ftmp)));
  return true;
}

}  // namespace

bool ConvertProgram(const DbSink& out, DosFile* input, const ElfOptions& options, Failure* err) {
  *out.zolInx = -1;
  Work w;
  bool ok = ConvertWith(out, input, options, &w, err);
  FreeWork(&w);
  return ok;
}
