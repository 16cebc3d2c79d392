# SPDX-License-Identifier: BSD-2-Clause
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

# Whether process $1 has begun writing in the folder $2: a file has appeared there (a finished PNG
# frame, a fallback temporary file) or the process holds one open (an unnamed file being written).
writing_in() {
  [ -n "$(ls -A "$2")" ] && return 0
  ls -l "/proc/$1/fd" 2>/dev/null | grep -qF -- "-> $(cd "$2" && pwd)/"
}

# Starts the command after $1 in the folder $1 (below the work folder) in the background, sets
# run_pid, and waits until it has begun writing there; false when it ends first.
start_writing() {
  local dir=$1
  shift
  (cd "$dir" && exec "$@") &
  run_pid=$!
  for _ in $(seq 2000); do
    writing_in "$run_pid" "$dir" && return 0
    kill -0 "$run_pid" 2>/dev/null || return 1
    sleep 0.002
  done
  return 1
}

# Runs the command after $3 in the folder sig (empty, below the work folder), writing its output
# $1; once it has begun writing there, sends it signal $2 and wants the exit status $3 and an
# empty folder: no partial output left behind.
interrupted_run() {
  local out=$1 sig=$2 status=$3 started=0 got
  shift 3
  start_writing sig "$@" && started=1
  kill -STOP "$run_pid" 2>/dev/null
  kill -"$sig" "$run_pid" 2>/dev/null
  kill -CONT "$run_pid" 2>/dev/null
  wait "$run_pid"
  got=$?
  [ "$started" -eq 1 ] || fail "$out: no writing seen before SIG$sig"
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
