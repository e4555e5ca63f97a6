// The ELF front end of pass one, and the images' (S-records, Intel HEX, a
// raw binary). Everything that can refuse the program is settled before the
// first line is written: the names, the labels at the start of each run of
// bytes, the segments named at the end and their count, and the statements.
// Then the program is written (programwriter.h).
#include "dbgen/elfpass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbgen/dbline.h"
#include "dbgen/elfsource.h"
#include "dbgen/programwriter.h"
#include "elf/elfimage.h"
#include "image/records.h"
#include "text/escape.h"

namespace {

using Name = ProgramName;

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
    uint64_t end = RunEnd(w.loaded, w.loadedCount, i, &next);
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

// Notes what the program needs in RAM besides its loaded bytes: each
// section that runs elsewhere than it is loaded (.data, copied at
// start-up), at its run address, and each that takes room without bytes
// (.bss).
void NoteRam(const Work& w, ProgramMemory* m) {
  for (int i = 1; i < w.image.sectionCount; i++) {
    const ElfSection& s = w.image.sections[i];
    if ((s.flags & kElfAlloc) == 0 || s.size == 0) continue;
    bool loaded = ElfLoaded(s);
    if (loaded && s.addr == s.lma) continue;
    RamPart part{{}, s.addr, s.size, loaded, loaded ? s.lma : 0};
    *PutCut(part.section, s.name, sizeof part.section - 4, 0) = '\0';
    NoteRamPart(m, part);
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
  if (options.memory != nullptr) NoteRam(*w, options.memory);
  if (!CheckRuns(w, &segments) || !MarkEnds(w, options.endNames, pass.underscoreOnly))
    return Failed(err, "convert", "input", name);
  if (segments > kZolSegMax) return TableFull(err, name, pass.underscoreOnly);
  SourceOptions sources{options.sourceDir, DosModTime(input), options.spare};
  if (options.kind == ProgramKind::kElf &&
      !ReadSourceMarks(LoadedProgram{w->image, w->loaded, w->loadedCount}, sources, &w->marks,
                       pass.warnings, err))
    return Failed(err, "convert", "input", name);
  Program program{w->image,       w->loaded, w->loadedCount,      w->names,        w->labelCount,
                  w->equateCount, w->marks,  w->records.hasStart, w->records.start};
  if (!WriteProgram(pass, program)) return TableFull(err, name, pass.underscoreOnly);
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
