// The one generator of listings, for the benchmarks, the tests and the
// differential tool: realistic listings of any length, made-up lines and
// listings of every kind (some mangled), and the odd lines of each kind that
// the tests place where they matter. The same text for the same seed.
#ifndef KELDRA_BENCH_LISTING_GEN_H_
#define KELDRA_BENCH_LISTING_GEN_H_

#include <functional>
#include <random>
#include <string>

// Makes a listing of `lines` numbered lines from `seed` and hands it to
// `sink` in chunks of about a megabyte. Returns false when `sink` does.
bool WriteListing(long lines, unsigned seed, const std::function<bool(const std::string&)>& sink);

// The whole listing as one string.
std::string MakeListing(long lines, unsigned seed);

// The next made-up line from `rng` (without its line end): lines of every
// kind in the listing's columns, some with bytes flipped to the ones the
// scans look for, some cut short, some with a long tail.
std::string MadeUpLine(std::mt19937& rng);

// A made-up listing from `rng`: a page heading and up to 60 made-up lines
// with CR LF line ends, then now and then mangled: bytes changed to line
// ends, NULs, Ctrl-Z and the scans' marks, runs cut out or repeated.
std::string MadeUpListing(std::mt19937& rng);

// A numbered line in the listing's columns: number, address, the data
// columns as given (up to 19 characters) and the source text.
std::string NumberedLine(int number, const std::string& address, const std::string& words,
                         const std::string& source);

// Makes up the lines of a listing one by one, each with its line end:
// usual ones, and odd ones of kKinds kinds (every length around the usual
// line's bounds, every line end, tabs, NULs, bad words, cut labels,
// equates, end markers, labels, lines longer than the read limit).
class ListingMaker {
 public:
  static constexpr int kKinds = 34;
  explicit ListingMaker(unsigned seed) : rng_(seed) {}
  int Pick(int n);
  std::string Usual();                 // a usual line of code
  std::string UsualOf(std::size_t n);  // one of exactly `n` bytes (42 to 106)
  std::string Odd(int kind);

 private:
  std::string Address();
  std::mt19937 rng_;
  int number_ = 0;
  unsigned address_ = 0x400;
};

#endif  // KELDRA_BENCH_LISTING_GEN_H_
