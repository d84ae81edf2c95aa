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
# sources each), "70000files" (1,000 DIR listing files in one folder beside
# 70,000 other files, empty uploads of 8.3 names in mixed case),
# "65536dirs", "100000dirs" and "200000dirs" (as 16000dirs with that many
# directories) and "65535conf" (65,535 conferences of 3 small directories
# each, the board's limit, all 196,605 DIR listing files in one folder as
# C:\PCB\DIR\DIR1 to DIRn). On the development machine 70000files takes 3 s
# to generate, 200000dirs 27 s and 65535conf 36 s (the others less). The
# last four are left out of the default run, since a run on them takes a
# minute or more: name them in BENCH_BOARDS.
#
# Settings, from the environment:
#   BENCH_SCALE       scales the lines of 200MB and the conferences of
#                     20000conf (default 1)
#   BENCH_RUNS        timed pairs of each kind per board (default 5)
#   BENCH_BOARDS      the boards to measure, by name (default: small 200MB
#                     20000conf 1000dirs 16000dirs 70000files; 65536dirs,
#                     100000dirs, 200000dirs and 65535conf only when named)
#   BENCH_SLOW_LIMIT  seconds: a board whose first, untimed run takes longer
#                     is reported from that one run and one run of the copy,
#                     and so is the first run of a one-folder board whose
#                     first timed first run takes longer, so that a slow
#                     board cannot hold the benchmark up for long (default 20)
#   BENCH_FIRST_RUNS  pairs of first runs on the one-folder boards (default
#                     BENCH_RUNS; 0 leaves them out)
#   BENCH_STOP_LIMIT  seconds: a run of the program still going after this
#                     long is stopped (SIGTERM) and reported by the
#                     directories it reached (default 600)
#   BENCH_TMPFS       a folder on a tmpfs where the same boards are measured
#                     again, after SCRATCH (default /dev/shm, where it is a
#                     tmpfs; "none" leaves the tmpfs pass out). The pass is
#                     made only where that file system has room for the
#                     boards: twice their size on the disk (a board of
#                     BENCH_KEEP_BOARDS counted twice, for its twin), at
#                     least 1 GiB.
#   BENCH_KEEP_BOARDS the boards of BENCH_BOARDS that also get -u second
#                     runs (default "20000conf 1000dirs"; empty leaves them
#                     out)
#
# Why twice: on a disk mounted with discard (as the development machine's
# root is), every rename over an old file waits for the discard of its
# blocks, in the program and in the copy alike, so the disk's ratios
# measure the device as much as the program. On tmpfs the copy is the
# physical limit (read every source once, write every listing once), and
# the program's own cost shows.
#
# For each board the copy and then the program run once untimed (the copy
# first, so that every DIR listing file is there); then BENCH_RUNS pairs (the
# program, then the copy) run back to back as they come, and BENCH_RUNS pairs
# more with `sync` before each run, so that every run starts with the
# previous run's pages on the disk. Times are medians; a ratio is the median
# of the pairs' own ratios (program over copy), which holds when the
# machine's speed drifts between pairs. User and system time are the
# program's medians over the pairs without `sync`; peak RSS is the largest of
# all its runs. Every one of these runs replaces DIR listing files that are
# there: the board's second run.
#
# The boards whose DIR listing files all lie in one folder (those whose names
# end in dirs or files, and 65535conf) get BENCH_FIRST_RUNS pairs more
# without `sync`, each run of them a first run: the board's DIR listing files
# are removed before it (copy_baseline --forget, untimed; other files of the
# folder stay), so that the program creates every one, and the copy writes
# each as many bytes as the program wrote there. A second table gives, for
# these boards, the first and the second run with the cost per directory
# (the program's median time over the board's directories).
#
# The boards of BENCH_KEEP_BOARDS get -u second runs last, where every DIR
# listing file already holds the bytes the run would write: the program runs
# once untimed without options, so that every DIR listing file holds its
# bytes, and the board is copied once to a twin beside it (cp -a, untimed);
# then BENCH_RUNS pairs without sync and BENCH_RUNS with, by the rules above,
# of `zazeduv -u` on the board and the copy on the twin. The copy writes its
# own bytes into every DIR listing file (the source's, then filler), so it
# never runs on the board the -u runs find unchanged; on the twin it writes
# as many bytes as the program would. The inodes of the board's DIR listing
# files are noted before the timed -u runs and compared after them: where
# any changed, the runs timed replacements, not files left alone, and a line
# on standard error says how many and the row is marked. The table shows the
# "-u second run" row below its board's, in both passes; the twin is removed
# after.
#
# The system calls a directory costs: bench/syscalls.sh (strace needed).
set -eu

