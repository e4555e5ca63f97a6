// The segment map (segmap.h).
#include "dbgen/segmap.h"

#include <cstdio>
#include <cstring>

#include "platform/dosstream.h"
#include "text/escape.h"

namespace {

// `text` as the one escape rule shows it (a control byte as \xNN), and
// its width in columns.
int Escaped(DosFile* f, const char* text) {
  int width = 0;
  PutEscaped(text, [f, &width](const char* p, std::size_t n) {
    DosWrite(f, p, n);
    width += static_cast<int>(n);
  });
  return width;
}

// `text` padded with blanks to `width` columns (a longer one whole).
void Column(DosFile* f, const char* text, int width) {
  for (int n = Escaped(f, text); n < width; n++) DosPuts(f, " ");
}

// The address of segment `s` and the end past its last byte.
struct Span {
  uint64_t first;
  uint64_t end;
};
Span SpanOf(const ZolSeg& s) {
  uint32_t first = SegmentAddress(s);
  return Span{first, uint64_t{first} + static_cast<uint64_t>(s.lenSeg)};
}

// The segments' indexes in address order (in table order at one address).
void AddressOrder(const SegmentMapOf& m, int* order) {
  // An insertion sort: the table holds at most kZolSegMax segments, mostly
  // in order already.
  for (int i = 0; i < m.count; i++) order[i] = i;
  for (int i = 1; i < m.count; i++) {
    int k = order[i], j = i;
    for (; j > 0 && SpanOf(m.segments[order[j - 1]]).first > SpanOf(m.segments[k]).first; j--)
      order[j] = order[j - 1];
    order[j] = k;
  }
}

// A row of room between or under the segments: free room, or bytes that
// two segments hold. `text` follows in the "from" column.
void RoomRow(DosFile* f, const char* what, int width, uint64_t first, uint64_t end,
             const char* text) {
  char row[200];
  DosPuts(f, ";        ");
  Column(f, what, width);
  std::snprintf(row, sizeof row, "  %08llX  %08llX  %6llu  %6llX%s%s\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(end - 1),
                static_cast<unsigned long long>(end - first),
                static_cast<unsigned long long>(end - first), *text != '\0' ? "        " : "",
                text);
  DosPuts(f, row);
}

// The segments in address order (in table order at one address): what
// lies where, with the free room between them and the bytes two of them
// hold.
void WriteSegments(DosFile* f, const SegmentMapOf& m, int width) {
  int order[kZolSegMax];
  AddressOrder(m, order);
  uint64_t reach = 0;  // the furthest end of the segments so far
  int reacher = -1;    // the segment that reaches it
  for (int o = 0; o < m.count; o++) {
    const int i = order[o];
    const ZolSeg& s = m.segments[i];
    Span span = SpanOf(s);
    if (o > 0 && span.first > reach) RoomRow(f, "free", width, reach, span.first, "");
    if (o > 0 && span.first < reach && span.end > span.first) {
      char both[64];
      std::snprintf(both, sizeof both, "held by the segments %d and %d", reacher, i);
      RoomRow(f, "overlap", width, span.first, span.end < reach ? span.end : reach, both);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%7d  ", i);
    DosPuts(f, text);
    Column(f, s.label, width);
    // The next flag as the header byte writes it: 1 when a segment follows.
    if (span.end > span.first)
      std::snprintf(text, sizeof text, "  %-8.8s  %08llX  %6lld  %6llX  %4d  ", s.address,
                    static_cast<unsigned long long>(span.end - 1), static_cast<long long>(s.lenSeg),
                    static_cast<unsigned long long>(s.lenSeg), s.lastSeg == 0 ? 1 : 0);
    else
      std::snprintf(text, sizeof text, "  %-8.8s  --------  %6d  %6d  %4d  ", s.address, 0, 0,
                    s.lastSeg == 0 ? 1 : 0);
    DosPuts(f, text);
    if (m.program) {
      Escaped(f, s.origin);
    } else {
      PutEscaped(m.input, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
      std::snprintf(text, sizeof text, ":%lld", static_cast<long long>(s.line));
      DosPuts(f, text);
    }
    DosPuts(f, "\n");
    if (span.end > reach) {
      reach = span.end;
      reacher = i;
    }
  }
}

// What the program needs in RAM besides the DB file's bytes, where it runs.
void WriteRam(DosFile* f, const ProgramMemory& memory, int width) {
  if (memory.ramCount == 0) return;
  DosPuts(f, ";\n; RAM that the program needs besides the DB file's bytes, where it runs:\n");
  for (int i = 0; i < memory.ramCount; i++) {
    const RamPart& part = memory.ram[i];
    char text[64];
    if (part.loaded)
      std::snprintf(text, sizeof text, "loaded at %08lX, copied at start-up",
                    static_cast<unsigned long>(part.loadedAt));
    else
      std::snprintf(text, sizeof text, "no bytes: cleared at start-up");
    RoomRow(f, part.section, width, part.first, uint64_t{part.first} + part.size, text);
  }
  if (memory.ramMore) DosPuts(f, ";        and more sections\n");
}

// Each region of the board (or the address space), as ld
// --print-memory-usage tells it: what the segments and the RAM take of it.
void WriteRegions(DosFile* f, const SegmentMapOf& m) {
  const ProgramMemory none{};
  const ProgramMemory& memory = m.memory != nullptr ? *m.memory : none;
  const MemoryRegion* regions = memory.regionCount > 0 ? memory.regions : &kAddressSpaceRegion;
  int count = memory.regionCount > 0 ? memory.regionCount : 1;
  int width = 6;  // "region"
  for (int i = 0; i < count; i++) {
    int n = static_cast<int>(std::strlen(regions[i].name));
    width = n > width ? n : width;
  }
  DosPuts(f, ";\n; ");
  Column(f, "region", width);
  DosPuts(f, "  first     last          used        size        free   used %       bytes\n");
  for (int i = 0; i < count; i++) {
    RegionUse use = UseOf(regions[i], m.segments, m.count, memory);
    char text[160];
    DosPuts(f, "; ");
    Column(f, regions[i].name, width);
    std::snprintf(text, sizeof text, "  %08lX  %08lX  %10lld  %10lld  %10lld  %6.2f %%  %10lld\n",
                  static_cast<unsigned long>(regions[i].first),
                  static_cast<unsigned long>(regions[i].last), static_cast<long long>(use.used),
                  static_cast<long long>(use.size), static_cast<long long>(use.size - use.used),
                  100.0 * static_cast<double>(use.used) / static_cast<double>(use.size),
                  static_cast<long long>(use.bytes));
    DosPuts(f, text);
  }
}

// `text` as a JSON string's characters (JsonText) and as a JSON string
// (JsonString): in quotes, a quote, a backslash and every byte
// that is no printable ASCII character escaped (a byte past ASCII as the
// character of its value, so that the file is ASCII whatever the names).
void JsonText(DosFile* f, const char* text) {
  for (const char* p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    char e[8];
    if (c == '"' || c == '\\') {
      e[0] = '\\';
      e[1] = static_cast<char>(c);
      e[2] = '\0';
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(e, sizeof e, "\\u%04X", c);
    } else {
      e[0] = static_cast<char>(c);
      e[1] = '\0';
    }
    DosPuts(f, e);
  }
}
void JsonString(DosFile* f, const char* text) {
  DosPuts(f, "\"");
  JsonText(f, text);
  DosPuts(f, "\"");
}

// The map as JSON: what the text tells, one object for each segment, each
// room between or under them, each part of RAM and each region.
void WriteJsonMap(DosFile* f, const SegmentMapOf& m) {
  const ProgramMemory none{};
  const ProgramMemory& memory = m.memory != nullptr ? *m.memory : none;
  char text[256];
  DosPuts(f, "{\n");
  DosPuts(f, kJsonMapHeading);
  DosPuts(f, ",\n  \"version\": 1,\n  \"input\": ");
  JsonString(f, m.input);
  DosPuts(f, ",\n  \"output\": ");
  JsonString(f, m.output);
  DosPuts(f, ",\n  \"segments\": [");
  int order[kZolSegMax];
  AddressOrder(m, order);
  int64_t bytes = 0;
  for (int o = 0; o < m.count; o++) {
    const ZolSeg& s = m.segments[order[o]];
    Span span = SpanOf(s);
    std::snprintf(text, sizeof text, "%s\n    {\"index\": %d, \"name\": ", o > 0 ? "," : "",
                  order[o]);
    DosPuts(f, text);
    JsonString(f, s.label);
    std::snprintf(text, sizeof text,
                  ", \"address\": %llu, \"length\": %lld, \"next\": %d, \"from\": ",
                  static_cast<unsigned long long>(span.first), static_cast<long long>(s.lenSeg),
                  s.lastSeg == 0 ? 1 : 0);
    DosPuts(f, text);
    if (m.program) {
      JsonString(f, s.origin);
    } else {
      std::snprintf(text, sizeof text, ":%lld\"", static_cast<long long>(s.line));
      DosPuts(f, "\"");
      JsonText(f, m.input);
      DosPuts(f, text);
    }
    DosPuts(f, "}");
    bytes += s.lenSeg;
  }
  DosPuts(f, "\n  ],\n  \"rooms\": [");
  uint64_t reach = 0;
  int reacher = -1, rooms = 0;
  for (int o = 0; o < m.count; o++) {
    const int i = order[o];
    Span span = SpanOf(m.segments[i]);
    if (o > 0 && span.first > reach) {
      std::snprintf(text, sizeof text,
                    "%s\n    {\"kind\": \"free\", \"address\": %llu, \"length\": %llu}",
                    rooms++ > 0 ? "," : "", static_cast<unsigned long long>(reach),
                    static_cast<unsigned long long>(span.first - reach));
      DosPuts(f, text);
    }
    if (o > 0 && span.first < reach && span.end > span.first) {
      uint64_t end = span.end < reach ? span.end : reach;
      std::snprintf(text, sizeof text,
                    "%s\n    {\"kind\": \"overlap\", \"address\": %llu, \"length\": %llu, "
                    "\"segments\": [%d, %d]}",
                    rooms++ > 0 ? "," : "", static_cast<unsigned long long>(span.first),
                    static_cast<unsigned long long>(end - span.first), reacher, i);
      DosPuts(f, text);
    }
    if (span.end > reach) {
      reach = span.end;
      reacher = i;
    }
  }
  DosPuts(f, "\n  ],\n  \"ram\": [");
  for (int i = 0; i < memory.ramCount; i++) {
    const RamPart& part = memory.ram[i];
    std::snprintf(text, sizeof text, "%s\n    {\"section\": ", i > 0 ? "," : "");
    DosPuts(f, text);
    JsonString(f, part.section);
    if (part.loaded)
      std::snprintf(text, sizeof text, ", \"address\": %lu, \"length\": %lu, \"loaded_at\": %lu}",
                    static_cast<unsigned long>(part.first), static_cast<unsigned long>(part.size),
                    static_cast<unsigned long>(part.loadedAt));
    else
      std::snprintf(text, sizeof text, ", \"address\": %lu, \"length\": %lu, \"loaded_at\": null}",
                    static_cast<unsigned long>(part.first), static_cast<unsigned long>(part.size));
    DosPuts(f, text);
  }
  DosPuts(f, "\n  ],\n  \"regions\": [");
  const MemoryRegion* regions = memory.regionCount > 0 ? memory.regions : &kAddressSpaceRegion;
  int count = memory.regionCount > 0 ? memory.regionCount : 1;
  for (int i = 0; i < count; i++) {
    RegionUse use = UseOf(regions[i], m.segments, m.count, memory);
    std::snprintf(text, sizeof text, "%s\n    {\"name\": ", i > 0 ? "," : "");
    DosPuts(f, text);
    JsonString(f, regions[i].name);
    std::snprintf(text, sizeof text,
                  ", \"address\": %lu, \"size\": %lld, \"used\": %lld, \"free\": %lld, "
                  "\"bytes\": %lld}",
                  static_cast<unsigned long>(regions[i].first), static_cast<long long>(use.size),
                  static_cast<long long>(use.used), static_cast<long long>(use.size - use.used),
                  static_cast<long long>(use.bytes));
    DosPuts(f, text);
  }
  std::snprintf(text, sizeof text,
                "\n  ],\n  \"totals\": {\"segments\": %d, \"bytes\": %lld, \"warnings\": "
                "%lld}\n}\n",
                m.count, static_cast<long long>(bytes), static_cast<long long>(m.warnings));
  DosPuts(f, text);
}

}  // namespace

void WriteSegmentMap(DosFile* f, const SegmentMapOf& m) {
  if (m.json) {
    WriteJsonMap(f, m);
    return;
  }
  const ProgramMemory none{};
  const ProgramMemory& memory = m.memory != nullptr ? *m.memory : none;
  int width = 7;  // "segment"
  auto widen = [&width](const char* text) {
    int n = 0;
    PutEscaped(text, [&n](const char*, std::size_t k) { n += static_cast<int>(k); });
    width = n > width ? n : width;
  };
  for (int i = 0; i < m.count; i++) widen(m.segments[i].label);
  for (int i = 0; i < memory.ramCount; i++) widen(memory.ram[i].section);
  DosPuts(f, kMapHeading);
  PutEscaped(m.input, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
  DosPuts(f, ", written to ");
  PutEscaped(m.output, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
  DosPuts(f, "\n;\n; index  ");
  Column(f, "segment", width);
  DosPuts(f, "  address   last      length     hex  next  from\n");
  WriteSegments(f, m, width);
  WriteRam(f, memory, width);
  WriteRegions(f, m);
  int64_t bytes = 0;
  for (int i = 0; i < m.count; i++) bytes += m.segments[i].lenSeg;
  char totals[120];
  std::snprintf(totals, sizeof totals, ";\n; %d segment%s, %lld byte%s, %lld warning%s\n", m.count,
                m.count == 1 ? "" : "s", static_cast<long long>(bytes), bytes == 1 ? "" : "s",
                static_cast<long long>(m.warnings), m.warnings == 1 ? "" : "s");
  DosPuts(f, totals);
}

bool IsSegmentMap(const char* start, std::size_t n) {
  std::size_t heading = sizeof kMapHeading - 1;
  if (n == 0 || (n >= heading && std::memcmp(start, kMapHeading, heading) == 0)) return true;
  // "{", its line's end (CR LF or LF), then the format.
  std::size_t at = n > 0 && start[0] == '{' ? 1 : n;
  if (at < n && start[at] == '\r') at++;
  if (at < n && start[at] == '\n') at++;
  std::size_t json = sizeof kJsonMapHeading - 1;
  return at > 1 && n - at >= json && std::memcmp(start + at, kJsonMapHeading, json) == 0;
}

bool IsJsonMapName(const char* path) {
  std::size_t n = std::strlen(path);
  if (n < 5) return false;
  const char* ext = path + n - 5;
  const char* json = ".json";
  for (int i = 0; i < 5; i++) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != json[i]) return false;
  }
  return true;
}
