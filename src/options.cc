// The table of options, and the texts made from it.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "platform/dosstream.h"

// Holds the option table and answers from it: a lookup matches one command-line argument against
// the rows, and two writers print the rows, in table order, to a console stream. Both writers
// build an option's text through the same helper, so a changed row shows in the lookup and in both
// texts alike.
const OptionInfo kOptions[] = {
    {OptionId::kElf, "--elf", nullptr, nullptr, "input: a linked ELF program"},
    {OptionId::kSRecords, "--srec", nullptr, nullptr, "input: Motorola S-records"},
    {OptionId::kIntelHex, "--ihex", nullptr, nullptr, "input: Intel HEX records"},
    {OptionId::kBinary, "--binary", nullptr, "ADDRESS", "input: raw bytes at ADDRESS"},
    {OptionId::kNames, "--names", nullptr, "FILE", "an image's names, from nm"},
    {OptionId::kEnd, "--end", nullptr, "NAME,...", "segments with no next one"},
    {OptionId::kSourceDir, "--source-dir", nullptr, "DIR", "where sources are read"},
    {OptionId::kMap, "--map", nullptr, "FILE", "also write the segment map"},
    {OptionId::kMemory, "--memory", nullptr, "REGIONS", "the board's regions (map)"},
    {OptionId::kCheck, "--check", nullptr, nullptr, "exit 0 if output is current"},
    {OptionId::kInputName, "--input-name", nullptr, "NAME", "the name warnings give it"},
    {OptionId::kQuiet, "--quiet", "-q", nullptr, "nothing on standard output"},
    {OptionId::kFatalWarnings, "--fatal-warnings", nullptr, nullptr, "a run that warns fails"},
    {OptionId::kHelp, "--help", "-h", nullptr, "this text; also -? and /?"},
    {OptionId::kVersion, "--version", "-V", nullptr, "the version"},
    {OptionId::kEndOfOptions, "--", nullptr, nullptr, "what follows are names"},
};

// Counted here because the header declares the array without a size, so other files cannot apply
// sizeof to it.
const std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

const OptionInfo* FindOption(const char* arg, const char** value) {
  *value = nullptr;
  if (std::strcmp(arg, "-?") == 0) arg = "--help";
  for (const OptionInfo& o : kOptions) {
    if (std::strcmp(arg, o.name) == 0 || (o.alias != nullptr && std::strcmp(arg, o.alias) == 0))
      return &o;
    // A match of all n characters means arg[n] is at worst the terminating NUL, so reading it
    // stays in bounds. "--map=" gives an empty value, not nullptr, while "--elf=x" matches no row,
    // as --elf takes no value.
    std::size_t n = std::strlen(o.name);
    if (o.value != nullptr && std::strncmp(arg, o.name, n) == 0 && arg[n] == '=') {
      *value = arg + n + 1;
      return &o;
    }
  }
  return nullptr;
}

namespace {

// The option as the texts show it: "-q, --quiet", "--map=FILE".
void Spelling(const OptionInfo& o, char* out, std::size_t size) {
  std::snprintf(out, size, "%s%s%s%s%s", o.alias != nullptr ? o.alias : "",
                o.alias != nullptr ? ", " : "", o.name, o.value != nullptr ? "=" : "",
                o.value != nullptr ? o.value : "");
}

}  // namespace

void PutOptionLines(DosFile* console) {
  for (const OptionInfo& o : kOptions) {
    char spelled[40], line[128];
    Spelling(o, spelled, sizeof spelled);
    // 6 blanks, 19 columns and 27 make the 52. The widths pad but do not cut: a longer spelling or
    // help text would widen its line.
    std::snprintf(line, sizeof line, "      %-19s%-27s\n", spelled, o.help);
    DosPuts(console, line);
  }
}

void PutOptionNames(DosFile* console) {
  constexpr std::size_t kWidth = 80;
  DosPuts(console, "options:");
  std::size_t column = 8;
  bool first = true;
  for (const OptionInfo& o : kOptions) {
    // "--" has a line of its own, which says what it is for.
    if (o.id == OptionId::kEndOfOptions) continue;
    char spelled[40];
    Spelling(o, spelled, sizeof spelled);
    std::size_t n = std::strlen(spelled);
    const char* gap = first ? " " : "   ";
    // The 3 is the wide gap. After "--names=FILE" the column is 66, and "--end=NAME,..." would
    // reach 66 + 3 + 14 = 83, so it starts a new line.
    if (!first && column + 3 + n > kWidth) {
      DosPuts(console, "\n        ");
      column = 8;
      gap = " ";
    }
    DosPuts(console, gap);
    DosPuts(console, spelled);
    column += std::strlen(gap) + n;
    first = false;
  }
  // The leading newline ends the last row of names, which the loop leaves open.
  DosPuts(console, "\n         -- ends the options (for a name that begins with '-')\n");
}
