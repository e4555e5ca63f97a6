#!/usr/bin/env bash
# Rebuilds the linked programs of the ELF fixtures (tests/data/elf-*) from
# their sources, with GNU as and ld for m68k (apt-get install
# binutils-m68k-linux-gnu): every .s file of src/, in name order, assembled
# for the 68000 and linked in that order with src/prog.ld into in/NAME.elf,
# NAME being the fixture's one .elf file. A fixture whose file `sources`
# names a folder of the project (examples/elf, or its own in/) takes its
# sources from there; one with a file `asflags` gives them to the assembler
# (-g: a line table, which then names the folder it was built in ".").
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
  flags=$(cat "$dir/asflags" 2>/dev/null || true)
  find "$src" -maxdepth 1 -type f -exec cp {} "$work" \;
  (
    cd "$work"
    objects=()
    for s in $(ls *.s | sort); do
      # shellcheck disable=SC2086
      "${prefix}as" -m68000 $flags ${flags:+"--debug-prefix-map=$work=."} -o "${s%.s}.o" "$s"
      objects+=("${s%.s}.o")
    done
    "${prefix}ld" -T prog.ld -o "$elf" "${objects[@]}"
  )
  cp "$work/$elf" "$dir/in/$elf"
  rm -rf "$work"
  echo "$dir/in/$elf"
done
