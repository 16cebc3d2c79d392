# shellcheck shell=bash
# Shared by drkplay's end-to-end scripts (sourced, not run): the work folder, the failure count,
# the comparisons of ffmpeg's figures, the interrupted run and the closing summary.

# Starts afresh in the folder $1 and goes into it.
e2e_begin() {
  rm -rf "$1"
  mkdir -p "$1"
  cd "$1" || exit 1
  failures=0
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

at_least() {  # $1 >= $2, "inf" counting as infinite
  [ "$1" = inf ] && return 0
  [ -n "$1" ] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'
}

# Runs the command after $3 in the folder sig (empty, below the work folder), writing its output
# $1; once the first file appears there, sends it signal $2 and wants the exit status $3 and an
# empty folder: no partial output left behind.
interrupted_run() {
  local out=$1 sig=$2 status=$3 pid started got
  shift 3
  (cd sig && exec "$@") &
  pid=$!
  # The first file (a partial output, or a finished PNG frame) means writing has begun.
  for _ in $(seq 1000); do
    [ -n "$(ls -A sig)" ] && break
    sleep 0.002
  done
  kill -STOP $pid 2>/dev/null
  started=$(ls -A sig | wc -l)
  kill -"$sig" $pid 2>/dev/null
  kill -CONT $pid 2>/dev/null
  wait $pid
  got=$?
  [ "$started" -ge 1 ] || fail "$out: no output seen before SIG$sig"
  [ $got -eq "$status" ] || fail "$out: status $got after SIG$sig, wanted $status"
  [ -z "$(ls -A sig)" ] || fail "$out: SIG$sig left $(ls -A sig | head -3 | tr '\n' ' ')"
}

# The summary and the exit status of the script.
e2e_end() {
  if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
  fi
  echo "all passed"
}
