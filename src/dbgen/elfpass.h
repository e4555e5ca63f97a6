// Pass one for a linked program: reads an ELF executable in place of a
// listing and writes the intermediate file from it, through the same line
// writer and segment table, so that pass two and everything around it serve
// both inputs alike.
#ifndef KELDRA_DBGEN_ELFPASS_H_
#define KELDRA_DBGEN_ELFPASS_H_

#include "dbgen/failure.h"
#include "dbgen/passone.h"

// The largest program file read: a 68000 addresses 16 MiB, and debugging
// sections come on top.
constexpr unsigned long kElfFileMax = 256UL << 20;

// Runs pass one on the program `pass.fpi` (opened "rb"). A segment opens at
// each label: a symbol of a loaded section with bytes (with the underline
// option, one whose name begins with "_"), not a section or file symbol and
// not an assembler's local ".L" name. It runs to the next label or to the
// end of its run of bytes at consecutive addresses. Names at one address
// give one segment, named by the first of them (globals, then weak ones,
// then locals, each by name); the others, and the symbols of .bss and the
// absolute ones, are written as equates. `endNames` (nullptr for none) is
// a list of segment names, separated by commas, whose next flag says that
// no segment follows. Returns true, or false with `err` saying why: the
// file cannot be read, is no such program or is inconsistent, has bytes that
// follow no label, a name at two addresses or one that a DB file cannot
// carry, names an unknown segment at its end, opens more segments than the
// table holds, or a write on the intermediate file failed.
bool ReadElf(const PassOne& pass, const char* endNames, Failure* err);

#endif  // KELDRA_DBGEN_ELFPASS_H_
