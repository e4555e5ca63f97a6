#!/usr/bin/env bash
# Times keldra --elf on a C program of about 200,000 instructions, built by
# gcc for m68k with -O2 -g, against objdump --dwarf=decodedline on the same
# program (what reading its line table costs binutils). keldra runs with /U:
# the functions have no "_" names, so the program is one segment, as 4,000
# segments would pass the 500 the table holds. Each figure is the
# median of RUNS runs (5 by default) after a warm-up; the peak resident
# memory is keldra's.
#
#   bench/celf.sh [BUILD_DIR] [FUNCTIONS]   (needs gcc-m68k-linux-gnu)
set -euo pipefail
build=$(realpath "${1:-build}")
functions=${2:-4000}
runs=${RUNS:-5}
prefix=${PREFIX:-m68k-linux-gnu-}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"

# A C file of FUNCTIONS functions, each of a loop over a table and a few
# branches: some fifty instructions apiece at -O2.
{
  echo 'volatile unsigned char *const port = (unsigned char *)0xFFFFF000;'
  echo 'unsigned table[64];'
  for ((i = 0; i < functions; i++)); do
    cat <<C
unsigned f$i(unsigned a, unsigned b) {
    unsigned s = a ^ $i;
    for (int k = 0; k < 16; k++) {
        s += table[(a + k) & 63] + ((b | $i) << (k & 7));
        if (s & 0x80) port[1] = (unsigned char)s;
        else if (s & 0x40) port[3] ^= (unsigned char)(s >> 3);
    }
    switch (b & 3) { case 0: s += a; break; case 1: s -= b; break; default: s += s << 1; }
    return s + table[b & 63];
}
C
  done
  echo 'int main(void) { unsigned s = 0;'
  for ((i = 0; i < functions; i += 97)); do echo "  s += f$i(s, $i);"; done
  echo '  return (int)s; }'
} > prog.c
cat > prog.ld <<'LD'
SECTIONS { .text 0x400 : { *(.text .text.*) } .rodata : { *(.rodata*) } .data : { *(.data*) } .bss : { *(.bss*) *(COMMON) } }
LD
"${prefix}gcc" -m68000 -ffreestanding -nostdlib -O2 -g -c -o prog.o prog.c
"${prefix}ld" --no-warn-rwx-segments -T prog.ld -e main -o prog.elf prog.o
instructions=$("${prefix}objdump" -d prog.elf | grep -c '^ *[0-9a-f]*:')

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_of() {
  "$@" >/dev/null 2>&1 || true
  for ((r = 0; r < runs; r++)); do
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t1=$(now)
    echo $(((t1 - t0) / 1000000))
  done | median
}
# Both programs are timed twice: writing to /dev/null, which is what
# reading the program and its line table costs, and writing to a file of
# the disk (keldra's DB file, objdump's rows), where the kernel's copy of
# some 20 MB adds the same to both.
keldra_ms=$(time_of "$build/keldra" -q --elf prog.elf /dev/null /U)
objdump_ms=$(time_of "${prefix}objdump" --dwarf=decodedline prog.elf)
keldra_file_ms=$(time_of "$build/keldra" -q --elf prog.elf prog.DB /U)
objdump_file_ms=$(time_of sh -c "${prefix}objdump --dwarf=decodedline prog.elf > rows.txt")
peak=$( (/usr/bin/time -f %M "$build/keldra" -q --elf prog.elf prog.DB /U 2>&1 >/dev/null || true) | tail -1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }'; }
printf '%-13s %10s %10s %7s %12s %12s %7s %9s\n' instructions keldra_ms objdump_ms ratio \
  keldra_file objdump_file ratio peak_KiB
printf '%-13s %10s %10s %7s %12s %12s %7s %9s\n' "$instructions" "$keldra_ms" "$objdump_ms" \
  "$(ratio "$keldra_ms" "$objdump_ms")" "$keldra_file_ms" "$objdump_file_ms" \
  "$(ratio "$keldra_file_ms" "$objdump_file_ms")" "$peak"
