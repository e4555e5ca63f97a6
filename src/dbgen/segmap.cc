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

}  // namespace

void WriteSegmentMap(DosFile* f, const SegmentMapOf& m) {
  const char* input = m.input;
  const char* output = m.output;
  const bool elf = m.program;
  const ZolSeg* segments = m.segments;
  const int count = m.count;
  const int64_t warnings = m.warnings;
  int width = 7;  // "segment"
  for (int i = 0; i < count; i++) {
    int n = 0;
    PutEscaped(segments[i].label, [&n](const char*, std::size_t k) { n += static_cast<int>(k); });
    width = n > width ? n : width;
  }
  DosPuts(f, kMapHeading);
  PutEscaped(input, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
  DosPuts(f, ", written to ");
  PutEscaped(output, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
  DosPuts(f, "\n;\n; index  ");
  Column(f, "segment", width);
  DosPuts(f, "  address   length  next  from\n");
  int64_t bytes = 0;
  for (int i = 0; i < count; i++) {
    const ZolSeg& s = segments[i];
    char text[64];
    std::snprintf(text, sizeof text, "%7d  ", i);
    DosPuts(f, text);
    Column(f, s.label, width);
    // The next flag as the header byte writes it: 1 when a segment follows.
    std::snprintf(text, sizeof text, "  %-8.8s  %6lld  %4d  ", s.address,
                  static_cast<long long>(s.lenSeg), s.lastSeg == 0 ? 1 : 0);
    DosPuts(f, text);
    if (elf) {
      Escaped(f, s.origin);
    } else {
      PutEscaped(input, [f](const char* p, std::size_t n) { DosWrite(f, p, n); });
      std::snprintf(text, sizeof text, ":%lld", static_cast<long long>(s.line));
      DosPuts(f, text);
    }
    DosPuts(f, "\n");
    bytes += s.lenSeg;
  }
  char totals[120];
  std::snprintf(totals, sizeof totals, ";\n; %d segment%s, %lld byte%s, %lld warning%s\n", count,
                count == 1 ? "" : "s", static_cast<long long>(bytes), bytes == 1 ? "" : "s",
                static_cast<long long>(warnings), warnings == 1 ? "" : "s");
  DosPuts(f, totals);
}

bool IsSegmentMap(const char* start, std::size_t n) {
  std::size_t heading = sizeof kMapHeading - 1;
  return n == 0 || (n >= heading && std::memcmp(start, kMapHeading, heading) == 0);
}
