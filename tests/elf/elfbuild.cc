/*
 * Builds big-endian ELF32 files and DWARF line tables as byte strings, and turns line rows into a
 * form that tests can compare. BuildElf appends each part to one string, notes the offset where it
 * starts, and fills the ELF and program headers into room reserved at the front once the offsets
 * are known. The opcode functions return bytes that a caller joins into a unit's `program`;
 * BuildLineUnit puts a header before them, and WithLineTable adds the unit as a section.
 * KeepLineRows carries state from piece to piece, so pieces must arrive in order.
 */
#include "elf/elfbuild.h"

#include <sstream>

uint32_t ReadBig32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) {
    // By way of unsigned char, because a signed char of 0xFF would widen to 0xFFFFFFFF and set the
    // bits of the bytes above it.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void PutBig32(std::string* s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void PutBig16(std::string* s, std::size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v >> 8);
  (*s)[at + 1] = static_cast<char>(v);
}

namespace {

void Add32(std::string* s, uint32_t v) {
  s->resize(s->size() + 4);
  PutBig32(s, s->size() - 4, v);
}
void Add16(std::string* s, uint16_t v) {
  s->resize(s->size() + 2);
  PutBig16(s, s->size() - 2, v);
}
void Align4(std::string* s) {
  while (s->size() % 4 != 0) s->push_back('\0');
}

// Adds `name` to the string table `table`; returns its offset.
uint32_t AddName(std::string* table, const std::string& name) {
  // Taken before the name goes in, so it is where the name starts: behind the leading NUL ".text"
  // gets 1, and the next name 7.
  uint32_t at = static_cast<uint32_t>(table->size());
  *table += name;
  table->push_back('\0');
  return at;
}

}  // namespace

std::string BuildElf(const TestElf& elf) {
  std::size_t n = elf.sections.size();
  // Must count by the same test as the loop that fills `ph` below: those headers overwrite the
  // room reserved here, and a difference would move the sections away from their recorded offsets.
  std::size_t loads = 0;
  for (const TestSection& s : elf.sections)
    if (s.type != 8 && (s.flags & 2) != 0) loads++;
  std::string f(52 + 32 * loads, '\0');
  Align4(&f);
  std::vector<uint32_t> offsets;
  for (const TestSection& s : elf.sections) {
    // Recorded for a SHT_NOBITS section too, so that offsets[i] goes with sections[i]. In
    // SmallProgram .text starts at 52 + 2 * 32 = 116, .data at 128 (126 rounded up) and .bss,
    // without bytes, at 136.
    offsets.push_back(static_cast<uint32_t>(f.size()));
    if (s.type != 8) f += s.bytes;
    Align4(&f);
  }
  std::string strtab(1, '\0'), shstrtab(1, '\0'), symtab(16, '\0');
  for (const TestSymbol& y : elf.symbols) {
    Add32(&symtab, AddName(&strtab, y.name));
    Add32(&symtab, y.value);
    Add32(&symtab, 0);
    symtab.push_back(static_cast<char>(y.bind << 4 | y.type));
    symtab.push_back('\0');
    Add16(&symtab, static_cast<uint16_t>(y.section));
  }
  uint32_t symOff = static_cast<uint32_t>(f.size());
  if (elf.symtab) f += symtab;
  uint32_t strOff = static_cast<uint32_t>(f.size());
  if (elf.symtab) f += strtab;
  std::vector<uint32_t> names;
  for (const TestSection& s : elf.sections) names.push_back(AddName(&shstrtab, s.name));
  uint32_t symName = AddName(&shstrtab, ".symtab"), strName = AddName(&shstrtab, ".strtab");
  uint32_t shstrName = AddName(&shstrtab, ".shstrtab");
  uint32_t shstrOff = static_cast<uint32_t>(f.size());
  f += shstrtab;
  Align4(&f);
  uint32_t shoff = static_cast<uint32_t>(f.size());
  auto header = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, uint32_t off,
                    uint32_t size, uint32_t link, uint32_t info, uint32_t entsize) {
    for (uint32_t v : {name, type, flags, addr, off, size, link, info, 1u, entsize}) Add32(&f, v);
  };
  header(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (std::size_t i = 0; i < n; i++) {
    const TestSection& s = elf.sections[i];
    uint32_t size = s.type == 8 ? s.size : static_cast<uint32_t>(s.bytes.size());
    header(names[i], s.type, s.flags, s.addr, offsets[i], size, 0, 0, 0);
  }
  uint32_t shnum = static_cast<uint32_t>(n + 2);
  if (elf.symtab) {
    // The link is .strtab's section index: the null section is 0, the given ones are 1 to n,
    // .symtab is n + 1 and .strtab n + 2.
    header(symName, 2, 0, 0, symOff, static_cast<uint32_t>(symtab.size()),
           static_cast<uint32_t>(n + 2), 1, 16);
    header(strName, 3, 0, 0, strOff, static_cast<uint32_t>(strtab.size()), 0, 0, 0);
    shnum += 2;
  }
  header(shstrName, 3, 0, 0, shstrOff, static_cast<uint32_t>(shstrtab.size()), 0, 0, 0);

  // Two literals, because in one the E of ELF would be read as a further digit of the hex escape.
  std::string h =
      "\x7F"
      "ELF";
  h += std::string{'\1', '\2', '\1'};
  h.resize(16, '\0');
  Add16(&h, elf.type);
  Add16(&h, elf.machine);
  Add32(&h, 1);
  Add32(&h, elf.sections.empty() ? 0 : elf.sections[0].addr);
  Add32(&h, loads > 0 ? 52 : 0);
  Add32(&h, shoff);
  Add32(&h, 0);
  Add16(&h, 52);
  Add16(&h, 32);
  Add16(&h, static_cast<uint16_t>(loads));
  Add16(&h, 40);
  Add16(&h, static_cast<uint16_t>(shnum));
  Add16(&h, static_cast<uint16_t>(shnum - 1));
  std::string ph;
  for (std::size_t i = 0; i < n; i++) {
    const TestSection& s = elf.sections[i];
    if (s.type == 8 || (s.flags & 2) == 0) continue;
    uint32_t size = static_cast<uint32_t>(s.bytes.size());
    for (uint32_t v : {1u, offsets[i], s.addr, s.lma < 0 ? s.addr : static_cast<uint32_t>(s.lma),
                       size, size, 5u, 2u})
      Add32(&ph, v);
  }
  f.replace(0, h.size(), h);
  f.replace(52, ph.size(), ph);
  return f;
}

