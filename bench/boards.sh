# The benchmark's boards, shared by run.sh and profile.sh (sourced, with
# $makeBoard, $scratch and $scale set).

# requireTools WHO HINT TOOL...: stops with a line that names the first TOOL
# that is not an executable file, and how to build it.
requireTools() {
  who=$1
  hint=$2
  shift 2
  for tool in "$@"; do
    if [ ! -x "$tool" ]; then
      echo "$who: $tool is missing; build first ($hint does)" >&2
      exit 2
    fi
  done
}

# scaled VALUE LIMIT: VALUE times BENCH_SCALE, rounded, at least 1, at most LIMIT.
scaled() {
  awk -v v="$1" -v s="$scale" -v limit="$2" 'BEGIN {
    n = int(v * s + 0.5); if (n < 1) n = 1; if (n > limit) n = limit; print n }'
}

# generate NAME [--one-folder [--unrelated N]] SEED CONFERENCES DIRECTORIES LINES
generate() {
  name=$1
  shift
  board=$scratch/$name
  params="$*"
  if [ -f "$board/bench.params" ] && [ "$(cat "$board/bench.params")" = "$params" ]; then
    return
  fi
  echo "bench: generating board $name ($params)" >&2
  rm -rf "$board"
  mkdir -p "$board"
  started=$(date +%s)
  "$makeBoard" "$@" "$board"
  echo "$params" >"$board/bench.params"
  echo "bench: board $name generated in $(($(date +%s) - started)) s" >&2
}

# parameters NAME: the make_board arguments of a board.
parameters() {
  case $1 in
    small) echo "11 2 3 1000" ;;
    200MB) echo "22 8 25 $(scaled 11000 10000000)" ;;
    20000conf) echo "33 $(scaled 20000 65535) 1 30" ;;
    1000dirs) echo "--one-folder 44 1 1000 20" ;;
    16000dirs) echo "--one-folder 55 1 16000 20" ;;
    65536dirs) echo "--one-folder 61 1 65536 20" ;;
    100000dirs) echo "--one-folder 63 1 100000 20" ;;
    200000dirs) echo "--one-folder 66 1 200000 20" ;;
    70000files) echo "--one-folder --unrelated 70000 77 1 1000 20" ;;
    65535conf) echo "--one-folder 88 65535 3 20" ;;
    *) return 1 ;;
  esac
}

# generateBoard NAME: the board of that name, generated unless it is there.
generateBoard() {
  set -- "$1" $(parameters "$1")
  generate "$@"
}

# inOneFolder NAME: whether the board keeps all its DIR listing files in one
# folder (the boards whose first and second runs are shown).
inOneFolder() {
  set -- $(parameters "$1")
  [ "$1" = --one-folder ]
}

# describe NAME: the board's shape, for the table.
describe() {
  set -- $(parameters "$1")
  if [ "$1" = --one-folder ] && [ "$2" = --unrelated ]; then
    echo "$6 directories with their DIR files in one folder beside $3 other files x $7 lines"
  elif [ "$1" = --one-folder ] && [ "$3" != 1 ]; then
    echo "$3 conferences x $4 directories with all DIR files in one folder x $5 lines"
  elif [ "$1" = --one-folder ]; then
    echo "$4 directories with their DIR files in one folder x $5 lines"
  else
    echo "$2 conferences x $3 directories x $4 lines"
  fi
}

