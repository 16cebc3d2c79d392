#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs a host test program in the tests' Wine prefix, with DrkPlay1.dll registered as vidc.DRK1 and
# vidc.YUY2 the way an installer registers a codec (in the registry view of the DLL's bitness).
#   run_host_test.sh PREFIX_DIR DLL_PATH BITS PROGRAM [ARGS...]
set -euo pipefail
prefix=$1 dll=$2 bits=$3 program=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
"$here/wine_prefix.sh" "$prefix" >/dev/null

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

windll=$(winepath -w "$dll")
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
for fcc in DRK1 YUY2; do
  wine reg add "$key" /v "vidc.$fcc" /d "$windll" /f "/reg:$bits" >/dev/null
done

# The program must finish (a hang fails after two minutes) and close with "N passed, 0 failed".
status=0
log=$(mktemp)
timeout 120 wine "$program" "$@" >"$log" 2>&1 || status=$?
cat "$log"
if [ $status -eq 0 ] && ! grep -Eq '^[0-9]+ passed, 0 failed' "$log"; then
  echo "host test did not report its results" >&2
  status=1
fi
rm -f "$log"
exit $status
