// One line of a DB file as a front end makes it, and the one writer that
// lays such lines out in the intermediate file. A listing's lines are made
// from its decoded fields (passone.cc), a linked program's from its symbols,
// bytes and statements (elfpass.cc); the writer gives both the output's
// layout, all but the level lines' header bytes, which pass two appends.
//
// The writer builds a line in place in the intermediate file's buffer, with
// stores of a fixed size: a blank-padded field is a block of blanks with the
// text copied over it, a data column a template with the digits put in. It
// is inline: pass one takes it for every listing line.
#ifndef KELDRA_DBGEN_DBLINE_H_
#define KELDRA_DBGEN_DBLINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bytecopy.h"
#include "base/hotinline.h"
#include "dbgen/segtable.h"
#include "dbgen/warnings.h"
#include "listing/fields.h"
#include "platform/dosstream.h"

// Where a front end's DB lines go, whatever it reads: the intermediate
// file, the console (one "." per segment), the segment table and the
// warnings of the input.
struct DbSink {
  DosFile* ftmp;        // the intermediate file
  DosFile* console;     // for one "." per segment
  bool underscoreOnly;  // only labels that begin with "_" open segments (/U)
  ZolSeg* segments;     // the segment table
  int* zolInx;          // the last segment opened (-1 for none)
  InputWarnings* warnings;
};

enum class DbLineKind {
  kComment,  // a comment line
  kEquate,   // an equate, written as a comment line
  kCode,     // DB bytes with their statement as the comment; with an address,
             // the level line of the segment it opens comes first
};

// One line. Its texts need not be followed by a NUL; an empty one is not
// there. `Bytes` holds the data words of a code line (DbWords, or a
// listing's columns as they stand) and says how far its texts may be read.
template <class Bytes>
struct DbLineOf {
  DbLineKind kind;
  FieldView label{};       // kEquate, kCode: the label through its ":"; kCode: empty for none
  FieldView address{};     // kCode: the 8 hex digits of the segment the line opens, or
                           // empty when it opens none
  FieldView mnemonic{};    // kEquate, kCode: the statement, in the mnemonic's column of 10
  FieldView operand{};     // and the operand's after it; kCode with neither: the bytes of a
                           // statement begun on an earlier line, alone
  FieldView comment{};     // kComment: the line from its ";"; kEquate: the equate's comment
  Bytes bytes{};           // kCode: the bytes, in four data columns
  int byteCount = 0;       // kCode: how many bytes, which the segment counts
  bool endMarker = false;  // no segment follows the current one (its next byte reads 0)
};

// The most bytes one line, or the lines of one listing line, put into the
// intermediate file: an equate of an 80-character statement with a comment
// of 471 characters, padded, is under 600. Past the end of a piece, a store
// below writes at most kSlack bytes that the next piece overwrites.
constexpr std::size_t kLineOutMax = 1024;
constexpr std::size_t kSlack = 64;

// The blanks that pad a field; no padding is wider.
constexpr char kBlanks[kSlack + 1] =
    "                                                                ";

// `n` blanks (at most 32) at `o`; returns the end.
inline char* Blanks(char* o, int n) {
  std::memcpy(o, kBlanks, 32);
  return o + n;
}

// The text `s` at `o`; returns the end.
template <std::size_t N>
inline char* Text(char* o, const char (&s)[N]) {
  std::memcpy(o, s, N - 1);
  return o + N - 1;
}

// The text `v`, then blanks up to `width` (at most 64) columns; a longer
// text is written whole. Returns the end. When `kReadPast`, the kScanPad
// bytes after the text may be read (a listing's fields), and a text of up to
// 32 characters is copied as a block of 32, with the blanks over the rest.
template <bool kReadPast>
inline char* Padded(char* o, FieldView v, int width) {
  if (kReadPast && v.length <= 32) {
    std::memcpy(o, v.text, 32);
  } else {
    CopyShort(o, v.text, static_cast<std::size_t>(v.length));
  }
  // The blanks reach the width from any shorter field: 32 of them for a
  // width of up to 32 columns, the usual one, else 64.
  if (width <= 32) {
    std::memcpy(o + v.length, kBlanks, 32);
  } else {
    std::memcpy(o + v.length, kBlanks, kSlack);
  }
  return o + (v.length > width ? v.length : width);
}

