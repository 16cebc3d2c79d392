#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# drkplay's bash completion against the built program: its commands, each command's options, the
# values of an option that admits a fixed set, names of files where a value is a file, nothing
# where it is a number or flags. The completion reads the program's --help, so this also catches
# a help layout it no longer understands.
#   completion_test.sh COMPLETION DRKPLAY WORK_DIR
set -euo pipefail
completion=$1 drkplay=$(realpath "$2") work=$3
# shellcheck source=../../tools/drkplay/completion.bash
. "$completion"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
touch capture.avi
mkdir archive
failures=0

# Each case: the words before the one completed | the word completed | the words offered.
cases=(
  "||info convert encode repair verify report thumbnail"
  "|ve|verify"
  "verify capture.avi|capt|capture.avi"
  "|co|convert"
  "|--v|--version"
  "convert|--fo|--format"
  "convert|--dei|--deinterlace"
  "convert --field-order||tff bff progressive"
  "convert --aspect||"
  "convert --format|rgb|rgb555 rgb565 rgb24 rgb32 rgb8"
  "encode --precision||5 6 7"
  "convert capture.avi -o|capt|capture.avi"
  "convert capture.avi capture.avi|capt|capture.avi"
  "convert capture.avi capture.avi -o|arc|archive"
  "encode capture.avi --audio|capt|capture.avi"
  "convert capture.avi --framemd5|capt|capture.avi"
  "repair capture.avi --stream-flags||"
  "convert --threads||"
  "info|--|--help --json --registry"
  "encode|--pa|--packed411"
  "report|--j|--json"
  "report capture.avi -o|capt|capture.avi"
  "|th|thumbnail"
  "thumbnail|--si|--size"
  "thumbnail --size||"
  "thumbnail capture.avi -o|capt|capture.avi"
)
for c in "${cases[@]}"; do
  IFS='|' read -r before current want <<<"$c"
  read -ra words <<<"$before"
  COMP_WORDS=("$drkplay" "${words[@]}" "$current")
  COMP_CWORD=$((${#words[@]} + 1))
  COMPREPLY=()
  _drkplay
  got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "FAIL: drkplay $before '$current': offered '$got', wanted '$want'"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "all passed"
[ $failures -eq 0 ]
