#!/usr/bin/env bash
# Writes src/dbgen/nasmwords.inc: the words that NASM does not read as a
# label, asked of the NASM installed here. The candidates are every name in
# NASM's own program and every mnemonic and register that ndisasm prints for
# all opcodes; each is assembled as a level line writes a label ("w DB 0")
# and as a label with its colon ("w: DB 0"), and NASM's errors say which it
# refuses. A test of tests/driver/nasm_test.cc runs it again and holds the
# list to what it finds.
#
#   tools/nasm-words.sh [NASM] [OUT]   (OUT: src/dbgen/nasmwords.inc, from the root)
set -euo pipefail
export LC_ALL=C
nasm=${1:-nasm}
out=${2:-src/dbgen/nasmwords.inc}
ndisasm=$(dirname "$(command -v "$nasm")")/ndisasm
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every opcode after each prefix, with a few ModR/M bytes, for ndisasm.
perl -e '
  my @prefixes = ("", "\x0f", "\x0f\x38", "\x0f\x3a", "\x66\x0f", "\xf3\x0f", "\xf2\x0f",
                  "\x66\x0f\x38", "\x66\x0f\x3a", "\xf2\x0f\x38", "\xf3\x0f\x38",
                  map { chr } 0xd8 .. 0xdf);
  binmode STDOUT;
  for my $p (@prefixes) {
    for my $x (0 .. 255) {
      for my $m (0xc0, 0x00, 0x48, 0xd1, 0xe8, 0xf8, 0x10, 0x28, 0x30, 0x38, 0x20, 0x08, 0x18) {
        print $p, chr($x), chr($m), "\0" x 6;
      }
    }
  }' >"$work/ops.bin"
{
  grep -a -o '[A-Za-z_][A-Za-z0-9_]*' "$(command -v "$nasm")"
  for bits in 16 32 64; do "$ndisasm" -b "$bits" "$work/ops.bin"; done |
    awk '{ for (i = 3; i <= NF; i++) print $i }' | tr ',[]:+*' '\n\n\n\n\n\n'
} | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | tr 'A-Z' 'a-z' | awk 'length($0) <= 80' | sort -u >"$work/words"
refused() {  # the candidates NASM refuses on lines of the form $1
  awk -v form="$1" '{ printf form "\n", $0 }' "$work/words" >"$work/try.asm"
  "$nasm" -f bin -o "$work/try.bin" "$work/try.asm" 2>"$work/err" || true
  grep -o '^[^:]*try.asm:[0-9]*' "$work/err" | sed 's/.*://' | sort -un |
    awk 'NR == FNR { n[$1] = 1; next } FNR in n' - "$work/words"
}
refused '%s DB 0' >"$work/bare"
refused '%s: DB 0' >"$work/colon"
{
  echo '// The words NASM does not read as a label, lower case, in byte order, each'
  echo '// with 1 when it refuses it alone ("loop DB 0", a level line) and 2 when'
  echo '// it refuses it with its colon ("eax: DB 0"). Made by tools/nasm-words.sh'
  echo "// from $("$nasm" -v | head -1)."
  sort -u "$work/bare" "$work/colon" | while read -r w; do
    f=0
    grep -qx "$w" "$work/bare" && f=$((f | 1))
    grep -qx "$w" "$work/colon" && f=$((f | 2))
    echo "{\"$w\", $f},"
  done
} >"$out"
echo "$out: $(grep -c '^{' "$out") words"
