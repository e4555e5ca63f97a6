// The board's regions and what a program takes of them (memory.h).
#include "dbgen/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbgen/warnings.h"

namespace {

// Reads an address as C writes numbers at `*p`, up to `stop` (or the end);
// false when there is none or it passes 32 bits.
bool ReadAddress(const char** p, char stop, uint32_t* out) {
  const char* s = *p;
  // Refuses the sign and the leading spaces that strtoull would accept.
  if (*s < '0' || *s > '9') return false;
  char* end = nullptr;
  // Base 0 takes 0x10 as 16 and 010 as 8. A number too long for 64 bits comes back as the largest
  // value, so the 32-bit test below refuses it as well.
  unsigned long long v = std::strtoull(s, &end, 0);
  if (end == s || v > 0xFFFFFFFFull || (*end != stop && *end != '\0' && *end != ',')) return false;
  *out = static_cast<uint32_t>(v);
  *p = end;
  return true;
}

// The end of `first` and `size` bytes from it, past the last byte.
uint64_t EndOf(uint32_t first, int64_t size) {
  // Added in 64 bits, so that bytes ending at address FFFFFFFF have the end 0x100000000 rather
  // than 0.
  return uint64_t{first} + static_cast<uint64_t>(size);
}

// The bytes of [first, end) that lie in `r`.
int64_t Inside(const MemoryRegion& r, uint64_t first, uint64_t end) {
  uint64_t lo = first > r.first ? first : r.first;
  // `last` is inclusive and `end` is not, hence the + 1. With a region 0x100000-0x10FFFF, the
  // bytes [0x10FFF0, 0x110010) give lo 0x10FFF0 and hi 0x110000: 16 bytes inside.
  uint64_t hi = end < uint64_t{r.last} + 1 ? end : uint64_t{r.last} + 1;
  return hi > lo ? static_cast<int64_t>(hi - lo) : 0;
}

// The region of `m` where `first` lies, or nullptr.
const MemoryRegion* RegionAt(const ProgramMemory& m, uint64_t first) {
  for (int i = 0; i < m.regionCount; i++)
    if (first >= m.regions[i].first && first <= m.regions[i].last) return &m.regions[i];
  return nullptr;
}

// The bytes of [first, end) that lie in no region of `m`.
int64_t Outside(const ProgramMemory& m, uint64_t first, uint64_t end) {
  // The sum counts no byte twice only because the regions are disjoint, which ParseMemory
  // enforces. Bytes that cross from one region into an adjoining one are therefore not outside.
  int64_t in = 0;
  for (int i = 0; i < m.regionCount; i++) in += Inside(m.regions[i], first, end);
  return static_cast<int64_t>(end - first) - in;
}

}  // namespace

int ParseMemory(const char* text, MemoryRegion* regions, const char** why) {
  int n = 0;
  for (const char* p = text;;) {
    const char* colon = std::strchr(p, ':');
    if (colon == nullptr || colon == p) {
      *why = "names a region without its name (NAME:FIRST-LAST)";
      return 0;
    }
    // Tested before regions[n] is touched: it keeps the write in the array, and the name with its
    // final zero in its 32 bytes.
    if (n == kRegionsMax || colon - p > kRegionNameMax) {
      *why = n == kRegionsMax ? "names more than 16 regions"
                              : "names a region of more than 31 characters";
      return 0;
    }
    MemoryRegion& r = regions[n];
    std::memcpy(r.name, p, static_cast<std::size_t>(colon - p));
    r.name[colon - p] = '\0';
    p = colon + 1;
    // ReadAddress also stops at a comma or at the end of the text, so the "-" is checked here.
    if (!ReadAddress(&p, '-', &r.first) || *p != '-') {
      *why = "gives a region no first address (NAME:FIRST-LAST, as 0x100000)";
      return 0;
    }
    p++;
    if (!ReadAddress(&p, ',', &r.last)) {
      *why = "gives a region no last address, or one past 32 bits (NAME:FIRST-LAST)";
      return 0;
    }
    if (r.last < r.first) {
      *why = "gives a region whose last address lies before its first";
      return 0;
    }
    for (int i = 0; i < n; i++) {
      if (std::strcmp(regions[i].name, r.name) == 0) {
        *why = "names a region twice";
        return 0;
      }
      // Both ranges include their last address: 0-0xFFFF overlaps a region that begins at 0xFFFF,
      // but not one at 0x10000.
      if (r.first <= regions[i].last && regions[i].first <= r.last) {
        *why = "names regions that overlap";
        return 0;
      }
    }
    n++;
    if (*p == '\0') return n;
    // A comma with nothing after it is refused in the next round, where no colon is found.
    p++;  // the ","
  }
}

