#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Makes a fresh Wine prefix for the tests under the build tree (once), with the null graphics driver
# so that window and GDI calls work without a display.
#   wine_prefix.sh PREFIX_DIR
set -euo pipefail
export WINEPREFIX=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY
if [ -f "$WINEPREFIX/.drk-ready" ]; then exit 0; fi
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# A program that crashes ends at once instead of waiting in the debugger.
for view in 32 64; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' \
      /f "/reg:$view" >/dev/null 2>&1
done
wineserver -w || true
touch "$WINEPREFIX/.drk-ready"
echo "Wine prefix ready: $WINEPREFIX"
