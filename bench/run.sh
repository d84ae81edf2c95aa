#!/bin/sh
# Benchmark: the program against a plain copy of the same listing sources.
#
#   sh bench/run.sh BUILD SCRATCH
#
# BUILD is a build folder that holds zazeduv and bench/make_board,
# bench/copy_baseline and bench/run_timed (`make bench` builds them first).
# SCRATCH receives the generated boards and the console output of every run;
# a board is generated again only when its parameters change.
#
# Three boards: "small" (a few listing sources), "200MB" (about 200 MB of
# listing sources of tens of thousands of lines) and "20000conf" (20,000
# conferences of one small directory each). BENCH_SCALE (default 1) scales
# the lines of the 200MB board and the conferences of the 20000conf board;
# BENCH_RUNS (default 5) is the number of timed runs of each side.
#
# For each board the program and the copy baseline run once untimed, then
# in turn BENCH_RUNS times each. The table shows the medians; MB/s is
# bytes in (MB = 1,000,000 bytes) over the program's median; ratio is the
# program's median over the baseline's; peak RSS is the largest ru_maxrss of
# the program's runs. "equal-out" is the copy baseline made to write as many
# bytes as the program writes (each run right after a program run), and
# "ratio eq" the program's median over it: the program writes more than it
# reads, and this shows how much of the ratio is those extra bytes.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: sh bench/run.sh BUILD SCRATCH" >&2
  exit 2
fi
mkdir -p "$2"
build=$(cd "$1" && pwd)
scratch=$(cd "$2" && pwd)
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-5}

program=$build/zazeduv
makeBoard=$build/bench/make_board
baseline=$build/bench/copy_baseline
runTimed=$build/bench/run_timed
for tool in "$program" "$makeBoard" "$baseline" "$runTimed"; do
  if [ ! -x "$tool" ]; then
    echo "bench: $tool is missing; build first (make bench does)" >&2
    exit 2
  fi
done

# scaled VALUE: VALUE times BENCH_SCALE, rounded, at least 1, at most LIMIT.
scaled() {
  awk -v v="$1" -v s="$scale" -v limit="$2" 'BEGIN {
    n = int(v * s + 0.5); if (n < 1) n = 1; if (n > limit) n = limit; print n }'
}

# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ x[NR] = $1 } END {
    if (NR % 2) print x[(NR + 1) / 2]; else print (x[NR / 2] + x[NR / 2 + 1]) / 2 }'
}

# generate NAME SEED CONFERENCES DIRECTORIES LINES
generate() {
  board=$scratch/$1
  params="$2 $3 $4 $5"
  if [ -f "$board/bench.params" ] && [ "$(cat "$board/bench.params")" = "$params" ]; then
    return
  fi
  echo "bench: generating board $1 ($3 conferences x $4 directories x $5 lines)" >&2
  rm -rf "$board"
  mkdir -p "$board"
  "$makeBoard" "$2" "$3" "$4" "$5" "$board"
  echo "$params" >"$board/bench.params"
}

failed=0
results=$scratch/results.txt
: >"$results"

