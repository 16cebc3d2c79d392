#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The example program of docs/api.md, built in this tree against libdrkplay1.so.1, on captures of
# each kind drkplay encode writes and on a YUY2 AVI: its pictures are drkplay convert's, byte for
# byte (drkplay's uncompressed YUY2 AVI, its frames as stored).
# docs/api.md shows the program as it stands.
# Usage: example_test.sh DRKPLAY EXAMPLE WORKDIR SOURCE_DIR
set -u
drkplay=$1
example=$2
work=$3
source=$4
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=64x48:rate=25" -frames:v 6 -pix_fmt yuv422p \
  -strict -1 src.y4m || fail "the source picture"
captures=("coded|" "split|--split" "packed|--packed411 --split" "mirror|--mirror"
  "topdown|--top-down --split --precision 6")
for entry in "${captures[@]}"; do
  IFS='|' read -r name options <<<"$entry"
  # shellcheck disable=SC2086
  "$drkplay" encode -q src.y4m -o "$name.avi" $options || fail "$name: encode"
done
"$drkplay" convert -q coded.avi -o yuy2.avi --format yuy2 || fail "the YUY2 AVI"
for name in coded split packed mirror topdown yuy2; do
  "$example" "$name.avi" "$name.example" 2>example.log || fail "$name: $(cat example.log)"
  "$drkplay" convert -q -y "$name.avi" -o "$name.ref.avi" --format yuy2 || fail "$name: convert"
  ffmpeg -nostdin -v error -i "$name.ref.avi" -c:v copy -f rawvideo "$name.ref" ||
    fail "$name: the reference frames"
  [ -s "$name.ref" ] && cmp -s "$name.example" "$name.ref" ||
    fail "$name: the example's pictures differ from drkplay's"
done
# The page's copy of the program, between its "```c" and "```" lines.
sed -n '/^```c$/,/^```$/p' "$source/docs/api.md" | sed '1d;$d' >shown.c
cmp -s shown.c "$source/examples/drkplay1_example.c" ||
  fail "docs/api.md shows another program than examples/drkplay1_example.c"
e2e_end
