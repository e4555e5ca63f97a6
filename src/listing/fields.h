// A decoded listing line: the fields and flags that pass one writes its
// intermediate lines from, as the fast decoder (linedecode.h) gives them.
#ifndef KELDRA_LISTING_FIELDS_H_
#define KELDRA_LISTING_FIELDS_H_

#include <cstdint>

// The statement is cut to 80 characters; the label, mnemonic and operand are
// parts of it. With its NUL: the room a copy of the label needs.
constexpr int kStatementSize = 81;

// A field of a decoded line: `length` characters at `text`, which need not
// be followed by a NUL.
struct FieldView {
  const char* text;
  int16_t length;
};

// A data word as the output holds it: the bytes it holds (0, 1 or 2, as
// WordBytes counts them) and their hex digits, two a byte, in listing order.
struct DataWord {
  int bytes;
  char digits[4];
};

// A numbered listing line, decoded: its fields and the flags that choose
// what pass one writes for it.
struct LineFields {
  FieldView lineAdd;  // the 8 address columns, or empty
  DataWord data[4];
  FieldView remark;  // the comment, from its ";"
  FieldView label;   // through its ":"
  FieldView instruction;
  FieldView operand;
  bool hasStatement;  // the line has a statement
  bool hasComment;    // the line has a comment
  bool hasData;       // the line has at least one data word
  int dataNum;        // its object-code bytes (0 for an equate)
  bool endMarker;     // its comment holds the end marker "&&end"
  bool isEquate;      // it is an equate
};

#endif  // KELDRA_LISTING_FIELDS_H_
