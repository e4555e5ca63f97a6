#!/usr/bin/env bash
# Rebuilds the linked programs of the ELF fixtures (tests/data/elf-*) from
# their sources, with GNU as and ld for m68k (apt-get install
# binutils-m68k-linux-gnu): every .s file of src/, in name order, assembled
# for the 68000 and linked in that order with src/prog.ld into in/NAME.elf,
# NAME being the fixture's one .elf file. A fixture whose file `sources`
# names a folder of the project (examples/elf) takes its sources from there.
# The suite's ElfToolchain tests build them the same way and check that the
# committed files are these.
#
#   tools/elf-fixtures.sh [FIXTURE_DIR...]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${M68K_PREFIX:-m68k-linux-gnu-}
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(tests/data/elf-*)
for dir in "${dirs[@]}"; do
  src=$dir/src
  [ -f "$dir/sources" ] && src=$(cat "$dir/sources")
  [ -d "$src" ] || continue
  elf=$(cd "$dir/in" && ls *.elf)
  work=$(mktemp -d)
  cp "$src"/*.s "$src"/prog.ld "$work"
  (
    cd "$work"
    objects=()
    for s in $(ls *.s | sort); do
      "${prefix}as" -m68000 -o "${s%.s}.o" "$s"
      objects+=("${s%.s}.o")
    done
    "${prefix}ld" -T prog.ld -o "$elf" "${objects[@]}"
  )
  cp "$work/$elf" "$dir/in/$elf"
  rm -rf "$work"
  echo "$dir/in/$elf"
done
