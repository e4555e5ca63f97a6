// keldra-gen: writes a realistic listing of N numbered lines, the same for
// the same seed, for timing keldra on listings of any size.
//
//   keldra-gen LINES [SEED] > prog.lst
#include <cstdio>
#include <cstdlib>

#include "listing_gen.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: keldra-gen LINES [SEED]\n", stderr);
    return 1;
  }
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u;
  bool ok = WriteListing(std::atol(argv[1]), seed, [](const std::string& chunk) {
    return std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size();
  });
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