void NoteRamPart(ProgramMemory* m, const RamPart& part) {
  if (m->ramCount == kRamPartsMax) {
    m->ramMore = true;
    return;
  }
  m->ram[m->ramCount++] = part;
}

uint32_t SegmentAddress(const ZolSeg& s) {
  return static_cast<uint32_t>(std::strtoul(s.address, nullptr, 16));
}

RegionUse UseOf(const MemoryRegion& r, const ZolSeg* segments, int count, const ProgramMemory& m) {
  int64_t bytes = 0;
  uint64_t reach = r.first;  // the end of the last byte in the region
  // Adds the part of [first, end) within `r` to `bytes` and moves `reach` only upwards, so the
  // segments may come in any order.
  auto take = [&](uint64_t first, uint64_t end) {
    int64_t in = Inside(r, first, end);
    if (in == 0) return;
    bytes += in;
    uint64_t last = end < uint64_t{r.last} + 1 ? end : uint64_t{r.last} + 1;
    reach = last > reach ? last : reach;
  };
  for (int i = 0; i < count; i++) {
    uint32_t first = SegmentAddress(segments[i]);
    take(first, EndOf(first, segments[i].lenSeg));
  }
  for (int i = 0; i < m.ramCount; i++) take(m.ram[i].first, EndOf(m.ram[i].first, m.ram[i].size));
  // In a region 0x1000-0x1FFF, 16 bytes at 0x1100 alone give used 0x110 (272), bytes 16 and size
  // 4096.
  return RegionUse{static_cast<int64_t>(reach - r.first), bytes,
                   static_cast<int64_t>(r.last) - r.first + 1};
}

void WarnOutsideTheRegions(const ProgramMemory& m, const ZolSeg* segments, int count,
                           InputWarnings* warnings) {
  if (m.regionCount == 0) return;
  int outside = 0;
  char text[kFileWarningSize];
  auto note = [&](const char* what, const char* name, uint64_t first, uint64_t end) {
    // Leaves out empty ranges, for which `end - 1` below would lie before `first`.
    if (end <= first || Outside(m, first, end) == 0) return;
    // Only the first range found outside composes the text; later ones just raise the count.
    // Segments are looked at before RAM parts, so a segment is named first.
    if (outside++ > 0) return;
    const MemoryRegion* in = RegionAt(m, first);
    int n = std::snprintf(text, sizeof text, "%s %s at %08llX to %08llX ", what, name,
                          static_cast<unsigned long long>(first),
                          static_cast<unsigned long long>(end - 1));
    if (in != nullptr)
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                    "runs past the end of the region %s (%08lX): it does not fit", in->name,
                    static_cast<unsigned long>(in->last));
    else
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                    "lies outside every region that --memory names");
  };
  for (int i = 0; i < count; i++) {
    uint32_t first = SegmentAddress(segments[i]);
    note("the segment", segments[i].label, first, EndOf(first, segments[i].lenSeg));
  }
  for (int i = 0; i < m.ramCount; i++)
    note(m.ram[i].loaded ? "the RAM of" : "the room of", m.ram[i].section, m.ram[i].first,
         EndOf(m.ram[i].first, m.ram[i].size));
  // `text` is filled only once something was found outside, so it must not be read before this
  // test.
  if (outside == 0) return;
  if (outside > 1) {
    std::size_t n = std::strlen(text);
    std::snprintf(text + n, sizeof text - n, ", and %d more lie outside the regions", outside - 1);
  }
  NoteFileWarning(warnings, text);
}
