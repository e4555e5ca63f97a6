// Pass one a line at a time, and the product's pass one on a file, for the
// comparison of the two.
#include "reference/bylines.h"

#include <cstring>

#include "listing/linedecode.h"
#include "testutil.h"

namespace {

// PassOneByLines drops this byte and all that follows it before it cuts any line, so text behind
// it adds neither lines nor warnings.
constexpr char kCtrlZ = 0x1A;

// The characters a bounded read stores of a longer line.
constexpr std::size_t kPiece = kLineRead - 1;

// What a failure says, but the name of its file.
std::string FailureText(const Failure& f) {
  // The two passes name their input differently, and ComparePassOne compares these texts as they
  // stand, so the name has to stay out. Null parts leave out their separator too.
  std::string text = std::string(f.verb) + " " + f.role;
  if (f.detail != nullptr) text += std::string(" : ") + f.detail;
  if (f.reason != nullptr) text += std::string(" / ") + f.reason;
  return text;
}

// The streams, table and warnings of one pass, cleared.
struct PassState {
  std::unique_ptr<DosFile> fpi = std::make_unique<DosFile>();
  std::unique_ptr<DosFile> ftmp = std::make_unique<DosFile>();
  std::unique_ptr<DosFile> console = std::make_unique<DosFile>();
  std::vector<char> line = std::vector<char>(kLineSize);
  std::vector<ZolSeg> segments = std::vector<ZolSeg>(kZolSegMax);
  // Index of the last segment in use, so -1 is an empty table. Finish copies zolInx + 1 entries:
  // none for -1, three for 2.
  int zolInx = -1;
  std::unique_ptr<InputWarnings> warnings = std::make_unique<InputWarnings>();
  std::string tmpPath, consolePath;

  // `tag` keeps the files of two passes apart in one `dir`. The zeroing comes before
  // ClearWarnings, as it would wipe whatever that call sets.
  PassState(const std::string& dir, const char* tag)
      : tmpPath(dir + "/" + tag + ".TMP"), consolePath(dir + "/" + tag + ".con") {
    std::memset(segments.data(), 0, segments.size() * sizeof(ZolSeg));
    std::memset(warnings.get(), 0, sizeof(InputWarnings));
    ClearWarnings(warnings.get());
    DosOpen(ftmp.get(), tmpPath.c_str(), "w");
    DosOpen(console.get(), consolePath.c_str(), "w");
  }
  // The result borrows pointers into this object, zolInx included, so the PassState must outlive
  // it and stay where it is.
  PassOne Pass(bool underline) {
    return PassOne{{ftmp.get(), console.get(), underline, segments.data(), &zolInx, warnings.get()},
                   fpi.get(),
                   line.data()};
  }
  // Closes the streams and gives what they hold.
  PassOneOutcome Finish(bool ok, const Failure& err) {
    // The streams are closed before the files are read back, so that buffered output is in them. A
    // failed pass is read back as well, which lets its partial output be compared. The warnings
    // are moved out, so this can be called only once.
    DosClose(fpi.get());
    DosClose(ftmp.get());
    DosClose(console.get());
    PassOneOutcome r;
    r.ok = ok;
    r.message = ok ? "" : FailureText(err);
    r.tmp = ReadFile(tmpPath);
    r.console = ReadFile(consolePath);
    r.segs.assign(segments.begin(), segments.begin() + (zolInx + 1));
    r.warnings = std::move(warnings);
    return r;
  }
};

// True when the comment of the line `text` (cut at its first NUL), from
// the first ";" of its source text, holds the end marker in any case.
bool MarkerInComment(std::string text) {
  text = text.substr(0, text.find('\0'));
  // The source text starts at column 40, counted from 0; a ";" in the address or data columns
  // before it opens no comment.
  std::size_t semicolon = text.size() > 40 ? text.find(';', 40) : std::string::npos;
  if (semicolon == std::string::npos) return false;
  std::string comment = text.substr(semicolon);
  for (char& c : comment)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return comment.find("&&END") != std::string::npos;
}

// A segment as a difference shows it.
std::string Told(const ZolSeg& z) {
  return std::string(z.label) + " of line " + std::to_string(z.line) + ", " +
         std::to_string(z.lenSeg) + " bytes, next " + std::to_string(z.lastSeg) + ", at " +
         std::to_string(z.levelPos);
}

}  // namespace

PassOneOutcome PassOneOfFile(const std::string& dir, const std::string& listing, bool underline) {
  std::string path = dir + "/whole.lst";
  WriteFile(path, listing);
  PassState s(dir, "whole");
  // The listing is written unchanged, so its CRs and any Ctrl-Z are left to the stream and
  // ReadListing to handle.
  DosOpen(s.fpi.get(), path.c_str(), "r+t");
  Failure err;
  bool ok = ReadListing(s.Pass(underline), &err);
  return s.Finish(ok, err);
}

