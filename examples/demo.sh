#!/bin/sh
# Runs zazeduv on the example board.
#
#   sh examples/demo.sh PROGRAM SCRATCH      (make demo: build/release/zazeduv build/demo)
#
# The board is copied to SCRATCH (an old copy there is removed first) and the
# program runs in that copy, so the board in examples/board is never written.
# Shows the console output, the exit status and one DIR listing file, then
# exits with the program's exit status.
set -u

if [ $# -ne 2 ]; then
  echo "usage: sh examples/demo.sh PROGRAM SCRATCH" >&2
  exit 2
fi
program=$1
scratch=$2
board=$(cd "$(dirname "$0")" && pwd)/board
shown=C/PCB/GAMES/DIR1 # DIR listing file of "Arcade and Puzzle Games"

case $program in
  /*) ;;
  *) program=$(pwd)/$program ;;
esac
if [ ! -x "$program" ]; then
  echo "demo: no program at $program (make demo builds it)" >&2
  exit 1
fi
case $scratch in
  "" | / | . | ..)
    echo "demo: refusing to use '$scratch' as the scratch folder" >&2
    exit 2
    ;;
esac

rm -rf "$scratch" || exit 1
mkdir -p "$(dirname "$scratch")" || exit 1
cp -R "$board" "$scratch" || exit 1

echo "== zazeduv in $scratch (a copy of examples/board)"
echo "== console output:"
(cd "$scratch" && "$program")
status=$?
echo "== exit status: $status"
echo

if [ -f "$scratch/$shown" ]; then
  echo "== $shown, the DIR listing file written from C/FILES/ARCADE/QVFILES.BBS"
  echo "== (cat -v: ^M is the CR of each CR LF line end)"
  cat -v "$scratch/$shown"
  echo
  echo "== the listing source it was made from:"
  cat -v "$scratch/C/FILES/ARCADE/QVFILES.BBS"
else
  echo "== the run wrote no $shown"
fi
echo
echo "== every DIR listing file of the board is in $scratch/C/PCB/*/DIR*"
exit $status
