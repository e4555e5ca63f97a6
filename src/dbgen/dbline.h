// One line of a DB file as a front end makes it, and the writer that puts
// it into the intermediate file in the listing mode's layout, applied to
// the segment table. The ELF front end makes its lines as these records;
// a listing's lines are written from their decoded columns by pass one's
// own writers, which this one shares.
#ifndef KELDRA_DBGEN_DBLINE_H_
#define KELDRA_DBGEN_DBLINE_H_

#include <cstdint>

#include "dbgen/passone.h"

enum class DbLineKind {
  kComment,  // a comment line: `text`, from its ";"
  kEquate,   // an equate, as a comment: `label` EQU `text` and its `remark`
  kCode,     // DB bytes, with `label` (when not nullptr) the level line before them
};

struct DbLine {
  DbLineKind kind;
  const char* label = nullptr;  // kCode: the name of the segment it opens; kEquate: the name shown
  int labelLength = 0;
  uint32_t address = 0;                  // kCode with a label: the segment's address
  bool endMarker = false;                // kCode with a label: no segment follows it
  const unsigned char* bytes = nullptr;  // kCode: up to 8 bytes
  int byteCount = 0;
  const char* text = nullptr;    // the comment line; the equate's value; the bytes' comment (a
  int textLength = 0;            // statement, its mnemonic first, or an address), or none
  const char* remark = nullptr;  // kEquate: its comment, from its ";", or none
  int remarkLength = 0;
};

// Writes `line` to the intermediate file of `pass` and applies it to the
// segment table, as ConvertLine does a listing line. A code line without a
// comment is a continuation line, without a statement. Returns true, or
// false when the line would open a segment that the table has no room for.
bool WriteDbLine(const PassOne& pass, const DbLine& line);

#endif  // KELDRA_DBGEN_DBLINE_H_
