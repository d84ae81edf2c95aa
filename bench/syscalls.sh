#!/bin/sh
# System calls per directory: the program and the equal-output copy under
# `strace -c -f` on one board of the benchmark.
#
#   sh bench/syscalls.sh BUILD SCRATCH BOARD [first]
#
# BUILD and SCRATCH as for bench/run.sh (the boards are shared with it),
# BOARD one of its boards by name (1000dirs is the usual one). strace is
# needed (apt-get install strace). The board first gets one plain run of the
# copy and one of the program, so that every DIR listing file is there as
# the program writes it; then the program runs once under strace, and the
# copy once. Without "first" both replace every DIR listing file (a second
# run); with it, the board's DIR listing files are removed before each
# (copy_baseline --forget), so that both create every one (a first run).
#
# Printed: for each system call, its calls and failed calls over the board's
# directories, for the program and for the copy, and the sums. The run's
# start and end (loading, the settings files, CNAMES) are counted too, spread
# over the directories; on a board of a thousand directories or more they
# come to a few hundredths of a call.
set -eu

if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != first ]; }; then
  echo "usage: sh bench/syscalls.sh BUILD SCRATCH BOARD [first]" >&2
  exit 2
fi
if ! command -v strace >/dev/null 2>&1; then
  echo "bench-syscalls: strace is missing (apt-get install strace)" >&2
  exit 2
fi
mkdir -p "$2"
build=$(cd "$1" && pwd)
scratch=$(cd "$2" && pwd)
name=$3
mode=${4:-second}
scale=${BENCH_SCALE:-1}
program=$build/zazeduv
makeBoard=$build/bench/make_board
baseline=$build/bench/copy_baseline

. "$(dirname "$0")/boards.sh"
requireTools bench-syscalls "make bench" "$program" "$makeBoard" "$baseline"

if ! parameters "$name" >/dev/null; then
  echo "bench-syscalls: no board named $name" >&2
  exit 2
fi
generateBoard "$name"
board=$scratch/$name
(cd "$board" && "$baseline" . && "$program" >"$scratch/$name.console")
if [ "$(tail -n 1 "$scratch/$name.console")" != "*****  end of input processing  *****" ]; then
  echo "bench-syscalls: the run on $name did not end normally" >&2
  tail -n 8 "$scratch/$name.console" >&2
  exit 1
fi
set -- $("$baseline" --count "$board")
directories=$3

# traced KIND OUT COMMAND...: one run under strace -c, its summary in OUT.
traced() {
  kind=$1
  out=$2
  shift 2
  if [ "$mode" = first ]; then "$baseline" --forget "$board"; fi
  echo "bench-syscalls: $kind on $name under strace ($mode run)" >&2
  (cd "$board" && strace -c -f -o "$out" "$@" >"$scratch/$name.$kind.strace-console")
}
traced program "$scratch/$name.program.strace" "$program"
traced copy "$scratch/$name.copy.strace" "$baseline" .

echo
echo "## System calls per directory: $name ($(describe "$name")), $mode run"
echo
# strace -c: a rule line, one line per call (% time, seconds, usecs/call,
# calls, errors where there are any, name), a rule line, the total.
awk -v dirs="$directories" '
  FNR == 1 { side = side == "" ? "program" : "copy"; rule = 0 }
  /^-+ / { rule++; next }
  rule == 1 && NF >= 5 {
    call = $NF; errors = NF >= 6 ? $5 : 0
    if (!(call in seen)) { seen[call] = 1; order[++n] = call }
    calls[side, call] += $4; failed[side, call] += errors
    total[side] += $4; totalFailed[side] += errors
  }
  END {
    # Most calls of the program first, then most of the copy.
    for (i = 2; i <= n; i++) for (j = i; j > 1 && before(order[j], order[j - 1]); j--) {
      t = order[j]; order[j] = order[j - 1]; order[j - 1] = t
    }
    print "| system call | program | of them failed | copy | of them failed |"
    print "|---|--:|--:|--:|--:|"
    for (i = 1; i <= n; i++) {
      c = order[i]
      printf "| %s | %.3f | %.3f | %.3f | %.3f |\n", c, calls["program", c] / dirs, \
        failed["program", c] / dirs, calls["copy", c] / dirs, failed["copy", c] / dirs
    }
    printf "| all | %.3f | %.3f | %.3f | %.3f |\n", total["program"] / dirs, \
      totalFailed["program"] / dirs, total["copy"] / dirs, totalFailed["copy"] / dirs
  }
  function before(a, b) {
    if (calls["program", a] != calls["program", b]) return calls["program", a] > calls["program", b]
    return calls["copy", a] > calls["copy", b]
  }' "$scratch/$name.program.strace" "$scratch/$name.copy.strace"
