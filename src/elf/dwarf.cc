// The pieces of DWARF the readers share (dwarf.h).
#include "elf/dwarf.h"

#include <cstdlib>

#ifdef KELDRA_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr uint32_t kCompressed = 0x800;  // SHF_COMPRESSED
// SHT_NOBITS: such a section has a size but no bytes in the file.
constexpr uint32_t kNoBits = 8;

}  // namespace

// The bytes are not copied: `data` points into the image's own, so they last only as long as those
// do. The first section of that name with bytes wins.
Bytes SectionBytes(const ElfImage& image, const char* name) {
  Bytes b;
  for (int i = 0; i < image.sectionCount; i++) {
    const ElfSection& s = image.sections[i];
    // ReadSections does not check the offset of a section without bytes, so pointing at it could
    // leave the file.
    if (std::strcmp(s.name, name) != 0 || s.type == kNoBits) continue;
    // The reader has checked that a section with bytes lies within the file.
    b.data = image.data + s.offset;
    b.size = s.size;
    b.compressed = (s.flags & kCompressed) != 0;
    return b;
  }
  return b;
}

// `b` changes only on kDone. On every other result it still holds the compressed bytes and
// `*block` is null.
Inflated InflateSection(Bytes* b, bool gnu, unsigned char** block) {
  *block = nullptr;
  const unsigned char* d = b->data;
  uint64_t size = 0;
  // Elf32_Chdr is three 4-byte words; GNU's form is 4 letters and an 8-byte size.
  const std::size_t header = 12;  // either form's
  if (b->size < header) return Inflated::kDamaged;
  if (gnu) {
    if (std::memcmp(d, "ZLIB", 4) != 0) return Inflated::kDamaged;
    for (int i = 4; i < 12; i++) size = size << 8 | d[i];
  } else {
    // Elf32_Chdr: ch_type, ch_size, ch_addralign, big-endian.
    uint32_t type = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3];
    if (type != 1) return Inflated::kOtherKind;  // ELFCOMPRESS_ZLIB
    size = uint32_t{d[4]} << 24 | uint32_t{d[5]} << 16 | uint32_t{d[6]} << 8 | d[7];
  }
  // zlib makes at most about 1032 bytes of one: a size past that is a lie.
  if (size == 0 || size > kInflatedMax || size / 1032 > b->size) return Inflated::kDamaged;
#ifdef KELDRA_HAVE_ZLIB
  unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
  if (out == nullptr) return Inflated::kNoMemory;
  // uncompress takes the room in `got` and leaves there the number of bytes it made. A stream that
  // ends early can still give Z_OK, so the count is compared with the header's size too.
  uLongf got = static_cast<uLongf>(size);
  int result = uncompress(out, &got, d + header, static_cast<uLong>(b->size - header));
  if (result != Z_OK || got != size) {
    std::free(out);
    return result == Z_MEM_ERROR ? Inflated::kNoMemory : Inflated::kDamaged;
  }
  *block = out;
  b->data = out;
  b->size = static_cast<std::size_t>(size);
  b->compressed = false;
  return Inflated::kDone;
#else
  // The header is checked in this build too, so a damaged one is told as damaged and not as a lack
  // of zlib.
  return Inflated::kNoZlib;
#endif
}

// True means only that the form is known: a value cut short reads as 0 and clears `c->ok`, which
// the caller has to look at. The cursor moves past the whole value, even one that is not kept, so
// that the next is read from its right place.
bool ReadForm(const DwarfSections& sections, Cursor* c, uint64_t form, const FormParams& params,
              int64_t implicit, FormValue* value) {
  uint64_t* number = &value->number;
  const char** string = &value->string;
  const std::size_t offsetSize = static_cast<std::size_t>(params.offsetSize);
  std::size_t size = 0;
  *number = 0;
  *string = nullptr;
  switch (form) {
    case kFormFlagPresent:
      *number = 1;
      return true;
    // The value comes from the caller; the cursor stays where it is.
    case kFormImplicitConst:
      *number = static_cast<uint64_t>(implicit);
      return true;
    case kFormAddr:
      *number = c->Big(static_cast<std::size_t>(params.addressSize));
      return true;
    case kFormData1:
    case kFormRef1:
    case kFormFlag:
    case kFormStrx1:
    case kFormAddrx1:
      *number = c->Big(1);
      return true;
    case kFormData2:
    case kFormRef2:
    case kFormStrx2:
    case kFormAddrx2:
      *number = c->Big(2);
      return true;
    case kFormStrx3:
    case kFormAddrx3:
      *number = c->Big(3);
      return true;
    case kFormData4:
    case kFormRef4:
    case kFormRefSup4:
    case kFormStrx4:
    case kFormAddrx4:
      *number = c->Big(4);
      return true;
    case kFormData8:
    case kFormRef8:
    case kFormRefSig8:
    case kFormRefSup8:
      *number = c->Big(8);
      return true;
    // Too wide for `number`, which stays 0.
    case kFormData16:
      c->Skip(16);
      return true;
    case kFormSdata:
      *number = static_cast<uint64_t>(c->Sleb());
      return true;
    case kFormUdata:
    case kFormRefUdata:
    // The indexed string forms give their index as the number; `string` stays null.
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
    case kFormGnuAddrIndex:
    case kFormGnuStrIndex:
      *number = c->Uleb();
      return true;
    case kFormRefAddr:
      // DWARF 2 gives a reference to another unit the size of an address
      // (in the 32-bit programs of the 68000 both are 4 bytes).
      size = params.version == 2 ? static_cast<std::size_t>(params.addressSize) : offsetSize;
      *number = c->Big(size);
      return true;
    case kFormSecOffset:
    case kFormStrpSup:
    case kFormGnuRefAlt:
    case kFormGnuStrpAlt:
      *number = c->Big(offsetSize);
      return true;
    case kFormBlock1:
      // Big moves past the length byte before Skip counts from there: a length of 5 takes 6 bytes
      // in all.
      c->Skip(c->Big(1));
      return true;
    case kFormBlock2:
      c->Skip(c->Big(2));
      return true;
    case kFormBlock4:
      c->Skip(c->Big(4));
      return true;
    case kFormBlock:
    case kFormExprloc:
      c->Skip(c->Uleb());
      return true;
    case kFormString:
      *string = c->String();
      return true;
    // An offset outside the section gives a null string but still true, with the offset in
    // `number`.
    case kFormStrp:
      *number = c->Big(offsetSize);
      *string = StringAt(sections.str, *number);
      return true;
    case kFormLineStrp:
      *number = c->Big(offsetSize);
      *string = StringAt(sections.lineStr, *number);
      return true;
    // kFormIndirect ends here as well. Nothing has been read, so the cursor still stands at the
    // value.
    default:
      return false;
  }
}

bool UnitLength(Cursor* c, uint64_t* length, int* offsetSize) {
  *length = c->Big(4);
  *offsetSize = 4;
  // The escape is tested first, as it also lies in the reserved range: 0xFFFFFFFF reads 8 bytes
  // more, 0xFFFFFFF0 is refused, 0xFFFFFFEF is a plain length.
  if (*length == 0xFFFFFFFFu) {
    *length = c->Big(8);
    *offsetSize = 8;
  } else if (*length >= 0xFFFFFFF0u) {
    return false;
  }
  // False also when the length itself is cut short. It is not compared with the bytes left in the
  // section.
  return c->ok;
}
