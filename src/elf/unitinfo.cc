// The scan of .debug_info for what it tells of each unit (unitinfo.h).
#include "elf/unitinfo.h"

#include <cstdlib>

#include "base/grow.h"

namespace {

// The attributes of the compilation unit that matter here (DW_AT_*).
constexpr uint64_t kAtStmtList = 0x10, kAtCompDir = 0x1b, kAtLanguage = 0x13;

// A unit of .debug_info, as the search for its first entry needs it.
struct InfoUnit {
  const unsigned char* entry;  // its first entry
  const unsigned char* end;
  uint64_t abbrevOffset;
  int version;
  int offsetSize;
  int addressSize;
};

int ByAbbrevTable(const void* a, const void* b) {
  const InfoUnit& x = *static_cast<const InfoUnit*>(a);
  const InfoUnit& y = *static_cast<const InfoUnit*>(b);
  if (x.abbrevOffset != y.abbrevOffset) return x.abbrevOffset < y.abbrevOffset ? -1 : 1;
  return x.entry < y.entry ? -1 : x.entry > y.entry ? 1 : 0;
}

// An abbreviation of the table being read: its code, and where its
// attributes begin in .debug_abbrev.
struct Abbrev {
  uint64_t code;
  const unsigned char* attributes;
};

int ByCode(const void* a, const void* b) {
  uint64_t x = static_cast<const Abbrev*>(a)->code, y = static_cast<const Abbrev*>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Indexes the abbreviation table at `offset` of .debug_abbrev into
// `*index` (grown as needed, `*room` entries), by code: read once, however
// many units use it. Returns the count of abbreviations, or -1 when there
// is no memory. A table cut short gives the abbreviations before the cut.
long IndexAbbrevs(const DwarfSections& r, uint64_t offset, Abbrev** index, std::size_t* room) {
  if (offset >= r.abbrev.size) return 0;
  Cursor c{r.abbrev.data + offset, r.abbrev.data + r.abbrev.size, true};
  std::size_t n = 0;
  for (;;) {
    uint64_t code = c.Uleb();
    if (code == 0 || !c.ok) break;
    c.Uleb();  // the tag
    c.Big(1);  // whether it has children
    const unsigned char* attributes = c.p;
    for (;;) {
      uint64_t name = c.Uleb(), form = c.Uleb();
      if (form == kFormImplicitConst) c.Sleb();
      if ((name == 0 && form == 0) || !c.ok) break;
    }
    if (!c.ok) break;
    if (n == *room && !GrowBlock(index, room, n + 1, 64)) return -1;
    (*index)[n++] = Abbrev{code, attributes};
  }
  if (n > 0) std::qsort(*index, n, sizeof(Abbrev), ByCode);
  return static_cast<long>(n);
}

// Reads the first entry of the unit `unit`, whose abbreviations `index`
// holds (`count` of them), for its line table's offset, compilation
// directory and language.
void ReadUnitEntry(const DwarfSections& s, UnitInfos* out, const InfoUnit& unit,
                   const Abbrev* index, long count) {
  Cursor u{unit.entry, unit.end, true};
  Abbrev key{u.Uleb(), nullptr};
  const Abbrev* found = static_cast<const Abbrev*>(
      count > 0 ? std::bsearch(&key, index, static_cast<std::size_t>(count), sizeof(Abbrev), ByCode)
                : nullptr);
  if (found == nullptr || !u.ok) return;
  Cursor a{found->attributes, s.abbrev.data + s.abbrev.size, true};
  bool haveList = false;
  uint64_t stmtList = 0;
  const char* dir = nullptr;
  uint32_t language = 0;
  for (;;) {
    uint64_t name = a.Uleb(), form = a.Uleb();
    int64_t implicit = form == kFormImplicitConst ? a.Sleb() : 0;
    if ((name == 0 && form == 0) || !a.ok) break;
    if (form == kFormIndirect) form = u.Uleb();
    FormValue value;
    FormParams params{unit.version, unit.offsetSize, unit.addressSize};
    if (!ReadForm(s, &u, form, params, implicit, &value) || !u.ok) return;
    const uint64_t number = value.number;
    const char* string = value.string;
    if (name == kAtStmtList && string == nullptr) {
      haveList = true;
      stmtList = number;
    }
    if (name == kAtCompDir) dir = string;
    if (name == kAtLanguage && string == nullptr && number <= 0xFFFFFFFFu)
      language = static_cast<uint32_t>(number);
  }
  if (haveList) out->units[out->count++] = UnitInfo{stmtList, dir, language};
}

int ByList(const void* a, const void* b) {
  uint64_t x = static_cast<const UnitInfo*>(a)->stmtList;
  uint64_t y = static_cast<const UnitInfo*>(b)->stmtList;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

bool ReadUnitInfos(const DwarfSections& s, UnitInfos* out) {
  *out = UnitInfos{};
  // A unit takes 11 bytes at least.
  std::size_t most = s.info.size / 11 + 1;
  out->units = static_cast<UnitInfo*>(std::calloc(most, sizeof(UnitInfo)));
  InfoUnit* units = static_cast<InfoUnit*>(std::calloc(most, sizeof(InfoUnit)));
  if (out->units == nullptr || units == nullptr) {
    std::free(units);
    return false;
  }
  std::size_t n = 0;
  Cursor c{s.info.data, s.info.data + s.info.size, true};
  while (c.Left() > 0 && n < most) {
    uint64_t length;
    int offsetSize;
    if (!UnitLength(&c, &length, &offsetSize) || length > c.Left()) break;
    Cursor u{c.p, c.p + length, true};
    c.p += length;
    int version = static_cast<int>(u.Big(2));
    if (version < 2 || version > 5) continue;
    uint64_t abbrevOffset;
    int addressSize;
    if (version == 5) {
      uint64_t type = u.Big(1);
      addressSize = static_cast<int>(u.Big(1));
      abbrevOffset = u.Big(static_cast<std::size_t>(offsetSize));
      if (type == 4 || type == 5) u.Skip(8);               // skeleton, split: the unit's id
      if (type == 2 || type == 6) u.Skip(8 + offsetSize);  // a type unit's signature, offset
    } else {
      abbrevOffset = u.Big(static_cast<std::size_t>(offsetSize));
      addressSize = static_cast<int>(u.Big(1));
    }
    if (u.ok && addressSize >= 1 && addressSize <= 8)
      units[n++] = InfoUnit{u.p, u.end, abbrevOffset, version, offsetSize, addressSize};
  }
  std::qsort(units, n, sizeof(InfoUnit), ByAbbrevTable);
  Abbrev* index = nullptr;
  std::size_t room = 0;
  bool ok = true;
  for (std::size_t i = 0; i < n && ok;) {
    long count = IndexAbbrevs(s, units[i].abbrevOffset, &index, &room);
    ok = count >= 0;
    std::size_t j = i;
    for (; j < n && units[j].abbrevOffset == units[i].abbrevOffset; j++)
      if (ok) ReadUnitEntry(s, out, units[j], index, count);
    i = j;
  }
  std::free(index);
  std::free(units);
  std::qsort(out->units, static_cast<std::size_t>(out->count), sizeof(UnitInfo), ByList);
  return ok;
}

UnitInfo UnitInfoOf(const UnitInfos& infos, uint64_t stmtList) {
  UnitInfo key{stmtList, nullptr, 0};
  const void* found = std::bsearch(&key, infos.units, static_cast<std::size_t>(infos.count),
                                   sizeof(UnitInfo), ByList);
  return found != nullptr ? *static_cast<const UnitInfo*>(found) : key;
}

void FreeUnitInfos(UnitInfos* infos) {
  std::free(infos->units);
  *infos = UnitInfos{};
}
