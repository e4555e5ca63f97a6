// The options keldra takes, in one table: the command line is read by it,
// and --help, the usage in brief and the manual page tell what it holds.
#ifndef KELDRA_OPTIONS_H_
#define KELDRA_OPTIONS_H_

#include <cstddef>

struct DosFile;

enum class OptionId {
  kElf,
  kSRecords,
  kIntelHex,
  kBinary,
  kNames,
  kEnd,
  kSourceDir,
  kMap,
  kMemory,
  kCheck,
  kInputName,
  kQuiet,
  kFatalWarnings,
  kHelp,
  kVersion,
  kEndOfOptions,
};

// One option: its name, its short spelling (nullptr for none), the value
// it takes (nullptr for none), after "=" or as the next argument, and what
// it does, in at most kOptionHelpMax characters.
struct OptionInfo {
  OptionId id;
  const char* name;
  const char* alias;
  const char* value;
  const char* help;
};

constexpr int kOptionHelpMax = 27;

// Every option, in the order --help lists them.
extern const OptionInfo kOptions[];
extern const std::size_t kOptionCount;

// The option `arg` names: its name or short spelling, or for one that
// takes a value "NAME=VALUE", with `*value` then set to what follows the
// "=" (else nullptr). "-?" is --help's too. nullptr for none.
const OptionInfo* FindOption(const char* arg, const char** value);

// Writes the options as the usage text lists them, one line of 52
// characters each: the option and its value, then what it does.
void PutOptionLines(DosFile* console);

// Writes the options as the usage in brief names them, after "options: ",
// in lines of at most 80 characters.
void PutOptionNames(DosFile* console);

#endif  // KELDRA_OPTIONS_H_
