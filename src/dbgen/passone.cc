// Pass one, one listing line at a time: each numbered line is decoded into
// its fields and flags, its segment is settled in the table, and it is made
// into the DB lines it gives (dbline.h): a comment line, a continuation
// line of bytes, an equate, a code line. The usual line
// (listing/usualline.h), nearly every line of a listing, is decoded in one
// step and its data columns written from where they stand; runs of such
// lines are converted where they stand in the read buffer, without a line
// read each. Any other line takes the line read and the full decoder, which
// give the same fields for a usual line.
//
// The room for the longest line, and for what the writer's stores write
// past its piece, is asked for once per listing line.
#include "dbgen/passone.h"

#include <cstdio>

#include "base/hotinline.h"
#include "dbgen/dbline.h"
#include "listing/linedecode.h"
#include "listing/usualline.h"
#include "text/linestr.h"

namespace {

// The four data columns of a code line, from the decoded words of a line:
// digits as the listing has them, which are checked. The decoder's fields
// may be read kScanPad bytes past their end.
struct DecodedWords {
  static constexpr bool kWellFormed = false;  // each word is to be checked
  static constexpr bool kTextsPadded = true;
  const DataWord* word;
  KELDRA_HOT_INLINE char* Write(char* o) const { return WordColumns(o, word); }
};

// The four data columns for each choice of words that hold two bytes (bit
// i for word i) when the others hold none: each column's template, the
// digits to be put in at 3 and 9 of each (2 and 8 of the first).
struct WholeWordForms {
  char form[16][48];
  constexpr WholeWordForms() : form() {
    for (int m = 0; m < 16; m++) {
      for (int i = 0; i < 48; i++) form[m][i] = ' ';
      for (int w = 0; w < 4; w++) {
        if ((m >> w & 1) == 0) continue;
        for (int i = w == 0 ? 1 : 0; i < 12; i++) form[m][12 * w - 1 + i] = kForms[2][i];
      }
    }
  }
};
constexpr WholeWordForms kWholeWordForms;

// The four data columns of a usual line, from its columns as they stand.
// When no word holds a single byte, the usual case, they are one template
// with the digits of all four words put in: those of a word with no byte
// are blanks, as the template is there.
struct UsualColumns {
  static constexpr bool kWellFormed = true;  // checked as the line was decoded
  static constexpr bool kTextsPadded = true;
  const UsualLine& u;
  KELDRA_HOT_INLINE char* Write(char* o) const {
    if (UsualWholeWords(u)) {
      std::memcpy(o, kWholeWordForms.form[UsualTwoByteWords(u)], 48);
      const char* c = UsualWordText(u, 0);
      std::memcpy(o + 2, c, 2);
      std::memcpy(o + 8, c + 2, 2);
      std::memcpy(o + 14, c + 5, 2);
      std::memcpy(o + 20, c + 7, 2);
      std::memcpy(o + 26, c + 10, 2);
      std::memcpy(o + 32, c + 12, 2);
      std::memcpy(o + 38, c + 15, 2);
      std::memcpy(o + 44, c + 17, 2);
      return o + 47;
    }
    // Else each word as DataColumn writes it: the digits of a word whose
    // first half is blank are those of its second.
    for (int w = 0; w < 4; w++) {
      const char* c = UsualWordText(u, w);
      o = DataColumn(o, UsualWordBytes(u, w), UsualFirstHalfBlank(u, w) ? c + 2 : c,
                     w == 0 ? 1 : 0);
    }
    return o;
  }
};
// 1 for each byte that is a hexadecimal digit: every data word of every
// line is tested, so one load a character.
struct HexDigits {
  unsigned char is[256];
  constexpr HexDigits() : is() {
    for (int c = '0'; c <= '9'; c++) is[c] = 1;
    for (int c = 'A'; c <= 'F'; c++) is[c] = 1;
    for (int c = 'a'; c <= 'f'; c++) is[c] = 1;
  }
};
constexpr HexDigits kHexDigits;

// True when the `n` characters at `s` are hexadecimal digits.
inline bool IsHex(const char* s, int n) {
  unsigned all = 1;
  for (int i = 0; i < n; i++) all &= kHexDigits.is[static_cast<unsigned char>(s[i])];
  return all != 0;
}

// 1 when the digits of `w` are hexadecimal (or it holds none), else 0.
inline unsigned HexWord(const DataWord& w) {
  const unsigned char* d = reinterpret_cast<const unsigned char*>(w.digits);
  const unsigned char* is = kHexDigits.is;
  switch (w.bytes) {
    case 0:
      return 1;
    case 1:
      return is[d[0]] & is[d[1]];
    default:
      return is[d[0]] & is[d[1]] & is[d[2]] & is[d[3]];
  }
}

// Notes each data word of `f` that holds what no assembler takes as a byte:
// anything but two hexadecimal digits in a half that is not blank. `text`
// (`length` characters) is the line, whose columns the message quotes.
KELDRA_HOT_INLINE void CheckWords(const PassOne& p, const LineFields& f, const char* text,
                                  int length, int64_t lineNo) {
  // The usual line, whose words are all right, costs four table lookups a
  // word; only a line with a wrong word is looked at word by word.
  if ((HexWord(f.data[0]) & HexWord(f.data[1]) & HexWord(f.data[2]) & HexWord(f.data[3])) != 0)
    return;
  for (int i = 0; i < 4; i++) {
    const DataWord& w = f.data[i];
    if (HexWord(w) != 0) continue;
    int column = kWordColumn[i];
    int n = length - column < 4 ? length - column : 4;
    NoteWarning(p.warnings, kNotHexWord, lineNo, text + column, n, 0);
  }
}

// True when the label of a code line with an address is cut off by the
// statement's 80 characters, so that the line opens no segment that it
// would open whole: its first ":" lies past them, after some other
// character. With the option only a label that begins with "_" counts.
bool LabelCutOff(const PassOne& p, const char* text, int length) {
  const char* source = text + kSourceColumn;
  int n = length - kSourceColumn;
  int statement = SearchCharOf(source, static_cast<int16_t>(n), ';');
  if (statement < 0) statement = n;
  int colon = SearchCharOf(source, static_cast<int16_t>(statement), ':');
  if (colon < kStatementSize - 1) return false;
  int first = 0;
  while (first < colon && source[first] == ' ') first++;
  return first < colon && (!p.underscoreOnly || source[first] == '_');
}

// What a line is written as, from its fields and the option.
struct LineKind {
  bool code;        // a code line: a statement that is no equate
  bool labelShown;  // the label is written (with /U only one that begins with "_")
  bool labelled;    // a code line with a label that is written
  bool opens;       // the line opens a segment: it is labelled and has an address
};

// With the underline option (`underscoreOnly`) only a label whose first
// character is "_" is shown. A code line with an address and a shown label
// opens a segment; a label is empty or ends in its ":", so a label that is
// there has content.
KELDRA_HOT_INLINE LineKind KindOf(bool underscoreOnly, const LineFields& f) {
  LineKind k;
  k.code = f.hasStatement && !f.isEquate;
  k.labelShown = !underscoreOnly || (f.label.length != 0 && f.label.text[0] == '_');
  k.labelled = k.code && f.label.length != 0 && k.labelShown;
  k.opens = k.labelled && f.lineAdd.length != 0;
  return k;
}

// `v` when `shown`, else empty: a choice of its length alone, which keeps
// the fields of a line in registers where a choice of whole views would
// copy them through memory.
inline FieldView Shown(FieldView v, bool shown) {
  return FieldView{v.text, static_cast<int16_t>(shown ? v.length : 0)};
}

// The DB lines of a listing line of kind `k`, at `o`: its comment line and
// its continuation line of bytes (a line without a statement, as a long DC
// shows the words past its first), or its equate, or its code line, those
// it has. A code line's label is written when it is shown, its address
// when it opens a segment. A text that is not there points into the line's
// fields all the same, as the writer may read past a listing's texts.
// Returns the end.
template <class Columns>
KELDRA_HOT_INLINE char* WriteLines(char* o, DosFile* console, const LineFields& f,
                                   const Columns& data, LineKind k) {
  using Line = DbLineOf<Columns>;
  FieldView none{f.label.text, 0};
  if (!f.hasStatement && f.hasComment)
    o = PutDbLine(
        o, console,
        Line{DbLineKind::kComment, none, none, none, none, f.remark, data, 0, f.endMarker});
  if (!f.hasStatement && f.hasData)
    o = PutDbLine(
        o, console,
        Line{DbLineKind::kCode, none, none, none, f.operand, none, data, f.dataNum, f.endMarker});
  if (f.isEquate)
    o = PutDbLine(o, console,
                  Line{DbLineKind::kEquate, f.label, none, f.instruction, f.operand, f.remark, data,
                       0, f.endMarker});
  if (k.code)
    o = PutDbLine(o, console,
                  Line{DbLineKind::kCode, Shown(f.label, k.labelled), Shown(f.lineAdd, k.opens),
                       f.instruction, f.operand, none, data, f.dataNum, f.endMarker});
  return o;
}

// ConvertLine and ConvertUsualLine, for the columns each writes from.
// Forced inline into each: a call costs a line 15 to 30 instructions
// (measured), which the usual line, nearly every line, would pay.
template <class Columns>
KELDRA_HOT_INLINE bool ConvertFields(const PassOne& p, const LineFields& f, const Columns& data,
                                     const char* text, int length, int64_t lineNo) {
  LineKind k = KindOf(p.underscoreOnly, f);
  bool badAddress = k.opens && !IsHex(f.lineAdd.text, 8);
  if constexpr (!Columns::kWellFormed) {
    // A tab among the fixed columns (an editor that turned blanks into
    // tabs) shifts every column after it: the words and the address it
    // spoils are told with it, once for the listing.
    std::size_t columns = static_cast<std::size_t>(length < kSourceColumn ? length : kSourceColumn);
    if (std::memchr(text, '\t', columns) != nullptr) {
      int bad = badAddress ? 1 : 0;
      if (k.code || (!f.hasStatement && f.hasData))
        for (const DataWord& w : f.data) bad += HexWord(w) == 0 ? 1 : 0;
      NoteTabbedLine(p.warnings, lineNo, bad);
      badAddress = false;
    } else if (k.code || (!f.hasStatement && f.hasData)) {
      CheckWords(p, f, text, length, lineNo);
    }
  }
  if (badAddress) NoteWarning(p.warnings, kNotHexAddress, lineNo, f.lineAdd.text, 8, 0);
  // A ':' past the statement's 80th character needs a line of 121 at least:
  // the usual line, without a label, is not searched.
  bool cuttable = length > 120;
  if (k.code && cuttable && f.lineAdd.length != 0 && f.label.length == 0 &&
      LabelCutOff(p, text, length))
    NoteWarning(p.warnings, kCutLabel, lineNo, nullptr, 0, 0);

  SegmentStep step{k.opens, k.labelled, f.endMarker, f.dataNum,
                   f.label, f.lineAdd,  lineNo,      nullptr};
  return PutLines<kLineOutMax + kSlack>(
      p, step, [&](char* o) { return WriteLines(o, p.console, f, data, k); });
}

// Converts the usual lines that stand next in the read buffer, as ConvertFields
// would, up to the first line that is none or opens a segment, or to where
// either buffer lacks the room for one more line. Returns how many.
//
// The run keeps in locals what ConvertFields reads through its streams and the
// table for every line (where the read and the write stand, the current
// segment's length and end flag): the bytes written could be any of those,
// so the compiler would fetch each again after every store. Warnings need
// no line number here: a usual line that does not open a segment has none.
int64_t ConvertUsualRun(const PassOne& p) {
  DosFile* fpi = p.fpi;
  DosFile* ftmp = p.ftmp;
  // The listing is read as text; a failed intermediate file gives no room.
  std::size_t unread;
  const char* here = DosPeekText(fpi, &unread);
  char* o = DosRoom(ftmp, kLineOutMax + kSlack);
  if (here == nullptr || o == nullptr) return 0;
  const char* start = here;
  const char* end = here + unread;
  const char* room = DosRoomEnd(ftmp) - (kLineOutMax + kSlack);  // where a line may begin
  bool underscoreOnly = p.underscoreOnly;
  DosFile* console = p.console;
  // Before the first segment the lines' bytes count for none.
  ZolSeg* seg = *p.zolInx >= 0 ? &p.segments[*p.zolInx] : nullptr;
  int64_t lenSeg = seg != nullptr ? seg->lenSeg : 0;
  int lastSeg = seg != nullptr ? seg->lastSeg : 0;
  int64_t lines = 0;
  // A line at either bound, where > would stop, is converted outside alike.
  while (end - here >= kUsualPeek && o <= room) {
    UsualLine u;
    int length, take;
    if (!DecodeUsualLineAt<FastScan>(here, &length, &take, &u)) break;
    LineKind k = KindOf(underscoreOnly, u.f);
    // A line that shows a label (which opens a segment, or is written with
    // its colon, which NASM may take for a word of its own) is converted
    // outside, where its number is known.
    if (k.labelled) break;
    // On the locals: through the table (or a one-entry copy of it) each
    // line costs 12 to 30 instructions more (measured).
    AddToSegment(&lenSeg, &lastSeg, u.f.dataNum, u.f.endMarker);
    o = WriteLines(o, console, u.f, UsualColumns{u}, k);
    here += take;
    lines++;
  }
  if (seg != nullptr) {
    seg->lenSeg = lenSeg;
    seg->lastSeg = lastSeg;
  }
  if (lines > 0) DosTakeLine(fpi, static_cast<std::size_t>(here - start));
  DosCommit(ftmp, o);
  return lines;
}

}  // namespace

