// The second reading of S-records and Intel HEX (records.h).
#include "reference/records.h"

#include <vector>

namespace {

// The lines that hold a record, each without its blanks at either end.
std::vector<std::string> RecordLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // A last line without a newline is still taken, while a newline at the very end adds no empty
  // line after it.
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    line = first == std::string::npos ? "" : line.substr(first);
    lines.push_back(line);
  }
  return lines;
}

// Appends one value per pair of digits, in either case. On false, `out` may already hold the pairs
// before the bad one.
bool Bytes(const std::string& hex, std::vector<int>* out) {
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(v);
  }
  return true;
}

// An address may be given twice only with the same value. On false, the bytes stored before the
// clash, or before the 32-bit limit, stay in the map.
bool Put(std::map<uint64_t, uint8_t>* bytes, uint64_t address, const std::vector<int>& data,
         std::size_t from) {
  for (std::size_t i = from; i < data.size(); i++) {
    uint64_t a = address + (i - from);
    if (a >= (uint64_t{1} << 32)) return false;
    auto it = bytes->find(a);
    if (it != bytes->end() && it->second != data[i]) return false;
    (*bytes)[a] = static_cast<uint8_t>(data[i]);
  }
  return true;
}

bool Blank(const std::string& line) { return line.empty() || line == "\x1a"; }

}  // namespace

bool ReferenceSRecords(const std::string& text, std::map<uint64_t, uint8_t>* bytes) {
  long dataRecords = 0;
  for (const std::string& line : RecordLines(text)) {
    if (Blank(line)) continue;
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9' || line[1] == '4')
      return false;
    std::vector<int> b;
    if (!Bytes(line.substr(2), &b)) return false;
    // The count byte covers all that follows it, checksum included, but not itself.
    if (b[0] + 1 != static_cast<int>(b.size())) return false;
    int sum = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i++) sum += b[i];
    // The checksum is the low byte of the complemented sum: S9030000FC sums to 3, and ~3 & 0xFF is
    // FC.
    if (b.back() != (~sum & 0xFF)) return false;
    // Address width in bytes, indexed by the type digit: S1 gives 2, S2 gives 3, S3 gives 4.
    int size = std::string("2234023432")[line[1] - '0'] - '0';
    // Room for address and checksum, so the address loop below stays within `b`.
    if (b[0] < size + 1) return false;
    uint64_t address = 0;
    for (int i = 1; i <= size; i++) address = address * 256 + static_cast<uint64_t>(b[i]);
    b.pop_back();  // the checksum
    char t = line[1];
    if (t == '1' || t == '2' || t == '3') {
      dataRecords++;
      if (!Put(bytes, address, b, static_cast<std::size_t>(1 + size))) return false;
    } else if ((t == '5' || t == '6') && address != static_cast<uint64_t>(dataRecords)) {
      return false;
    }
  }
  return true;
}

bool ReferenceIntelHex(const std::string& text, std::map<uint64_t, uint8_t>* bytes) {
  uint64_t base = 0;
  for (const std::string& line : RecordLines(text)) {
    if (Blank(line)) continue;
    // The colon and ten digits make the five bytes of an empty record, so `b[3]` exists.
    if (line.size() < 11 || line[0] != ':') return false;
    std::vector<int> b;
    if (!Bytes(line.substr(1), &b)) return false;
    if (b[0] + 5 != static_cast<int>(b.size())) return false;
    int sum = 0;
    for (int v : b) sum += v;
    // The sum includes the checksum: :00000001FF gives 1 + 255 = 256.
    if (sum % 256 != 0) return false;
    int type = b[3];
    std::size_t n = static_cast<std::size_t>(b[0]);
    if (type == 0) {
      std::vector<int> data(b.begin() + 4, b.end() - 1);
      if (!Put(bytes, base + static_cast<uint64_t>(b[1] * 256 + b[2]), data, 0)) return false;
    } else if (type == 1) {
      // Reading ends here; later lines are not looked at.
      return n == 0;
    } else if (type == 2 || type == 4) {
      if (n != 2) return false;
      // Holds until the next such record: 1000 becomes 10000 hex for type 2, 10000000 for type 4.
      base = static_cast<uint64_t>(b[4] * 256 + b[5]) << (type == 2 ? 4 : 16);
    } else if (type == 3 || type == 5) {
      if (n != 4) return false;
    } else {
      return false;
    }
  }
  // Text without an end record is accepted too.
  return true;
}
