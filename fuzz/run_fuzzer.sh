#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs one fuzz target on the checked-in inputs.
#   run_fuzzer.sh replay-replay BINARY TARGET FUZZ_DIR WORK_DIR   every seed and regression once
#   run_fuzzer.sh replay-fuzz   BINARY TARGET FUZZ_DIR WORK_DIR   the same with a libFuzzer binary
#   run_fuzzer.sh runs BINARY TARGET FUZZ_DIR WORK_DIR SEED RUNS [ARGS...]
#                                 RUNS executions from the checked-in inputs with the random seed
#                                 SEED, the same inputs on every run of the same binary; new inputs
#                                 go to WORK_DIR/TARGET-runs (emptied first), findings to
#                                 WORK_DIR/TARGET-crash-*
#   run_fuzzer.sh fuzz BINARY TARGET FUZZ_DIR WORK_DIR SECONDS [ARGS...]
#                                 fuzzes for SECONDS; new inputs go to WORK_DIR/TARGET, findings to
#                                 WORK_DIR/TARGET-crash-* (the checked-in corpus is not changed)
set -euo pipefail
mode=$1 binary=$2 target=$3 fuzz_dir=$4 work=$5
shift 5
inputs=()
for dir in "$fuzz_dir/regressions/$target" "$fuzz_dir/corpus/$target"; do
  [ -d "$dir" ] && inputs+=("$dir")
done
case "$mode" in
  replay-replay)
    exec "$binary" "${inputs[@]}"
    ;;
  replay-fuzz)
    exec "$binary" -runs=0 "${inputs[@]}"
    ;;
  runs)
    seed=$1 runs=$2
    shift 2
    rm -rf "${work:?}/$target-runs"
    mkdir -p "$work/$target-runs"
    # The same inputs on every run: -reload=0 rereads no corpus on a timer, and without address
    # randomisation the pointers the instrumented comparisons record, which feed the mutations,
    # are the same each time.
    fixed=()
    if setarch "$(uname -m)" -R true 2>/dev/null; then
      fixed=(setarch "$(uname -m)" -R)
    else
      echo "run_fuzzer.sh: address randomisation cannot be turned off; this run may differ" >&2
    fi
    exec "${fixed[@]}" "$binary" -seed="$seed" -runs="$runs" -reload=0 -print_final_stats=1 \
      -artifact_prefix="$work/$target-" "$@" "$work/$target-runs" "${inputs[@]}"
    ;;
  fuzz)
    seconds=$1
    shift
    mkdir -p "$work/$target"
    exec "$binary" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$target-" "$@" "$work/$target" "${inputs[@]}"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
