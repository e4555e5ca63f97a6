// The warnings about a listing, noted by pass one and printed at the end.
#include "dbgen/warnings.h"

#include <cstdio>
#include <cstring>

#include "platform/dosstream.h"
#include "text/escape.h"

namespace {

// The kinds as they are printed; long segments come from the table, not
// from pass one's notes.
constexpr int kLongSegment = kWarningKinds;

// What the count of the warnings not shown is of, by kind.
const char* const kRest[kWarningKinds + 1] = {
    "lines longer than 511 characters",
    "data words that are not hexadecimal",
    "labels cut off by the statement's 80 characters",
    "addresses that are not hexadecimal",
    "labels that NASM reads as instructions, registers or directives",
    "segments longer than their length byte holds",
};

// One warning to print: its line, its kind and which of its kind it is.
struct Entry {
  int64_t line;
  int kind;
  int index;
};

// Prints `listing`, ":" and `line` (when not 0), ": warning: " and `text`.
void Print(DosFile* err, const char* listing, int64_t line, const char* text) {
  char where[32];
  if (line > 0)
    std::snprintf(where, sizeof where, ":%lld: warning: ", static_cast<long long>(line));
  else
    std::snprintf(where, sizeof where, ": warning: ");
  PutEscaped(listing, [err](const char* piece, std::size_t n) { DosWrite(err, piece, n); });
  DosPuts(err, where);
  DosPuts(err, text);
}

}  // namespace

void ClearWarnings(InputWarnings* w) {
  for (int k = 0; k < kWarningKinds; k++) w->count[k] = 0;
  w->tabWords = 0;
  w->tabLine = 0;
  w->fileCount = 0;
}

void NoteFileWarning(InputWarnings* w, const char* text) {
  int64_t i = w->fileCount++;
  if (i < kWarningsShown) std::snprintf(w->fileShown[i], kFileWarningSize, "%s", text);
}

void NoteTabbedLine(InputWarnings* w, int64_t line, int bad) {
  if (w->tabLine == 0) w->tabLine = line;
  w->tabWords += bad;
}

void NoteWarning(InputWarnings* w, WarningKind kind, int64_t line, const char* text, int n,
                 int64_t number) {
  int64_t i = w->count[kind]++;
  if (i >= kWarningsShown) return;
  Warning& shown = w->shown[kind][i];
  shown.line = line;
  shown.number = number;
  int kept = text == nullptr ? 0 : n < 31 ? n : 31;
  if (kept > 0) std::memcpy(shown.text, text, static_cast<std::size_t>(kept));
  shown.text[kept] = '\0';
}

int64_t CountWarnings(const InputWarnings& w, const ZolSeg* segments, int zolCount) {
  int64_t n = 0;
  for (int k = 0; k < kWarningKinds; k++) n += w.count[k];
  n += (w.tabLine != 0 ? 1 : 0) + w.fileCount;
  for (int i = 0; i < zolCount; i++) n += segments[i].lenSeg > kLenSegMax ? 1 : 0;
  return n;
}