# measure NAME: timed runs on one board; appends one line to the results.
measure() {
  board=$scratch/$1
  console=$scratch/$1.console
  times=$scratch/$1.times
  : >"$times"

  # Untimed first runs; the program's run also gives the bytes out.
  set -- "$1" $("$runTimed" "$board" "$console" "$program")
  if [ "$4" -ne 0 ] || [ "$(tail -n 1 "$console")" != "*****  end of input processing  *****" ]; then
    echo "bench: the program ended with status $4 on board $1; last console lines:" >&2
    tail -n 8 "$console" >&2
    failed=1
    echo "$1 - - - - - - - failed($4)" >>"$results"
    return
  fi
  set -- "$1" $("$baseline" --count "$board")
  bytesIn=$2
  bytesOut=$3
  "$runTimed" "$board" "$scratch/$1.baseline.console" "$baseline" . >/dev/null

  # Each round: the program, the copy that writes as many bytes as it just
  # did, then the plain copy. Dirty pages of the previous run go to the disk
  # first, so that no run pays for another's writing.
  i=0
  while [ "$i" -lt "$runs" ]; do
    sync
    set -- "$1" $("$runTimed" "$board" "$console" "$program")
    if [ "$4" -ne 0 ]; then
      echo "bench: the program ended with status $4 on board $1" >&2
      failed=1
    fi
    echo "program $2 $3" >>"$times"
    for kind in equal baseline; do
      sync
      if [ "$kind" = equal ]; then
        set -- "$1" $("$runTimed" "$board" "$scratch/$1.baseline.console" "$baseline" --equal-output .)
      else
        set -- "$1" $("$runTimed" "$board" "$scratch/$1.baseline.console" "$baseline" .)
      fi
      if [ "$4" -ne 0 ]; then
        echo "bench: the $kind copy baseline ended with status $4 on board $1:" >&2
        cat "$scratch/$1.baseline.console" >&2
        failed=1
      fi
      echo "$kind $2 $3" >>"$times"
    done
    i=$((i + 1))
  done

  programSeconds=$(awk '$1 == "program" { print $2 }' "$times" | median)
  baselineSeconds=$(awk '$1 == "baseline" { print $2 }' "$times" | median)
  peakKib=$(awk '$1 == "program" && $3 > m { m = $3 } END { print m }' "$times")
  baselineKib=$(awk '$1 == "baseline" && $3 > m { m = $3 } END { print m }' "$times")
  equalSeconds=$(awk '$1 == "equal" { print $2 }' "$times" | median)
  echo "$1 $bytesIn $bytesOut $programSeconds $baselineSeconds $peakKib $baselineKib ok" \
    "$equalSeconds" >>"$results"
}

generate small 11 2 3 1000
generate 200MB 22 8 25 "$(scaled 11000 10000000)"
generate 20000conf 33 "$(scaled 20000 65535)" 1 30

for name in small 200MB 20000conf; do
  echo "bench: measuring $name ($runs runs of each side)" >&2
  measure "$name"
done

echo
echo "Program against copy baseline (and a copy that writes as many bytes as the program)," \
  "median of $runs alternating runs each" \
  "(BENCH_SCALE=$scale, $(nproc 2>/dev/null || echo '?') cores)"
echo
awk '
  BEGIN {
    printf "| %-9s | %13s | %13s | %10s | %10s | %8s | %6s | %8s | %8s | %10s | %8s |\n", \
      "board", "bytes in", "bytes out", "program s", "baseline s", "MB/s", "ratio", \
      "peak RSS", "base RSS", "equal-out s", "ratio eq"
    printf "|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", "-----------", "--------------:", \
      "--------------:", "-----------:", "-----------:", "---------:", "-------:", \
      "---------:", "---------:", "------------:", "---------:"
  }
  $8 != "ok" {
    printf "| %-9s | %13s | %13s | %10s | %10s | %8s | %6s | %8s | %8s | %10s | %8s |\n", \
      $1, "-", "-", $8, "-", "-", "-", "-", "-", "-", "-"
    next
  }
  {
    rate = $4 > 0 ? $2 / 1e6 / $4 : 0
    ratio = $5 > 0 ? $4 / $5 : 0
    ratioEqual = $9 > 0 ? $4 / $9 : 0
    printf "| %-9s | %13d | %13d | %10.4f | %10.4f | %8.1f | %6.2f | %4.2f MiB | %4.2f MiB | %11.4f | %8.2f |\n", \
      $1, $2, $3, $4, $5, rate, ratio, $6 / 1024, $7 / 1024, $9, ratioEqual
  }
' "$results"

echo
awk '
  $8 == "ok" { ratio[$1] = $5 > 0 ? $4 / $5 : 0; rss[$1] = $6 }
  END {
    verdict("200MB ratio <= 1.5", ("200MB" in ratio) && ratio["200MB"] <= 1.5)
    verdict("20000conf ratio <= 2", ("20000conf" in ratio) && ratio["20000conf"] <= 2)
    same = ("small" in rss) && ("200MB" in rss) && rss["200MB"] <= rss["small"] * 1.1 && \
      rss["small"] <= rss["200MB"] * 1.1
    verdict("peak RSS of small and 200MB within 10%", same)
    verdict("peak RSS under 8 MiB", ("small" in rss) && ("200MB" in rss) && \
      rss["small"] < 8192 && rss["200MB"] < 8192)
  }
  function verdict(what, held) { printf "  %-42s %s\n", what, held ? "met" : "NOT met" }
' "$results"

exit "$failed"