if [ $# -ne 2 ]; then
  echo "usage: sh bench/run.sh BUILD SCRATCH" >&2
  exit 2
fi
mkdir -p "$2"
self=$0
build=$(cd "$1" && pwd)
scratch=$(cd "$2" && pwd)
scale=${BENCH_SCALE:-1}
runs=${BENCH_RUNS:-5}
boards=${BENCH_BOARDS:-small 200MB 20000conf 1000dirs 16000dirs 70000files}
slowLimit=${BENCH_SLOW_LIMIT:-20}
stopLimit=${BENCH_STOP_LIMIT:-600}
firstRuns=${BENCH_FIRST_RUNS:-$runs}
keepBoards=${BENCH_KEEP_BOARDS-20000conf 1000dirs}

program=$build/zazeduv
makeBoard=$build/bench/make_board
baseline=$build/bench/copy_baseline
runTimed=$build/bench/run_timed

. "$(dirname "$0")/boards.sh"
requireTools bench "make bench" "$program" "$makeBoard" "$baseline" "$runTimed"

results=$scratch/results.txt
firstResults=$scratch/first-runs.txt
keepResults=$scratch/keep-runs.txt
: >"$results"
: >"$firstResults"
: >"$keepResults"
# A run that fails marks it here (run is called in command substitutions,
# whose variables do not come back).
failedMark=$scratch/failed
rm -f "$failedMark"

# run KIND NAME [OPTION]: one timed run of the program (with OPTION, if
# given) or the copy on a board; prints run_timed's line (seconds, peak KiB,
# status, user, system) and the directories the run reached. A program
# stopped at BENCH_STOP_LIMIT reports status 143 and the directories it
# reached; it is no failure here.
run() {
  if [ "$1" = program ]; then
    line=$("$runTimed" --limit "$stopLimit" "$scratch/$2" "$scratch/$2.console" "$program" ${3:+"$3"})
  else
    line=$("$runTimed" "$scratch/$2" "$scratch/$2.copy.console" "$baseline" .)
  fi
  set -- "$1" "$2" $line
  reached=-
  if [ "$1" = program ]; then
    # One description line (five spaces, then the text) per directory begun.
    reached=$(grep -c '^     [^ ]' "$scratch/$2.console" || true)
  fi
  stopped=$(awk -v s="$3" -v limit="$stopLimit" 'BEGIN { print (s >= limit) ? 1 : 0 }')
  if [ "$5" -ne 0 ] && ! { [ "$1" = program ] && [ "$5" -eq 143 ] && [ "$stopped" -eq 1 ]; }; then
    echo "bench: the $1 ended with status $5 on board $2; last console lines:" >&2
    if [ "$1" = program ]; then tail -n 8 "$scratch/$2.console" >&2; else cat "$scratch/$2.copy.console" >&2; fi
    : >"$failedMark"
  fi
  echo "$3 $4 $5 $6 $7 $reached"
}

# summarize NAME BYTES_IN BYTES_OUT DIRECTORIES PAIRS TIMES: one results line
# from a board's timed pairs (the lines of TIMES: mode, kind, then run's
# fields): the board, its bytes in and out and directories, the medians of
# the program, the copy and the ratio without and with sync, the program's
# median user and system time, its peak KiB, the pairs, the lowest and
# highest ratio without sync, and "ok".
summarize() {
  awk -v name="$1" -v bytesIn="$2" -v bytesOut="$3" -v dirs="$4" -v pairs="$5" '
    function median(list, n,    i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
        t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
      }
      if (n == 0) return -1
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    $2 == "program" && $4 > peak { peak = $4 }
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
        low[mode] = count > 0 ? r[1] : -1; high[mode] = count > 0 ? r[count] : -1
      }
      u = median(userTimes, n["plain", "program"]); s = median(systemTimes, n["plain", "program"])
      print name, bytesIn, bytesOut, dirs, program["plain"], copy["plain"], ratio["plain"], \
        program["sync"], copy["sync"], ratio["sync"], u, s, peak, pairs, \
        low["plain"], high["plain"], "ok"
    }' "$6"
}

