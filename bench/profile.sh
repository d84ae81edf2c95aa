#!/bin/sh
# Instruction profile: the program under callgrind on the 200MB and the
# 20000conf boards of the benchmark.
#
#   sh bench/profile.sh BUILD SCRATCH
#
# BUILD and SCRATCH as for bench/run.sh (the boards are shared with it).
# Each board gets one plain run first, so that its DIR listing files are
# there as they are in the timed runs, then one run under callgrind from the
# program's first instruction to its last. Printed for each board: the
# instructions of the whole run, per byte and per line of its listing
# sources and per line of its DIR listing files, and the functions that run
# the most instructions of their own. A line is counted by its CR, as the
# reader ends it; per line depends less on the board's line lengths than
# per byte.
#
# Instructions per skipped CNAMES line (20000conf): the skip step of the
# conference scan is one function of its own, skipEarlierConferences, which
# does nothing but the CNAMES read steps of the conferences of earlier
# passes. Its inclusive cost (itself, the IOCNM requests it makes and all
# they call) over the number of IOCNM calls it makes (one per skipped line)
# is the cost of one skipped line; callgrind counts both exactly.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: sh bench/profile.sh BUILD SCRATCH" >&2
  exit 2
fi
for tool in valgrind callgrind_annotate; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "bench-profile: $tool is missing (apt-get install valgrind)" >&2
    exit 2
  fi
done
mkdir -p "$2"
build=$(cd "$1" && pwd)
scratch=$(cd "$2" && pwd)
scale=${BENCH_SCALE:-1}
program=$build/zazeduv
makeBoard=$build/bench/make_board
baseline=$build/bench/copy_baseline

. "$(dirname "$0")/boards.sh"
requireTools bench-profile "make bench-profile" "$program" "$makeBoard" "$baseline"

skipFunction='skipEarlierConferences()'

# crCount BOARD COLUMN: the CRs in the files of one column of the board's
# bench.lst (1: the listing sources, 2: the DIR listing files).
crCount() {
  awk -v board="$1" -v column="$2" '{ print board "/" $column }' "$1/bench.lst" |
    tr '\n' '\0' | xargs -0 cat | tr -cd '\r' | wc -c
}

# profile NAME: one run under callgrind; prints its figures.
profile() {
  name=$1
  board=$scratch/$name
  out=$scratch/$name.callgrind
  generateBoard "$name"
  (cd "$board" && "$program" >"$scratch/$name.console")
  echo "bench-profile: $name under callgrind" >&2
  (cd "$board" && valgrind --tool=callgrind --callgrind-out-file="$out" "$program" \
    >"$scratch/$name.console" 2>"$scratch/$name.valgrind")
  if [ "$(tail -n 1 "$scratch/$name.console")" != "*****  end of input processing  *****" ]; then
    echo "bench-profile: the run on $name did not end normally" >&2
    tail -n 8 "$scratch/$name.console" >&2
    exit 1
  fi
  set -- $("$baseline" --count "$board")
  bytesIn=$1
  linesIn=$(crCount "$board" 1)
  linesOut=$(crCount "$board" 2)
  total=$(awk '$1 == "totals:" || $1 == "summary:" { print $2; exit }' "$out")

  echo
  echo "## $name ($(describe "$name"))"
  echo
  awk -v total="$total" -v bytes="$bytesIn" -v linesIn="$linesIn" -v linesOut="$linesOut" 'BEGIN {
    printf "- instructions: %.0f for %.0f bytes of listing sources: %.2f per input byte\n", \
      total, bytes, total / bytes
    printf "- %.0f source lines: %.1f per source line; %.0f output lines: %.1f per output line\n", \
      linesIn, total / linesIn, linesOut, total / linesOut }'

  if [ "$name" = 20000conf ]; then
    inclusive=$(callgrind_annotate --inclusive=yes "$out" |
      awk -v f="$skipFunction" 'index($0, f) { gsub(",", "", $1); print $1; exit }')
    calls=$(callgrind_annotate --tree=calling "$out" |
      awk -v f="$skipFunction" '
        index($0, "*") && index($0, f) { inside = 1; next }
        inside && /^$/ { exit }
        inside && index($0, "fileio::IOCNM") { sub(/.*\(/, ""); sub(/x\).*/, ""); gsub(",", ""); print; exit }')
    awk -v i="${inclusive:-0}" -v c="${calls:-0}" -v total="$total" 'BEGIN {
      if (c == 0) { print "- skipped CNAMES lines: none found in the profile"; exit }
      printf "- skipped CNAMES lines: %.0f, costing %.0f instructions (%.1f%% of the run): %.1f per skipped line\n", \
        c, i, 100 * i / total, i / c }'
  fi

  echo
  echo "Functions by their own instructions (per input byte, per source line, share of the run):"
  echo
  callgrind_annotate --auto=no "$out" | awk -v bytes="$bytesIn" -v lines="$linesIn" -v total="$total" '
    /^-+$/ { rule++; next }
    rule >= 6 && /\(/ && shown < 12 {
      n = $1; gsub(",", "", n)
      if (n + 0 == 0) next
      name = $0; sub(/^[^:]*:/, "", name); sub(/ \[.*$/, "", name)
      printf "  %6.3f  %7.1f  %5.1f%%  %s\n", n / bytes, n / lines, 100 * n / total, name
      shown++
    }'
}

profile 200MB
profile 20000conf
