// keldra-floor: does what a run of keldra does with its files, and nothing
// else, so that the benchmark can tell keldra's own time from the system's.
// It reads the listing in the reads keldra makes, writes an intermediate
// file of `size` bytes as it goes, reads that back into a new output beside
// the old one, renames the new output over the old and deletes the
// intermediate file; the bytes it writes are the listing's, repeated.
//
//   keldra-floor LISTING OUTPUT SIZE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dosstream.h"

namespace {

constexpr std::size_t kBuf = kDosBufSize;  // keldra's stream buffer

// Aligned as keldra's stream buffers are (kDosBufAlign): the kernel copies
// to and from a buffer that starts 8 or 16 bytes past such a boundary much
// more slowly (measured for 1,000,000 lines: 185 ms, against 123-143 ms at
// offsets 0, 32, 48 and 64), and a std::vector's storage starts 16 bytes in.
alignas(kDosBufAlign) char in[kBuf];

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, p, n);
    if (done <= 0) return false;
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fputs("usage: keldra-floor LISTING OUTPUT SIZE\n", stderr);
    return 1;
  }
  const std::string output = argv[2];
  const std::string temp = output + ".TMP";
  const std::string fresh = output + ".new";
  const long long size = std::atoll(argv[3]);
  int fpi = open(argv[1], O_RDONLY);
  int ftmp = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fpi < 0 || ftmp < 0) return 1;
  // Pass one: the intermediate file grows as the listing is read, in
  // pieces of the buffer's size, then by what the output holds beyond the
  // listing's bytes.
  long long written = 0;
  ssize_t got;
  while ((got = read(fpi, in, kBuf)) > 0) {
    if (!WriteAll(ftmp, in, static_cast<std::size_t>(got))) return 1;
    written += got;
  }
  while (written < size) {
    std::size_t n = static_cast<std::size_t>(size - written) < kBuf
                        ? static_cast<std::size_t>(size - written)
                        : kBuf;
    if (!WriteAll(ftmp, in, n)) return 1;
    written += static_cast<long long>(n);
  }
  close(fpi);
  // Pass two: the intermediate file read back into the new output.
  int fpo = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fpo < 0 || lseek(ftmp, 0, SEEK_SET) != 0) return 1;
  while ((got = read(ftmp, in, kBuf)) > 0)
    if (!WriteAll(fpo, in, static_cast<std::size_t>(got))) return 1;
  if (close(fpo) != 0 || rename(fresh.c_str(), output.c_str()) != 0) return 1;
  unlink(temp.c_str());
  close(ftmp);
  return 0;
}
