// What .debug_info tells of each unit whose line table .debug_line holds:
// its compilation directory, which DWARF 2 to 4 name only there, and its
// language, which every version tells only there. Each abbreviation table
// is read once, however many units use it, so that the time grows with the
// sections' size.
#ifndef KELDRA_ELF_UNITINFO_H_
#define KELDRA_ELF_UNITINFO_H_

#include <cstdint>

#include "elf/dwarf.h"

// The unit whose line table is at `stmtList` of .debug_line: its
// compilation directory (nullptr when untold) and language (DW_LANG_*, 0
// when untold).
struct UnitInfo {
  uint64_t stmtList;
  const char* dir;
  uint32_t language;
};

// The units read, by line table offset.
struct UnitInfos {
  UnitInfo* units = nullptr;
  int count = 0;
};

// Collects the compilation directories and languages from .debug_info:
// DWARF 2 to 4 name a unit's own directory only there, and every version
// tells the unit's language only there. The units are taken by their
// abbreviation table, so that each table is read once: the time grows with
// the sections' size, not with units times tables. A unit that cannot be
// read tells nothing; its files are then taken as they are named, as
// assembler. False when there is no memory.
bool ReadUnitInfos(const DwarfSections& sections, UnitInfos* infos);

// What `infos` tells of the unit of the line table at `stmtList` (nothing:
// a null directory and language 0).
UnitInfo UnitInfoOf(const UnitInfos& infos, uint64_t stmtList);

// Frees what `infos` holds.
void FreeUnitInfos(UnitInfos* infos);

#endif  // KELDRA_ELF_UNITINFO_H_
