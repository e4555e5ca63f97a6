// The pieces of DWARF that the line table reader and the scan of
// .debug_info share: a cursor over a section's bytes that stops at its end,
// the debugging sections of a program, and the reading of a value of any
// form the two meet.
#ifndef KELDRA_ELF_DWARF_H_
#define KELDRA_ELF_DWARF_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "elf/elfimage.h"

// The forms of DWARF that the headers and the compilation unit use.
enum Form : uint64_t {
  kFormAddr = 0x01,
  kFormBlock2 = 0x03,
  kFormBlock4 = 0x04,
  kFormData2 = 0x05,
  kFormData4 = 0x06,
  kFormData8 = 0x07,
  kFormString = 0x08,
  kFormBlock = 0x09,
  kFormBlock1 = 0x0a,
  kFormData1 = 0x0b,
  kFormFlag = 0x0c,
  kFormSdata = 0x0d,
  kFormStrp = 0x0e,
  kFormUdata = 0x0f,
  kFormRefAddr = 0x10,
  kFormRef1 = 0x11,
  kFormRef2 = 0x12,
  kFormRef4 = 0x13,
  kFormRef8 = 0x14,
  kFormRefUdata = 0x15,
  kFormIndirect = 0x16,
  kFormSecOffset = 0x17,
  kFormExprloc = 0x18,
  kFormFlagPresent = 0x19,
  kFormStrx = 0x1a,
  kFormAddrx = 0x1b,
  kFormRefSup4 = 0x1c,
  kFormStrpSup = 0x1d,
  kFormData16 = 0x1e,
  kFormLineStrp = 0x1f,
  kFormRefSig8 = 0x20,
  kFormImplicitConst = 0x21,
  kFormLoclistx = 0x22,
  kFormRnglistx = 0x23,
  kFormRefSup8 = 0x24,
  kFormStrx1 = 0x25,
  kFormStrx2 = 0x26,
  kFormStrx3 = 0x27,
  kFormStrx4 = 0x28,
  kFormAddrx1 = 0x29,
  kFormAddrx2 = 0x2a,
  kFormAddrx3 = 0x2b,
  kFormAddrx4 = 0x2c,
  kFormGnuAddrIndex = 0x1f01,
  kFormGnuStrIndex = 0x1f02,
  kFormGnuRefAlt = 0x1f20,
  kFormGnuStrpAlt = 0x1f21,
};

// A reader of the bytes from `p` to `end`, big-endian as the program is.
// A read past the end reads nothing, gives 0 and clears `ok`; so does a
// string without its NUL.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool ok;

  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  uint64_t Big(std::size_t n) {
    if (Left() < n) return Fail();
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; i++) v = v << 8 | p[i];
    p += n;
    return v;
  }
  void Skip(uint64_t n) {
    if (Left() < n)
      Fail();
    else
      p += n;
  }
  // LEB128: bits past the 64th are dropped, as no field here needs them.
  uint64_t Uleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == end) return Fail();
      unsigned char b = *p++;
      if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  int64_t Sleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (p == end) return static_cast<int64_t>(Fail());
      unsigned char b = *p++;
      if (shift < 64) v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (shift + 7 < 64 && (b & 0x40) != 0) v |= ~uint64_t{0} << (shift + 7);
        return static_cast<int64_t>(v);
      }
    }
  }
  const char* String() {
    const void* nul = std::memchr(p, '\0', Left());
    if (nul == nullptr) return reinterpret_cast<const char*>(Fail());
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const unsigned char*>(nul) + 1;
    return s;
  }
  uint64_t Fail() {
    ok = false;
    p = end;
    return 0;
  }
};

// A debugging section's bytes, or none (absent, or without bytes in the
// file as a debugging file's stripped sections are).
struct Bytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool compressed = false;
};

// What became of a compressed debugging section.
enum class Inflated {
  kDone,       // its bytes are inflated
  kNoZlib,     // this keldra was built without zlib
  kOtherKind,  // compressed otherwise than with zlib (zstd)
  kDamaged,    // its header or its compressed bytes are damaged
  kNoMemory,
};

// The largest section inflated: what a 68000 program's debugging needs,
// many times over, and no more than keldra reads of a program.
constexpr std::size_t kInflatedMax = std::size_t{256} << 20;

// Inflates `b`, a compressed debugging section (SHF_COMPRESSED, its ELF32
// compression header first; or, `gnu`, GNU's older .zdebug_ form: "ZLIB"
// and its size in 8 big-endian bytes), with zlib, into a block of its own
// (`*block`, to be freed with std::free), which `b` then is.
Inflated InflateSection(Bytes* b, bool gnu, unsigned char** block);

// The debugging sections the readers use.
struct DwarfSections {
  Bytes line, lineStr, str, info, abbrev;
};

// What the size of a form's value depends on: the unit's DWARF version, its
// offsets' size (4, or 8 in 64-bit DWARF) and its addresses'.
struct FormParams {
  int version;
  int offsetSize;
  int addressSize;
};

// The string at `offset` of `in`, or nullptr when it does not begin and
// end inside it.
inline const char* StringAt(const Bytes& in, uint64_t offset) {
  if (offset >= in.size) return nullptr;
  const char* s = reinterpret_cast<const char*>(in.data) + offset;
  return std::memchr(s, '\0', in.size - offset) != nullptr ? s : nullptr;
}

// The bytes of the section `name` of `image`, or none.
Bytes SectionBytes(const ElfImage& image, const char* name);

// A value read by ReadForm: a number, or a string when the form is one
// (nullptr when it is none, or lies outside its section).
struct FormValue {
  uint64_t number = 0;
  const char* string = nullptr;
};

// A value of form `form` at `c`, into `*value`, its strings in `sections`.
// `implicit` is the value of an implicit_const. Returns false for a form
// that keldra does not know, whose size it cannot tell.
bool ReadForm(const DwarfSections& sections, Cursor* c, uint64_t form, const FormParams& params,
              int64_t implicit, FormValue* value);

// A unit's length at `c`: 32-bit DWARF, or 64-bit after the escape
// 0xFFFFFFFF (`*offsetSize` 4 or 8). False for a reserved length.
bool UnitLength(Cursor* c, uint64_t* length, int* offsetSize);

#endif  // KELDRA_ELF_DWARF_H_
