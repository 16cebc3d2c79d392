#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Windows benchmark for both DLLs side by side: ICDecompress through Wine's msvfw32 of the
# same 1280 x 1024 photographic frames (DRK1 precisions 5, 6, 7 and YUY2) into each output, with
# the 32-bit DLL and the 64-bit one, each registered as vidc.DRK1 and vidc.YUY2 in the registry
# view of its bitness in one Wine prefix. The two run in turn, one short run of each per round, so
# that a shared machine's drift falls on both alike; per input and output the script prints each
# DLL's median time over the rounds and the median of the rounds' ratios 32-bit / 64-bit. Needs
# the linux, win32 and win64 presets built.
#   bench/wine/run.sh [ROUNDS [FRAMES_PER_ROUND]]
# DRK_WINE_PREFIX names the prefix to use (default build/wine-bench-prefix, made when missing).
# DRK_BENCH_CPU picks the processor the programs are pinned to (default 2); DRKPLAY_CPU caps the
# instruction-set level as for the codec anywhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-9}
frames=${2:-20}
cpu=${DRK_BENCH_CPU:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/build/linux/bench/drkplay1_write_frames" "$work"

prefix=${DRK_WINE_PREFIX:-$root/build/wine-bench-prefix}
"$root/tests/host/wine_prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
winframes=$(winepath -w "$work")
for bits in 32 64; do
  windll=$(winepath -w "$root/build/win$bits/DrkPlay1.dll")
  for fcc in DRK1 YUY2; do
    wine reg add "$key" /v "vidc.$fcc" /d "$windll" /f "/reg:$bits" >/dev/null
  done
done

# Each run: one repetition of FRAMES_PER_ROUND frames per input and output; its lines
# "INPUT OUTPUT median fastest slowest" become "ROUND BITS INPUT OUTPUT ms".
status=0
declare -A level
for round in $(seq "$rounds"); do
  for bits in 32 64; do
    program=$root/build/win$bits/bench/wine/drkplay1_icdecompress_bench.exe
    if ! taskset -c "$cpu" wine "$program" "$winframes" 1 "$frames" >"$work/run.txt"; then
      status=1
    fi
    awk -v r="$round" -v b="$bits" 'NR > 1 && $3 ~ /^[0-9.]+$/ {print r, b, $1, $2, $3}' \
      "$work/run.txt" >>"$work/times.txt"
    level[$bits]=$(sed -n '1s/.*level \([a-z0-9]*\).*/\1/p' "$work/run.txt")
    grep refused "$work/run.txt" | sed "s/^/$bits-bit: /" >&2 || true
  done
done
wineserver -w || true

# Medians over the rounds, and the median of the paired ratios, after the level each DLL ran at
# as its program reports it (the processor's highest, or DRKPLAY_CPU's cap below it).
echo "instruction-set level: 32-bit DLL ${level[32]:-unknown}, 64-bit DLL ${level[64]:-unknown};" \
  "DRKPLAY_CPU=${DRKPLAY_CPU:-(unset)}"
printf "%-8s %-7s %10s %10s %8s  (ms per frame, medians of %d rounds of %d frames)\n" input output \
  32-bit 64-bit 32/64 "$rounds" "$frames"
awk '
  function median(list, n,   i, j, t, a) {
    n = split(list, a, " ")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; --j) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
    }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { t[$1, $2, $3 " " $4] = $5; cases[$3 " " $4] = 1; seen[$1] = 1 }
  END {
    for (c in cases) {
      l32 = l64 = ratios = ""
      for (r in seen) {
        if (((r, 32, c) in t) && ((r, 64, c) in t)) {
          l32 = l32 " " t[r, 32, c]; l64 = l64 " " t[r, 64, c]
          ratios = ratios " " t[r, 32, c] / t[r, 64, c]
        }
      }
      if (ratios == "") continue
      split(c, io, " ")
      printf "%-8s %-7s %10.3f %10.3f %8.3f\n", io[1], io[2], median(l32), median(l64),
             median(ratios)
    }
  }' "$work/times.txt" | sort -k1,1 -k2,2
exit $status
