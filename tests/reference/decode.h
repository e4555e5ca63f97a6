// The column decoder: decides whether a listing line is a numbered line and
// cuts it into its fields by column, field buffer by field buffer, in the
// terms of the listing's layout. It is the reference that the fast decoder
// of pass one (listing/linedecode.h) is held to, by the tests and the decode
// fuzz target; the program itself does not use it. Only the space counts as blank;
// the address and data columns are taken as they stand, unchecked.
//
//   columns 0-4 line number, 8-15 address, 19-22 / 24-27 / 29-32 / 34-37
//   data words 1 to 4, 40 to the end the source text.
#ifndef KELDRA_TESTS_REFERENCE_DECODE_H_
#define KELDRA_TESTS_REFERENCE_DECODE_H_

#include <cstdint>

#include "listing/fields.h"

// Buffer sizes, the NUL included. A line read holds at most 511 characters,
// so the source text and its comment hold at most 471; the statement is cut
// to 80, and the label, mnemonic and operand are parts of it.
constexpr int kLineNumSize = 6;
constexpr int kLineAddSize = 9;
constexpr int kLineDataSize = 11;  // 4 digits as cut, 10 in byte notation
constexpr int kSourceSize = 472;

// 99 when the 5 characters of `lineNum` are a line number: one or more
// digits ending in column 4, with only blanks before them; else 0.
int ValidLine(const char* lineNum);

// Fill one column field each. A field whose columns do not all exist, or
// are all blank, is left empty; otherwise it keeps its columns as they are.
// A data word that the line's end cuts after two columns is taken as those
// two and two blanks: the listing trims the blanks after an odd last byte.
void GetLineAdd(const char* line, char* lineAdd);
void GetLineData1(const char* line, char* lineData);
void GetLineData2(const char* line, char* lineData);
void GetLineData3(const char* line, char* lineData);
void GetLineData4(const char* line, char* lineData);

// The comment: the source text from its first ";" to the end, or empty.
void GetRemark(const char* sourceCode, char* remark);

// The statement: the source text before its first ";", at most its first 80
// characters, not trimmed.
void GetAsm(const char* sourceCode, char* asmCode);

// The label: from the statement's first non-blank character through its
// first ":"; empty when it has no ":" or the ":" is its first character.
void GetLabel(const char* asmCode, char* label);

// The mnemonic, the first blank-delimited word after the statement's first
// ":" (or from its start), and the operand, the rest after the blanks that
// follow, both without trailing blanks. `instruction` and `operand` hold up
// to 80 characters: a long mnemonic is kept whole.
void GetInstruction(const char* asmCode, char* instruction, char* operand);

// The same cuts for a caller that has measured its string: `length` must be
// what StringLength returns for `line`, `sourceCode` or `asmCode`, and
// `semicolon` and `colon` where SearchString finds the first ";" of the
// source text and the first ":" of the statement (-1 for none), found once
// for the two cuts that need each. Each fills its fields exactly as the
// function above of the same name and returns the length of what it stored
// (`instructionLength` and `operandLength` for GetInstructionOf), so that a
// line and its fields are each measured and searched once.
int16_t GetLineAddOf(const char* line, int16_t length, char* lineAdd);
int16_t GetLineData1Of(const char* line, int16_t length, char* lineData);
int16_t GetLineData2Of(const char* line, int16_t length, char* lineData);
int16_t GetLineData3Of(const char* line, int16_t length, char* lineData);
int16_t GetLineData4Of(const char* line, int16_t length, char* lineData);
int16_t GetRemarkOf(const char* sourceCode, int16_t length, int16_t semicolon, char* remark);
int16_t GetAsmOf(const char* sourceCode, int16_t length, int16_t semicolon, char* asmCode);
int16_t GetLabelOf(const char* asmCode, int16_t length, int16_t colon, char* label);
void GetInstructionOf(const char* asmCode, int16_t length, int16_t colon, char* instruction,
                      char* operand, int16_t* instructionLength, int16_t* operandLength);

// The object-code bytes that a data word holds: 0 when it has no content, 1
// when one of its halves is two blanks (an odd last byte, "A5" and two
// blanks, or the other way round), else 2.
int WordBytes(const char* lineData);

// 1 when any of the four data words has content, else 0. Stores in
// `dataNum` the line's object-code bytes, WordBytes of each word.
int ChkData(const char* lineData1, const char* lineData2, const char* lineData3,
            const char* lineData4, int* dataNum);

// ChkData of the four words as cut from a line, with the lengths the cuts
// returned (4 or 0 each), so that no word is measured again.
int ChkDataOf(const char* const words[4], const int16_t lengths[4], int* dataNum);

// The field buffers of the column-by-column decoder below.
struct ListingFields {
  char lineNum[kLineNumSize];
  char lineAdd[kLineAddSize];
  char lineData[4][kLineDataSize];
  char sourceCode[kSourceSize];
  char remark[kSourceSize];
  char asmCode[kStatementSize];
  char label[kStatementSize];
  char instruction[kStatementSize];
  char operand[kStatementSize];
};

// Decodes the line string `line` with the cuts above, field by field into
// `buffers`, and gives the fields and flags in `out` (its views point into
// `buffers`). Returns false when it is not a numbered line. This is the
// decoder in the terms of the listing's columns, which the fast decoder
// (linedecode.h) must match.
bool DecodeListingLine(const char* line, ListingFields* buffers, LineFields* out);

#endif  // KELDRA_TESTS_REFERENCE_DECODE_H_
