// The pieces of DWARF the readers share (dwarf.h).
#include "elf/dwarf.h"

namespace {

constexpr uint32_t kCompressed = 0x800;  // SHF_COMPRESSED
constexpr uint32_t kNoBits = 8;

}  // namespace

Bytes SectionBytes(const ElfImage& image, const char* name) {
  Bytes b;
  for (int i = 0; i < image.sectionCount; i++) {
    const ElfSection& s = image.sections[i];
    if (std::strcmp(s.name, name) != 0 || s.type == kNoBits) continue;
    // The reader has checked that a section with bytes lies within the file.
    b.data = image.data + s.offset;
    b.size = s.size;
    b.compressed = (s.flags & kCompressed) != 0;
    return b;
  }
  return b;
}

bool ReadForm(const DwarfSections& sections, Cursor* c, uint64_t form, const FormParams& params,
              int64_t implicit, uint64_t* number, const char** string) {
  const std::size_t offsetSize = static_cast<std::size_t>(params.offsetSize);
  std::size_t size = 0;
  *number = 0;
  *string = nullptr;
  switch (form) {
    case kFormFlagPresent:
      *number = 1;
      return true;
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
    case kFormData16:
      c->Skip(16);
      return true;
    case kFormSdata:
      *number = static_cast<uint64_t>(c->Sleb());
      return true;
    case kFormUdata:
    case kFormRefUdata:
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
    case kFormStrp:
      *number = c->Big(offsetSize);
      *string = StringAt(sections.str, *number);
      return true;
    case kFormLineStrp:
      *number = c->Big(offsetSize);
      *string = StringAt(sections.lineStr, *number);
      return true;
    default:
      return false;
  }
}

bool UnitLength(Cursor* c, uint64_t* length, int* offsetSize) {
  *length = c->Big(4);
  *offsetSize = 4;
  if (*length == 0xFFFFFFFFu) {
    *length = c->Big(8);
    *offsetSize = 8;
  } else if (*length >= 0xFFFFFFF0u) {
    return false;
  }
  return c->ok;
}
