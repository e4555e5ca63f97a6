// The words NASM does not read as a label (its instructions, registers and
// directives: loop, out, push, bits), so that a DB file whose label is one
// is warned of: NASM refuses the whole file.
#ifndef KELDRA_DBGEN_NASMWORDS_H_
#define KELDRA_DBGEN_NASMWORDS_H_

// How NASM takes a label: refused alone, as a level line writes it
// ("loop DB 0"), or with its colon, as a line without bytes writes it
// ("eax:").
constexpr int kNasmRefusesAlone = 1;
constexpr int kNasmRefusesWithColon = 2;

// The ways NASM refuses the label of the `n` bytes at `name` (either case
// of letters), kNasmRefusesAlone and kNasmRefusesWithColon or'd, 0 when it
// reads it as a label.
int NasmRefusesLabel(const char* name, int n);

#endif  // KELDRA_DBGEN_NASMWORDS_H_
