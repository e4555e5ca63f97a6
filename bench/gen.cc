// keldra-gen: writes a realistic listing of N numbered lines, the same for
// the same seed, for timing keldra on listings of any size; or, with
// --made-up, one made-up listing (some mangled), as tools/compare.py takes.
//
//   keldra-gen LINES [SEED] > prog.lst
//   keldra-gen --made-up SEED > odd.lst
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "listing_gen.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fputs("usage: keldra-gen LINES [SEED] | keldra-gen --made-up SEED\n", stderr);
    return 1;
  }
  if (std::strcmp(argv[1], "--made-up") == 0) {
    std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u);
    std::string listing = MadeUpListing(rng);
    return std::fwrite(listing.data(), 1, listing.size(), stdout) == listing.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 1;
  }
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u;
  bool ok = WriteListing(std::atol(argv[1]), seed, [](const std::string& chunk) {
    return std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size();
  });
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}