# measure NAME: the runs on one board; appends one line to the results.
measure() {
  name=$1
  times=$scratch/$name.times
  : >"$times"

  # Untimed first runs: the copy puts every DIR listing file in place (a
  # board new or last left by a stopped run), so that the program's run
  # replaces them all; it also gives the bytes out.
  run copy "$name" >/dev/null
  set -- $(run program "$name")
  first=$1
  if [ "$3" -ne 0 ] || [ "$(tail -n 1 "$scratch/$name.console")" != "*****  end of input processing  *****" ]; then
    if [ "$3" -eq 143 ]; then
      echo "$name stopped(${1}s,${6}directories)" >>"$results"
    else
      echo "$name failed($3)" >>"$results"
    fi
    : >"$failedMark"
    return
  fi
  firstLine=$*
  echo "first program $firstLine" >>"$times"
  set -- $("$baseline" --count "$scratch/$name")
  bytesIn=$1
  bytesOut=$2
  directories=$3

  pairs=$runs
  if awk -v s="$first" -v limit="$slowLimit" 'BEGIN { exit !(s > limit) }'; then
    echo "bench: $name took ${first} s, over BENCH_SLOW_LIMIT=$slowLimit s: reported from that run alone" >&2
    pairs=0
    # That run stands for the program, against one timed run of the copy.
    echo "plain program $firstLine" >>"$times"
    echo "plain copy $(run copy "$name")" >>"$times"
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

  summarize "$name" "$bytesIn" "$bytesOut" "$directories" "$pairs" "$times" >>"$results"
  secondPairs=$pairs

  if inOneFolder "$name" && [ "$firstRuns" -gt 0 ]; then measureFirstRuns "$name" "$directories"; fi
  if measuresKeep "$name"; then
    measureKeep "$name" "$bytesIn" "$bytesOut" "$directories" "$secondPairs"
  fi
}

# measuresKeep NAME: whether BENCH_KEEP_BOARDS names the board.
measuresKeep() {
  case " $keepBoards " in
    *" $1 "*) return 0 ;;
  esac
  return 1
}

