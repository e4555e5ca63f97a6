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
// bytes, which no other output line carries.
std::size_t LevelLines(const std::string& out) {
  const std::string tail =
      "H" + std::string(30, ' ') + "; Address offset,length,next :Yes[1]/No[0]\r\n";
  std::size_t n = 0;
  for (std::size_t at = out.find(tail); at != std::string::npos; at = out.find(tail, at + 1)) n++;
  return n;
}

}  // namespace

std::string CheckRun(const std::string& dir, const std::string& stem, const std::string& listing,
                     int status, const std::string& console) {
  const std::string lst = stem + ".lst";
  const std::string db = stem + ".DB";
  if (status != 0 && status != 1) return "status " + std::to_string(status);
  std::map<std::string, std::string> files = DirContents(dir);
  auto kept = files.find(lst);
  if (kept == files.end() || kept->second != listing) return "the listing changed";
  if (files.count(stem + ".TMP") != 0) return "the intermediate file is left";

  if (status == 1) {
    if (console.find("Finished !!") != std::string::npos) return "refused, yet Finished";
    if (files.size() != 1) return "refused, yet files were left";
    return "";
  }

  std::size_t at = 0;
  if (!Take(console, &at, "... Reading the " + lst + " file... \r\n")) return "no reading message";
  std::size_t dots = Run(console, &at, '.');
  if (!Take(console, &at, "\r\n......Write data to " + db + " file ....... \r\n"))
    return "no writing message after the dots";
  std::size_t stars = Run(console, &at, '*');
  if (!Take(console, &at, " \r\n Finished !!") || at != console.size())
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
