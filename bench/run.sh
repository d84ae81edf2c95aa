#!/bin/sh
# Benchmark: the program against a copy that does the same file work and
# writes as many bytes, on boards of several shapes.
#
#   sh bench/run.sh BUILD SCRATCH
#
# BUILD is a build folder that holds zazeduv and bench/make_board,
# bench/copy_baseline and bench/run_timed (`make bench` builds them first).
# SCRATCH receives the generated boards and the console output of every run;
# a board is generated again only when its parameters change.
#
# Boards: "small" (a few listing sources), "200MB" (about 200 MB of listing
# sources of tens of thousands of lines), "20000conf" (20,000 conferences of
# one small directory each), "1000dirs" and "16000dirs" (one conference whose
# 1,000 or 16,000 DIR listing files all lie in one folder, small listing
# sources each).
#
# Settings, from the environment:
#   BENCH_SCALE       scales the lines of 200MB and the conferences of
#                     20000conf (default 1)
#   BENCH_RUNS        timed pairs of each kind per board (default 5)
#   BENCH_BOARDS      the boards to measure, by name (default all five)
#   BENCH_SLOW_LIMIT  seconds: a board whose first, untimed run takes longer
#                     is reported from that one run alone, so that a slow
#                     board cannot hold the benchmark up for long (default 20)
#
# For each board the program and the copy run once untimed; then BENCH_RUNS
# pairs (the program, then the copy) run back to back as they come, and
# BENCH_RUNS pairs more with `sync` before each run, so that every run starts
# with the previous run's pages on the disk. Times are medians; a ratio is the
# median of the pairs' own ratios (program over copy), which holds when the
# machine's speed drifts between pairs. User and system time are the
# program's medians over the pairs without `sync`; peak RSS is the largest of
# all its runs.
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
boards=${BENCH_BOARDS:-small 200MB 20000conf 1000dirs 16000dirs}
slowLimit=${BENCH_SLOW_LIMIT:-20}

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

. "$(dirname "$0")/boards.sh"

results=$scratch/results.txt
: >"$results"
# A run that fails marks it here (run is called in command substitutions,
# whose variables do not come back).
failedMark=$scratch/failed
rm -f "$failedMark"

# run KIND NAME: one timed run of the program or the copy on a board; prints
# run_timed's line (seconds, peak KiB, status, user, system).
run() {
  if [ "$1" = program ]; then
    line=$("$runTimed" "$scratch/$2" "$scratch/$2.console" "$program")
  else
    line=$("$runTimed" "$scratch/$2" "$scratch/$2.copy.console" "$baseline" .)
  fi
  set -- "$1" "$2" $line
  if [ "$5" -ne 0 ]; then
    echo "bench: the $1 ended with status $5 on board $2; last console lines:" >&2
    if [ "$1" = program ]; then tail -n 8 "$scratch/$2.console" >&2; else cat "$scratch/$2.copy.console" >&2; fi
    : >"$failedMark"
  fi
  echo "$3 $4 $5 $6 $7"
}

# measure NAME: the runs on one board; appends one line to the results.
measure() {
  name=$1
  times=$scratch/$name.times
  : >"$times"

  # Untimed first runs; the program's run also gives the bytes out.
  set -- $(run program "$name")
  first=$1
  if [ "$3" -ne 0 ] || [ "$(tail -n 1 "$scratch/$name.console")" != "*****  end of input processing  *****" ]; then
    echo "$name failed($3)" >>"$results"
    : >"$failedMark"
    return
  fi
  echo "first program $*" >>"$times"
  set -- $("$baseline" --count "$scratch/$name")
  bytesIn=$1
  bytesOut=$2
  directories=$3
  run copy "$name" >/dev/null

  pairs=$runs
  if awk -v s="$first" -v limit="$slowLimit" 'BEGIN { exit !(s > limit) }'; then
    echo "bench: $name took ${first} s, over BENCH_SLOW_LIMIT=$slowLimit s: reported from that run alone" >&2
    pairs=0
  fi
  for mode in plain sync; do
    i=0
    while [ "$i" -lt "$pairs" ]; do
      for kind in program copy; do
        if [ "$mode" = sync ]; then sync; fi
        echo "$mode $kind $(run "$kind" "$name")" >>"$times"
      done
      i=$((i + 1))
    done
  done

  awk -v name="$name" -v bytesIn="$bytesIn" -v bytesOut="$bytesOut" -v dirs="$directories" \
    -v pairs="$pairs" '
    function median(list, n,    i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
        t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
      }
      if (n == 0) return -1
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    $2 == "program" && $4 > peak { peak = $4 }
    $1 == "first" { firstSeconds = $3; firstUser = $6; firstSystem = $7 }
    $1 != "first" {
      k = $1 SUBSEP $2
      n[k]++
      seconds[k, n[k]] = $3
      if ($1 == "plain" && $2 == "program") { userTimes[n[k]] = $6; systemTimes[n[k]] = $7 }
    }
    END {
      for (m = 1; m <= 2; m++) {
        mode = m == 1 ? "plain" : "sync"
        count = n[mode, "program"]
        for (i = 1; i <= count; i++) {
          p[i] = seconds[mode, "program", i]; c[i] = seconds[mode, "copy", i]
          r[i] = c[i] > 0 ? p[i] / c[i] : 0
        }
        program[mode] = median(p, count); copy[mode] = median(c, count); ratio[mode] = median(r, count)
      }
      u = median(userTimes, n["plain", "program"]); s = median(systemTimes, n["plain", "program"])
      if (pairs == 0) { program["plain"] = firstSeconds; u = firstUser; s = firstSystem }
      print name, bytesIn, bytesOut, dirs, program["plain"], copy["plain"], ratio["plain"], \
        program["sync"], copy["sync"], ratio["sync"], u, s, peak, pairs, "ok"
    }' "$times" >>"$results"
}