# measureKeep NAME BYTES_IN BYTES_OUT DIRECTORIES PAIRS: second runs with -u,
# where every DIR listing file already holds the bytes the run would write,
# against the copy on a twin of the board; appends one line to the -u
# results: the fields of a results line, the DIR listing files whose inode
# the timed -u runs changed before its last field, or the board and why it
# failed. PAIRS 0 (a slow board) makes one pair without sync.
measureKeep() {
  name=$1
  bytesIn=$2
  bytesOut=$3
  directories=$4
  reported=$5
  pairs=$5
  keepTimes=$scratch/$name.keep-times
  twin=$name.twin
  : >"$keepTimes"
  syncPairs=$pairs
  if [ "$pairs" -eq 0 ]; then
    pairs=1
    syncPairs=0
  fi
  echo "bench: measuring $name, -u second runs ($pairs pairs without sync, $syncPairs with)" >&2
  # Untimed: a plain run puts the program's own bytes in every DIR listing
  # file (the runs before left the copy's there), then the twin takes them,
  # so that the copy, which only ever runs on the twin, writes each as many
  # bytes as the program would and never rewrites the board -u runs on.
  set -- $(run program "$name")
  if [ "$3" -ne 0 ] || [ "$(tail -n 1 "$scratch/$name.console")" != "*****  end of input processing  *****" ]; then
    echo "$name failed($3)" >>"$keepResults"
    : >"$failedMark"
    return
  fi
  rm -rf "${scratch:?}/$twin"
  cp -a "$scratch/$name" "$scratch/$twin"
  "$baseline" --inodes "$scratch/$name" >"$scratch/$name.inodes"

  for mode in plain sync; do
    i=0
    count=$pairs
    if [ "$mode" = sync ]; then count=$syncPairs; fi
    while [ "$i" -lt "$count" ]; do
      if [ "$mode" = sync ]; then sync; fi
      echo "$mode program $(run program "$name" -u)" >>"$keepTimes"
      if [ "$mode" = sync ]; then sync; fi
      echo "$mode copy $(run copy "$twin")" >>"$keepTimes"
      i=$((i + 1))
    done
  done

  # A -u run that replaced the DIR listing files would time a plain second
  # run: every file must still be the one the untimed run left.
  changed=$("$baseline" --inodes "$scratch/$name" | paste -d ' ' "$scratch/$name.inodes" - |
    awk '$1 != $2 { n++ } END { print n + 0 }')
  if [ "$changed" -ne 0 ]; then
    echo "bench: -u second runs on $name replaced $changed of its $directories DIR listing files (other inodes after the timed runs)" >&2
  fi
  rm -rf "${scratch:?}/$twin"
  if awk '$2 == "program" && $5 != 0 { bad = 1 } END { exit !bad }' "$keepTimes"; then
    echo "$name failed(-u)" >>"$keepResults"
    : >"$failedMark"
    return
  fi
  summarize "$name" "$bytesIn" "$bytesOut" "$directories" "$reported" "$keepTimes" |
    awk -v changed="$changed" '{ $NF = changed " ok"; print }' >>"$keepResults"
}

# measureFirstRuns NAME DIRECTORIES: BENCH_FIRST_RUNS pairs of first runs (every
# DIR listing file removed before each run); appends one line to the
# first-run results: the board, its directories, the program's median
# seconds, the copy's, the median ratio, the program's peak KiB, the pairs,
# and the directories the program reached (fewer than the board's when it
# was stopped at BENCH_STOP_LIMIT; its cost per directory is then the time
# over the directories it reached).
measureFirstRuns() {
  name=$1
  boardDirectories=$2
  firstTimes=$scratch/$name.first-times
  : >"$firstTimes"
  echo "bench: measuring $name, first runs ($firstRuns pairs without sync)" >&2
  pairs=$firstRuns
  i=0
  while [ "$i" -lt "$pairs" ]; do
    "$baseline" --forget "$scratch/$name"
    set -- $(run program "$name")
    firstSeconds=$1
    echo "program $*" >>"$firstTimes"
    "$baseline" --forget "$scratch/$name"
    echo "copy $(run copy "$name")" >>"$firstTimes"
    if [ "$i" -eq 0 ] && awk -v s="$firstSeconds" -v limit="$slowLimit" 'BEGIN { exit !(s > limit) }'; then
      echo "bench: a first run of $name took ${firstSeconds} s, over BENCH_SLOW_LIMIT=$slowLimit s: reported from that pair alone" >&2
      pairs=1
    fi
    i=$((i + 1))
  done
  awk -v name="$name" -v dirs="$boardDirectories" -v pairs="$pairs" '
    function median(list, n,    i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
        t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
      }
      if (n == 0) return -1
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    $1 == "program" {
      np++; p[np] = $2; reached[np] = $7
      if ($3 > peak) peak = $3
      if ($7 < least) least = $7
    }
    $1 == "copy" {
      nc++; c[nc] = $2
      # Per directory on both sides, so that a stopped run compares too.
      r[nc] = $2 > 0 && reached[nc] > 0 ? (p[nc] / reached[nc]) / ($2 / dirs) : 0
    }
    BEGIN { least = dirs }
    END {
      print name, dirs, median(p, np), median(c, nc), median(r, nc), peak, pairs, least
    }' "$firstTimes" >>"$firstResults"
}

for name in $boards; do
  if ! parameters "$name" >/dev/null; then
    echo "bench: no board named $name" >&2
    exit 2
  fi
  generateBoard "$name"