// The end of an output line at `o`, after at least one character. NASM
// joins the next line to one whose last character is "\", a comment's too,
// and that line's bytes would be lost: a blank after it keeps them apart.
// The newline itself is a file's: CR LF.
inline char* Newline(char* o) {
  if (o[-1] == '\\') *o++ = ' ';
  o[0] = '\r';
  o[1] = '\n';
  return o + 2;
}

// The 12-character column of a data word, for its byte count: a "," and
// the byte notation right-aligned in 11 columns, the digits still to be put
// in; as many blanks for an empty word. Past the 12, blanks for the slack.
constexpr char kForms[3][32] = {
    "                ",  // no byte
    ",       0..H    ",  // one byte
    ", 0..H, 0..H    ",  // two bytes
};

// One data column: the template for `bytes` (0 to 2), less its first
// character for the first word (`first` 1), with the `bytes` bytes' digits
// at `digits` put in.
KELDRA_HOT_INLINE char* DataColumn(char* o, int bytes, const char* digits, int first) {
  std::memcpy(o, kForms[bytes] + first, 16);
  char* c = o - first;  // where the 12-character column would begin
  if (bytes == 2) {
    c[3] = digits[0];
    c[4] = digits[1];
    c[9] = digits[2];
    c[10] = digits[3];
  } else if (bytes == 1) {
    c[9] = digits[0];
    c[10] = digits[1];
  }
  return o + 12 - first;
}

// The four data columns of a code line, 47 characters, from its words.
KELDRA_HOT_INLINE char* WordColumns(char* o, const DataWord* word) {
  o = DataColumn(o, word[0].bytes, word[0].digits, 1);
  o = DataColumn(o, word[1].bytes, word[1].digits, 0);
  o = DataColumn(o, word[2].bytes, word[2].digits, 0);
  return DataColumn(o, word[3].bytes, word[3].digits, 0);
}

// A code line: the label field, the DB field, the data columns, the
// mnemonic and the operand. A line that opens a segment writes its level
// line first, which ends after the byte notation of the address's low byte,
// so that pass two can append the header bytes; the code continues on a
// line of its own and the mnemonic column keeps its place. Its "." goes to
// the console.
template <class Bytes>
KELDRA_HOT_INLINE char* CodeLine(char* o, DosFile* console, const DbLineOf<Bytes>& line) {
  constexpr bool kPast = Bytes::kTextsPadded;
  bool hasData = line.byteCount != 0;
  bool hasMnemonic = line.mnemonic.length != 0;
  o = line.label.length != 0 ? Padded<kPast>(o, line.label, 21) : Blanks(o, 21);

  if (line.address.length != 0) {
    o = Text(o, "DB  0");
    *o++ = line.address.text[6];
    *o++ = line.address.text[7];
    *o++ = 'H';
    if (hasData) {
      o = Newline(o);
      o = Blanks(o, 21);
      o = Text(o, "DB ");
    } else if (hasMnemonic) {
      o = Newline(o);
      o = Blanks(o, 21 + 3);
    }
    DosShow(console, ".");
  } else if (hasData) {
    o = Text(o, "DB ");
  } else {
    o = Text(o, "   ");
  }

  o = line.bytes.Write(o);
  if (hasMnemonic) {
    o = Text(o, "; ");
    o = Padded<kPast>(o, line.mnemonic, 10);
  }
  o = Padded<kPast>(o, line.operand, 20);
  return Newline(o);
}