void PrintWarnings(DosFile* err, const char* listing, const InputWarnings& w,
                   const ZolSeg* segments, int zolCount, bool underscoreOnly, AdviceFor from) {
  // At most kWarningsShown of each kind, the long segments included, and
  // one entry for the data words spoilt by tabs, at the first of them.
  Entry entries[(kWarningKinds + 1) * kWarningsShown + 1];
  int n = 0;
  int64_t count[kWarningKinds + 1];
  if (w.tabLine != 0) entries[n++] = Entry{w.tabLine, kNotHexWord, -1};
  for (int k = 0; k < kWarningKinds; k++) {
    count[k] = w.count[k];
    for (int i = 0; i < w.count[k] && i < kWarningsShown; i++)
      entries[n++] = Entry{w.shown[k][i].line, k, i};
  }
  count[kLongSegment] = 0;
  for (int i = 0; i < zolCount; i++) {
    if (segments[i].lenSeg <= kLenSegMax) continue;
    if (count[kLongSegment]++ < kWarningsShown)
      entries[n++] = Entry{segments[i].line, kLongSegment, i};
  }
  // In line order, each line's in the order of their kinds: an insertion
  // sort of at most a hundred entries, which needs no memory of its own
  // (std::stable_sort would bring in the C++ runtime library and a megabyte
  // and a half of resident memory with it).
  for (int i = 1; i < n; i++) {
    Entry moved = entries[i];
    int j = i;
    for (; j > 0 && entries[j - 1].line > moved.line; j--) entries[j] = entries[j - 1];
    entries[j] = moved;
  }

  // The warnings about the whole input come first: they have no line.
  for (int64_t i = 0; i < w.fileCount && i < kWarningsShown; i++) {
    Print(err, listing, 0, w.fileShown[i]);
    DosPuts(err, "\n");
  }
  if (w.fileCount > kWarningsShown) {
    char text[120];
    std::snprintf(text, sizeof text, "... and %lld more about its source files\n",
                  static_cast<long long>(w.fileCount - kWarningsShown));
    Print(err, listing, 0, text);
  }

  for (int e = 0; e < n; e++) {
    const Entry& entry = entries[e];
    char text[400];
    if (entry.kind == kLongSegment) {
      const ZolSeg& seg = segments[entry.index];
      Print(err, listing, entry.line, "the ");
      PutEscaped(seg.label, [err](const char* piece, std::size_t n) { DosWrite(err, piece, n); });
      std::snprintf(text, sizeof text,
                    " segment is %lld bytes long, more than its length byte holds (255) ! \n",
                    static_cast<long long>(seg.lenSeg));
      DosPuts(err, text);
      // A program's segment is a function or a run of data: a C function
      // takes no label inside it.
      DosPuts(err, from == AdviceFor::kProgram
                       ? " A label inside it (in an assembler source) would split it; a C "
                         "function that long must be made two. \n"
                   : from == AdviceFor::kImage
                       ? " A name inside it (--names=FILE) would split it. \n"
                   : underscoreOnly ? " A label that begins with '_' inside it would split it. \n"
                                    : " A label inside it would split it. \n");
      continue;
    }
    if (entry.index < 0) {
      if (w.tabWords == 0)
        std::snprintf(text, sizeof text,
                      "the listing's columns hold tabs, which must be blanks: the columns after "
                      "them are read as they stand\n");
      else
        std::snprintf(text, sizeof text,
                      "the listing's columns hold tabs, which must be blanks: %lld data word%s "
                      "not hexadecimal\n",
                      static_cast<long long>(w.tabWords), w.tabWords == 1 ? " is" : "s are");
      Print(err, listing, entry.line, text);
      continue;
    }
    const Warning& wn = w.shown[entry.kind][entry.index];
    // What a warning quotes shows a tab or control byte as \xNN.
    char quoted[4 * sizeof wn.text + 1];
    *EscapeControls(wn.text, std::strlen(wn.text), quoted) = '\0';
    switch (entry.kind) {
      case kLongLine:
        std::snprintf(text, sizeof text,
                      "the line is %lld characters long; only its first 511 are read, the rest "
                      "is not converted\n",
                      static_cast<long long>(wn.number));
        break;
      case kNotHexWord:
        std::snprintf(text, sizeof text,
                      "the data word '%s' is not hexadecimal: NASM refuses its DB line or "
                      "assembles other bytes (--fatal-warnings makes this fatal)\n",
                      quoted);
        break;
      case kNasmLabel:
        std::snprintf(text, sizeof text,
                      "the label '%s' is a word NASM reads as an instruction, register or "
                      "directive: NASM refuses the whole DB file; give the label another name\n",
                      quoted);
        break;
      case kCutLabel:
        std::snprintf(text, sizeof text,
                      "the label's ':' lies past the statement's 80 characters; the line opens "
                      "no segment\n");
        break;
      default:
        std::snprintf(text, sizeof text,
                      "the address '%s' is not hexadecimal: NASM refuses its level line or "
                      "assembles another header byte (--fatal-warnings makes this fatal)\n",
                      quoted);
        break;
    }
    Print(err, listing, entry.line, text);
  }
  for (int k = 0; k <= kWarningKinds; k++) {
    if (count[k] <= kWarningsShown) continue;
    char text[120];
    std::snprintf(text, sizeof text, "... and %lld more %s\n",
                  static_cast<long long>(count[k] - kWarningsShown), kRest[k]);
    Print(err, listing, 0, text);
  }
  DosFlush(err);
}