bool ConvertLine(const PassOne& p, const LineFields& f, const char* text, int length,
                 int64_t lineNo) {
  return ConvertFields(p, f, DecodedWords{f.data}, text, length, lineNo);
}

bool ConvertUsualLine(const PassOne& p, const char* text, int length, int64_t lineNo, bool* taken) {
  *taken = false;
  UsualLine u;
  // A tab among the fixed columns is the full decoder's to warn of (a line
  // found where it stands has none: its end is the first control byte).
  if (length >= 38 &&
      std::memchr(text, '\t',
                  static_cast<std::size_t>(length < kSourceColumn ? length : kSourceColumn)))
    return true;
  if (!DecodeUsualLine<FastScan>(text, length, &u)) return true;
  *taken = true;
  return ConvertFields(p, u.f, UsualColumns{u}, text, length, lineNo);
}

namespace {

// What the rest of a cut line holds that counts: an end marker in its
// comment, which runs from the first ";" of the source text to the line's
// end (a NUL ends the line as it ends its first part).
struct RestScan {
  bool ended;      // a NUL ended the line: nothing more of it counts
  bool inComment;  // the comment has begun
  bool marker;     // "&&end" stands in the comment, in any case of letters
  char window[5];  // the comment's last five characters, upper-cased
};

// Takes the next character of the comment into the window.
inline void Push(RestScan* s, char c) {
  std::memmove(s->window, s->window + 1, 4);
  s->window[4] = Capital(c);
  if (std::memcmp(s->window, "&&END", 5) == 0) s->marker = true;
}

// DosSkipLine's piece: the rest's characters, run by run.
void ScanRest(void* context, const char* p, std::size_t n) {
  RestScan* s = static_cast<RestScan*>(context);
  for (std::size_t i = 0; i < n && !s->ended; i++) {
    char c = p[i];
    if (c == '\0') {
      s->ended = true;
    } else if (s->inComment) {
      Push(s, c);
    } else if (c == ';') {
      s->inComment = true;
    }
  }
}

// Reads past the rest of line `lineNo`, whose first part, `length`
// characters at `text`, was cut at the read limit: nothing of the rest is
// converted, but an end marker in the comment counts for `f` (the line's
// fields, or nullptr for a line that is no listing line), and a rest that
// holds characters is warned of with the line's whole length.
void ReadRest(const PassOne& pass, const char* text, int length, LineFields* f, int64_t lineNo) {
  RestScan s{};
  s.ended = length < kLineRead - 1;
  s.inComment = f != nullptr && f->remark.length > 0;
  if (s.inComment) {
    int seed = length < 4 ? length : 4;
    for (int i = length - seed; i < length; i++) Push(&s, text[i]);
    s.marker = false;  // the first part's own marker was found by the decoder
  }
  long long rest = DosSkipLine(pass.fpi, ScanRest, &s);
  if (rest > 0) NoteWarning(pass.warnings, kLongLine, lineNo, nullptr, 0, kLineRead - 1 + rest);
  if (f != nullptr && s.marker) f->endMarker = true;
}

}  // namespace

