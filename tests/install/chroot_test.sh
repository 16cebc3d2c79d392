#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The source package built clean: scripts/package.sh --chroot builds the source package and the
# binary packages from it in a fresh minimal Debian chroot that holds only what debian/control's
# Build-Depends bring in (lintian with no error), within MINUTES minutes. The packages it leaves in
# OUT_DIR are the ones package_test.sh installs.
#   chroot_test.sh SOURCE_DIR OUT_DIR [MINUTES]
# Runs only from the test preset "packages" (DRK_PACKAGE_TESTS=1) and as root, since it
# bootstraps a Debian system and chroots into it; skipped otherwise (status 77).
set -euo pipefail
source_dir=$(realpath "$1") out=$(realpath -m "$2") minutes=${3:-40}
if [ "${DRK_PACKAGE_TESTS:-}" != 1 ]; then
  echo "SKIPPED: runs from scripts/test.sh packages (ctest --preset packages) only"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: debootstrap and chroot need root"
  exit 77
fi

version=$(sed -n 's/^project(DrkPlay1 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
rm -rf "$out"
start=$(date +%s)
# SIGTERM first, so that package.sh removes its chroot; the chroot's processes end with it.
status=0
timeout --kill-after=60 "${minutes}m" "$source_dir/scripts/package.sh" --chroot "$out" || status=$?
took=$(($(date +%s) - start))
if [ $status -eq 124 ]; then
  echo "FAIL: the build in the chroot took more than $minutes minutes"
  exit 1
fi
[ $status -eq 0 ] || { echo "FAIL: scripts/package.sh --chroot (status $status)"; exit 1; }

failures=0
for f in "drkplay1_$version.dsc" "drkplay1_$version.tar.xz" "libdrkplay1-1_${version}_*.deb" \
         "libdrkplay1-dev_${version}_*.deb" "drkplay_${version}_*.deb" \
         "gstreamer1.0-drk1_${version}_*.deb" "vlc-plugin-drk1_${version}_*.deb"; do
  if ! compgen -G "$out/$f" >/dev/null; then
    echo "FAIL: no $f from the build in the chroot"
    failures=$((failures + 1))
  fi
done
echo "the build in the chroot took $((took / 60)) min $((took % 60)) s"
[ $failures -eq 0 ] || exit 1
echo "PASSED"
