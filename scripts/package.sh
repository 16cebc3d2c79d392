#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian packages libdrkplay1-1 (the codec library), libdrkplay1-dev (its header, link
# and pkg-config file), drkplay (the program, its manual and bash completion), gstreamer1.0-drk1
# (the GStreamer element) and vlc-plugin-drk1 (the VLC plugin) from this tree with
# dpkg-buildpackage and debian/, checks them with lintian, and puts them into OUT_DIR:
#   scripts/package.sh [--chroot] [OUT_DIR]   (default build/packages; JOBS=N compiles N at once,
#                                              default 4)
# Install them with
#   sudo apt install ./drkplay_*.deb ./libdrkplay1-1_*.deb ./gstreamer1.0-drk1_*.deb \
#       ./vlc-plugin-drk1_*.deb
# (and ./libdrkplay1-dev_*.deb to build programs on the codec's C interface)
#
# --chroot builds the source package and the binary packages from it in a fresh minimal Debian
# chroot (debootstrap's buildd variant, the suite DRK_DEBIAN_SUITE, default bookworm) holding only
# what debian/control's Build-Depends bring in, so a missing one fails the build. It needs root.
# The packages come from the Debian archive this machine's apt uses (the entries for that suite
# and its -updates and -security suites in /etc/apt/sources.list and sources.list.d/), or from
# DRK_DEBIAN_MIRROR. The bootstrapped system is kept in build/chroot/ as a tarball, with the
# packages downloaded since, so a second run downloads nothing that has not changed; each run
# unpacks a fresh copy and removes it afterwards. OUT_DIR then also gets the source package (.dsc
# and .tar.xz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
chroot=0
if [ "${1:-}" = --chroot ]; then
  chroot=1
  shift
fi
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
copy_source() {  # FOLDER
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        tar -C "$root" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$1" -xf -
  else
    tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
  fi
}