for name in $boards; do
  if ! parameters "$name" >/dev/null; then
    echo "bench: no board named $name" >&2
    exit 2
  fi
  generateBoard "$name"
done
for name in $boards; do
  echo "bench: measuring $name ($runs pairs without sync, $runs with)" >&2
  measure "$name"
done

echo
echo "The program against the equal-output copy, medians of $runs interleaved pairs without and" \
  "$runs with sync before each run (BENCH_SCALE=$scale, $(nproc 2>/dev/null || echo '?') cores)"
echo
{
  for name in $boards; do
    echo "describe $name $(describe "$name")"
  done
  cat "$results"
} | awk '
  BEGIN {
    print "| board | bytes in | bytes out | program s | copy s | ratio | program s (sync) |" \
      " copy s (sync) | ratio (sync) | user s | sys s | peak RSS |"
    print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
  }
  function shown(x, format) { return x < 0 ? "-" : sprintf(format, x) }
  $1 == "describe" { shape = $3; for (i = 4; i <= NF; i++) shape = shape " " $i; what[$2] = shape; next }
  $NF != "ok" { printf "| %s (%s) | %s |\n", $1, what[$1], $2; next }
  {
    note = $14 == 0 ? ", one untimed run" : ""
    printf "| %s (%s%s) | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %.2f MiB |\n", \
      $1, what[$1], note, $2, $3, shown($5, "%.4f"), shown($6, "%.4f"), shown($7, "%.2f"), \
      shown($8, "%.4f"), shown($9, "%.4f"), shown($10, "%.2f"), shown($11, "%.3f"), \
      shown($12, "%.3f"), $13 / 1024
  }'

echo
awk '
  $NF == "ok" {
    ratio[$1] = $7; rss[$1] = $13; perDirectory[$1] = $5 / $4; have[$1] = 1
    allUnder = (allUnder == "" || allUnder) && $13 < 2048
  }
  END {
    if ("1000dirs" in have && "16000dirs" in have) {
      printf "  per directory, one folder: 1000dirs %.3f ms, 16000dirs %.3f ms (%.2fx)\n", \
        perDirectory["1000dirs"] * 1000, perDirectory["16000dirs"] * 1000, \
        perDirectory["16000dirs"] / perDirectory["1000dirs"]
      verdict("16000dirs per directory <= 1.5x 1000dirs", \
        perDirectory["16000dirs"] <= 1.5 * perDirectory["1000dirs"])
    }
    if ("200MB" in have) verdict("200MB ratio <= 2.0 (without sync)", ratio["200MB"] <= 2.0)
    if ("20000conf" in have) verdict("20000conf ratio <= 1.5 (without sync)", ratio["20000conf"] <= 1.5)
    verdict("peak RSS under 2 MiB on every board", allUnder == 1)
    if ("small" in have && "200MB" in have) {
      verdict("peak RSS of small and 200MB within 10%", \
        rss["200MB"] <= rss["small"] * 1.1 && rss["small"] <= rss["200MB"] * 1.1)
    }
  }
  function verdict(what, held) { printf "  %-46s %s\n", what, held ? "met" : "NOT met" }
' "$results"

if [ -e "$failedMark" ]; then exit 1; fi
