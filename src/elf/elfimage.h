// A linked 68000 program as its ELF file holds it: the sections and the
// symbols, read from an ELF32 big-endian m68k executable. Every offset, size
// and name is checked against the file before it is used, so that what the
// reader hands on lies within the file's bytes.
#ifndef KELDRA_ELF_ELFIMAGE_H_
#define KELDRA_ELF_ELFIMAGE_H_

#include <cstddef>
#include <cstdint>

#include "base/failure.h"

// Section types and flags, and symbol kinds, as ELF numbers them.
constexpr uint32_t kElfSymTab = 2;                // SHT_SYMTAB
constexpr uint32_t kElfStrTab = 3;                // SHT_STRTAB
constexpr uint32_t kElfNoBits = 8;                // SHT_NOBITS: room, no bytes (.bss)
constexpr uint32_t kElfAlloc = 0x2;               // SHF_ALLOC: the section takes memory
constexpr uint32_t kElfExecute = 0x4;             // SHF_EXECINSTR: it holds instructions
constexpr uint32_t kElfTls = 0x400;               // SHF_TLS
constexpr uint16_t kElfAbsolute = 0xFFF1;         // SHN_ABS: a symbol of no section
constexpr unsigned kElfGlobal = 1, kElfWeak = 2;  // STB_*: the others are local
constexpr unsigned kElfNoType = 0, kElfObject = 1, kElfFunction = 2, kElfFile = 4;  // STT_*

// One section: its name, type and flags, where it runs (`addr`), where it
// is loaded (`lma`, from the program header that holds it) and, for a
// section with bytes, where they are in the file.
struct ElfSection {
  const char* name;
  uint32_t type;
  uint32_t flags;
  uint32_t addr;
  uint32_t lma;
  uint32_t offset;
  uint32_t size;
  uint32_t link;     // the section it names (a symbol table's string table)
  uint32_t entsize;  // the size of its entries, for a table
};

// True for a section whose bytes are loaded, as a binary image of the
// program holds them: allocated, with contents in the file (any type but
// SHT_NOBITS: notes and the init and fini arrays too).
inline bool ElfLoaded(const ElfSection& s) {
  return (s.flags & kElfAlloc) != 0 && s.type != kElfNoBits && s.size != 0;
}

// One symbol: its name, value, binding (STB_*), kind (STT_*) and section
// index, which is a valid index into the sections, 0 for none or
// kElfAbsolute.
struct ElfSymbol {
  const char* name;
  uint32_t value;
  unsigned bind;
  unsigned type;
  uint16_t shndx;
};

// A program read: views into the file's bytes, which must outlive it, and
// two arrays of its own.
struct ElfImage {
  const unsigned char* data;
  std::size_t size;
  ElfSection* sections;
  int sectionCount;
  ElfSymbol* symbols;  // without the null symbol at index 0
  int symbolCount;
};

// True when the `n` bytes at `p` begin with the ELF magic, "\x7F" "ELF":
// what tells a linked program from any other file.
inline bool ElfMagic(const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return n >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// The most bytes of a name a message shows: as many as an equate shows, so
// that two long names that differ late (C++ methods of one class) differ.
constexpr std::size_t kElfShownMax = 400;

// True when the `n` bytes at `p`, which begin with the ELF magic, are an
// ELF32 big-endian file for the 68000, or too few to tell; else false with
// `*machine` set to the machine the file names (its e_machine, in the byte
// order it is written in).
bool ElfFor68000(const void* p, std::size_t n, unsigned* machine);

// The room a name needs as a message shows it.
constexpr std::size_t kElfShownSize = kElfShownMax + 8;

// `name` as a message shows it, in `shown` (kElfShownSize bytes): Quoted,
// in kElfShownMax characters (a name may hold any byte, "?" and "\" among
// them). Returns `shown`.
const char* ElfShown(const char* name, char* shown);

// Reads the `size` bytes at `data` as an ELF32 big-endian m68k executable
// into `image`. Returns true, or false with the reason of `err` saying what
// is wrong: not such a file, a header, section or symbol table that is
// cut short or does not agree with the file, no symbol table, or sections
// loaded over each other (where they run may overlap). `image` is to be
// freed with FreeElfImage either way.
bool ReadElfImage(const unsigned char* data, std::size_t size, ElfImage* image, Failure* err);

// Frees the arrays of `image` and empties it.
void FreeElfImage(ElfImage* image);

#endif  // KELDRA_ELF_ELFIMAGE_H_