mkdir -p "$root/build"
work=$(mktemp -d "$root/build/deb.XXXXXX")
cleanup() {
  # A chroot's mounts live in a mount namespace of its own and are gone when it ends, so nothing
  # below the work folder is mounted here; --one-file-system holds to that all the same.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
source=drkplay1-$version

# The Debian archive's entries this machine's apt uses for SUITE and its -updates and -security
# suites, one "URI SUITE" a line (one-line .list files and deb822 .sources files).
debian_sources() {  # SUITE
  local files=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && files+=("$f")
  done
  if [ ${#files[@]} -gt 0 ]; then
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "${files[@]}" |
        awk -v s="$1" '$1 == "deb" && ($3 == s || $3 == s "-updates" || $3 == s "-security") &&
                       / main( |$)/ { print $2, $3 }'
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v s="$1" '
      function flush(  i, j, nu, ns, u, v) {
        if (types ~ /(^| )deb( |$)/ && comps ~ /(^| )main( |$)/ && enabled != "no") {
          nu = split(uris, u, " "); ns = split(suites, v, " ")
          for (i = 1; i <= nu; i++)
            for (j = 1; j <= ns; j++)
              if (v[j] == s || v[j] == s "-updates" || v[j] == s "-security") print u[i], v[j]
        }
        types = uris = suites = comps = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = "" ; sub(/^ +/, "") }
      key == "types" { types = $0 } key == "uris" { uris = $0 } key == "suites" { suites = $0 }
      key == "components" { comps = $0 } key == "enabled" { enabled = tolower($0) }
      END { flush() }' "$f"
  done
}

# Builds in a fresh chroot, as an unprivileged user: the source package from the copy in
# $work/$source, then the binary packages from the source package unpacked. Leaves them in $work.
build_in_chroot() {
  local suite=${DRK_DEBIAN_SUITE:-bookworm} arch mirror entries cache base tree
  if [ "$(id -u)" -ne 0 ]; then
    echo "package.sh: --chroot needs root (debootstrap and chroot)" >&2
    exit 1
  fi
  command -v debootstrap >/dev/null || { echo "package.sh: debootstrap is missing" >&2; exit 1; }
  arch=$(dpkg --print-architecture)
  if [ -n "${DRK_DEBIAN_MIRROR:-}" ]; then
    entries=$(printf '%s %s\n' "$DRK_DEBIAN_MIRROR" "$suite" "$DRK_DEBIAN_MIRROR" "$suite-updates")
  else
    entries=$(debian_sources "$suite" | awk '!seen[$0]++')
  fi
  mirror=$(awk -v s="$suite" '$2 == s { print $1; exit }' <<<"$entries")
  if [ -z "$mirror" ]; then
    echo "package.sh: apt here names no Debian archive for $suite (set DRK_DEBIAN_MIRROR)" >&2
    exit 1
  fi

  cache=$root/build/chroot
  base=$cache/$suite-buildd-$arch.tar
  mkdir -p "$cache/archives/partial"
  if [ ! -s "$base" ]; then
    echo "== debootstrap $suite (kept in $base)"
    local fresh
    fresh=$(mktemp -d "$cache/bootstrap.XXXXXX")
    local keyring=()
    [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
        keyring=(--keyring=/usr/share/keyrings/debian-archive-keyring.gpg)
    if ! debootstrap --variant=buildd --arch="$arch" "${keyring[@]}" "$suite" "$fresh" \
           "$mirror" >"$work/debootstrap.log" 2>&1; then
      tail -n 20 "$work/debootstrap.log" >&2
      rm -rf --one-file-system "$fresh"
      echo "package.sh: debootstrap failed (the whole log: $work/debootstrap.log)" >&2
      exit 1
    fi
    rm -f "$fresh"/var/cache/apt/archives/*.deb
    tar -C "$fresh" --numeric-owner -cf "$base.tmp" .
    mv "$base.tmp" "$base"
    rm -rf --one-file-system "$fresh"
  fi

  echo "== the chroot"
  tree=$work/chroot
  mkdir "$tree"
  tar -C "$tree" --numeric-owner -xf "$base"
  chmod 755 "$tree"
  awk '{ print "deb", $1, $2, "main" }' <<<"$entries" >"$tree/etc/apt/sources.list"
  rm -f "$tree"/etc/apt/sources.list.d/*
  cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
  mkdir -p "$tree/build/src"
  mv "$work/$source" "$tree/build/src/$source"
  cat >"$tree/build/build.sh" <<EOF
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
apt_get() { apt-get -q -y -o APT::Keep-Downloaded-Packages=true "\$@"; }
chown _apt:root /var/cache/apt/archives/partial
echo "== apt-get update"
apt_get update
apt_get dist-upgrade
echo "== the Build-Depends"
apt_get --no-install-recommends build-dep /build/src/$source
apt_get autoclean  # the kept packages the archive no longer has
useradd --create-home --home-dir /build/home builder
chown -R builder: /build
echo "== the source package"
cd /build/src/$source
runuser -u builder -- dpkg-buildpackage --build=source --no-sign
echo "== the binary packages from it"
cd /build
runuser -u builder -- dpkg-source -x /build/src/drkplay1_$version.dsc /build/$source
cd /build/$source
runuser -u builder -- env DEB_BUILD_OPTIONS="parallel=${JOBS:-4} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage --build=binary --no-sign
EOF
  # A mount and process namespace of its own: the mounts and every process in the chroot end with
  # it, also when the build is killed.
  if ! unshare --mount --pid --fork --kill-child --propagation private \
         sh -c 'set -e
                mount -t proc proc "$1/proc"
                mount -t tmpfs -o mode=1777 tmpfs "$1/tmp"
                mount -t tmpfs -o mode=1777 tmpfs "$1/dev/shm"
                mount --bind "$2" "$1/var/cache/apt/archives"
                exec chroot "$1" bash /build/build.sh' \
         sh "$tree" "$cache/archives" >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    cp "$work/build.log" "$cache/build.log"
    echo "package.sh: the build in the chroot failed (the whole log: $cache/build.log)" >&2
    exit 1
  fi
  cp "$work/build.log" "$cache/build.log"
  mv "$tree"/build/*.deb "$tree/build/src/drkplay1_$version.dsc" \
     "$tree/build/src/drkplay1_$version.tar.xz" "$work/"
  rm -rf --one-file-system "$tree"
}

if [ $chroot -eq 1 ]; then
  copy_source "$work/$source"
  build_in_chroot
else
  copy_source "$work/$source"
  echo "== dpkg-buildpackage"
  if ! (cd "$work/$source" &&
        DEB_BUILD_OPTIONS="parallel=${JOBS:-4} ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage --build=binary --no-sign) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    cp "$work/build.log" "$root/build/package.log"
    echo "package.sh: dpkg-buildpackage failed (the whole log: $root/build/package.log)" >&2
    exit 1
  fi
fi

# Earlier builds of these packages in OUT_DIR give way, as do those of the library under its former
# name, libdrkplay1, which the new one conflicts with; nothing else there is touched.
names=(libdrkplay1-1 libdrkplay1-dev drkplay gstreamer1.0-drk1 vlc-plugin-drk1)
mkdir -p "$out"
rm -f "$out/libdrkplay1_"*.deb "$out/libdrkplay1-dbgsym_"*.deb
built=()
for name in "${names[@]}"; do
  rm -f "$out/${name}_"*.deb "$out/${name}-dbgsym_"*.deb
  for f in "$work/${name}_"*.deb "$work/${name}-dbgsym_"*.deb; do
    [ -e "$f" ] || continue
    mv "$f" "$out/"
    built+=("$out/$(basename "$f")")
  done
done
if [ $chroot -eq 1 ]; then
  rm -f "$out/drkplay1_"*.dsc "$out/drkplay1_"*.tar.xz
  mv "$work/drkplay1_$version.dsc" "$work/drkplay1_$version.tar.xz" "$out/"
  built+=("$out/drkplay1_$version.dsc")
fi

echo "== lintian"
lintian --fail-on error "${built[@]}"

echo "== packages"
printf '%s\n' "${built[@]}"
