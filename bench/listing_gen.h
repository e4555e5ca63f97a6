// Realistic listings of any length for timing keldra (see listing_gen.cc).
#ifndef KELDRA_BENCH_LISTING_GEN_H_
#define KELDRA_BENCH_LISTING_GEN_H_

#include <functional>
#include <string>

// Makes a listing of `lines` numbered lines from `seed` and hands it to
// `sink` in chunks of about a megabyte. Returns false when `sink` does.
bool WriteListing(long lines, unsigned seed, const std::function<bool(const std::string&)>& sink);

// The whole listing as one string.
std::string MakeListing(long lines, unsigned seed);

#endif  // KELDRA_BENCH_LISTING_GEN_H_