static_assert(kUsualMax < kLineRead - 1, "a usual line is never cut");

bool ReadListing(const PassOne& pass, Failure* err) {
  DosFile* fpi = pass.fpi;
  DosFile* ftmp = pass.ftmp;
  char* line = pass.line;
  *pass.zolInx = -1;
  // Every line read is converted, the last one too when no newline ends it.
  bool listed = false;  // a line passed the line-number test
  int64_t lineNo = 0;
  for (;;) {
    // The usual lines, found where they stand in the read buffer, are taken
    // from there and converted without a line read of their own; the line
    // that ends their run is read and converted here.
    if (int64_t run = ConvertUsualRun(pass); run > 0) {
      lineNo += run;
      listed = true;
    }
    const char* text;
    int length = DosGetLine(fpi, line, kLineRead, &text);
    if (length < 0 || DosError(fpi) || DosError(ftmp)) break;
    lineNo++;
    // The usual line is decoded and written straight from its columns; a
    // line that is not takes the full decoder. A cut line never is one,
    // whatever its first part looks like (a NUL can end that part early):
    // its rest must be read past before anything else is read.
    bool usual = false;
    if (!fpi->cut && !ConvertUsualLine(pass, text, length, lineNo, &usual))
      return TableFull(err, fpi->name, pass.underscoreOnly);
    if (usual) {
      listed = true;
      continue;
    }
    LineFields f;
    bool numbered = DecodeLineView(text, length, &f);
    // A cut line came through `line`, not the read buffer: its fields stay
    // where they are while its rest is read.
    if (fpi->cut) ReadRest(pass, text, length, numbered ? &f : nullptr, lineNo);
    if (!numbered) continue;
    listed = true;
    if (!ConvertLine(pass, f, text, length, lineNo))
      return TableFull(err, fpi->name, pass.underscoreOnly);
  }
  if (DosError(fpi))
    return Fail(err, "read", "input", fpi->name, nullptr, DosReasonText(DosError(fpi)));
  if (DosError(ftmp))
    return Fail(err, "write", "intermediate", ftmp->name, nullptr, DosReasonText(DosError(ftmp)));
  // An empty file, or one that is no listing at all (an assembler that
  // stopped before its first line, a wrong name), would give an empty
  // output that the build then carries on with.
  if (!listed) return Fail(err, "convert", "input", fpi->name, "it holds no listing line");
  return true;
}