// Writes `line` at `o` and returns the end: a comment line as it stands;
// an equate as a comment line, "; " and its label, mnemonic, operand and
// comment each padded to its width; a code line as CodeLine writes it.
// The room at `o` is kLineOutMax + kSlack bytes for a listing line's
// texts; WriteDbLine cuts a record's and asks for the room they need.
template <class Bytes>
KELDRA_HOT_INLINE char* PutDbLine(char* o, DosFile* console, const DbLineOf<Bytes>& line) {
  constexpr bool kPast = Bytes::kTextsPadded;
  switch (line.kind) {
    case DbLineKind::kComment:
      CopyShort(o, line.comment.text, static_cast<std::size_t>(line.comment.length));
      return Newline(o + line.comment.length);
    case DbLineKind::kEquate:
      o = Text(o, "; ");
      o = Padded<kPast>(o, line.label, 20);
      o = Padded<kPast>(o, line.mnemonic, 10);
      o = Padded<kPast>(o, line.operand, 10);
      o = Padded<kPast>(o, line.comment, 40);
      return Newline(o);
    case DbLineKind::kCode:
      break;
  }
  return CodeLine(o, console, line);
}

// A line's bytes as a record holds them: four words of up to two bytes,
// their digits in upper case. Texts beside them are read to their end only.
struct DbWords {
  static constexpr bool kTextsPadded = false;
  DataWord word[4];
  char* Write(char* o) const { return WordColumns(o, word); }
};

// The `n` bytes at `bytes`, at most 8, as DbWords.
DbWords WordsOf(const unsigned char* bytes, int n);

using DbLine = DbLineOf<DbWords>;

// What the lines of one input line do to the segment table: open a
// segment at `label` (through its ":"), of `address` (8 characters), with
// `origin` for the map (nullptr for none), or add their `bytes` to the
// segment open; `labelled` when a label is written with its colon;
// `endMarker` when no segment follows the current one. `lineNo` is the
// input's line (0 where the input has no lines).
struct SegmentStep {
  bool opens;
  bool labelled;
  bool endMarker;
  int bytes;
  FieldView label;
  FieldView address;
  int64_t lineNo;
  const char* origin;
};

// Keeps what the map and pass two's reports name of the segment that
// `step` opened. A level line writes its label alone, where NASM takes some
// words for its own: such a label is warned of.
void KeepOpened(const DbSink& s, const SegmentStep& step);

// Notes the label `label` of line `lineNo`, which is written with its colon,
// when NASM refuses it so ("eax:").
void NoteColonLabel(const DbSink& s, FieldView label, int64_t lineNo);

// Puts the lines of one step in the intermediate file, the one way both
// front ends take: the segment is settled first (a level line begins where
// the file stands now), what it opened is kept, then `put(o)` writes the
// lines at `o`, in the buffer when it has kMost bytes of room, else beside
// it, and returns their end. Returns true, or false when the step would
// open a segment that the table has no room for; nothing is written then.
// Inline: the listing takes it for every line.
template <std::size_t kMost, class Put>
KELDRA_HOT_INLINE bool PutLines(const DbSink& s, const SegmentStep& step, Put put) {
  if (UpdateSegment(s.segments, s.zolInx, step.opens, step.endMarker, step.bytes,
                    DosTell(s.ftmp)) != 0)
    return false;
  if (step.opens)
    KeepOpened(s, step);
  else if (step.labelled)
    NoteColonLabel(s, step.label, step.lineNo);
  char spare[kMost];
  char* room = DosRoom(s.ftmp, kMost);
  char* o = put(room != nullptr ? room : spare);
  if (room != nullptr)
    DosCommit(s.ftmp, o);
  else
    DosWritePlain(s.ftmp, spare, static_cast<std::size_t>(o - spare));
  return true;
}

// Applies `line` to the segment table and writes it to the intermediate
// file, as PutLines does; each of its texts is cut to kDbTextMax
// characters, and `origin` (nullptr for none) is what the map tells of the
// segment it opens. Returns true, or false when the line would open a
// segment that the table has no room for; nothing of it is written then.
constexpr int kDbTextMax = 479;
bool WriteDbLine(const DbSink& s, const DbLine& line, const char* origin = nullptr);

#endif  // KELDRA_DBGEN_DBLINE_H_
