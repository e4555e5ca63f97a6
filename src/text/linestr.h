// Line strings: character buffers whose text ends at the first NUL or the
// first newline, whichever comes first. These primitives measure, cut, test,
// search, join, trim and write them; every output buffer is the caller's.
// Blank means the space character only; a tab is an ordinary character.
#ifndef KELDRA_TEXT_LINESTR_H_
#define KELDRA_TEXT_LINESTR_H_

#include <cstdint>

struct DosFile;

// The number of characters before the first NUL or newline, at most 32767.
int16_t StringLength(const char* string);

// Copies characters `start` to `end` (both included) into `outString` and
// returns how many it copied. A range reaching past either end of the string
// is cut to it, never refused; an empty range copies nothing and returns 0.
int16_t GetString(const char* inString, int16_t start, int16_t end, char* outString);

// 1 when the string holds a non-blank character, 0 when it is empty or all
// blanks. (Despite its name, 1 means the string has content.)
int16_t SpaceString(const char* string);

// The index of the first non-blank character, or 9999 when there is none.
int16_t GetNonSpace(const char* string);

// The index of the first non-blank character at or after `begin`, or -1.
int16_t SearchNonSpace(const char* string, int16_t begin);

// 99 when every character from `begin` to the end is a digit '0'..'9' (also
// when `begin` is the length), 0 otherwise or when the string is empty.
int16_t AllNum(const char* string, int16_t begin);

// The index of the first occurrence of `string2` in `string1`, comparing
// bytes exactly, or -1. An empty `string2` is never found.
int16_t SearchString(const char* string1, const char* string2);

// Writes `input` with 'a'..'z' turned into 'A'..'Z' to `output`; returns 0.
int16_t CapitalString(const char* input, char* output);

// SearchString without regard to the case of the letters a to z. Each
// operand takes part with at most its first 511 characters.
int16_t FindString(const char* string1, const char* string2);

// Cuts the trailing blanks and the line end off `inString`, in place, so that
// it ends at its last non-blank character before the first newline; returns 0.
int16_t CutEndSpace(char* inString);

// Writes `InStr1` followed by `InStr2` to `OutStr` and returns the length.
// `OutStr` may be `InStr1` itself (appending in place), never `InStr2`.
int16_t AddString(const char* InStr1, const char* InStr2, char* OutStr);

// Writes the whole of `string` to `lpo`, then blanks up to `size` columns; a
// longer string is written whole, never cut. Returns the string's length when
// it was shorter than `size`, else 0.
int16_t Lprintf(DosFile* lpo, const char* string, int16_t size);

// The same primitives for a caller that has already measured its string:
// `length` must be what StringLength returns for it. They give the same
// results without measuring again, so that a line and the fields cut from it
// are each scanned once. The cuts and trims return the new string's length.
int16_t GetStringOf(const char* inString, int16_t length, int16_t start, int16_t end,
                    char* outString);
int16_t SearchNonSpaceOf(const char* string, int16_t length, int16_t begin);
// SearchString of the one-character string `c`.
int16_t SearchCharOf(const char* string, int16_t length, char c);
int16_t FindStringOf(const char* string1, int16_t length1, const char* string2, int16_t length2);
int16_t CutEndSpaceOf(char* inString, int16_t length);
// Lprintf of a string that ends at its NUL (it holds no newline).
int16_t LprintfOf(DosFile* lpo, const char* string, int16_t length, int16_t size);

#endif  // KELDRA_TEXT_LINESTR_H_
