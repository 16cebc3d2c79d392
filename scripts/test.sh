#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the whole test suite: native, native under AddressSanitizer, and both Windows builds under
# Wine (unit tests against the real Win32 platform layer, and the host tests through Wine's video
# compression manager), then the Debian packages. Builds first when needed.
# Usage: scripts/test.sh [PRESET ...]   (default: all six and packages; linux-fuzz replays each
# fuzz target's inputs and runs it a fixed number of times from a fixed seed, linux-tsan runs the
# thread soak, drkplay's threads and the GStreamer element's under ThreadSanitizer, packages (on
# the linux build; root only, skipped otherwise) builds the source package in a fresh Debian
# chroot, installs what it built system-wide, uses it and purges it)
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux linux-asan linux-fuzz linux-tsan win32 win64 packages)
builds=()
for preset in "${presets[@]}"; do
  [ "$preset" = packages ] && preset=linux
  [[ " ${builds[*]} " == *" $preset "* ]] || builds+=("$preset")
done
scripts/setup.sh "${builds[@]}"
export WINEDEBUG=-all
status=0
for preset in "${presets[@]}"; do
  echo "== test $preset"
  if [ "$preset" = packages ]; then
    JOBS=$(nproc) ctest --preset packages || status=1
  else
    ctest --preset "$preset" -j 2 || status=1
  fi
done
exit $status