TestElf SmallProgram() {
  TestElf e;
  e.sections.push_back(
      {".text", 1, 6, 0x400, std::string("\x4E\x71\x4E\x71\x60\xFE\x4E\x75\x4E\x73", 10), 0, -1});
  e.sections.push_back({".data", 1, 3, 0x2000, "hi!\r\n", 0, -1});
  e.sections.push_back({".bss", 8, 3, 0x2008, "", 16, -1});
  e.symbols = {
      {"_start", 0x400, 1, 1, 2}, {"loop2", 0x404, 1, 0, 0},     {"msg", 0x2000, 2, 0, 1},
      {"buf", 0x2008, 3, 0, 1},   {"LIMIT", 0x40, 0xFFF1, 0, 0},
  };
  return e;
}

namespace {

void AddBig(std::string* s, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--) s->push_back(static_cast<char>(v >> (8 * i)));
}

// The length counts the opcode byte as well as the operands: SetAddress(0x400) gives 00 05 02 00
// 00 04 00.
std::string Extended(int op, const std::string& operands) {
  return std::string(1, '\0') + Uleb(operands.size() + 1) + static_cast<char>(op) + operands;
}

}  // namespace

// Seven bits a byte, lowest first, the high bit set while more follow: 300 gives AC 02. 0 still
// gives one byte, 00.
std::string Uleb(uint64_t v) {
  std::string s;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    s.push_back(static_cast<char>(v != 0 ? b | 0x80 : b));
  } while (v != 0);
  return s;
}

std::string Sleb(int64_t v) {
  std::string s;
  for (;;) {
    unsigned char b = v & 0x7F;
    v >>= 7;  // arithmetic on the compilers in use
    // Done when what is left is all sign and bit 6 of this byte shows the same sign. 64 leaves 0
    // after its first byte, but its bit 6 would read as negative, so it takes C0 00; -5 fits in
    // 7B.
    bool done = (v == 0 && (b & 0x40) == 0) || (v == -1 && (b & 0x40) != 0);
    s.push_back(static_cast<char>(done ? b : b | 0x80));
    if (done) return s;
  }
}

std::string SetAddress(uint32_t address) {
  std::string a;
  AddBig(&a, address, 4);
  return Extended(2, a);
}
std::string EndSequence() { return Extended(1, ""); }
std::string DefineFile(const std::string& name, int dir) {
  return Extended(
      3, name + std::string(1, '\0') + Uleb(static_cast<uint64_t>(dir)) + Uleb(0) + Uleb(0));
}
std::string AdvancePc(uint64_t n) { return "\x02" + Uleb(n); }
std::string AdvanceLine(int64_t n) { return "\x03" + Sleb(n); }
std::string SetFile(uint64_t n) { return "\x04" + Uleb(n); }
std::string Copy() { return "\x01"; }
std::string Special(int address, int line) {
  // Special(1, 2) is 7 + 14 + 13 = 34. `line` must lie in -5 to 8, or it spills into the address,
  // and the sum must not exceed 255, as the cast would cut it.
  return std::string(1, static_cast<char>((line - (-5)) + 14 * address + 13));
}

