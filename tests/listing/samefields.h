// Two decodings of one listing line, compared field by field: the decoder
// tests and the decode fuzz target hold the fast decoder to the one that
// cuts column by column.
#ifndef KELDRA_TESTS_LISTING_SAMEFIELDS_H_
#define KELDRA_TESTS_LISTING_SAMEFIELDS_H_

#include <string>

#include "reference/decode.h"

inline std::string ViewText(FieldView v) {
  return std::string(v.text, static_cast<std::size_t>(v.length));
}

// The digits a data word holds: two for each of its bytes.
inline std::string WordText(const DataWord& w) {
  return std::to_string(w.bytes) + ":" +
         std::string(w.digits, static_cast<std::size_t>(w.bytes > 0 ? 2 * w.bytes : 0));
}

// "" when `fast` and `plain` hold the same fields and flags; else the first
// that differs, with both values.
inline std::string FieldsDiffer(const LineFields& fast, const LineFields& plain) {
  auto differ = [](const char* name, const std::string& a, const std::string& b) {
    return std::string(name) + ": \"" + a + "\" and \"" + b + "\"";
  };
  struct View {
    const char* name;
    FieldView a, b;
  } views[] = {{"lineAdd", fast.lineAdd, plain.lineAdd},
               {"remark", fast.remark, plain.remark},
               {"label", fast.label, plain.label},
               {"instruction", fast.instruction, plain.instruction},
               {"operand", fast.operand, plain.operand}};
  for (const View& v : views)
    if (ViewText(v.a) != ViewText(v.b)) return differ(v.name, ViewText(v.a), ViewText(v.b));
  for (int i = 0; i < 4; i++)
    if (WordText(fast.data[i]) != WordText(plain.data[i]))
      return differ("data word", WordText(fast.data[i]), WordText(plain.data[i]));
  struct Flag {
    const char* name;
    int a, b;
  } flags[] = {{"hasStatement", fast.hasStatement, plain.hasStatement},
               {"hasComment", fast.hasComment, plain.hasComment},
               {"hasData", fast.hasData, plain.hasData},
               {"dataNum", fast.dataNum, plain.dataNum},
               {"endMarker", fast.endMarker, plain.endMarker},
               {"isEquate", fast.isEquate, plain.isEquate}};
  for (const Flag& f : flags)
    if (f.a != f.b) return differ(f.name, std::to_string(f.a), std::to_string(f.b));
  return "";
}

#endif  // KELDRA_TESTS_LISTING_SAMEFIELDS_H_