done
for name in $keepBoards; do
  if ! parameters "$name" >/dev/null; then
    echo "bench: no board named $name in BENCH_KEEP_BOARDS" >&2
    exit 2
  fi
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
  sed 's/^/keep /' "$keepResults"
  cat "$results"
} | awk '
  BEGIN {
    print "| board | bytes in | bytes out | program s | copy s | ratio | program s (sync) |" \
      " copy s (sync) | ratio (sync) | user s | sys s | peak RSS |"
    print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
  }
  function shown(x, format) { return x < 0 ? "-" : sprintf(format, x) }
  # row LABEL LINE: a results line (or a -u results line) as a row.
  function row(label, line,    f, n) {
    n = split(line, f, " ")
    if (f[n] != "ok") { printf "| %s | %s |\n", label, f[2]; return }
    if (f[14] == 0) label = label ", one run"
    printf "| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s | %s | %.2f MiB |\n", \
      label, f[2], f[3], shown(f[5], "%.4f"), shown(f[6], "%.4f"), shown(f[7], "%.2f"), \
      shown(f[8], "%.4f"), shown(f[9], "%.4f"), shown(f[10], "%.2f"), shown(f[11], "%.3f"), \
      shown(f[12], "%.3f"), f[13] / 1024
  }
  $1 == "describe" { shape = $3; for (i = 4; i <= NF; i++) shape = shape " " $i; what[$2] = shape; next }
  $1 == "keep" { sub(/^keep /, ""); kept[$1] = $0; next }
  {
    row($1 " (" what[$1] ")", $0)
    if (!($1 in kept)) next
    n = split(kept[$1], f, " ")
    label = $1 ", -u second run"
    if (f[n] == "ok" && f[n - 1] > 0) {
      label = sprintf("%s (%d of %d DIR listing files replaced: the runs timed replacements)", label, f[n - 1], f[4])
    } else if (f[n] == "ok") {
      label = label " (every DIR listing file unchanged; the copy on a twin of the board)"
    }
    row(label, kept[$1])
  }'

if [ -s "$firstResults" ]; then
  echo
  echo "Boards with all DIR listing files in one folder: the first run (every DIR listing file new)" \
    "and the second run (every one replaced), medians without sync; a ratio is per directory," \
    "program over copy; x 1000dirs is the cost per directory over that of 1000dirs"
  echo
  {
    sed 's/^/second /' "$results"
    sed 's/^/first /' "$firstResults"
  } | awk -v firstRuns="$firstRuns" '
    $1 == "second" && $NF == "ok" { second[$2] = $6; secondCopy[$2] = $7; secondRatio[$2] = $8; next }
    $1 == "first" {
      n++; order[n] = $2; dirs[$2] = $3; first[$2] = $4; firstCopy[$2] = $5; firstRatio[$2] = $6
      peak[$2] = $7; pairs[$2] = $8; reached[$2] = $9
    }
    function ms(seconds, count) { return seconds < 0 || count <= 0 ? -1 : 1000 * seconds / count }
    function shown(x, format) { return x < 0 ? "-" : sprintf(format, x) }
    function times(x, base) { return x < 0 || base <= 0 ? "-" : sprintf("%.2fx", x / base) }
    END {
      print "| board | directories | first run s | copy s | ratio | ms per directory | x 1000dirs |" \
        " second run s | copy s | ratio | ms per directory | x 1000dirs | peak RSS, first runs |"
      print "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
      baseFirst = ms(first["1000dirs"], reached["1000dirs"])
      baseSecond = ("1000dirs" in second) ? ms(second["1000dirs"], dirs["1000dirs"]) : -1
      for (i = 1; i <= n; i++) {
        b = order[i]
        f = ms(first[b], reached[b])
        s = (b in second) ? ms(second[b], dirs[b]) : -1
        note = pairs[b] == 1 && firstRuns > 1 ? " (one pair)" : ""
        if (reached[b] < dirs[b]) note = sprintf(" (stopped at %d directories)", reached[b])
        printf "| %s | %d | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.2f MiB |\n", \
          b, dirs[b], shown(first[b], "%.3f"), note, shown(firstCopy[b], "%.3f"), \
          shown(firstRatio[b], "%.2f"), shown(f, "%.4f"), times(f, baseFirst), \
          (b in second) ? shown(second[b], "%.3f") : "-", (b in second) ? shown(secondCopy[b], "%.3f") : "-", \
          (b in second) ? shown(secondRatio[b], "%.2f") : "-", shown(s, "%.4f"), times(s, baseSecond), \
          peak[b] / 1024
      }
    }'