std::string BuildLineUnit(const TestLineUnit& u) {
  int offset = u.dwarf64 ? 8 : 4;
  std::string header;  // from the minimum instruction length to the file table's end
  header.push_back(static_cast<char>(u.minLength));
  if (u.version >= 4) header.push_back(static_cast<char>(u.maxOps));
  header.push_back(static_cast<char>(u.defaultStmt));
  header.push_back(static_cast<char>(u.lineBase));
  header.push_back(static_cast<char>(u.lineRange));
  header.push_back(static_cast<char>(u.opcodeBase));
  const unsigned char lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  for (int i = 1; i < u.opcodeBase; i++)
    header.push_back(static_cast<char>(i <= 12 ? lengths[i - 1] : 1));
  if (u.version >= 5) {
    header += "\x01" + Uleb(1) + Uleb(0x08);  // DW_LNCT_path, DW_FORM_string
    header += Uleb(u.dirs.size());
    for (const std::string& d : u.dirs) header += d + std::string(1, '\0');
    // path, string; directory_index, udata; and MD5, data16
    header += std::string(1, u.md5 ? 3 : 2) + Uleb(1) + Uleb(0x08) + Uleb(2) + Uleb(0x0f);
    if (u.md5) header += Uleb(5) + Uleb(0x1e);
    header += Uleb(u.files.size());
    for (const auto& [name, dir] : u.files) {
      header += name + std::string(1, '\0') + Uleb(static_cast<uint64_t>(dir));
      if (u.md5) header += std::string(16, '\x5A');
    }
  } else {
    for (const std::string& d : u.dirs) header += d + std::string(1, '\0');
    // Before DWARF 5 an empty string ends each list, where DWARF 5 gives a count first; an empty
    // name in `dirs` would therefore end the directories early.
    header.push_back('\0');
    for (const auto& [name, dir] : u.files)
      header += name + std::string(1, '\0') + Uleb(static_cast<uint64_t>(dir)) + Uleb(0) + Uleb(0);
    header.push_back('\0');
  }
  std::string after;  // from the version on
  AddBig(&after, static_cast<uint64_t>(u.version), 2);
  if (u.version >= 5) after += std::string("\x04\x00", 2);  // address size, selector size
  // Counts from behind this field to the end of the file table, which is exactly `header`; the
  // unit length below counts all of `after`. A delta changes the written number and leaves the
  // bytes as they are.
  AddBig(&after, static_cast<uint64_t>(static_cast<int64_t>(header.size()) + u.headerLengthDelta),
         offset);
  after += header + u.program;
  std::string unit;
  // This mark announces a 64-bit length, so the unit and header lengths take 8 bytes each instead
  // of 4.
  if (u.dwarf64) unit += "\xFF\xFF\xFF\xFF";
  AddBig(&unit, static_cast<uint64_t>(static_cast<int64_t>(after.size()) + u.unitLengthDelta),
         offset);
  return unit + after;
}

TestElf WithLineTable(TestElf program, const std::string& units) {
  // No flags, so BuildElf gives it no program header. Added last, it leaves the section numbers
  // that the symbols use unchanged.
  program.sections.push_back({".debug_line", 1, 0, 0, units, 0, -1});
  return program;
}

std::string LineRowText(const std::string& name, const std::string& line, uint64_t address) {
  std::ostringstream o;
  o << name << ':' << line << '@' << std::hex << address;
  return o.str();
}

std::vector<std::string> DecodedLineRows(const std::string& output) {
  std::vector<std::string> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // "main.s    19    0x410    x": a row; the headings and unit names are not.
    std::istringstream f(line);
    std::string name, number, address;
    if (!(f >> name >> number >> address) || address.rfind("0x", 0) != 0) continue;
    rows.push_back(LineRowText(name, number, std::stoull(address, nullptr, 16)));
  }
  return rows;
}

void KeepLineRows(void* context, const LineSequence& piece) {
  auto* kept = static_cast<KeptLineRows*>(context);
  std::string fault;
  // The checks that follow run only while `fault` is empty, so rows[0] is not read from an empty
  // piece.
  if (piece.count == 0 || piece.count > kLinePieceRows) fault = "a piece of no rows or too many";
  // With a sequence open a piece must not begin one, and with none open it must, so equal flags
  // are the fault.
  if (fault.empty() && piece.begins == kept->open) fault = "a piece that begins inside a sequence";
  if (fault.empty() && piece.begins) kept->start = piece.rows[0].address;
  if (fault.empty() && piece.start != kept->start)
    fault = "a piece whose start is not its first row's";
  for (std::size_t i = 0; fault.empty() && i < piece.count; i++)
    if (piece.rows[i].endSequence != (piece.ends && i + 1 == piece.count))
      fault = "an end of sequence that the piece does not end with";
  // The first fault stays. The number is the index of the piece's first row, since its rows are
  // added below.
  if (!fault.empty() && kept->pieceFault.empty())
    kept->pieceFault = fault + " at row " + std::to_string(kept->rows.size());
  kept->open = !piece.ends;
  kept->rows.insert(kept->rows.end(), piece.rows, piece.rows + piece.count);
}
