// S-records, Intel HEX and raw binary images (records.h).
#include "image/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/grow.h"

namespace {

// A record's bytes as read: `size` at `offset` of the pool, for `address`,
// from line `line` of the file.
struct Chunk {
  uint64_t address;
  uint32_t size;
  // An offset rather than a pointer, because the pool may move when `Keep` grows it. 32 bits are
  // enough, as `kImageMax` bounds the pool.
  uint32_t offset;
  // 0 for a raw binary, which has no lines.
  int64_t line;
};

// What a reader gathers before the runs are made.
struct Gathered {
  Chunk* chunks = nullptr;
  std::size_t count = 0, room = 0;
  unsigned char* pool = nullptr;
  std::size_t poolSize = 0, poolRoom = 0;
  int64_t dataRecords = 0;  // the S1, S2 and S3 records so far
  // Has no default: a reader must set it before its first call of `Keep`, which reports through
  // it.
  Failure* err;
};

// The largest image taken: 4 GiB of addresses would be more than any
// 68000 program, and more than keldra reads of a program file.
constexpr std::size_t kImageMax = std::size_t{256} << 20;

// The value of one hex digit of either case, or -1, which callers must test for before they shift
// it into a byte.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The line `line`'s record, the `n` characters after its mark, as bytes
// into `out` (room for n / 2); false, with the reason, when they are no
// pairs of hex digits.
bool HexBytes(const char* p, std::size_t n, unsigned char* out, int64_t line, Failure* err) {
  // Checked first, so that the loop may read `p[i + 1]` without a test of its own.
  if (n % 2 != 0)
    return Reason(err, "its line %lld holds an odd count of hex digits",
                  static_cast<long long>(line));
  for (std::size_t i = 0; i < n; i += 2) {
    int hi = HexDigit(p[i]), lo = HexDigit(p[i + 1]);
    if (hi < 0 || lo < 0) {
      // The first bad character of the pair is the one named. Outside printable ASCII it is shown
      // as a number, so that a control byte does not reach the message raw.
      char c = hi < 0 ? p[i] : p[i + 1];
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F)
        return Reason(err, "its line %lld holds the byte \\x%02X, which is no hex digit",
                      static_cast<long long>(line), u);
      return Reason(err, "its line %lld holds '%c', which is no hex digit",
                    static_cast<long long>(line), c);
    }
    out[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

// Keeps `n` bytes for `address` from line `line`.
bool Keep(Gathered* g, uint64_t address, const unsigned char* bytes, std::size_t n, int64_t line) {
  // A record without data makes no chunk, whatever its address, so each chunk holds at least one
  // byte.
  if (n == 0) return true;
  // The sum is taken in 64 bits and the end is exclusive: 0x10 bytes at FFFFFFF0 end exactly at
  // 2^32 and are kept, while 0x11 are refused.
  if (address + n > (uint64_t{1} << 32))
    return Reason(g->err, "its line %lld gives bytes past 32 bits of address (%08llX)",
                  static_cast<long long>(line), static_cast<unsigned long long>(address));
  if (g->poolSize + n > kImageMax)
    return Reason(g->err, "it holds more than %lu MiB of bytes",
                  static_cast<unsigned long>(kImageMax >> 20));
  // Both blocks are grown before anything is written, so a failure leaves the counts matching what
  // is stored.
  if (g->poolSize + n > g->poolRoom && !GrowBlock(&g->pool, &g->poolRoom, g->poolSize + n, 4096))
    return Reason(g->err, "there is no memory for its bytes");
  if (g->count == g->room && !GrowBlock(&g->chunks, &g->room, g->count + 1, 256))
    return Reason(g->err, "there is no memory for its records");
  std::memcpy(g->pool + g->poolSize, bytes, n);
  g->chunks[g->count++] =
      Chunk{address, static_cast<uint32_t>(n), static_cast<uint32_t>(g->poolSize), line};
  g->poolSize += n;
  return true;
}

// Orders by address, then by line, since qsort promises no order for equals. Of two records that
// start at one address, the earlier in the file is thus placed first and the later is checked
// against it.
int ByAddress(const void* a, const void* b) {
  const Chunk& x = *static_cast<const Chunk*>(a);
  const Chunk& y = *static_cast<const Chunk*>(b);
  if (x.address != y.address) return x.address < y.address ? -1 : 1;
  return x.line < y.line ? -1 : x.line > y.line ? 1 : 0;
}

// Makes the runs of `image` from what `g` gathered: the records by
// address, each byte once; two records that give one address different
// bytes are refused, naming both lines.
bool MakeRuns(Gathered* g, ProgramImage* image) {
  // The pass below depends on this order: a record can then meet or overlap only the run made
  // last, whose bytes are the tail of `image->bytes`. A false return leaves the blocks allocated
  // here in `image`, for FreeProgramImage to release.
  if (g->count > 0) std::qsort(g->chunks, g->count, sizeof(Chunk), ByAddress);
  // The pool's size is enough, as each gathered byte is copied at most once. The extra one keeps
  // the request above zero for an image without data, where a null result could not be told from a
  // lack of memory.
  image->bytes = static_cast<unsigned char*>(std::malloc(g->poolSize + 1));
  image->runs = static_cast<ImageRun*>(std::calloc(g->count + 1, sizeof(ImageRun)));
  if (image->bytes == nullptr || image->runs == nullptr)
    return Reason(g->err, "there is no memory for its bytes");
  uint64_t end = 0;  // the end of the run at hand
  for (std::size_t i = 0; i < g->count; i++) {
    const Chunk& c = g->chunks[i];
    const unsigned char* from = g->pool + c.offset;
    uint64_t cEnd = c.address + c.size;
    // Only a gap starts a new run. A record that begins right at `end` extends the run: 0x10 bytes
    // at 0x100 and more at 0x110 make one. The test of `runCount` is needed for a first record at
    // address 0, which is not past the initial `end`.
    if (image->runCount == 0 || c.address > end) {
      image->runs[image->runCount++] = ImageRun{c.address, 0, static_cast<uint32_t>(image->size)};
      end = c.address;
    }
    ImageRun& run = image->runs[image->runCount - 1];
    // The bytes this record gives again must be the ones given before.
    for (uint64_t a = c.address; a < end && a < cEnd; a++) {
      if (image->bytes[run.offset + (a - run.address)] == from[a - c.address]) continue;
      // Looks back for the nearest record that covers `a`. Earlier records that overlap there have
      // already been found to agree, so any of them gave the byte in conflict. The lines are named
      // in address order, so the first may be the higher number.
      int64_t first = c.line;
      for (std::size_t j = i; j-- > 0;)
        if (g->chunks[j].address <= a && a < g->chunks[j].address + g->chunks[j].size) {
          first = g->chunks[j].line;
          break;
        }
      return Reason(g->err, "its lines %lld and %lld give the address %08llX different bytes",
                    static_cast<long long>(first), static_cast<long long>(c.line),
                    static_cast<unsigned long long>(a));
    }
    // Appends just the part beyond the run. With 4 bytes at 0x100 and 4 at 0x102, `end` is 0x104
    // and `cEnd` 0x106: two bytes were compared above, and two are copied from offset 2 of the
    // record. A record wholly inside the run adds nothing.
    if (cEnd > end) {
      std::size_t more = static_cast<std::size_t>(cEnd - end);
      std::memcpy(image->bytes + image->size, from + (end - c.address), more);
      image->size += more;
      run.size += static_cast<uint32_t>(more);
      end = cEnd;
    }
  }
  return true;
}

// Calls `record(line, p, n)` for each line of the `n` bytes at `text`
// that holds anything but blanks, without its line end; stops at the first
// that returns false, or (for Intel HEX's end of file) sets `*done`.
template <class Record>
bool EachLine(const char* text, std::size_t n, Record record) {
  int64_t line = 0;
  bool done = false;
  for (std::size_t at = 0; at < n && !done;) {
    const char* nl = static_cast<const char*>(std::memchr(text + at, '\n', n - at));
    std::size_t stop = nl != nullptr ? static_cast<std::size_t>(nl - text) : n;
    std::size_t from = at, to = stop;
    // Counted before blank lines are skipped, so that messages give the line's place in the file.
    line++;
    // Moved on before the line is looked at, so that the `continue` below cannot loop forever.
    // After a last line without an end it is n + 1, which also ends the loop.
    at = stop + 1;
    while (to > from && (text[to - 1] == '\r' || text[to - 1] == ' ' || text[to - 1] == '\t')) to--;
    while (from < to && (text[from] == ' ' || text[from] == '\t')) from++;
    // A DOS file may end in a Ctrl-Z.
    if (to == from || (to - from == 1 && text[from] == 0x1A)) continue;
    // The result counts even when `done` is set: an end record that is itself malformed still
    // refuses the file.
    if (!record(line, text + from, to - from, &done)) return false;
  }
  return true;
}

void FreeGathered(Gathered* g) {
  std::free(g->chunks);
  std::free(g->pool);
}

}  // namespace

// Checks and gathers line by line, then makes the runs once all lines have passed. The gathered
// blocks are freed either way.
bool ReadSRecords(const char* text, std::size_t n, ProgramImage* image, Failure* err) {
  *image = ProgramImage{};
  Gathered g;
  g.err = err;
  unsigned char bytes[260];
  bool ok = EachLine(text, n, [&](int64_t line, const char* p, std::size_t k, bool*) {
    // Four characters hold the mark, the type and the count byte, which keeps the `(k - 2) / 2 -
    // 1` below from going under zero.
    if (p[0] != 'S' || k < 4)
      return Reason(err, "its line %lld is no S-record", static_cast<long long>(line));
    char type = p[1];
    if (type < '0' || type > '9' || type == '4')
      return Reason(err, "its line %lld is an S-record of type %c, which is none",
                    static_cast<long long>(line), type);
    // A count byte counts at most 255 bytes after it.
    if (k - 2 > 2 * 256)
      return Reason(err, "its line %lld is longer than any S-record", static_cast<long long>(line));
    if (!HexBytes(p + 2, k - 2, bytes, line, err)) return false;
    // The count covers address, data and checksum but not itself, hence the 1 taken off.
    // S9030000FC has 8 digits after its type, 4 bytes, and so must count 3.
    std::size_t count = bytes[0];
    if (count != (k - 2) / 2 - 1)
      return Reason(err, "its line %lld counts %u bytes and holds %u", static_cast<long long>(line),
                    static_cast<unsigned>(count), static_cast<unsigned>((k - 2) / 2 - 1));
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; i++) sum += bytes[i];
    // The ones' complement of the low byte of the sum, count byte included: for S9030000FC the sum
    // is 03 and the checksum FC.
    unsigned want = ~sum & 0xFF;
    if (bytes[count] != want)
      return Reason(err, "its line %lld has the checksum %02X, not %02X",
                    static_cast<long long>(line), bytes[count], want);
    // Address bytes by type digit. The 0 for type 4 only holds its place, as that type was refused
    // above.
    static const int kAddressSize[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    std::size_t size = static_cast<std::size_t>(kAddressSize[type - '0']);
    if (count < size + 1)
      return Reason(err, "its line %lld is too short for its address",
                    static_cast<long long>(line));
    uint64_t address = 0;
    for (std::size_t i = 1; i <= size; i++) address = address << 8 | bytes[i];
    // What is left after the address and the checksum: an S1 that counts 0x13 (19) has 19 - 2 - 1
    // = 16 data bytes.
    std::size_t data = count - size - 1;
    switch (type) {
      case '1':
      case '2':
      case '3':
        // Counted before `Keep`, so a data record with no bytes counts too.
        g.dataRecords++;
        return Keep(&g, address, bytes + 1 + size, data, line);
      case '5':
      case '6':
        // The address field of these types holds the count, compared with the records read up to
        // this line, not with the whole file.
        if (static_cast<int64_t>(address) != g.dataRecords)
          return Reason(err, "its line %lld counts %llu data records, where %lld stand before it",
                        static_cast<long long>(line), static_cast<unsigned long long>(address),
                        static_cast<long long>(g.dataRecords));
        return true;
      case '7':
      case '8':
      case '9':
        // Reading goes on after a start record, and a later one replaces the address.
        image->hasStart = true;
        image->start = static_cast<uint32_t>(address);
        return true;
      default:  // S0: the header, a name
        return true;
    }
  });
  ok = ok && MakeRuns(&g, image);
  FreeGathered(&g);
  return ok;
}

bool ReadIntelHex(const char* text, std::size_t n, ProgramImage* image, Failure* err) {
  *image = ProgramImage{};
  Gathered g;
  g.err = err;
  unsigned char bytes[262];
  // Each such record replaces the base whole: 1000 in an 02 gives 0x10000, and 0800 in an 04 gives
  // 0x8000000. Until one comes, addresses are the plain 16-bit offsets.
  uint64_t base = 0;  // from record 02 or 04
  bool ok = EachLine(text, n, [&](int64_t line, const char* p, std::size_t k, bool* done) {
    if (p[0] != ':' || k < 11)
      return Reason(err, "its line %lld is no Intel HEX record", static_cast<long long>(line));
    if (k - 1 > 2 * 260)
      return Reason(err, "its line %lld is longer than any Intel HEX record",
                    static_cast<long long>(line));
    if (!HexBytes(p + 1, k - 1, bytes, line, err)) return false;
    std::size_t count = bytes[0];
    // The 5 bytes beside the data are the count, two of address, the type and the checksum. The 11
    // characters required above keep this from going under zero.
    std::size_t held = (k - 1) / 2 - 5;
    if (count != held)
      return Reason(err, "its line %lld counts %u bytes and holds %u", static_cast<long long>(line),
                    static_cast<unsigned>(count), static_cast<unsigned>(held));
    unsigned sum = 0;
    for (std::size_t i = 0; i < count + 4; i++) sum += bytes[i];
    // The two's complement, so that all bytes of a record add up to 0 modulo 256. For :00000001FF
    // the sum is 01 and the checksum FF. The outer mask turns 0x100 into 0 when the sum's low byte
    // is 0.
    unsigned want = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes[count + 4] != want)
      return Reason(err, "its line %lld has the checksum %02X, not %02X",
                    static_cast<long long>(line), bytes[count + 4], want);
    uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
    const unsigned char* data = bytes + 4;
    auto needs = [&](std::size_t size) {
      return count == size ||
             Reason(err, "its line %lld is a record of type %02X of %u bytes, not %u",
                    static_cast<long long>(line), bytes[3], static_cast<unsigned>(count),
                    static_cast<unsigned>(size));
    };
    switch (bytes[3]) {
      case 0x00:
        return Keep(&g, base + offset, data, count, line);
      case 0x01:
        *done = true;
        return needs(0);
      case 0x02:
        base = uint64_t{static_cast<uint32_t>(data[0] << 8 | data[1])} << 4;
        return needs(2);
      case 0x04:
        base = uint64_t{static_cast<uint32_t>(data[0] << 8 | data[1])} << 16;
        return needs(2);
      case 0x03:
      case 0x05:
        // Tested before the four data bytes are read.
        if (!needs(4)) return false;
        image->hasStart = true;
        // Type 05 holds a 32-bit address, high byte first. Type 03 holds a segment and an offset,
        // made linear here: 1234 and 0010 give 0x12340 + 0x10 = 0x12350.
        image->start = bytes[3] == 0x05 ? static_cast<uint32_t>(data[0]) << 24 |
                                              static_cast<uint32_t>(data[1]) << 16 |
                                              static_cast<uint32_t>(data[2]) << 8 | data[3]
                                        : (static_cast<uint32_t>(data[0] << 8 | data[1]) << 4) +
                                              static_cast<uint32_t>(data[2] << 8 | data[3]);
        return true;
      default:
        return Reason(err, "its line %lld is a record of type %02X, which is none",
                      static_cast<long long>(line), bytes[3]);
    }
  });
  ok = ok && MakeRuns(&g, image);
  FreeGathered(&g);
  return ok;
}

bool ReadBinary(const unsigned char* data, std::size_t n, uint32_t address, ProgramImage* image,
                Failure* err) {
  *image = ProgramImage{};
  // `Keep` has the same limit, but its message names a line, which a raw binary does not have.
  if (uint64_t{address} + n > (uint64_t{1} << 32))
    return Reason(err, "its %llu bytes from %08lX run past 32 bits of address",
                  static_cast<unsigned long long>(n), static_cast<unsigned long>(address));
  Gathered g;
  g.err = err;
  bool ok = Keep(&g, address, data, n, 0) && MakeRuns(&g, image);
  FreeGathered(&g);
  return ok;
}

// Only a first guess from four characters: S4 passes here and is refused by ReadSRecords, with its
// reason.
bool LooksLikeSRecords(const char* p, std::size_t n) {
  return n >= 4 && p[0] == 'S' && p[1] >= '0' && p[1] <= '9' && HexDigit(p[2]) >= 0 &&
         HexDigit(p[3]) >= 0;
}

bool LooksLikeIntelHex(const char* p, std::size_t n) {
  // The length is tested first, as the loop reads up to `p[10]`: the count, address, type and
  // checksum digits of the shortest record.
  if (n < 11 || p[0] != ':') return false;
  for (std::size_t i = 1; i < 11; i++)
    if (HexDigit(p[i]) < 0) return false;
  return true;
}

// Resets the image after freeing, so a second call, or one on an image never filled, frees only
// null pointers.
void FreeProgramImage(ProgramImage* image) {
  std::free(image->bytes);
  std::free(image->runs);
  *image = ProgramImage{};
}
