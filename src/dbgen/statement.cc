// A statement's shape: GNU as's labels and comments left out and its
// mnemonic in a field of 10, or C's comments left out and its blanks
// joined; every byte it shows escaped and cut as a comment takes it.
#include "dbgen/statement.h"

#include <cstring>

#include "elf/linetable.h"
#include "text/escape.h"

namespace {

// Writes a statement's characters into `out`, each as one column or an
// escape of four, up to kStatementShown: past it the text ends in "...",
// put where the last whole character left room for it.
struct Shown {
  char* out;
  bool escapeBackslash;
  int o = 0;
  int fits = 0;
  bool over = false;
  void Put(unsigned char c) {
    // The usual character, printable and far from the end: itself.
    if (c >= 0x20 && c < 0x7F && c != '\\' && o + 4 < kStatementShown - 3) {
      out[o++] = static_cast<char>(c);
      fits = o;
      return;
    }
    if (over) return;
    unsigned flags = kEscapeHigh | (escapeBackslash ? kEscapeBackslash : 0);
    if (o + (EscapedByte(c, flags) ? 4 : 1) > kStatementShown) {
      over = true;
      return;
    }
    o += PutByte(out + o, c, flags);
    if (o <= kStatementShown - 3) fits = o;
  }
  int End() {
    if (!over) return o;
    std::memcpy(out + fits, "...", 3);
    return fits + 3;
  }
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// One statement of GNU as (from `i` to `n`, up to a ";" that ends it), its
// labels and comments left out, into `kept` (`*k` characters so far).
// Returns where the next statement begins (`n` at the line's end or its
// "|" comment).
std::size_t AsmStatement(const char* line, std::size_t i, std::size_t n, bool preprocessed,
                         char* kept, std::size_t* k) {
  auto symbol = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '$';
  };
  // The labels before the statement, each a name and its ":".
  for (;;) {
    while (i < n && Blank(line[i])) i++;
    std::size_t j = i;
    while (j < n && symbol(line[j])) j++;
    if (j == i || j == n || line[j] != ':') break;
    i = j + 1;
  }
  // A "|" outside a string or a character constant ends the line, a ";"
  // the statement; a "/* */" counts as a blank.
  bool quoted = false;
  std::size_t p = i;
  for (; p < n && *k + 2 < kStatementLookMax; p++) {
    char c = line[p];
    if (quoted) {
      kept[(*k)++] = c;
      if (c == '\\' && p + 1 < n) {
        kept[(*k)++] = line[++p];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '|') return n;
    if (c == ';') return p + 1;
    // The C preprocessor takes a "//" comment out of a .S file before GNU
    // as sees the line.
    if (preprocessed && c == '/' && p + 1 < n && line[p + 1] == '/') return n;
    if (c == '/' && p + 1 < n && line[p + 1] == '*') {
      const char* close = nullptr;
      for (std::size_t q = p + 2; q + 1 < n; q++) {
        if (line[q] == '*' && line[q + 1] == '/') {
          close = line + q;
          break;
        }
      }
      if (close == nullptr) return n;
      p = static_cast<std::size_t>(close - line) + 1;
      kept[(*k)++] = ' ';
      continue;
    }
    if (c == '"') quoted = true;
    kept[(*k)++] = Blank(c) ? ' ' : c;
    if (c == '\'' && p + 1 < n) kept[(*k)++] = line[++p];
  }
  return n;
}

// ShowStatement for GNU as: each statement its mnemonic, padded to 10
// columns for the first, and its operand.
int ShowAssembler(const char* line, std::size_t n, bool preprocessed, char* kept, Shown* out) {
  bool any = false;
  for (std::size_t i = 0; i < n;) {
    std::size_t k = 0;
    i = AsmStatement(line, i, n, preprocessed, kept, &k);
    std::size_t from = 0;
    while (from < k && kept[from] == ' ') from++;
    while (k > from && kept[k - 1] == ' ') k--;
    if (k == from) continue;
    std::size_t mnemonic = from;
    while (mnemonic < k && kept[mnemonic] != ' ') mnemonic++;
    std::size_t operand = mnemonic;
    while (operand < k && kept[operand] == ' ') operand++;
    if (any) {
      out->Put(';');
      out->Put(' ');
    }
    int start = out->o;
    for (std::size_t p = from; p < mnemonic; p++) out->Put(static_cast<unsigned char>(kept[p]));
    if (operand < k) {
      do out->Put(' ');
      while (!any && out->o - start < 10 && !out->over);
      for (std::size_t p = operand; p < k; p++) out->Put(static_cast<unsigned char>(kept[p]));
    }
    any = true;
  }
  return out->End();
}

// ShowStatement for C and the other languages: the line as written,
// without its comments, each run of blanks one blank.
int ShowAsWritten(const char* line, std::size_t n, Shown* out) {
  bool blank = false;   // a blank is due before the next character
  char quote = 0;       // the quote of the string or constant inside which we are
  bool number = false;  // inside a number (one that began with a digit): 0b1010'0101, 9'600
  auto alnum = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  for (std::size_t p = 0; p < n; p++) {
    char c = line[p];
    if (quote != 0) {
      out->Put(static_cast<unsigned char>(c));
      if (c == '\\' && p + 1 < n) {
        out->Put(static_cast<unsigned char>(line[++p]));
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '/' && p + 1 < n && line[p + 1] == '/') break;
    if (c == '/' && p + 1 < n && line[p + 1] == '*') {
      std::size_t q = p + 2;
      while (q + 1 < n && !(line[q] == '*' && line[q + 1] == '/')) q++;
      if (q + 1 >= n) break;
      p = q + 1;
      blank = true;
      number = false;
      continue;
    }
    if (Blank(c)) {
      blank = true;
      number = false;
      continue;
    }
    if (blank && out->o > 0) out->Put(' ');
    // A word (a name, a keyword, a number's digits) is put whole: inside
    // it nothing begins or ends, and a number begins only at its start
    // (what stands before a word is never a word's character).
    if (alnum(c) || c == '_') {
      if (c >= '0' && c <= '9') number = true;
      blank = false;
      for (; p < n && (alnum(line[p]) || line[p] == '_'); p++)
        out->Put(static_cast<unsigned char>(line[p]));
      p--;
      continue;
    }
    // A "'" between the digits of a number separates them.
    bool separator = c == '\'' && number && p + 1 < n && alnum(line[p + 1]);
    if (!separator && c != '.' && c != '\'') number = false;
    blank = false;
    if ((c == '"' || c == '\'') && !separator) {
      quote = c;
      number = false;
    }
    out->Put(static_cast<unsigned char>(c));
  }
  return out->End();
}

}  // namespace

int ShowStatement(const char* line, std::size_t n, Syntax syntax, char* kept, char* out) {
  Shown shown{out, syntax != Syntax::kAsWritten};
  if (syntax == Syntax::kAsWritten) return ShowAsWritten(line, n, &shown);
  return ShowAssembler(line, n < kStatementLookMax ? n : kStatementLookMax,
                       syntax == Syntax::kPreprocessedGnuAs, kept, &shown);
}

Syntax SyntaxOf(const char* name, uint32_t language, bool* told) {
  *told = true;
  const char* dot = std::strrchr(name, '.');
  const char* ext = dot != nullptr && std::strchr(dot, '/') == nullptr ? dot + 1 : "";
  auto is = [ext](const char* const* list) {
    for (; *list != nullptr; list++)
      if (std::strcmp(ext, *list) == 0) return true;
    return false;
  };
  static const char* const kPreprocessed[] = {"S", "sx", nullptr};
  static const char* const kAssembler[] = {"s", "asm", nullptr};
  static const char* const kC[] = {"c",  "h",   "cc",  "cp",  "cpp", "cxx", "c++", "C",    "H",
                                   "hh", "hpp", "hxx", "h++", "i",   "ii",  "inl", nullptr};
  if (language == kDwLangAssembler)
    return is(kPreprocessed) ? Syntax::kPreprocessedGnuAs : Syntax::kGnuAs;
  if (language != 0) return Syntax::kAsWritten;
  if (is(kC)) return Syntax::kAsWritten;
  if (is(kPreprocessed)) return Syntax::kPreprocessedGnuAs;
  *told = is(kAssembler);
  return Syntax::kGnuAs;
}
