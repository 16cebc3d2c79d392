#!/usr/bin/env bash
# Builds the Debian packages libdrkplay1 (the codec library), drkplay (the program, its manual
# and bash completion), gstreamer1.0-drk1 (the GStreamer element) and vlc-plugin-drk1 (the VLC
# plugin) from this tree with
# dpkg-buildpackage and debian/, checks them with lintian, and puts them into OUT_DIR:
#   scripts/package.sh [OUT_DIR]     (default build/packages; JOBS=N compiles N at once, default 4)
# Install them with
#   sudo apt install ./drkplay_*.deb ./libdrkplay1_*.deb ./gstreamer1.0-drk1_*.deb \
#       ./vlc-plugin-drk1_*.deb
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

# dpkg-buildpackage writes next to the source folder: build a copy, in a folder of this run's own
# under build/. The copy holds what git tracks or would track (uncommitted changes included), or
# everything but build/ outside a git checkout.
mkdir -p "$root/build"
work=$(mktemp -d "$root/build/deb.XXXXXX")
source=$work/drkplay1-$version
mkdir -p "$source"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
      tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$source" -xf -
else
  tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$source" -xf -
fi

echo "== dpkg-buildpackage"
if ! (cd "$source" &&
      DEB_BUILD_OPTIONS="parallel=${JOBS:-4} ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage --build=binary --no-sign) >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (the whole log: $work/build.log)" >&2
  exit 1
fi

# Earlier builds of these packages in OUT_DIR give way; nothing else there is touched.
names=(libdrkplay1 drkplay gstreamer1.0-drk1 vlc-plugin-drk1)
mkdir -p "$out"
built=()
for name in "${names[@]}"; do
  rm -f "$out/${name}_"*.deb "$out/${name}-dbgsym_"*.deb
  for f in "$work/${name}_"*.deb "$work/${name}-dbgsym_"*.deb; do
    [ -e "$f" ] || continue
    mv "$f" "$out/"
    built+=("$out/$(basename "$f")")
  done
done
rm -rf "$work"

echo "== lintian"
lintian --fail-on error "${built[@]}"

echo "== packages"
printf '%s\n' "${built[@]}"
