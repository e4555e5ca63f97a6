#!/usr/bin/env bash
# Times keldra against the copy floor on generated listings of 10,000,
# 100,000 and 1,000,000 lines, in one run and on the same files. The floor is
# copying the listing to a file and that file to another with cat (and, as
# a check on it, with cp); keldra
# converts the listing with /U, its old output present, as in a rebuild. The
# file floor is what keldra's files alone cost the system, with no
# conversion (bench/keldra-floor): the listing read, an intermediate file of
# the output's size written and copied to a new output, that renamed over the
# old one and the intermediate file deleted. Each figure is the median of
# RUNS runs (5 by default) after a warm-up; the peak resident memory is
# keldra's.
#
#   bench/run.sh [BUILD_DIR]      (BUILD_DIR holds keldra, bench/keldra-gen
#                                  and bench/keldra-floor)
set -euo pipefail
build=$(realpath "${1:-build}")
keldra=$build/keldra
gen=$build/bench/keldra-gen
floor=$build/bench/keldra-floor
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-9s %12s %11s %10s %7s %7s %13s %7s %9s %9s\n' lines lines/s keldra_ms floor_ms cp_ms \
  ratio file_floor_ms ratio user_ms peak_KiB
for n in 10000 100000 1000000; do
  "$gen" "$n" 1 > "p$n.lst"
  "$keldra" "p$n.lst" /U > /dev/null 2>&1
  size=$(wc -c < "p$n.DB")
  cp "p$n.DB" "q$n.DB"
  cat "p$n.lst" > a && cat a > b
  k=() f=() o=() c=()
  for _ in $(seq "$runs"); do
    t0=$(now); "$keldra" "p$n.lst" /U > /dev/null 2>&1; t1=$(now)
    k+=($(( (t1 - t0) / 1000 )))
    t0=$(now); cat "p$n.lst" > a; cat a > b; t1=$(now)
    f+=($(( (t1 - t0) / 1000 )))
    t0=$(now); "$floor" "p$n.lst" "q$n.DB" "$size"; t1=$(now)
    o+=($(( (t1 - t0) / 1000 )))
    t0=$(now); cp "p$n.lst" a; cp a b; t1=$(now)
    c+=($(( (t1 - t0) / 1000 )))
  done
  km=$(printf '%s\n' "${k[@]}" | median)
  fm=$(printf '%s\n' "${f[@]}" | median)
  om=$(printf '%s\n' "${o[@]}" | median)
  cm=$(printf '%s\n' "${c[@]}" | median)
  /usr/bin/time -o rss -f '%M %U' "$keldra" "p$n.lst" /U > /dev/null 2>&1
  read -r rss user < <(tail -n 1 rss)
  awk -v n="$n" -v k="$km" -v f="$fm" -v o="$om" -v c="$cm" -v r="$rss" -v u="$user" 'BEGIN {
    printf "%-9d %12.0f %11.1f %10.1f %7.1f %7.1f %13.1f %7.1f %9d %9d\n",
      n, n / (k / 1e6), k / 1e3, f / 1e3, c / 1e3, k / f, o / 1e3, k / o, u * 1000, r }'
  rm -f "p$n.lst" "p$n.DB" "q$n.DB" a b
done
echo "($(nproc) cores)"
