// Small ELF32 big-endian m68k executables made in memory, for the tests of
// the reader and of keldra --elf: each a few sections and symbols, laid out
// as a linker lays them out, so that one field can be spoiled per case.
#ifndef KELDRA_TESTS_ELF_ELFBUILD_H_
#define KELDRA_TESTS_ELF_ELFBUILD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "elf/linetable.h"

struct TestSection {
  std::string name;
  uint32_t type = 1;     // SHT_PROGBITS
  uint32_t flags = 0x6;  // SHF_ALLOC | SHF_EXECINSTR
  uint32_t addr = 0;
  std::string bytes;  // the contents of a section with bytes
  uint32_t size = 0;  // the size of a SHT_NOBITS section
  int64_t lma = -1;   // where its program header loads it; -1: at addr
};

struct TestSymbol {
  std::string name;
  uint32_t value = 0;
  int section = 1;    // 1 for the first section, or 0xFFF1 (absolute)
  unsigned bind = 1;  // STB_GLOBAL
  unsigned type = 0;  // STT_NOTYPE
};

struct TestElf {
  uint16_t type = 2;     // ET_EXEC
  uint16_t machine = 4;  // EM_68K
  std::vector<TestSection> sections;
  std::vector<TestSymbol> symbols;
  bool symtab = true;  // false: stripped
};

// The file's bytes: the header, one PT_LOAD per loaded section, the
// sections' bytes, the symbol and string tables, then the section headers
// (the null section, the sections in order, .symtab, .strtab, .shstrtab).
std::string BuildElf(const TestElf& elf);

// Offsets into what BuildElf makes, for spoiling one field.
constexpr std::size_t kElfShoff = 32;     // e_shoff
constexpr std::size_t kElfShnum = 48;     // e_shnum
constexpr std::size_t kElfShstrndx = 50;  // e_shstrndx
uint32_t ReadBig32(const std::string& s, std::size_t at);
void PutBig32(std::string* s, std::size_t at, uint32_t v);
void PutBig16(std::string* s, std::size_t at, uint16_t v);

// A program of three loaded sections (.text at 0x400, 10 bytes; .data at
// 0x2000, 5 bytes; .bss at 0x2008) and the symbols _start, loop2, msg,
// buf (in .bss) and LIMIT (absolute).
TestElf SmallProgram();

// A unit of a line table (.debug_line) made in memory. Paths are written
// in the unit itself (DWARF 5: DW_FORM_string, with a directory index of
// DW_FORM_udata). `dirs` are the include directories of DWARF 2 to 4 (the
// first is directory 1) or, from DWARF 5 on, every directory, the first
// the compilation directory; each file names its directory by index.
struct TestLineUnit {
  int version = 3;
  bool dwarf64 = false;
  int minLength = 2, maxOps = 1, defaultStmt = 1, lineBase = -5, lineRange = 14;
  int opcodeBase = 13;
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, int>> files;  // name, directory index
  std::string program;
  int64_t unitLengthDelta = 0;    // added to the unit's length as written
  int64_t headerLengthDelta = 0;  // added to the header's length as written
  bool md5 = false;               // DWARF 5: each file has an MD5 (DW_FORM_data16)
};
std::string BuildLineUnit(const TestLineUnit& unit);

// The pieces of a line program.
std::string Uleb(uint64_t v);
std::string Sleb(int64_t v);
std::string SetAddress(uint32_t address);                  // DW_LNE_set_address
std::string EndSequence();                                 // DW_LNE_end_sequence
std::string DefineFile(const std::string& name, int dir);  // DW_LNE_define_file
std::string AdvancePc(uint64_t n);                         // DW_LNS_advance_pc
std::string AdvanceLine(int64_t n);                        // DW_LNS_advance_line
std::string SetFile(uint64_t n);                           // DW_LNS_set_file
std::string Copy();                                        // DW_LNS_copy
// The special opcode that moves the address on by `address` (in minimum
// instruction lengths) and the line by `line`, for the default header.
std::string Special(int address, int line);

// A row of a line table as the tests compare them: "name:line@address"
// (the address in hex), with "-" for the line of an end of sequence.
std::string LineRowText(const std::string& name, const std::string& line, uint64_t address);

// The rows a line table reader hands out, and whether its pieces of
// sequences told their bounds right: each piece's start is the address of
// its sequence's first row, it begins where the one before it ended, and
// it ends exactly at an end of sequence. `pieceFault` names the first
// piece that did not.
struct KeptLineRows {
  std::vector<LineRow> rows;
  bool open = false;  // a piece since the last end of sequence
  uint64_t start = 0;
  std::string pieceFault;
};

// A LineSink that keeps the rows in a KeptLineRows.
void KeepLineRows(void* context, const LineSequence& piece);

// The rows that objdump --dwarf=decodedline prints in `output`, as
// LineRowText gives them: an independent reading of a program's table.
std::vector<std::string> DecodedLineRows(const std::string& output);

// `program` with a .debug_line section of `units` added.
TestElf WithLineTable(TestElf program, const std::string& units);

#endif  // KELDRA_TESTS_ELF_ELFBUILD_H_
