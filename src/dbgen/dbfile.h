// What reads as a DB file: the test an existing output must pass before a
// run may replace it, so that a typo in the output's name (a source, a
// linker script, a listing) never loses a file that is no DB file.
#ifndef KELDRA_DBGEN_DBFILE_H_
#define KELDRA_DBGEN_DBFILE_H_

// True when the `length` bytes at `text` (a line without its line end) are
// a line of a DB file, as keldra writes it or as an editor leaves it after
// a change of bytes or comments:
//  - blank, or a comment line (";" after blanks);
//  - a DB line: a label field (blanks, or a label from the first column),
//    the word "DB" in either case of letters, its operands, and a comment
//    after ";";
//  - a label alone from the first column, ending in ":" (a labelled
//    statement without bytes), and a comment after it.
// Blanks are blanks or tabs. A NUL makes no line of a DB file: keldra
// writes none, and a binary file holds them.
bool IsDbFileLine(const char* text, int length);

#endif  // KELDRA_DBGEN_DBFILE_H_
