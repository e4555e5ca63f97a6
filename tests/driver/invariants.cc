#include "driver/invariants.h"

#include <cstddef>
#include <map>

#include "testutil.h"

namespace {

// The characters of `s` from `at` on that are `c`, counted and skipped.
std::size_t Run(const std::string& s, std::size_t* at, char c) {
  std::size_t from = *at;
  while (*at < s.size() && s[*at] == c) ++*at;
  return *at - from;
}

// True when `s` holds `text` at `*at`, which then moves past it.
bool Take(const std::string& s, std::size_t* at, const std::string& text) {
  if (s.compare(*at, text.size(), text) != 0) return false;
  *at += text.size();
  return true;
}

// Every CR begins a CR LF, every LF ends one, and the text ends in one.
bool CrlfLines(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) return false;
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
  }
  return s.empty() || s.back() == '\n';
}

// Completed level lines: the header comment after the length and next
// bytes, which no other output line carries at its end but a comment line
// of the listing's (which begins with ";") that holds the same text.
std::size_t LevelLines(const std::string& out) {
  const std::string tail =
      "H" + std::string(30, ' ') + "; Address offset,length,next :Yes[1]/No[0]\r\n";
  std::size_t n = 0;
  for (std::size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1)) {
    std::size_t start = out.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    if (out[start] != ';') n++;
  }
  return n;
}

// True when `errors` holds nothing but warnings about the listing `lst`:
// lines that begin with its name and a line number (or, for the count of
// those not shown, its name alone) and ": warning: ", and the advice line
// after a segment too long for its length byte.
bool OnlyWarnings(const std::string& errors, const std::string& lst) {
  const std::string newline = Console("\n");
  std::size_t at = 0;
  bool advice = false;  // the next line may be the advice of a long segment
  while (at < errors.size()) {
    std::size_t end = errors.find(newline, at);
    if (end == std::string::npos) return false;
    std::string line = errors.substr(at, end - at);
    at = end + newline.size();
    if (advice && line.compare(0, 3, " A ") == 0) {
      advice = false;
      continue;
    }
    if (line.compare(0, lst.size(), lst) != 0) return false;
    std::size_t p = lst.size();
    if (p < line.size() && line[p] == ':') {
      p++;
      std::size_t digits = p;
      while (p < line.size() && line[p] >= '0' && line[p] <= '9') p++;
      if (p == digits) p--;  // no line number: the count of the rest
    }
    if (line.compare(p, 11, ": warning: ") != 0) return false;
    advice = line.find(" segment is ") != std::string::npos;
  }
  return true;
}

}  // namespace

std::string CheckRun(const std::string& dir, const std::string& stem, const std::string& listing,
                     int status, const std::string& console, const std::string& errors) {
  const std::string lst = stem + ".lst";
  const std::string db = stem + ".DB";
  if (status != 0 && status != 1) return "status " + std::to_string(status);
  std::map<std::string, std::string> files = DirContents(dir);
  auto kept = files.find(lst);
  if (kept == files.end() || kept->second != listing) return "the listing changed";
  if (files.count(stem + ".TMP") != 0) return "the intermediate file is left";

  if (status == 1) {
    if (console.find("Finished !!") != std::string::npos) return "refused, yet Finished";
    if (errors.find("Can not ") != 0) return "refused, yet no message";
    if (files.size() != 1) return "refused, yet files were left";
    return "";
  }

  if (!OnlyWarnings(errors, lst)) return "converted, yet errors other than warnings";
  std::size_t at = 0;
  if (!Take(console, &at, Console("... Reading the " + lst + " file... \n")))
    return "no reading message";
  std::size_t dots = Run(console, &at, '.');
  if (!Take(console, &at, Console("\n......Write data to " + db + " file ....... \n")))
    return "no writing message after the dots";
  std::size_t stars = Run(console, &at, '*');
  if (!Take(console, &at, Console(" \n Finished !!\n")) || at != console.size())
    return "no Finished !! at the end";
  if (stars != dots) return "dots and stars differ";
  auto written = files.find(db);
  if (written == files.end()) return "no output";
  const std::string& out = written->second;
  if (!CrlfLines(out)) return "an output line does not end in CR LF";
  if (LevelLines(out) != dots) return "level lines and segments differ";
  if (files.size() != 2) return "stray files";
  return "";
}
