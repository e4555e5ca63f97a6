// The memory a program takes: the regions of the board (--memory=, as a
// linker script's MEMORY names them), what the program needs in RAM
// besides the bytes of its DB file (sections that run elsewhere than they
// are loaded, and room without bytes such as .bss), and what each region
// holds of the segments and of that RAM, as ld --print-memory-usage tells.
#ifndef KELDRA_DBGEN_MEMORY_H_
#define KELDRA_DBGEN_MEMORY_H_

#include <cstdint>

#include "dbgen/segtable.h"

struct InputWarnings;

// The most regions --memory= names, and the longest name of one.
constexpr int kRegionsMax = 16;
constexpr int kRegionNameMax = 31;

// A region of the board: its name and its first and last address.
struct MemoryRegion {
  char name[kRegionNameMax + 1];
  uint32_t first;
  uint32_t last;
};

// The 68306's address space: the one region where --memory= names none.
constexpr MemoryRegion kAddressSpaceRegion = {"68306", 0, 0xFFFFFF};

// Reads the value of --memory= ("rom:0-0xFFFF,ram:0x100000-0x10FFFF",
// addresses as C writes numbers, the last one's included) into `regions`
// (kRegionsMax of them). Returns the count, or 0 with `*why` the reason
// when the value is none: a region without a name, a name twice, an
// address past 32 bits, a last address before the first, or regions that
// overlap.
int ParseMemory(const char* text, MemoryRegion* regions, const char** why);

// The most parts of RAM a program notes.
constexpr int kRamPartsMax = 64;

// A part of RAM that a program needs besides its loaded bytes: a section
// that runs at `first` (`size` bytes) and is loaded at `loadedAt` (copied
// there at start-up: .data), or one without bytes (`loaded` false: .bss,
// cleared at start-up).
struct RamPart {
  char section[40];
  uint32_t first;
  uint32_t size;
  bool loaded;
  uint32_t loadedAt;
};

// What a run knows of the memory: the regions given (none: the address
// space), and the program's parts of RAM (`ramMore` when there were more
// than the room holds).
struct ProgramMemory {
  MemoryRegion regions[kRegionsMax];
  int regionCount = 0;
  RamPart ram[kRamPartsMax];
  int ramCount = 0;
  bool ramMore = false;
};

// Notes a part of RAM in `m` (past kRamPartsMax only that there were more).
void NoteRamPart(ProgramMemory* m, const RamPart& part);

// What a region holds: as ld --print-memory-usage counts it, `used` runs
// from the region's first address to the end of the last byte in it (the
// room before and between the bytes is used too: nothing else goes
// there), and its free room is what lies after; `bytes` are those that the
// segments and the RAM parts hold in it.
struct RegionUse {
  int64_t used;
  int64_t bytes;
  int64_t size;
};

// The use of region `r` by the `count` segments of `segments` (at the
// addresses they are loaded at) and by the RAM parts of `m` (at the
// addresses they run at).
RegionUse UseOf(const MemoryRegion& r, const ZolSeg* segments, int count, const ProgramMemory& m);

// Notes in `warnings` what lies outside every region of `m`: the first
// segment or RAM part that does (naming the region it runs past, where it
// begins in one), and how many more. Nothing where `m` names no region.
void WarnOutsideTheRegions(const ProgramMemory& m, const ZolSeg* segments, int count,
                           InputWarnings* warnings);

// The address `address` (8 hex digits, as a segment keeps it) as a number.
uint32_t SegmentAddress(const ZolSeg& s);

#endif  // KELDRA_DBGEN_MEMORY_H_
