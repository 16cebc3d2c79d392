#!/usr/bin/env bash
# The Windows benchmark for both DLLs side by side: ICDecompress through Wine's msvfw32 of the
# same 1280 x 1024 photographic frames (DRK1 precision 6 and YUY2) into each output, first with
# the 32-bit DLL, then with the 64-bit one, each registered as vidc.DRK1 and vidc.YUY2 in the
# registry view of its bitness in one Wine prefix. Needs the linux, win32 and win64 presets built.
#   bench/wine/run.sh [REPETITIONS [FRAMES_PER_REPETITION]]
# DRK_WINE_PREFIX names the prefix to use (default build/wine-bench-prefix, made when missing).
# DRK_BENCH_CPU picks the processor the programs are pinned to (default 2); DRKPLAY_CPU caps the
# instruction-set level as for the codec anywhere.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
repetitions=${1:-9}
frames=${2:-50}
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
status=0
for bits in 32 64; do
  dll=$root/build/win$bits/DrkPlay1.dll
  program=$root/build/win$bits/bench/wine/drkplay1_icdecompress_bench.exe
  windll=$(winepath -w "$dll")
  for fcc in DRK1 YUY2; do
    wine reg add "$key" /v "vidc.$fcc" /d "$windll" /f "/reg:$bits" >/dev/null
  done
  echo "== $bits-bit DrkPlay1.dll"
  taskset -c "$cpu" wine "$program" "$winframes" "$repetitions" "$frames" || status=1
done
wineserver -w || true
exit $status
