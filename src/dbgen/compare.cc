// The comparison of --check (compare.h).
#include "dbgen/compare.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dosstream.h"
#include "platform/files.h"
#include "text/escape.h"

namespace {

// True when the streams `a` and `b`, opened "rb", hold the same bytes:
// compared a buffer's worth at a time, where the buffers stand.
bool SameBytes(DosFile* a, DosFile* b) {
  for (;;) {
    std::size_t na = 0, nb = 0;
    const char* pa = DosNextBytes(a, &na);
    const char* pb = DosNextBytes(b, &nb);
    if (na == 0 || nb == 0) return na == nb && DosError(a) == 0 && DosError(b) == 0;
    std::size_t n = na < nb ? na : nb;
    if (std::memcmp(pa, pb, n) != 0) return false;
    DosTakeBytes(a, n);
    DosTakeBytes(b, n);
  }
}

// The next line of `f`, a stream opened "rb", without its newline (a CR
// before it kept, which a DB file must hold), in `line` (up to
// kComparedLine bytes of it kept); false at the end.
bool NextLine(DosFile* f, char* line, std::size_t* n) {
  struct Into {
    char* line;
    std::size_t n;
  } into{line, 0};
  long long got = DosSkipLine(
      f,
      [](void* context, const char* p, std::size_t k) {
        Into* i = static_cast<Into*>(context);
        std::size_t room = kComparedLine - i->n;
        std::size_t take = k < room ? k : room;
        std::memcpy(i->line + i->n, p, take);
        i->n += take;
      },
      &into);
  if (got == 0 && DosEof(f)) return false;
  *n = into.n;
  return true;
}

// `n` bytes of `text` without the CR of a DB file's line end.
std::size_t TextOf(const char* text, std::size_t n) {
  return n > 0 && text[n - 1] == '\r' ? n - 1 : n;
}

// Tells the first line where `a` and `b`, known to differ and read again
// from their starts, differ: its number and both texts, or that only its
// line end differs (LF alone, or none at the end).
void TellDifference(DosFile* a, DosFile* b, const ComparedFiles& files, DosFile* e,
                    CompareRoom* room) {
  auto put = [e](const char* p, std::size_t n) { DosWrite(e, p, n); };
  long long lineNo = 0;
  std::size_t na = 0, nb = 0;
  bool moreA = false, moreB = false, last = false;
  for (;;) {
    moreA = NextLine(a, room->has, &na);
    moreB = NextLine(b, room->wants, &nb);
    lineNo++;
    last = !moreA && !moreB;
    // Both ended with the same lines: a last line that lacks its newline
    // where the other has it.
    if (last) {
      lineNo--;
      break;
    }
    if (moreA != moreB || na != nb || std::memcmp(room->has, room->wants, na) != 0) break;
  }
  bool ends = last || (moreA && moreB && TextOf(room->has, na) == TextOf(room->wants, nb) &&
                       std::memcmp(room->has, room->wants, TextOf(room->has, na)) == 0);
  auto show = [&](bool more, const char* text, std::size_t n) {
    if (!more) {
      DosPuts(e, "(its end)");
      return;
    }
    n = TextOf(text, n);
    std::memcpy(room->shown, text, n);
    room->shown[n] = '\0';
    PutEscaped(room->shown, put);
  };
  PutEscaped(files.shown, put);
  char where[120];
  std::snprintf(where, sizeof where, ":%lld: it differs from what keldra writes%s\n", lineNo,
                ends ? " in its line end (CR LF)" : "");
  DosPuts(e, where);
  if (!ends) {
    DosPuts(e, "  it holds:      ");
    show(moreA, room->has, na);
    DosPuts(e, "\n  keldra writes: ");
    show(moreB, room->wants, nb);
    DosPuts(e, "\n");
  }
  DosFlush(e);
}

}  // namespace

Compared CompareFiles(DosFile* a, DosFile* b, const ComparedFiles& files, DosFile* report,
                      CompareRoom* room, Failure* err) {
  int reason = DosOpen(a, files.has, "rb");
  if (reason != 0 && !FileExists(files.has)) {
    // No file is not what keldra writes.
    PutEscaped(files.shown, [report](const char* p, std::size_t n) { DosWrite(report, p, n); });
    DosPuts(report, ": it differs from what keldra writes: there is no such file\n");
    DosFlush(report);
    return Compared::kDiffers;
  }
  if (reason != 0) {
    Fail(err, "check", files.role, files.shown, nullptr, DosReasonText(reason));
    return Compared::kFailed;
  }
  reason = DosOpen(b, files.wants, "rb");
  if (reason != 0) {
    DosClose(a);
    Fail(err, "read", "scratch", files.wants, nullptr, DosReasonText(reason));
    return Compared::kFailed;
  }
  bool same = SameBytes(a, b);
  int failedA = DosError(a), failedB = DosError(b);
  if (!same && failedA == 0 && failedB == 0) {
    // Read again from the start, for the line that differs.
    DosClose(a);
    DosClose(b);
    reason = DosOpen(a, files.has, "rb");
    if (reason == 0 && (reason = DosOpen(b, files.wants, "rb")) != 0) {
      failedB = reason;
    } else if (reason != 0) {
      failedA = reason;
    } else {
      TellDifference(a, b, files, report, room);
      failedA = DosError(a);
      failedB = DosError(b);
    }
  }
  DosClose(a);
  DosClose(b);
  if (failedA != 0) {
    Fail(err, "check", files.role, files.shown, nullptr, DosReasonText(failedA));
    return Compared::kFailed;
  }
  if (failedB != 0) {
    Fail(err, "read", "scratch", files.wants, nullptr, DosReasonText(failedB));
    return Compared::kFailed;
  }
  return same ? Compared::kSame : Compared::kDiffers;
}