fi

echo
{
  sed 's/^/second /' "$results"
  sed 's/^/first /' "$firstResults"
  sed 's/^/keep /' "$keepResults"
} | awk -v tmpfs="${BENCH_TMPFS_PASS:-}" '
  $1 == "keep" && $NF == "ok" {
    keepRatio[$2] = $8; keepChanged[$2] = $(NF - 1)
    if ($14 > rss[$2]) rss[$2] = $14
    next
  }
  $1 == "second" && $NF == "ok" {
    b = $2
    ratio[b] = $8; perDirectory[b] = $6 / $5; have[b] = 1
    if ($14 > rss[b]) rss[b] = $14
  }
  $1 == "first" {
    b = $2
    firstPerDirectory[b] = $9 > 0 ? $4 / $9 : -1; complete[b] = $9 == $3; haveFirst[b] = 1
    if ($7 > rss[b]) rss[b] = $7
  }
  END {
    if ("1000dirs" in have && "16000dirs" in have) {
      printf "  per directory, one folder: 1000dirs %.3f ms, 16000dirs %.3f ms (%.2fx)\n", \
        perDirectory["1000dirs"] * 1000, perDirectory["16000dirs"] * 1000, \
        perDirectory["16000dirs"] / perDirectory["1000dirs"]
      verdict("16000dirs per directory <= 1.5x 1000dirs", \
        perDirectory["16000dirs"] <= 1.5 * perDirectory["1000dirs"])
    }
    split("200000dirs 70000files", large, " ")
    for (i = 1; i <= 2; i++) {
      b = large[i]
      if ((b in have) && ("1000dirs" in have)) {
        verdict(b " per directory <= 1.5x 1000dirs, second run", \
          perDirectory[b] <= 1.5 * perDirectory["1000dirs"])
      }
      if ((b in haveFirst) && ("1000dirs" in haveFirst)) {
        verdict(b " per directory <= 1.5x 1000dirs, first run", complete[b] && \
          firstPerDirectory[b] <= 1.5 * firstPerDirectory["1000dirs"])
      }
    }
    if ("200MB" in have) verdict("200MB ratio <= 2.0 (without sync)", ratio["200MB"] <= 2.0)
    if ("20000conf" in have) verdict("20000conf ratio <= 1.5 (without sync)", ratio["20000conf"] <= 1.5)
    if ("65535conf" in have) verdict("65535conf ratio <= 1.3 (without sync)", ratio["65535conf"] <= 1.3)
    # Where nothing changed, -u beats the copy on the disk and nears it on tmpfs.
    limit = tmpfs != "" ? 1.2 : 0.5
    split("20000conf 1000dirs", keptBoards, " ")
    for (i = 1; i <= 2; i++) {
      b = keptBoards[i]
      if (b in keepRatio) {
        verdict(sprintf("%s -u second run ratio <= %.1f (without sync)", b, limit), \
          keepRatio[b] <= limit && keepChanged[b] == 0)
      }
    }
    older = " small 200MB 20000conf 1000dirs 16000dirs "
    anyOlder = 0; olderUnder = 1; allUnder = 1
    for (b in rss) {
      allUnder = allUnder && rss[b] < 4096
      if (index(older, " " b " ")) { anyOlder = 1; olderUnder = olderUnder && rss[b] < 2048 }
    }
    if (anyOlder) verdict("peak RSS under 2 MiB on small to 16000dirs", olderUnder)
    verdict("peak RSS under 4 MiB on every board", allUnder)
    if ("small" in have && "200MB" in have) {
      verdict("peak RSS of small and 200MB within 10%", \
        rss["200MB"] <= rss["small"] * 1.1 && rss["small"] <= rss["200MB"] * 1.1)
    }
  }
  function verdict(what, held) { printf "  %-56s %s\n", what, held ? "met" : "NOT met" }
