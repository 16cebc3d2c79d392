#!/usr/bin/env bash
# Builds the Debian packages libdrkplay1 (the codec library), drkplay (the program, its manual
# and bash completion) and gstreamer1.0-drk1 (the GStreamer element) from this tree with
# dpkg-buildpackage and debian/, checks them with lintian, and puts them into OUT_DIR:
#   scripts/package.sh [OUT_DIR]     (default build/packages; JOBS=N compiles N at once, default 4)
# Install them with
#   sudo apt install ./drkplay_*.deb ./libdrkplay1_*.deb ./gstreamer1.0-drk1_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build/packages}")

version=$(sed -n 's/^project(DrkPlay1 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packaged=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$packaged" ]; then
  echo "package.sh: debian/changelog is at $packaged, CMakeLists.txt at $version: add a" \
       "changelog entry (dch -v $version)" >&2
  exit 1
fi

# dpkg-buildpackage writes next to the source folder: build a copy under build/deb. The copy holds
# what git tracks or would track (uncommitted changes included), or everything but build/ outside
# a git checkout.
work=$root/build/deb
source=$work/drkplay1-$version
rm -rf "$work"
mkdir -p "$source"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
      tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$source" -xf -
else
  tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$source" -xf -
fi

echo "== dpkg-buildpackage (log: $work/build.log)"
if ! (cd "$source" &&
      DEB_BUILD_OPTIONS="parallel=${JOBS:-4} ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage --build=binary --no-sign) >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (the whole log: $work/build.log)" >&2
  exit 1
fi

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.ddeb
mv "$work"/*.deb "$out"/
mv "$work"/*.ddeb "$out"/ 2>/dev/null || true
rm -rf "$source"

echo "== lintian"
lintian --fail-on error "$out"/*.deb

echo "== packages in $out"
ls -1 "$out"
