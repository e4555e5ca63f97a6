// Fuzz target: one listing line through the whole decoder and the hex
// notation, as pass one takes it. Each field has a buffer of exactly its
// size, so that the sanitizer sees a byte written or read past it, and each
// is checked against the column rules, written here a second time in plain
// std::string terms.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dbgen/passone.h"
#include "listing/linedecode.h"
#include "listing/samefields.h"
#include "listing/usualline.h"
#include "reference/decode.h"
#include "reference/hexnote.h"
#include "reference/linecuts.h"
#include "text/linestr.h"

namespace {

void Fail(const char* what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
  std::abort();
}

// A field buffer of exactly `size` bytes on the heap.
struct Field {
  explicit Field(int size) : size(size), bytes(new char[size]) {
    std::memset(bytes.get(), 'q', size);
  }
  int size;
  std::unique_ptr<char[]> bytes;
  char* get() { return bytes.get(); }
};

// The field as a string, after checking that it is a line string that its
// buffer holds.
std::string Text(const char* what, Field& f) {
  const void* nul = std::memchr(f.get(), '\0', static_cast<std::size_t>(f.size));
  if (nul == nullptr) Fail(what, "(no NUL in the buffer)", "");
  return std::string(f.get(), static_cast<std::size_t>(static_cast<const char*>(nul) - f.get()));
}

void Expect(const char* what, Field& f, const std::string& want) {
  std::string got = Text(what, f);
  if (got != want) Fail(what, got, want);
}

bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The `width` columns from `first`, when all exist and one is not blank.
std::string Columns(const std::string& line, std::size_t first, std::size_t width) {
  if (line.size() < first + width) return "";
  std::string cut = line.substr(first, width);
  return Blank(cut) ? "" : cut;
}

// A data word's field: its 4 columns when all exist and one is not blank,
// or, when the line ends two columns into the word, those two and two
// blanks (the listing trims the blanks after an odd last byte).
std::string DataColumns(const std::string& line, std::size_t first) {
  if (line.size() == first + 2) return Blank(line.substr(first)) ? "" : line.substr(first) + "  ";
  return Columns(line, first, 4);
}

// The bytes a data word's field holds: one when a half is blank.
int Bytes(const std::string& word) {
  if (word.empty()) return 0;
  return Blank(word.substr(0, 2)) || Blank(word.substr(2, 2)) ? 1 : 2;
}

// The byte notation of a data word's field.
std::string Notation(const std::string& word) {
  if (word.empty()) return "";
  if (Blank(word.substr(0, 2))) return "0" + word.substr(2, 2) + "H";
  if (Blank(word.substr(2, 2))) return "0" + word.substr(0, 2) + "H";
  return "0" + word.substr(0, 2) + "H, 0" + word.substr(2, 2) + "H";
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string TrimEnd(std::string s) {
  std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Pass one takes a usual line in one step: a numbered line of 38 to 104
// characters whose every half of a data word is two blanks or two hex
// digits. It must take exactly those, with the column decoder's fields, and
// find such a line where it stands, ended by CR LF, when it has no byte of
// at most '\r' and fewer than 96 characters.
template <class Scan>
void ExpectUsual(const char* line, const std::string& text, const LineFields& plain,
                 bool numbered) {
  bool want = numbered && text.size() >= 38 && text.size() <= 104;
  for (std::size_t half = 19; want && half < 38; half += half % 5 == 4 ? 2 : 3) {
    std::string two = text.substr(half, 2);
    want = two == "  " || (std::isxdigit(static_cast<unsigned char>(two[0])) &&
                           std::isxdigit(static_cast<unsigned char>(two[1])));
  }
  UsualLine u;
  int length = static_cast<int>(text.size());
  if (DecodeUsualLine<Scan>(line, length, &u) != want) Fail("usual line", text, want ? "1" : "0");
  if (!want) return;
  for (int i = 0; i < 4; i++) {
    u.f.data[i] = plain.data[i];
    if (static_cast<int>(u.wordBytes >> 5 * i & 0x1F) != plain.data[i].bytes)
      Fail("usual line's bytes", text, "");
  }
  if (!FieldsDiffer(u.f, plain).empty()) Fail("usual line", FieldsDiffer(u.f, plain), text);

  std::string bytes = text + "\r\n";
  bytes.resize(bytes.size() + kUsualPeek + kScanPad, 'q');
  bool plainText = text.size() < kUsualPeek;
  for (char c : text) plainText = plainText && static_cast<unsigned char>(c) > '\r';
  int at = -1, take = -1;
  if (DecodeUsualLineAt<Scan>(bytes.data(), &at, &take, &u) != plainText)
    Fail("usual line where it stands", text, "");
  if (plainText && (at != length || take != length + 2)) Fail("usual line's end", text, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What a line read can hold: at most 511 bytes, whatever they are.
  Field line(kLineSize);
  std::size_t n = size < kLineRead - 1 ? size : kLineRead - 1;
  std::memcpy(line.get(), data, n);
  line.get()[n] = '\0';

  // The line string ends at its first NUL or newline.
  std::string text(line.get(), n);
  text = text.substr(0, text.find_first_of(std::string("\0\n", 2)));

  Field lineNum(kLineNumSize), lineAdd(kLineAddSize), sourceCode(kSourceSize), remark(kSourceSize),
      asmCode(kStatementSize), label(kStatementSize), instruction(kStatementSize),
      operand(kStatementSize);
  Field data1(kLineDataSize), data2(kLineDataSize), data3(kLineDataSize), data4(kLineDataSize);
  Field* words[4] = {&data1, &data2, &data3, &data4};

  int16_t got = GetStringOf(line.get(), StringLength(line.get()), 0, 4, lineNum.get());
  if (got != static_cast<int16_t>(text.size() < 5 ? text.size() : 5)) std::abort();
  Expect("lineNum", lineNum, text.substr(0, 5));
  std::string num = text.substr(0, 5);
  std::size_t digits = num.find_first_not_of(' ');
  bool numbered = num.size() == 5 && digits != std::string::npos &&
                  num.find_first_not_of("0123456789", digits) == std::string::npos;
  if ((got == 5 && ValidLine(lineNum.get()) == 99) != numbered) Fail("ValidLine", num, "");

  GetLineAdd(line.get(), lineAdd.get());
  GetLineData1(line.get(), data1.get());
  GetLineData2(line.get(), data2.get());
  GetLineData3(line.get(), data3.get());
  GetLineData4(line.get(), data4.get());
  GetStringOf(line.get(), StringLength(line.get()), 40, 512, sourceCode.get());
  GetRemark(sourceCode.get(), remark.get());
  GetAsm(sourceCode.get(), asmCode.get());
  GetLabel(asmCode.get(), label.get());
  GetInstruction(asmCode.get(), instruction.get(), operand.get());

  std::string address = Columns(text, 8, 8);
  Expect("lineAdd", lineAdd, address);
  int wordCount = 0;
  int byteCount = 0;
  std::string word[4];
  for (int i = 0; i < 4; i++) {
    word[i] = DataColumns(text, 19 + 5 * static_cast<std::size_t>(i));
    Expect("lineData", *words[i], word[i]);
    if (!word[i].empty()) wordCount++;
    byteCount += Bytes(word[i]);
  }

  std::string source = text.size() > 40 ? text.substr(40) : "";
  Expect("sourceCode", sourceCode, source);
  std::size_t semi = source.find(';');
  Expect("remark", remark, semi == std::string::npos ? "" : source.substr(semi));
  std::string statement = source.substr(0, semi < 80 ? semi : 80);
  Expect("asmCode", asmCode, statement);
  std::size_t colon = statement.find(':');
  std::string wantLabel;
  if (colon != std::string::npos && colon > 0) {
    std::size_t start = statement.find_first_not_of(' ');
    wantLabel = statement.substr(start, colon - start + 1);
  }
  Expect("label", label, wantLabel);
  std::string wantIns, wantOp;
  std::size_t from = colon == std::string::npos ? 0 : colon + 1;
  std::size_t begin = statement.find_first_not_of(' ', from);
  if (begin != std::string::npos) {
    std::string rest = statement.substr(begin);
    std::size_t blank = rest.find(' ');
    wantIns = rest.substr(0, blank);
    std::size_t op = blank == std::string::npos ? blank : rest.find_first_not_of(' ', blank);
    if (op != std::string::npos) wantOp = rest.substr(op);
  }
  Expect("instruction", instruction, TrimEnd(wantIns));
  Expect("operand", operand, TrimEnd(wantOp));

  // Pass one cuts the same fields with the lengths it has measured once.
  {
    Field add2(kLineAddSize), source2(kSourceSize), remark2(kSourceSize), asm2(kStatementSize),
        label2(kStatementSize), ins2(kStatementSize), op2(kStatementSize);
    Field d1(kLineDataSize), d2(kLineDataSize), d3(kLineDataSize), d4(kLineDataSize);
    int16_t length = StringLength(line.get());
    if (length != static_cast<int16_t>(text.size())) std::abort();
    auto ExpectOf = [](const char* what, Field& f, int16_t n, const std::string& want) {
      Expect(what, f, want);
      if (n != static_cast<int16_t>(want.size())) Fail(what, std::to_string(n), "its length");
    };
    ExpectOf("lineAdd Of", add2, GetLineAddOf(line.get(), length, add2.get()), address);
    ExpectOf("data1 Of", d1, GetLineData1Of(line.get(), length, d1.get()), word[0]);
    ExpectOf("data2 Of", d2, GetLineData2Of(line.get(), length, d2.get()), word[1]);
    ExpectOf("data3 Of", d3, GetLineData3Of(line.get(), length, d3.get()), word[2]);
    ExpectOf("data4 Of", d4, GetLineData4Of(line.get(), length, d4.get()), word[3]);
    {
      const char* const cut[4] = {d1.get(), d2.get(), d3.get(), d4.get()};
      const int16_t lengths[4] = {
          static_cast<int16_t>(word[0].size()), static_cast<int16_t>(word[1].size()),
          static_cast<int16_t>(word[2].size()), static_cast<int16_t>(word[3].size())};
      int bytes = -1;
      int any = ChkDataOf(cut, lengths, &bytes);
      if (bytes != byteCount || any != (wordCount > 0 ? 1 : 0)) Fail("ChkDataOf", text, "");
    }
    int16_t sourceLength = GetStringOf(line.get(), length, 40, 512, source2.get());
    ExpectOf("sourceCode Of", source2, sourceLength, source);
    int16_t semicolon = SearchCharOf(source2.get(), sourceLength, ';');
    ExpectOf("remark Of", remark2,
             GetRemarkOf(source2.get(), sourceLength, semicolon, remark2.get()),
             Text("remark", remark));
    int16_t asmLength = GetAsmOf(source2.get(), sourceLength, semicolon, asm2.get());
    ExpectOf("asmCode Of", asm2, asmLength, statement);
    int16_t colonAt = SearchCharOf(asm2.get(), asmLength, ':');
    ExpectOf("label Of", label2, GetLabelOf(asm2.get(), asmLength, colonAt, label2.get()),
             wantLabel);
    int16_t insLength = -1, opLength = -1;
    GetInstructionOf(asm2.get(), asmLength, colonAt, ins2.get(), op2.get(), &insLength, &opLength);
    ExpectOf("instruction Of", ins2, insLength, TrimEnd(wantIns));
    ExpectOf("operand Of", op2, opLength, TrimEnd(wantOp));
    std::string rem = Text("remark", remark);
    if ((FindStringOf(remark2.get(), static_cast<int16_t>(rem.size()), "&&end", 5) != -1) !=
        (FindStringOf(remark.get(), StringLength(remark.get()), "&&end", 5) != -1))
      Fail("FindStringOf", rem, "");
    if ((FindStringOf(ins2.get(), insLength, "equ", 3) != -1) !=
        (FindStringOf(instruction.get(), StringLength(instruction.get()), "equ", 3) != -1))
      Fail("FindStringOf", wantIns, "");
    for (Field* w : {&d1, &d2, &d3, &d4}) {
      std::string before = Text("word", *w);
      int notation = GetHexDataOf(w->get(), static_cast<int>(before.size()));
      std::string want = Notation(before);
      if (notation != (before.empty() ? -1 : static_cast<int>(want.size())))
        Fail("GetHexDataOf", before, want);
      Expect("GetHexDataOf", *w, want);
    }
  }

  // Pass one decodes the line where the read left it, with the byte scans:
  // each scan form must give the fields and flags of the column decoder.
  {
    ListingFields buffers;
    LineFields plain{};
    if (DecodeListingLine(line.get(), &buffers, &plain) != numbered) Fail("numbered", num, "");
    LineFields fast{};
    int length = static_cast<int>(text.size());
    if (DecodeLineWith<WordScan>(line.get(), length, &fast) != numbered) Fail("numbered", num, "");
    if (numbered && !FieldsDiffer(fast, plain).empty())
      Fail("WordScan", FieldsDiffer(fast, plain), text);
#ifdef KELDRA_HAVE_SSE2
    fast = LineFields{};
    if (DecodeLineWith<Sse2Scan>(line.get(), length, &fast) != numbered) Fail("numbered", num, "");
    if (numbered && !FieldsDiffer(fast, plain).empty())
      Fail("Sse2Scan", FieldsDiffer(fast, plain), text);
#endif
    ExpectUsual<WordScan>(line.get(), text, plain, numbered);
#ifdef KELDRA_HAVE_SSE2
    ExpectUsual<Sse2Scan>(line.get(), text, plain, numbered);
#endif
  }

  // The flags pass one takes from the fields.
  if (SpaceString(asmCode.get()) != (Blank(statement) ? 0 : 1)) std::abort();
  if (SpaceString(remark.get()) != (Blank(Text("remark", remark)) ? 0 : 1)) std::abort();
  bool endMark = Upper(Text("remark", remark)).find("&&END") != std::string::npos;
  if ((FindStringOf(remark.get(), StringLength(remark.get()), "&&end", 5) != -1) != endMark)
    Fail("&&end", source, "");
  bool equate = Upper(TrimEnd(wantIns)).find("EQU") != std::string::npos;
  if ((FindStringOf(instruction.get(), StringLength(instruction.get()), "equ", 3) != -1) != equate)
    Fail("equ", wantIns, "");
  int dataNum = -1;
  int noData = ChkData(data1.get(), data2.get(), data3.get(), data4.get(), &dataNum);
  if (dataNum != byteCount || noData != (wordCount > 0 ? 1 : 0)) std::abort();

  // The hex notation of each word.
  for (int i = 0; i < 4; i++) {
    if (GetHexData(words[i]->get()) != (word[i].empty() ? -1 : 0)) std::abort();
    Expect("GetHexData", *words[i], Notation(word[i]));
  }
  return 0;
}
