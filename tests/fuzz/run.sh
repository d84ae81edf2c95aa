#!/bin/sh
# Builds the libFuzzer targets against the product sources and runs each for
# FUZZ_SECONDS seconds (60 by default; 10 is the CI smoke run), starting from
# the seed corpus in tests/fuzz/corpus/<target>/. Everything it makes stays
# in the build folder given as $1 (build/fuzz by default): the targets, the
# growing corpus, the logs, and the input of any fault found.
# Exits non-zero when a target does not build or finds a fault.
#
# Usage: sh tests/fuzz/run.sh [build-folder]
set -eu

cd "$(dirname "$0")/../.."
root=$(pwd)
out=${1:-build/fuzz}
case $out in /*) ;; *) out=$root/$out ;; esac
seconds=${FUZZ_SECONDS:-60}
targets="reader_fuzz layout_fuzz dosname_fuzz"

# clang with its fuzzer runtime, installed through apt-get when absent.
have_fuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  probe=$out/probe
  mkdir -p "$probe"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
    >/dev/null 2>&1 || ok=1
  rm -rf "$probe"
  return $ok
}
# The runtime must be the one of the installed clang's major version: its
# package is libclang-rt-N-dev, or on older releases part of
# libclang-common-N-dev; libclang-rt-dev follows the release's default clang.
if ! have_fuzzer; then
  sudo=
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then sudo=sudo; fi
  apt="$sudo apt-get -o Acquire::Retries=3 -y -q"
  export DEBIAN_FRONTEND=noninteractive
  $apt update || true
  command -v clang++ >/dev/null 2>&1 || $apt install --no-install-recommends clang || true
  major=$(clang++ --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  for runtime in ${major:+libclang-rt-$major-dev libclang-common-$major-dev} libclang-rt-dev; do
    apt-cache show "$runtime" >/dev/null 2>&1 || continue
    echo "fuzz: clang ${major:-?}: installing $runtime"
    $apt install --no-install-recommends "$runtime" || continue
    have_fuzzer && break
  done
  have_fuzzer || { echo "fuzz: clang cannot build a fuzzer here" >&2; exit 1; }
fi

flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined
  -fno-sanitize-recover=all -Wall -Wextra -Wshadow -I$root"
mkdir -p "$out/obj"

# The product, without main.cpp and the unit tests, compiled once for all
# targets.
# Waits for the jobs started in the background; fails when one failed.
pids=
running=0
built=0
wait_all() {
  status=0
  for pid in $pids; do wait "$pid" || status=1; done
  pids=
  running=0
  return $status
}
# At most $jobs compilers at once (FUZZ_JOBS, else the cores up to 8), so
# that the build never crowds the machine's process table.
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -le 8 ] || jobs=8
started() {
  pids="$pids $1"
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait_all || built=1; fi
}

objects=
for source in textfile/*.cpp board/*.cpp fileio/*.cpp driver/*.cpp; do
  case $source in *_test.cpp | driver/main.cpp) continue ;; esac
  object=$out/obj/$(echo "$source" | tr / _).o
  objects="$objects $object"
  # shellcheck disable=SC2086
  clang++ $flags -fsanitize=fuzzer-no-link -c "$source" -o "$object" &
  started $!
done
wait_all || built=1
[ "$built" -eq 0 ] || { echo "fuzz: the product does not build" >&2; exit 1; }

for target in $targets; do
  # shellcheck disable=SC2086
  clang++ $flags -fsanitize=fuzzer "tests/fuzz/$target.cpp" $objects -o "$out/$target" &
  started $!
done
wait_all || built=1
[ "$built" -eq 0 ] || { echo "fuzz: a target does not build" >&2; exit 1; }

failed=
summary=
for target in $targets; do
  work=$out/work/$target
  corpus=$out/corpus/$target
  mkdir -p "$work" "$corpus" "$out/artifacts"
  log=$out/$target.log
  echo "fuzz: $target for $seconds s"
  status=0
  # Run inside its own work folder: the targets make their files in the
  # current folder.
  (cd "$work" && "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
    "$corpus" "$root/tests/fuzz/corpus/$target") >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed="$failed $target"
    summary="$summary
  $target: FAULT after ${runs:-?} executions (see $log and $out/artifacts/)"
    tail -n 40 "$log" >&2
  else
    summary="$summary
  $target: ${runs:-?} executions, no fault"
  fi
done

echo "fuzz: results ($seconds s each):$summary"
[ -z "$failed" ] || { echo "fuzz: faults found in:$failed" >&2; exit 1; }
