// Fuzz target: a program file through the ELF reader, exactly as large as
// the input, so that the sanitizers see a byte read past it; each file the
// reader takes then goes through a whole keldra --elf run, with and without
// /U, on real files in a private directory. A run must end with status 0
// and an output, or status 1 and no output; never a file beside them; and
// the next run must replace the output with the same bytes. An
// output must hold every byte of every allocated section with contents, as
// the section headers give them (read here, not by keldra's reader), at its
// address and nothing else. A program with a line table is run a second
// time with the table's section renamed away: both runs must write the
// same DB operands (a line table moves where lines break, never a byte),
// and the second is held to the loaded bytes as above. The line table
// reader also reads the exact input, for the sanitizers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "elf/elfimage.h"
#include "elf/linetable.h"
#include "fuzz/rundir.h"
#include "testutil.h"

namespace {

uint32_t Big(const std::string& s, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Where the section at file offset `offset` (of `size` bytes, run address
// `addr`) is loaded, as objcopy -O binary places it: by the PT_LOAD program
// header that holds its bytes, at its physical address; at `addr` when the
// file has no program headers. False when no such header holds it.
bool LoadAddress(const std::string& elf, uint64_t offset, uint64_t size, uint64_t addr,
                 uint64_t* lma) {
  uint64_t phoff = Big(elf, 28, 4), phnum = Big(elf, 44, 2);
  if (phnum == 0) {
    *lma = addr;
    return true;
  }
  if (phoff + phnum * 32 > elf.size()) return false;
  for (uint64_t i = 0; i < phnum; i++) {
    std::size_t p = static_cast<std::size_t>(phoff + i * 32);
    uint64_t from = Big(elf, p + 4, 4), filesz = Big(elf, p + 16, 4);
    if (Big(elf, p, 4) != 1 || offset < from || offset + size > from + filesz) continue;
    *lma = Big(elf, p + 12, 4) + (offset - from);
    return true;
  }
  return false;
}

// The bytes a binary image of `elf` holds, by load address: those of every
// section with SHF_ALLOC and a type other than SHT_NOBITS. False when the
// section headers do not lie in the file (the reader then refuses it).
bool LoadedBytes(const std::string& elf, std::map<uint64_t, unsigned char>* bytes) {
  if (elf.size() < 52) return false;
  uint64_t shoff = Big(elf, 32, 4), shnum = Big(elf, 48, 2);
  if (shoff + shnum * 40 > elf.size()) return false;
  for (uint64_t i = 0; i < shnum; i++) {
    std::size_t h = static_cast<std::size_t>(shoff + i * 40);
    uint32_t type = Big(elf, h + 4, 4), flags = Big(elf, h + 8, 4), addr = Big(elf, h + 12, 4);
    uint64_t offset = Big(elf, h + 16, 4), size = Big(elf, h + 20, 4);
    if ((flags & 2) == 0 || type == 8 || size == 0) continue;
    uint64_t lma = 0;
    if (offset + size > elf.size() || !LoadAddress(elf, offset, size, addr, &lma)) return false;
    for (uint64_t b = 0; b < size; b++)
      (*bytes)[lma + b] = static_cast<unsigned char>(elf[static_cast<std::size_t>(offset + b)]);
  }
  return true;
}

// The bytes the DB lines of `db` hold, by address: each line that is no
// comment and no level line holds up to 8 byte operands and the address of
// the first as its comment. False when a line holds what no such line holds,
// or two lines give one address.
bool DbBytes(const std::string& db, std::map<uint64_t, unsigned char>* bytes) {
  for (std::size_t at = 0; at < db.size();) {
    std::size_t end = db.find("\r\n", at);
    if (end == std::string::npos) return false;
    std::string line = db.substr(at, end - at);
    at = end + 2;
    if (line.empty() || line[0] == ';' || line.find("; Address offset") != std::string::npos)
      continue;
    std::size_t op = line.find("DB "), semi = line.find(';');
    if (op == std::string::npos || semi == std::string::npos || semi < op) return false;
    uint64_t addr = std::strtoul(line.substr(semi + 2, 8).c_str(), nullptr, 16);
    std::string operands = line.substr(op + 3, semi - op - 3);
    for (std::size_t p = 0; p < operands.size();) {
      std::size_t comma = operands.find(',', p);
      if (comma == std::string::npos) comma = operands.size();
      std::string item = operands.substr(p, comma - p);
      p = comma + 1;
      std::size_t first = item.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      unsigned long value = std::strtoul(item.c_str() + first, nullptr, 16);
      if (value > 0xFF || bytes->count(addr) != 0) return false;
      (*bytes)[addr++] = static_cast<unsigned char>(value);
    }
  }
  return true;
}

// Renames the sections named .debug_line in `elf` to .debug_linX, through
// the section headers. False when a name to change lies in a loaded
// section's bytes, which the change would change too.
bool RenameLineTable(std::string* elf) {
  const std::string& e = *elf;
  if (e.size() < 52) return true;
  uint64_t shoff = Big(e, 32, 4), shnum = Big(e, 48, 2), shstrndx = Big(e, 50, 2);
  if (shoff + shnum * 40 > e.size() || shstrndx >= shnum) return true;
  uint64_t names = Big(e, static_cast<std::size_t>(shoff + shstrndx * 40 + 16), 4);
  std::map<uint64_t, unsigned char> loaded;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // the loaded bytes in the file
  for (uint64_t i = 0; i < shnum; i++) {
    std::size_t h = static_cast<std::size_t>(shoff + i * 40);
    if ((Big(e, h + 8, 4) & 2) != 0 && Big(e, h + 4, 4) != 8)
      ranges.push_back({Big(e, h + 16, 4), uint64_t{Big(e, h + 16, 4)} + Big(e, h + 20, 4)});
  }
  for (uint64_t i = 0; i < shnum; i++) {
    uint64_t at = names + Big(e, static_cast<std::size_t>(shoff + i * 40), 4);
    if (at + 12 > e.size() || e.compare(at, 12, std::string(".debug_line\0", 12)) != 0) continue;
    for (const auto& [from, to] : ranges)
      if (at + 10 >= from && at + 10 < to) return false;
    (*elf)[static_cast<std::size_t>(at + 10)] = 'X';
  }
  return true;
}

// The DB operands of `db`, in order, each without its blanks: the bytes
// NASM assembles, whichever lines hold them and however they are spaced
// (`DB  002H, 003H,       004H` holds the bytes of `DB  002H, 003H` and
// `DB        004H`).
std::string Operands(const std::string& db) {
  std::string all;
  for (std::size_t at = 0; at < db.size();) {
    std::size_t end = db.find("\r\n", at);
    if (end == std::string::npos) end = db.size();
    std::string line = db.substr(at, end - at);
    at = end + 2;
    std::size_t op = line.find("DB ");
    if (line.empty() || line[0] == ';' || op == std::string::npos) continue;
    std::string operands = line.substr(op + 3, line.find(';') - op - 3);
    for (char c : operands)
      if (c == ',') {
        if (all.empty() || all.back() != ',') all += c;
      } else if (c != ' ') {
        all += c;
      }
    if (!all.empty() && all.back() != ',') all += ',';
  }
  return all;
}

// Runs keldra --elf on `elf` (with /U when `option`); returns its status
// and, after a success, its output in `db`.
int RunOnce(const std::string& elf, const char* option, std::string* db) {
  WriteFile("f.elf", elf);
  char name[] = "keldra", flag[] = "--elf", input[] = "f.elf", under[] = "/U";
  char* argv[] = {name, flag, input, option ? under : nullptr, nullptr};
  std::string console, errors;
  int status = RunKeldraCaptured(option ? 4 : 3, argv, &console, &errors);
  bool output = Exists("f.DB");
  if (Exists("f.TMP") || (status == 0) != output || (status != 0 && status != 1)) {
    std::fprintf(stderr, "keldra --elf f.elf: status %d, output %d, intermediate file %d\n%s",
                 status, output, Exists("f.TMP"), errors.c_str());
    std::abort();
  }
  if (status == 0) {
    // What a run wrote, the next run replaces, with the same bytes.
    *db = ReadFile("f.DB");
    int again = RunKeldraCaptured(option ? 4 : 3, argv, &console, &errors);
    if (again != 0 || ReadFile("f.DB") != *db) {
      std::fprintf(stderr, "keldra --elf f.elf: the next run gave status %d, other bytes %d\n%s",
                   again, ReadFile("f.DB") != *db, errors.c_str());
      std::abort();
    }
  }
  unlink("f.DB");
  unlink("f.elf");
  return status;
}

void Check(const std::string& elf, const char* option) {
  std::string db, bare;
  if (RunOnce(elf, option, &db) != 0) return;
  std::string renamed = elf;
  if (!RenameLineTable(&renamed)) return;  // its name lies in loaded bytes: no second run
  if (renamed != elf) {
    if (RunOnce(renamed, option, &bare) != 0 || Operands(bare) != Operands(db)) {
      std::fprintf(stderr, "keldra --elf f.elf%s: the line table changed the bytes\n",
                   option ? " /U" : "");
      std::abort();
    }
    db = bare;
  }
  std::map<uint64_t, unsigned char> loaded, written;
  if (!LoadedBytes(elf, &loaded) || !DbBytes(db, &written) || loaded != written) {
    std::fprintf(stderr, "keldra --elf f.elf%s: the DB file does not hold the loaded bytes\n",
                 option ? " /U" : "");
    std::abort();
  }
}

void Ignore(void*, const LineSequence&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterFuzzRunDir();
  // The sources the line table of the elf-statements seed names, beside
  // the runs, so that its statements are read and shown.
  for (const char* name : {"main.s", "lib.s", "inc.i"})
    WriteFile(name, ReadFile(std::string(KELDRA_TEST_DATA) + "/elf-statements/in/" + name));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* exact = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(exact, data, size);
  ElfImage image;
  Failure failure;
  Failure* why = &failure;
  bool read = ReadElfImage(exact, size, &image, why);
  if (read) {
    LineTable table;
    ReadLineTable(image, &table, Ignore, nullptr, why);
    FreeLineTable(&table);
  }
  FreeElfImage(&image);
  std::free(exact);
  if (read) {
    std::string elf(reinterpret_cast<const char*>(data), size);
    Check(elf, nullptr);
    Check(elf, "/U");
  }
  return 0;
}