PassOneOutcome PassOneByLines(const std::string& dir, const std::string& listing, bool underline) {
  std::string text;
  text.reserve(listing.size());
  for (char c : listing) {
    if (c == kCtrlZ) break;
    // Every CR goes, not just one before a newline: "a\rb" becomes "ab".
    if (c != '\r') text += c;
  }
  PassState s(dir, "bylines");
  PassOne p = s.Pass(underline);
  // Lines come from `text`, so ConvertLine gets no input stream or line buffer to lean on; fpi is
  // never opened here.
  p.fpi = nullptr;
  p.line = nullptr;
  bool listed = false;
  int64_t lineNo = 0;
  // A last line without a newline is still taken, while a newline at the very end starts no
  // further empty line.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t newline = text.find('\n', at);
    std::size_t end = newline == std::string::npos ? text.size() : newline;
    std::string whole = text.substr(at, end - at);
    at = newline == std::string::npos ? text.size() : newline + 1;
    // Counted before any line is skipped, so warnings and segments carry the line's place in the
    // listing, not its place among the numbered lines.
    lineNo++;
    // A read stores 511 characters, the newline only when it fits.
    bool cut = whole.size() >= kPiece;
    // With 510 characters the newline still fits, as the 511th. With 511 the piece holds the whole
    // line but no newline, and nothing is warned of; with 512 one character is lost and the
    // warning carries 512.
    std::string piece = cut ? whole.substr(0, kPiece) : whole + "\n";
    // The length stops at an embedded NUL as well as at the newline. The set needs its explicit
    // size 2, or the string would end at its own NUL. A cut piece may hold neither; npos then
    // turns into -1 and the full size is used.
    int length = static_cast<int>(piece.find_first_of(std::string("\0\n", 2)));
    if (length < 0) length = static_cast<int>(piece.size());
    std::vector<char> buf(piece.begin(), piece.end());
    // Zeros end the text and fill kDosBufPad bytes more behind it. `buf` has to live until
    // ConvertLine returns, since the decoded fields are used there.
    buf.resize(piece.size() + kDosBufPad + 1, '\0');
    LineFields f;
    bool numbered = DecodeLineView(buf.data(), length, &f);
    if (cut) {
      if (whole.size() > kPiece)
        NoteWarning(s.warnings.get(), kLongLine, lineNo, nullptr, 0,
                    static_cast<int64_t>(whole.size()));
      // The decoder saw only the piece, so the whole line is searched: a marker in the rest, or
      // split by the cut, still counts.
      if (numbered && MarkerInComment(whole)) f.endMarker = true;
    }
    if (!numbered) continue;
    listed = true;
    if (!ConvertLine(p, f, buf.data(), length, lineNo)) {
      Failure err;
      // A refusal by ConvertLine is reported as a full table and ends the pass at once, keeping
      // what was written so far.
      TableFull(&err, "listing", p.underscoreOnly);
      return s.Finish(false, err);
    }
  }
  Failure err;
  if (!listed) Fail(&err, "convert", "input", "listing", "it holds no listing line");
  return s.Finish(listed, err);
}

// Both outcomes must come from a finished pass, as `warnings` is null in a default one. Checks run
// from the result down to single warnings, and the first mismatch is returned.
std::string ComparePassOne(const PassOneOutcome& got, const PassOneOutcome& want) {
  if (got.ok != want.ok || got.message != want.message)
    return "result " + std::to_string(got.ok) + " '" + got.message + "', not " +
           std::to_string(want.ok) + " '" + want.message + "'";
  if (got.tmp != want.tmp) {
    // If one text is the start of the other, `i` stops at the shorter one's size. The excerpt
    // starts up to 80 bytes earlier: for i = 200 it shows bytes 120 to 279.
    std::size_t i = 0;
    while (i < got.tmp.size() && i < want.tmp.size() && got.tmp[i] == want.tmp[i]) i++;
    std::size_t from = i < 80 ? 0 : i - 80;
    return "intermediate file differs at byte " + std::to_string(i) + " of " +
           std::to_string(got.tmp.size()) + " and " + std::to_string(want.tmp.size()) +
           ":\n  got  '" + got.tmp.substr(from, 160) + "'\n  want '" + want.tmp.substr(from, 160) +
           "'";
  }
  if (got.console != want.console)
    return "console '" + got.console + "', not '" + want.console + "'";
  if (got.segs.size() != want.segs.size())
    return std::to_string(got.segs.size()) + " segments, not " + std::to_string(want.segs.size());
  for (std::size_t i = 0; i < got.segs.size(); i++) {
    const ZolSeg& a = got.segs[i];
    const ZolSeg& b = want.segs[i];
    if (a.lenSeg != b.lenSeg || a.lastSeg != b.lastSeg || a.levelPos != b.levelPos ||
        a.line != b.line || std::strcmp(a.label, b.label) != 0)
      return "segment " + std::to_string(i) + ": " + Told(a) + ", not " + Told(b);
  }
  for (int k = 0; k < kWarningKinds; k++) {
    int64_t n = got.warnings->count[k];
    if (n != want.warnings->count[k])
      return "warnings of kind " + std::to_string(k) + ": " + std::to_string(n) + ", not " +
             std::to_string(want.warnings->count[k]);
    // `n` counts all warnings of the kind and may exceed the kWarningsShown entries kept, so both
    // limits are needed.
    for (int64_t i = 0; i < n && i < kWarningsShown; i++) {
      const Warning& a = got.warnings->shown[k][i];
      const Warning& b = want.warnings->shown[k][i];
      if (a.line != b.line || a.number != b.number || std::memcmp(a.text, b.text, 9) != 0)
        return "warning " + std::to_string(i) + " of kind " + std::to_string(k) + ": line " +
               std::to_string(a.line) + " (" + std::to_string(a.number) + "), not line " +
               std::to_string(b.line) + " (" + std::to_string(b.number) + ")";
    }
  }
  return "";
}