'

# The tmpfs pass: the same boards measured again on a tmpfs, where the
# boards are generated anew and removed after (BENCH_TMPFS_KEEP=1 keeps
# them), then both passes' ratios side by side.
if [ -z "${BENCH_TMPFS_PASS:-}" ]; then
  tmpfs=${BENCH_TMPFS:-/dev/shm}
  why=
  if [ "$tmpfs" = none ]; then
    why="BENCH_TMPFS=none"
  elif [ ! -d "$tmpfs" ] || [ "$(stat -f -c %T "$tmpfs" 2>/dev/null)" != tmpfs ]; then
    why="$tmpfs is no tmpfs folder"
  else
    used=0
    for name in $boards; do
      size=$(du -sk "$scratch/$name" | awk '{ print $1 }')
      used=$((used + size))
      # The -u runs' twin of the board.
      if measuresKeep "$name"; then used=$((used + size)); fi
    done
    need=$((2 * used))
    if [ "$need" -lt 1048576 ]; then need=1048576; fi
    free=$(df -Pk "$tmpfs" | awk 'NR == 2 { print $4 }')
    if [ "$free" -lt "$need" ]; then why="$tmpfs has $free KiB free, the boards need $need"; fi
  fi
  if [ -n "$why" ]; then
    echo
    echo "No pass on tmpfs: $why."
  else
    tmpfsScratch=$tmpfs/zazeduv-bench-$(id -u)
    echo
    echo "The same boards on tmpfs ($tmpfsScratch):"
    tmpfsStatus=0
    BENCH_TMPFS_PASS=1 sh "$self" "$build" "$tmpfsScratch" || tmpfsStatus=$?
    echo
    echo "Ratios to the copy side by side, medians of the pairs without sync (lowest-highest pair):"
    echo
    {
      sed 's/^/disk /' "$results"
      sed 's/^/tmpfs /' "$tmpfsScratch/results.txt"
      sed 's/^/disk-keep /' "$keepResults"
      sed 's/^/tmpfs-keep /' "$tmpfsScratch/keep-runs.txt"
    } | awk '
      $NF != "ok" { next }
      {
        b = $2
        pass = $1
        if (sub(/-keep$/, "", pass)) {
          # A -u row follows its board; a -u run that replaced files has no figure.
          k = b " -u"
          hasKeep[b] = 1
          if ($(NF - 1) > 0) { ratio[pass, k] = sprintf("%d replaced", $(NF - 1)); next }
        } else {
          k = b
          if (!(b in seen)) { n++; order[n] = b; seen[b] = 1 }
        }
        ratio[pass, k] = sprintf("%.2f (%.2f-%.2f)", $8, $16, $17)
        seconds[pass, k] = sprintf("%.4f / %.4f", $6, $7)
      }
      function cell(k) { return (k in ratio) ? ratio[k] : "-" }
      function secs(k) { return (k in seconds) ? seconds[k] : "-" }
      function line(label, k) {
        printf "| %s | %s | %s | %s | %s |\n", label, cell("disk" SUBSEP k), cell("tmpfs" SUBSEP k), \
          secs("disk" SUBSEP k), secs("tmpfs" SUBSEP k)
      }
      END {
        print "| board | disk ratio | tmpfs ratio | disk s, program / copy | tmpfs s, program / copy |"
        print "|---|--:|--:|--:|--:|"
        for (i = 1; i <= n; i++) {
          b = order[i]
          line(b, b)
          if (b in hasKeep) line(b ", -u second run", b " -u")
        }
      }'
    if [ "${BENCH_TMPFS_KEEP:-0}" != 1 ]; then rm -rf "$tmpfsScratch"; fi
    if [ "$tmpfsStatus" -ne 0 ]; then : >"$failedMark"; fi
  fi
fi

if [ -e "$failedMark" ]; then exit 1; fi
