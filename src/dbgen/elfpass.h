// Pass one for a linked program: reads an ELF executable in place of a
// listing and writes the intermediate file from it, through the same line
// writer and segment table, so that pass two and everything around it serve
// both inputs alike.
#ifndef KELDRA_DBGEN_ELFPASS_H_
#define KELDRA_DBGEN_ELFPASS_H_

#include <cstdint>

#include "base/failure.h"
#include "dbgen/dbline.h"
#include "dbgen/memory.h"

// The largest program file read: a 68000 addresses 16 MiB, and debugging
// sections come on top.
constexpr unsigned long kElfFileMax = 256UL << 20;

// What the command line asks of a linked program's conversion: the
// segments named by --end= (a list separated by commas, or nullptr), where
// a relative path of a source file is taken from (--source-dir=, or
// nullptr for the working folder), and a stream of the run's that is free
// during pass one, to read the source files with.
// What the program file is: a linked ELF program, or an image as a device
// programmer takes it (its bytes alone, with names from a file of nm's).
enum class ProgramKind { kElf, kSRecords, kIntelHex, kBinary };

struct ElfOptions {
  const char* endNames;
  const char* sourceDir;
  DosFile* spare;
  ProgramKind kind = ProgramKind::kElf;
  uint32_t binaryAddress = 0;       // kBinary: where its first byte is loaded
  const char* names = nullptr;      // an image's names, as nm prints them (--names=), or nullptr
  ProgramMemory* memory = nullptr;  // where the program's parts of RAM are noted, or nullptr
};

// Runs pass one on the program `input` (opened "rb"), into `out`. A segment opens at
// each label: a symbol of a loaded section with bytes (with the underline
// option, one whose name begins with "_"), not a section or file symbol and
// not an assembler's local ".L" name. It runs to the next label or to the
// end of its run of bytes at consecutive addresses. Names at one address
// give one segment, named by the first of them (globals, then weak ones,
// then locals, each by name); the others, and the symbols of .bss and the
// absolute ones, are written as equates. The bytes are written where they
// are loaded; a run of them that begins at no label gets a label made
// from its section and address. The segments of `options.endNames` have
// the next flag that says no segment follows. Returns true, or false with `err` saying why: the
// file cannot be read, is no such program or is inconsistent, has a name
// at two addresses or one that a DB file cannot carry, names an unknown segment at its end, opens
// more segments than the table holds, or a write on the intermediate file failed.
// An image (S-records, Intel HEX, a raw binary) is converted the same way:
// each run of its bytes at consecutive addresses is a section, and the
// names of `options.names` its symbols (a capital type letter global, a
// small one local; those outside its bytes equates).
bool ConvertProgram(const DbSink& out, DosFile* input, const ElfOptions& options, Failure* err);

#endif  // KELDRA_DBGEN_ELFPASS_H_
