// The segment map (--map=FILE), as ld -Map writes one for a link: a line
// for each segment, in address order, with its whole address, its last
// one, its length (decimal and hex), its next flag and where it came from,
// the free room between the segments and the bytes two of them hold; what
// a program needs in RAM besides; each region of the board (or the
// address space) with what it holds and its free room, as ld
// --print-memory-usage tells; then the totals. Plain text in columns.
#ifndef KELDRA_DBGEN_SEGMAP_H_
#define KELDRA_DBGEN_SEGMAP_H_

#include <cstddef>
#include <cstdint>

#include "dbgen/memory.h"
#include "dbgen/segtable.h"

struct DosFile;

// The map's first line begins so: what tells a map of keldra's, which a
// run may replace, from any other file.
constexpr char kMapHeading[] = "; keldra segment map of ";

// How a map is written: as text in columns, as JSON, or as a picture of
// the address space (SVG 1.1).
enum class MapForm { kText, kJson, kSvg };

// What a map tells: the `count` segments of `segments`, converted from
// `input` (a listing: each segment's origin is its line there; a program,
// `program`: the section and source line noted for it) into `output`, with
// `warnings` told.
struct SegmentMapOf {
  const char* input;
  const char* output;
  bool program;
  const ZolSeg* segments;
  int count;
  int64_t warnings;
  const ProgramMemory* memory;  // the regions and the program's RAM (nullptr: none known)
  MapForm form = MapForm::kText;
};

// The form of the map named `path`, by its name's end, in any case of
// letters: ".json" JSON, ".svg" a picture, anything else text.
MapForm MapFormOf(const char* path);

// Writes the map `m` to `f` (a text stream: its lines end in CR LF).
void WriteSegmentMap(DosFile* f, const SegmentMapOf& m);

// The first line of a map in JSON, and its second up to the format's name:
// the layout's version is the "version" member that follows.
constexpr char kJsonMapHeading[] = "  \"format\": \"keldra-map\"";

// The comment that follows the XML declaration of a map in SVG.
constexpr char kSvgMapHeading[] = "<!-- keldra segment map of ";

// True when the `n` bytes at `start` are empty or begin as a map of
// keldra's does, as text (kMapHeading), as JSON ("{" and kJsonMapHeading)
// or as SVG (its XML declaration's line, then kSvgMapHeading).
bool IsSegmentMap(const char* start, std::size_t n);

#endif  // KELDRA_DBGEN_SEGMAP_H_
