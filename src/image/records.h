// Program images as device programmers take them, and as every 68000
// toolchain writes them: Motorola S-records, Intel HEX and a raw binary.
// Each reader checks every record (its count, its checksum, its type) and
// hands on the bytes as runs at consecutive addresses, whatever order the
// records came in.
#ifndef KELDRA_IMAGE_RECORDS_H_
#define KELDRA_IMAGE_RECORDS_H_

#include <cstddef>
#include <cstdint>

#include "base/failure.h"

// Bytes at consecutive addresses: `size` of them from `address`, at
// `offset` of the image's bytes.
struct ImageRun {
  uint64_t address;
  uint32_t size;
  uint32_t offset;
};

// An image read: its bytes, in runs by address, none over another, and the
// start address its records name, if any. Blocks of its own, freed with
// FreeProgramImage.
struct ProgramImage {
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  ImageRun* runs = nullptr;
  int runCount = 0;
  bool hasStart = false;
  uint32_t start = 0;
};

// Reads the `n` bytes at `text` as S-records (S0 to S9: S1, S2 and S3
// data, the counts of S5 and S6 checked, the start address of S7, S8 and
// S9 noted). Returns true, or false with the reason of `err` naming the
// line and what is wrong with it: no record, a bad character, a count that
// does not match, a bad checksum, an unknown type, a count record that
// does not count the data records, an address past 32 bits, or two records
// that give one address different bytes. Bytes given twice alike count
// once.
bool ReadSRecords(const char* text, std::size_t n, ProgramImage* image, Failure* err);

// Reads the `n` bytes at `text` as Intel HEX (records 00 data, 01 end of
// file, 02 extended segment address, 03 start segment address, 04 extended
// linear address, 05 start linear address), with the same checks.
bool ReadIntelHex(const char* text, std::size_t n, ProgramImage* image, Failure* err);

// Takes the `n` bytes at `data` as one run at `address`; refused when they
// would run past 32 bits of address.
bool ReadBinary(const unsigned char* data, std::size_t n, uint32_t address, ProgramImage* image,
                Failure* err);

// True when the first bytes of a file (`n` at `p`) look like S-records or
// Intel HEX: what tells such a file given as a listing.
bool LooksLikeSRecords(const char* p, std::size_t n);
bool LooksLikeIntelHex(const char* p, std::size_t n);

void FreeProgramImage(ProgramImage* image);

#endif  // KELDRA_IMAGE_RECORDS_H_
