#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs what DrkPlay1 needs on Debian 12 and builds every configuration:
#   linux       the native library libdrkplay1.so, the tests, the benchmarks and the tools
#   linux-asan  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   linux-fuzz  the libFuzzer targets (clang) with AddressSanitizer and UndefinedBehaviorSanitizer
#   linux-tsan  the thread soak, drkplay and the GStreamer element with ThreadSanitizer
#   win32/win64 DrkPlay1.dll for 32- and 64-bit Windows, with their tests (run under Wine)
# Usage: scripts/setup.sh [PRESET ...]   (default: all six)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ make pkg-config googletest libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev libcli11-dev ffmpeg libavcodec-dev libyuv-dev
          nlohmann-json3-dev libswscale-dev valgrind
          libavformat-dev libavutil-dev libswresample-dev libavfilter-dev
          g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
          wine wine64 wine32:i386
          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
          gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps
          libvlccore-dev vlc-bin vlc-plugin-base
          clang libclang-rt-14-dev llvm clang-format go-md2man
          dpkg-dev debhelper fakeroot file lintian bash-completion man-db
          totem python3 python3-gi gir1.2-gnomedesktop-3.0 bubblewrap debootstrap chromium
          ffmpegthumbnailer shared-mime-info libglib2.0-bin
          parallel slurm-wlm munge)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(linux linux-asan linux-fuzz linux-tsan win32 win64)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
