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

// What lies where: the segments in address order (in table order at one
// address), each told to `segment(i, span)`, and before each the room
// between it and those before, told to `room(overlap, first, end, a, b)`:
// free room (`overlap` false), or the bytes it holds with segment `a`,
// the one that reaches furthest before it (`b` is the segment itself).
template <class Segment, class Room>
void WalkSegments(const SegmentMapOf& m, Segment segment, Room room) {
  int order[kZolSegMax];
  AddressOrder(m, order);
  uint64_t reach = 0;  // the furthest end of the segments so far
  int reacher = -1;    // the segment that reaches it
  for (int o = 0; o < m.count; o++) {
    const int i = order[o];
    Span span = SpanOf(m.segments[i]);
    if (o > 0 && span.first > reach) room(false, reach, span.first, -1, -1);
    if (o > 0 && span.first < reach && span.end > span.first)
      room(true, span.first, span.end < reach ? span.end : reach, reacher, i);
    segment(i, span);
    if (span.end > reach) {
      reach = span.end;
      reacher = i;
    }
  }
}

// The segments' rows, with the free room between them and the bytes two of
// them hold.
void WriteSegments(DosFile* f, const SegmentMapOf& m, int width) {
  auto room = [&](bool overlap, uint64_t first, uint64_t end, int a, int b) {
    char both[64] = "";
    if (overlap) std::snprintf(both, sizeof both, "held by the segments %d and %d", a, b);
    RoomRow(f, overlap ? "overlap" : "free", width, first, end, both);
  };
  WalkSegments(
      m,
      [&](int i, Span span) {
        const ZolSeg& s = m.segments[i];
        char text[96];
        std::snprintf(text, sizeof text, "%7d  ", i);
        DosPuts(f, text);
        Column(f, s.label, width);
        // The next flag as the header byte writes it: 1 when a segment follows.
        if (span.end > span.first)
          std::snprintf(text, sizeof text, "  %-8.8s  %08llX  %6lld  %6llX  %4d  ", s.address,
                        static_cast<unsigned long long>(span.end - 1),
                        static_cast<long long>(s.lenSeg), static_cast<unsigned long long>(s.lenSeg),
                        s.lastSeg == 0 ? 1 : 0);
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
      },
      room);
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
// (JsonString): in quotes, a character of UTF-8 past ASCII as it stands (a
// JSON file is UTF-8), and a quote, a backslash and every other byte that
// is no printable ASCII character escaped (a byte that is no UTF-8 as the
// character of its value, so that the file stays UTF-8 whatever the names).
void JsonText(DosFile* f, const char* text) {
  for (const char* p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    char e[8];
    uint32_t code = 0;
    if (int n = c >= 0x80 ? Utf8At(p, &code) : 0) {
      // A character past ASCII, as UTF-8 writes it: as it stands.
      DosWrite(f, p, static_cast<std::size_t>(n));
      p += n - 1;
      continue;
    }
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
  int64_t bytes = 0;
  int told = 0;
  auto noRoom = [](bool, uint64_t, uint64_t, int, int) {};
  WalkSegments(
      m,
      [&](int i, Span span) {
        const ZolSeg& s = m.segments[i];
        std::snprintf(text, sizeof text,
                      "%s\n    {\"index\": %d, \"name\": ", told++ > 0 ? "," : "", i);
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
      },
      noRoom);
  DosPuts(f, "\n  ],\n  \"rooms\": [");
  int rooms = 0;
  WalkSegments(
      m, [](int, Span) {},
      [&](bool overlap, uint64_t first, uint64_t end, int a, int b) {
        std::snprintf(
            text, sizeof text, "%s\n    {\"kind\": \"%s\", \"address\": %llu, \"length\": %llu",
            rooms++ > 0 ? "," : "", overlap ? "overlap" : "free",
            static_cast<unsigned long long>(first), static_cast<unsigned long long>(end - first));
        DosPuts(f, text);
        if (overlap) {
          std::snprintf(text, sizeof text, ", \"segments\": [%d, %d]", a, b);
          DosPuts(f, text);
        }
        DosPuts(f, "}");
      });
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

// `text` as the characters of an XML attribute or element: the five that
// XML takes for its own as entities, a character of UTF-8 past ASCII by
// its number, and every other byte that is no printable ASCII character
// as \xNN (XML 1.0 holds no control character at all).
void XmlText(DosFile* f, const char* text) {
  for (const char* p = text; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    char e[16];
    const char* put = e;
    uint32_t code = 0;
    if (int n = c >= 0x80 ? Utf8At(p, &code) : 0) {
      // A character past ASCII, as UTF-8 writes it: by its number, which
      // an ASCII file holds.
      std::snprintf(e, sizeof e, "&#x%X;", static_cast<unsigned>(code));
      p += n - 1;
    } else if (c == '&') {
      put = "&amp;";
    } else if (c == '<') {
      put = "&lt;";
    } else if (c == '>') {
      put = "&gt;";
    } else if (c == '"') {
      put = "&quot;";
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(e, sizeof e, "\\x%02X", c);
    } else {
      e[0] = static_cast<char>(c);
      e[1] = '\0';
    }
    DosPuts(f, put);
  }
}

// One thing the picture draws in a region's bar: bytes of a segment or of
// RAM, free room, or bytes that two segments hold.
enum class Piece { kSegment, kRam, kFree, kOverlap };
struct Drawn {
  uint64_t first;
  uint64_t end;
  Piece kind;
  const char* label;
};

// The colours, each told apart in black and white too: segments dark,
// RAM light and hatched, free room white, what overlaps or lies outside
// every region red and cross-hatched.
constexpr char kSvgStyle[] =
    "  <defs>\n"
    "    <pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">\n"
    "      <rect width=\"6\" height=\"6\" fill=\"#A8D5A2\"/>\n"
    "      <path d=\"M0,6 L6,0\" stroke=\"#2E6B2E\" stroke-width=\"1\"/>\n"
    "    </pattern>\n"
    "    <pattern id=\"cross\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">\n"
    "      <rect width=\"6\" height=\"6\" fill=\"#E0201C\"/>\n"
    "      <path d=\"M0,0 L6,6 M0,6 L6,0\" stroke=\"#000000\" stroke-width=\"1\"/>\n"
    "    </pattern>\n"
    "  </defs>\n";

// Draws one rect of the picture, at `x` and `y`, `w` wide, with `d` as its
// title and, where it fits (about 6 pixels a character), its label.
void DrawPiece(DosFile* f, const Drawn& d, double x, int y, double w, const char* label) {
  char text[320];
  const char* fill = d.kind == Piece::kSegment   ? "#1F4E8C"
                     : d.kind == Piece::kRam     ? "url(#hatch)"
                     : d.kind == Piece::kOverlap ? "url(#cross)"
                                                 : "#FFFFFF";
  std::snprintf(text, sizeof text,
                "  <rect x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"36\" fill=\"%s\" "
                "stroke=\"#000000\" stroke-width=\"0.5\"%s><title>",
                x, y, w, fill, d.kind == Piece::kFree ? " stroke-dasharray=\"3,2\"" : "");
  DosPuts(f, text);
  if (d.label != nullptr) {
    XmlText(f, d.label);
    DosPuts(f, " ");
  }
  std::snprintf(text, sizeof text, "%s%08llX-%08llX, %llu bytes</title></rect>\n",
                d.kind == Piece::kFree      ? "free "
                : d.kind == Piece::kOverlap ? "overlap "
                                            : "",
                static_cast<unsigned long long>(d.first),
                static_cast<unsigned long long>(d.end - 1),
                static_cast<unsigned long long>(d.end - d.first));
  DosPuts(f, text);
  if (label != nullptr && w >= 6.0 * static_cast<double>(std::strlen(label)) + 4) {
    std::snprintf(text, sizeof text,
                  "  <text x=\"%.1f\" y=\"%d\" font-family=\"sans-serif\" font-size=\"10\" "
                  "fill=\"%s\">",
                  x + 2, y + 22, d.kind == Piece::kSegment ? "#FFFFFF" : "#000000");
    DosPuts(f, text);
    XmlText(f, label);
    DosPuts(f, "</text>\n");
  }
}

// Draws the pieces of one bar, `n` of them in address order and apart, at
// `y`, from x 20 to 980: each in proportion to its bytes, at least 2
// pixels wide, but free room wider than all the bytes drawn, which takes a
// break of 80 pixels with its size written on it. Then the `no` overlaps,
// each over the bytes it lies on.
void DrawBar(DosFile* f, const Drawn* pieces, int n, int y, const Drawn* overlaps, int no) {
  uint64_t drawnBytes = 0;
  for (int i = 0; i < n; i++)
    if (pieces[i].kind != Piece::kFree) drawnBytes += pieces[i].end - pieces[i].first;
  auto isBreak = [drawnBytes](const Drawn& d) {
    return d.kind == Piece::kFree && d.end - d.first > (drawnBytes > 0 ? drawnBytes : 1);
  };
  int breaks = 0;
  uint64_t scaled = 0;
  for (int i = 0; i < n; i++) {
    if (isBreak(pieces[i]))
      breaks++;
    else
      scaled += pieces[i].end - pieces[i].first;
  }
  double room = 960.0 - 80.0 * breaks;
  double perByte = scaled > 0 ? room / static_cast<double>(scaled) : 0;
  static double xs[2 * (kZolSegMax + kRamPartsMax) + 4], ws[2 * (kZolSegMax + kRamPartsMax) + 4];
  double x = 20;
  for (int i = 0; i < n; i++) {
    const Drawn& d = pieces[i];
    uint64_t bytes = d.end - d.first;
    double w = isBreak(d) ? 80.0 : static_cast<double>(bytes) * perByte;
    if (w < 2) w = 2;
    xs[i] = x;
    ws[i] = w;
    char size[32];
    std::snprintf(size, sizeof size, "%llu free", static_cast<unsigned long long>(bytes));
    DrawPiece(f, d, x, y, w, isBreak(d) ? size : d.label);
    x += w;
  }
  // Where an address lies in the bar drawn.
  auto at = [&](uint64_t address) {
    for (int i = 0; i < n; i++)
      if (address >= pieces[i].first && address <= pieces[i].end)
        return xs[i] + ws[i] * static_cast<double>(address - pieces[i].first) /
                           static_cast<double>(pieces[i].end - pieces[i].first);
    return 20.0;
  };
  for (int i = 0; i < no; i++) {
    double from = at(overlaps[i].first), to = at(overlaps[i].end);
    DrawPiece(f, overlaps[i], from, y, to - from > 2 ? to - from : 2, overlaps[i].label);
  }
}

// The map as a picture: a bar for each region, to scale but for wide free
// room, its segments and RAM in it, what two segments hold and what lies
// outside every region in red; SVG 1.1 without scripts or fonts to fetch.
void WriteSvgMap(DosFile* f, const SegmentMapOf& m) {
  const ProgramMemory none{};
  const ProgramMemory& memory = m.memory != nullptr ? *m.memory : none;
  const MemoryRegion* regions = memory.regionCount > 0 ? memory.regions : &kAddressSpaceRegion;
  const int count = memory.regionCount > 0 ? memory.regionCount : 1;
  // What lies in no region gets a bar of its own, "outside".
  const int rows = count + 1;
  char text[320];
  DosPuts(f, "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n");
  DosPuts(f, kSvgMapHeading);
  XmlText(f, m.input);
  DosPuts(f, ", written to ");
  XmlText(f, m.output);
  DosPuts(f,
          " -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n");
  std::snprintf(text, sizeof text,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"1000\" "
                "height=\"%d\" viewBox=\"0 0 1000 %d\">\n",
                40 + 70 * rows, 40 + 70 * rows);
  DosPuts(f, text);
  DosPuts(f, kSvgStyle);
  DosPuts(f, "  <rect width=\"1000\" height=\"100%\" fill=\"#FFFFFF\"/>\n");
  DosPuts(f, "  <text x=\"20\" y=\"24\" font-family=\"sans-serif\" font-size=\"14\">");
  XmlText(f, m.input);
  DosPuts(f, "</text>\n");
  int order[kZolSegMax];
  AddressOrder(m, order);
  static Drawn pieces[2 * (kZolSegMax + kRamPartsMax) + 4];
  for (int row = 0; row < rows; row++) {
    const bool outside = row == count;
    const MemoryRegion whole{"outside", 0, 0xFFFFFFFFu};
    const MemoryRegion& r = outside ? whole : regions[row];
    // The bytes in the region (or in none), segments and RAM in address
    // order, then the free room between them.
    int n = 0;
    auto take = [&](uint64_t first, uint64_t end, Piece kind, const char* label) {
      if (outside) {
        for (int i = 0; i < memory.regionCount; i++) {
          if (first > memory.regions[i].last || end <= memory.regions[i].first) continue;
          if (first >= memory.regions[i].first && end <= uint64_t{memory.regions[i].last} + 1)
            return;  // inside one region: drawn there
          // Past a region's end: the part outside it.
          if (first < uint64_t{memory.regions[i].last} + 1 &&
              end > uint64_t{memory.regions[i].last} + 1)
            first = uint64_t{memory.regions[i].last} + 1;
        }
        if (memory.regionCount == 0) return;
      } else {
        first = first > r.first ? first : r.first;
        end = end < uint64_t{r.last} + 1 ? end : uint64_t{r.last} + 1;
      }
      if (end > first) pieces[n++] = Drawn{first, end, outside ? Piece::kOverlap : kind, label};
    };
    static Drawn overlaps[kZolSegMax];
    int no = 0;
    uint64_t segReach = 0;  // the furthest end of the segments so far
    int s = 0, k = 0;
    // Merge the segments (in address order) and the RAM parts (each a
    // section: few, unsorted) by address.
    bool usedRam[kRamPartsMax] = {};
    while (s < m.count || k < memory.ramCount) {
      int ram = -1;
      for (int i = 0; i < memory.ramCount; i++)
        if (!usedRam[i] && (ram < 0 || memory.ram[i].first < memory.ram[ram].first)) ram = i;
      Span seg = s < m.count ? SpanOf(m.segments[order[s]]) : Span{~uint64_t{0}, 0};
      if (ram >= 0 && uint64_t{memory.ram[ram].first} < seg.first) {
        usedRam[ram] = true;
        k++;
        take(memory.ram[ram].first, uint64_t{memory.ram[ram].first} + memory.ram[ram].size,
             Piece::kRam, memory.ram[ram].section);
      } else {
        const ZolSeg& z = m.segments[order[s++]];
        // Bytes that an earlier segment holds too: drawn over the bar, the
        // rest of the segment after them.
        uint64_t held = seg.end < segReach ? seg.end : segReach;
        uint64_t inFirst = seg.first > r.first ? seg.first : r.first;
        uint64_t inEnd = held < uint64_t{r.last} + 1 ? held : uint64_t{r.last} + 1;
        if (!outside && inFirst < inEnd && no < kZolSegMax)
          overlaps[no++] = Drawn{inFirst, inEnd, Piece::kOverlap, z.label};
        take(seg.first < segReach && !outside ? segReach : seg.first, seg.end, Piece::kSegment,
             z.label);
        segReach = seg.end > segReach ? seg.end : segReach;
      }
    }
    // Free room between the pieces, and before and after them.
    static Drawn bar[2 * (kZolSegMax + kRamPartsMax) + 4];
    int b = 0;
    uint64_t at = outside ? (n > 0 ? pieces[0].first : 0) : r.first;
    for (int i = 0; i < n; i++) {
      if (pieces[i].first > at) bar[b++] = Drawn{at, pieces[i].first, Piece::kFree, nullptr};
      bar[b++] = pieces[i];
      at = pieces[i].end > at ? pieces[i].end : at;
    }
    if (!outside && at < uint64_t{r.last} + 1)
      bar[b++] = Drawn{at, uint64_t{r.last} + 1, Piece::kFree, nullptr};
    int y = 40 + 70 * row;
    RegionUse use = UseOf(r, m.segments, m.count, memory);
    if (outside) {
      std::snprintf(text, sizeof text, "outside every region%s", b > 0 ? "" : ": nothing");
    } else {
      std::snprintf(text, sizeof text, "%08lX-%08lX: %lld of %lld bytes used (%.2f %%), %lld free",
                    static_cast<unsigned long>(r.first), static_cast<unsigned long>(r.last),
                    static_cast<long long>(use.used), static_cast<long long>(use.size),
                    100.0 * static_cast<double>(use.used) / static_cast<double>(use.size),
                    static_cast<long long>(use.size - use.used));
    }
    if (outside && b == 0 && memory.regionCount == 0) continue;
    DosPuts(f, "  <text x=\"20\" y=\"");
    char yText[16];
    std::snprintf(yText, sizeof yText, "%d", y + 14);
    DosPuts(f, yText);
    DosPuts(f, "\" font-family=\"sans-serif\" font-size=\"12\">");
    if (!outside) {
      XmlText(f, r.name);
      DosPuts(f, " ");
    }
    DosPuts(f, text);
    DosPuts(f, "</text>\n");
    DrawBar(f, bar, b, y + 20, overlaps, no);
  }
  DosPuts(f, "</svg>\n");
}

}  // namespace

void WriteSegmentMap(DosFile* f, const SegmentMapOf& m) {
  if (m.form == MapForm::kJson) {
    WriteJsonMap(f, m);
    return;
  }
  if (m.form == MapForm::kSvg) {
    WriteSvgMap(f, m);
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
  // A first line ("{", or the XML declaration), its end (CR LF or LF), then
  // the heading of the form.
  auto after = [start, n](const char* second) {
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', n));
    if (nl == nullptr) return false;
    std::size_t at = static_cast<std::size_t>(nl - start) + 1;
    std::size_t k = std::strlen(second);
    return n - at >= k && std::memcmp(start + at, second, k) == 0;
  };
  if (start[0] == '{')
    return (n > 1 && (start[1] == '\r' || start[1] == '\n')) && after(kJsonMapHeading);
  return n > 5 && std::memcmp(start, "<?xml", 5) == 0 && after(kSvgMapHeading);
}

MapForm MapFormOf(const char* path) {
  auto endsIn = [path](const char* ext) {
    std::size_t n = std::strlen(path), k = std::strlen(ext);
    if (n < k) return false;
    for (std::size_t i = 0; i < k; i++) {
      char c = path[n - k + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ext[i]) return false;
    }
    return true;
  };
  return endsIn(".json") ? MapForm::kJson : endsIn(".svg") ? MapForm::kSvg : MapForm::kText;
}
