#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Debian packages as a user gets them: the ones in DEBS_DIR (those the clean build in a chroot
# made), else scripts/package.sh builds them; apt-get installs them, and then, from a folder of its
# own with a bare environment (nothing of a build tree on any path, no DRKPLAY_LIBRARY, no
# GST_PLUGIN_PATH): drkplay --version, its manual, a convert equal to the build tree's, the
# example program of libdrkplay1-dev built with pkg-config and giving drkplay's pictures,
# gst-inspect-1.0, playbin to the end, totem-video-thumbnailer and GNOME's sandboxed thumbnail
# factory (with ffmpegthumbnailer installed too), both with pictures like drkplay's; the MIME type
# of DRK1 AVIs. Then apt-get purge, after which nothing the packages held is left. Last, installed
# over an earlier build (the library under its former package name, libdrkplay1, and a drkplay
# depending on it), they take its place. They are purged on every way out, also after a failure.
#   package_test.sh SOURCE_DIR DRKPLAY WORK_DIR [DEBS_DIR]
# Runs only from the test preset "packages" (DRK_PACKAGE_TESTS=1), so that a plain ctest never
# installs system packages, and needs root (it installs system-wide): otherwise the test is
# skipped (status 77).
set -euo pipefail
source_dir=$(realpath "$1") build_drkplay=$(realpath "$2") work=$3 debs_dir=${4:-}
[ -z "$debs_dir" ] || debs_dir=$(realpath "$debs_dir")
packages=(libdrkplay1-1 libdrkplay1-dev drkplay gstreamer1.0-drk1 vlc-plugin-drk1)
# The library's package in earlier builds, which libdrkplay1-1 conflicts with and replaces.
former=libdrkplay1
if [ "${DRK_PACKAGE_TESTS:-}" != 1 ]; then
  echo "SKIPPED: runs from scripts/test.sh packages (ctest --preset packages) only"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the test installs the Debian packages system-wide, which needs root"
  exit 77
fi
# shellcheck source=../tools/e2e_lib.sh
. "$source_dir/tests/tools/e2e_lib.sh"

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}
installed() {  # PACKAGE: installed (or half-installed) now
  dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qv '^not-installed$'
}
purge_packages() {  # those of ours that are there (apt-get knows no others)
  local present=() p
  for p in "${packages[@]}" "$former"; do
    if installed "$p"; then present+=("$p"); fi
  done
  [ ${#present[@]} -eq 0 ] || apt_get purge "${present[@]}"
}

# The marker says this test installed the packages: an interrupted run leaves it, and the next run
# removes what it left. Packages installed otherwise are the machine owner's: not touched.
marker=$(realpath -m "$work.installed")
if [ -e "$marker" ]; then
  echo "== purging what an interrupted run left"
  purge_packages >/dev/null
  rm -f "$marker"
fi
for p in "${packages[@]}" "$former"; do
  if installed "$p"; then
    echo "FAIL: $p is installed already; this test would replace and purge it" \
         "(apt-get purge ${packages[*]} $former first)"
    exit 1
  fi
done

e2e_begin "$work"
work=$PWD
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch

purge() {
  [ -e "$marker" ] || return 0
  purge_packages >purge.log 2>&1 || { cat purge.log; return 1; }
  rm -f "$marker"
}
trap 'cd "$work" && purge' EXIT
trap 'exit 130' INT TERM

if [ -n "$debs_dir" ]; then
  echo "== the packages in $debs_dir"
  mkdir debs
  for p in "${packages[@]}"; do
    cp "$debs_dir/${p}_"*.deb debs/ 2>/dev/null || { fail "no $p in $debs_dir"; e2e_end; }
  done
else
  echo "== scripts/package.sh"
  if ! JOBS=${JOBS:-4} "$source_dir/scripts/package.sh" "$work/debs" >package.log 2>&1; then
    cat package.log
    fail "scripts/package.sh"
    e2e_end
  fi
  sed -n '/^== lintian/,/^== packages/p' package.log
fi

# A capture of a still photograph (every frame the same, so a thumbnailer's choice of frame does
# not matter) with a sound track, and what the build tree's drkplay makes of it.
# (setsar=1: square pixels, as the thumbnails' sizes below take them; the scale alone would state
# the 9:8 pixels that keep the photograph's 3:2, which encode keeps.)
ffmpeg -v error -loop 1 -framerate 25 -i "$source_dir/data/photos/coffee.png" \
    -vf scale=320:240,setsar=1,format=yuv422p -frames:v 25 -strict -1 photo.y4m
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -c:a pcm_s16le tone.wav
"$build_drkplay" encode photo.y4m --audio tone.wav -o capture.avi -q
"$build_drkplay" convert capture.avi -o build.avi -q
frames=25

echo "== apt-get install"
touch "$marker"
debs=()
for p in "${packages[@]}"; do debs+=("$work/debs/${p}_"*.deb); done
apt_get install --no-install-recommends "${debs[@]}" >install.log 2>&1 || {
  cat install.log
  fail "apt-get install"
  e2e_end
}
# What they hold, directories left out (they may be shared with other packages).
for p in "${packages[@]}"; do dpkg -L "$p"; done | while read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] || echo "$f"
done >files.txt
for f in /usr/bin/drkplay "$libdir/libdrkplay1.so.1" "$libdir/gstreamer-1.0/libgstdrk1.so" \
         /usr/share/man/man1/drkplay.1.gz /usr/share/bash-completion/completions/drkplay \
         /usr/share/doc/drkplay/copyright /usr/include/drkplay1/drkplay1.h \
         "$libdir/libdrkplay1.so" "$libdir/pkgconfig/drkplay1.pc" \
         /usr/share/doc/libdrkplay1-dev/examples/drkplay1_example.c \
         /usr/share/mime/packages/drkplay.xml /usr/share/thumbnailers/drkplay.thumbnailer; do
  grep -qx "$f" files.txt || fail "no $f in the packages"
done
if grep -lF "$source_dir" /usr/bin/drkplay "$libdir/gstreamer-1.0/libgstdrk1.so" \
       "$libdir/pkgconfig/drkplay1.pc"; then
  fail "installed files name the source tree"
fi
# Each package's copyright file names the licence, in the machine-readable form.
for p in "${packages[@]}"; do
  copyright=/usr/share/doc/$p/copyright
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
      "$copyright" && grep -qx "License: BSD-2-Clause" "$copyright" ||
      fail "$copyright does not name the licence BSD-2-Clause"
done

# A user's shell: nothing of the build tree, a home of its own (so a fresh GStreamer registry).
mkdir -p home elsewhere
user() { (cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"); }

echo "== drkplay"
version=$("$build_drkplay" --version)
[ "$(user drkplay --version)" = "$version" ] || fail "drkplay --version is not '$version'"
[ "$(user man -w drkplay)" = /usr/share/man/man1/drkplay.1.gz ] || fail "man -w drkplay"
user env MANPAGER=cat MANWIDTH=80 man drkplay 2>&1 | grep -q "convert" ||
    fail "man drkplay shows no page naming convert"
user env LD_DEBUG=files drkplay convert "$work/capture.avi" -o "$work/installed.avi" -q \
    2>loader.txt || fail "the installed drkplay cannot convert"
cmp -s installed.avi build.avi || fail "the installed drkplay's output differs from the build tree's"
# The one library the packages installed (by whichever name of its folder the loader found it).
loads_installed_library() {  # LD_DEBUG=files OUTPUT
  local loaded
  loaded=$(sed -n 's/.*calling init: \(.*libdrkplay1\.so\.1\)$/\1/p' "$1")
  [ -n "$loaded" ] && [ "$(echo "$loaded" | wc -l)" -eq 1 ] &&
      [ "$(realpath "$loaded")" = "$(realpath "$libdir/libdrkplay1.so.1")" ]
}
loads_installed_library loader.txt ||
    fail "drkplay loads another library: $(grep 'calling init:.*drkplay' loader.txt)"
user drkplay convert "$work/capture.avi" --frames 0-0 --no-audio -o "$work/frame%d.png" -q ||
    fail "the installed drkplay cannot write a PNG frame"
# The bash completion, as bash-completion loads it for the command drkplay.
words=$(user bash -c '. /usr/share/bash-completion/completions/drkplay
                      COMP_WORDS=(drkplay convert --format ""); COMP_CWORD=3; _drkplay
                      echo "${COMPREPLY[*]}"')
[[ " $words " == *" rgb24 "* && " $words " == *" yuy2 "* ]] ||
    fail "completing drkplay convert --format gives '$words'"

# The MIME type, as file managers see it (GIO reads the file: its name fits two types), in the
# database shared-mime-info's trigger rebuilt.
content_type() { user gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
[ "$(content_type "$work/capture.avi")" = video/x-drk1-avi ] ||
    fail "the installed MIME database calls capture.avi '$(content_type "$work/capture.avi")'"
[ "$(content_type "$work/build.avi")" = video/x-msvideo ] ||
    fail "the installed MIME database calls an uncompressed AVI '$(content_type "$work/build.avi")'"

echo "== libdrkplay1-dev"
# docs/api.md's example program, as the package holds it, built as its page says against the
# installed header, link and pkg-config file alone; its pictures of the capture are the installed
# drkplay's YUY2 frames.
[ "$(user pkg-config --modversion drkplay1)" = "${version##* }" ] ||
    fail "pkg-config --modversion drkplay1 is not ${version##* }"
cp /usr/share/doc/libdrkplay1-dev/examples/drkplay1_example.c example.c
if ! user sh -c 'cc -std=c99 -Wall -Wextra -Wpedantic -Werror ../example.c -o ../example \
                    $(pkg-config --cflags --libs drkplay1)' >example_build.txt 2>&1; then
  fail "the example does not build against libdrkplay1-dev: $(cat example_build.txt)"
else
  user env LD_DEBUG=files "$work/example" "$work/capture.avi" "$work/example.yuy2" \
      2>example_loader.txt || fail "the example cannot decode the capture"
  loads_installed_library example_loader.txt ||
      fail "the example loads another library: $(grep 'calling init:.*drkplay' example_loader.txt)"
  user drkplay convert "$work/capture.avi" --format yuy2 --no-audio -o "$work/yuy2.avi" -q ||
      fail "the installed drkplay cannot convert to YUY2"
  ffmpeg -nostdin -v error -i yuy2.avi -c:v copy -f rawvideo drkplay.yuy2 ||
      fail "the frames of drkplay's YUY2 AVI"
  [ "$(stat -c %s drkplay.yuy2)" -eq $((320 * 240 * 2 * frames)) ] ||
      fail "drkplay's YUY2 AVI does not hold $frames pictures of 320x240"
  cmp -s example.yuy2 drkplay.yuy2 || fail "the example's pictures are not drkplay's"
fi

echo "== GStreamer"
# The fields the codec installers look a missing element or decoder up by (dh_gstscancodecs's).
fields=$(dpkg-query -W -f='${Gstreamer-Version}|${Gstreamer-Elements}|${Gstreamer-Decoders}' \
             gstreamer1.0-drk1)
[[ "$fields" =~ ^1\.[0-9]+\|drk1avidemux,\ drk1dec\|(.*\;\ )?video/x-drk1(\;|$) ]] ||
    fail "gstreamer1.0-drk1's fields for the codec installers: '$fields'"
user gst-inspect-1.0 drk1dec >inspect.txt 2>&1 || fail "gst-inspect-1.0 drk1dec"
grep -Eq "Filename +(/usr)?/lib/$multiarch/gstreamer-1.0/libgstdrk1.so$" inspect.txt ||
    fail "gst-inspect-1.0 finds drk1dec elsewhere: $(grep -i filename inspect.txt)"
user gst-launch-1.0 -v playbin uri="file://$work/capture.avi" \
    video-sink="fakesink name=pictures sync=false silent=false" audio-sink="fakesink sync=false" \
    >playbin.txt 2>&1 || fail "playbin: $(grep -m1 ERROR playbin.txt)"
grep -q "Got EOS from element" playbin.txt || fail "playbin does not reach the end"
got=$(grep -c "pictures.*last-message = chain" playbin.txt || true)
[ "$got" -eq $frames ] || fail "playbin shows $got pictures, not $frames"

# A thumbnail is a scaled picture: within 30 dB PSNR of drkplay's frame scaled the same way (a
# blank or wrong picture scores 5 to 15 dB, this one about 40).
like_frame() {  # PNG WIDTH HEIGHT WHAT
  local size
  size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$1" 2>/dev/null) ||
      { fail "$4: no picture $1"; return; }
  [ "$size" = "$2x$3" ] || fail "$4 is $size, not $2x$3"
  local psnr
  psnr=$(ffmpeg -v info -i "$1" -i frame0.png \
             -lavfi "[1][0]scale2ref=flags=area[r][t];[t]format=rgb24[a];[r]format=rgb24[b];[a][b]psnr" \
             -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
  at_least "$psnr" 30 || fail "$4 is not drkplay's picture (PSNR '$psnr' dB)"
}

echo "== totem-video-thumbnailer"
user totem-video-thumbnailer -s 128 "$work/capture.avi" "$work/totem.png" >totem.txt 2>&1 ||
    fail "totem-video-thumbnailer: $(cat totem.txt)"
like_frame totem.png 128 96 "totem-video-thumbnailer's picture"

echo "== GNOME's thumbnail factory"
# With ffmpegthumbnailer's entry there as well, which claims video/x-msvideo.
[ -e /usr/share/thumbnailers/ffmpegthumbnailer.thumbnailer ] ||
    fail "ffmpegthumbnailer is not installed (scripts/setup.sh installs it)"
skipped=""
if ! bwrap_error=$(bwrap --ro-bind / / --unshare-all --die-with-parent /bin/true 2>&1); then
  skipped="GNOME's thumbnail factory: its sandbox, bwrap, cannot run here: $bwrap_error"
else
  user python3 - "$work/capture.avi" "$work/gnome.png" >gnome.txt 2>&1 <<'EOF' ||
import os
import sys

import gi
gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GLib, GnomeDesktop

path, out = sys.argv[1], sys.argv[2]
uri = Gio.File.new_for_path(path).get_uri()
mtime = int(os.stat(path).st_mtime)
# The type the file manager gives the factory: the file's content type, as GIO tells it.
mime = Gio.File.new_for_path(path).query_info("standard::content-type", 0).get_content_type()
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
if not factory.can_thumbnail(uri, mime, mtime):
    sys.exit("no thumbnailer for " + mime)
try:
    picture = factory.generate_thumbnail(uri, mime)
except GLib.Error as e:
    sys.exit("generate_thumbnail: " + e.message)
if picture is None:
    sys.exit("generate_thumbnail gave no picture")
factory.save_thumbnail(picture, uri, mtime)
if factory.lookup(uri, mtime) is None:
    sys.exit("the saved thumbnail is not found")
picture.savev(out, "png", [], [])
EOF
      fail "GNOME's thumbnail factory: $(cat gnome.txt)"
  like_frame gnome.png 128 96 "GNOME's thumbnail"
fi

echo "== VLC"
# VLC finds the installed plugin with no VLC_PLUGIN_PATH (its plugin cache refreshed by libvlc-bin's
# trigger), and plays the captures as in the build tree; once purged, the plugin is gone from it.
vlc_plugin=$libdir/vlc/plugins/codec/libdrk1_plugin.so
grep -qx "$vlc_plugin" files.txt || fail "no $vlc_plugin in the packages"
grep -q libdrk1_plugin "$libdir/vlc/plugins/plugins.dat" || fail "VLC's plugin cache lacks the plugin"
"$source_dir/tests/vlc/vlc_test.sh" /usr/bin/drkplay installed "" "$work/vlc" "$source_dir" "" \
    >vlc.log 2>&1 || fail "VLC with the installed plugin: $(grep FAILED vlc.log)"

echo "== apt-get purge"
purge || fail "apt-get purge"
grep -q libdrk1_plugin "$libdir/vlc/plugins/plugins.dat" && fail "VLC's plugin cache keeps the plugin"
for p in "${packages[@]}"; do
  if installed "$p"; then fail "$p is still installed"; fi
done
while read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then fail "$f is left after the purge"; fi
done <files.txt
[ "$(content_type "$work/capture.avi")" = video/x-msvideo ] ||
    fail "after the purge the MIME database calls capture.avi '$(content_type "$work/capture.avi")'"

echo "== over an earlier build"
# Earlier builds installed the library as libdrkplay1 (the same files) and made drkplay depend on
# it, at the same version. Their stand-ins: this build's libdrkplay1-1 and drkplay under the former
# name and dependency (and without the Conflicts and Replaces that came with the new name).
stand_in() {  # DEB SED_SCRIPT OUT: DEB's files and control fields, the fields edited by SED_SCRIPT
  rm -rf stand-in
  dpkg-deb -R "$1" stand-in
  sed -i -e "$2" stand-in/DEBIAN/control
  if [ -d stand-in/usr/share/doc/libdrkplay1-1 ]; then
    mv stand-in/usr/share/doc/libdrkplay1-1 stand-in/usr/share/doc/$former
    sed -i "s|usr/share/doc/libdrkplay1-1/|usr/share/doc/$former/|" stand-in/DEBIAN/md5sums
    sed -i "s/ libdrkplay1-1 / $former /" stand-in/DEBIAN/shlibs stand-in/DEBIAN/symbols
  fi
  dpkg-deb --root-owner-group -b stand-in "$3" >/dev/null
}
stand_in debs/libdrkplay1-1_*.deb "s/^Package: libdrkplay1-1\$/Package: $former/; /^Conflicts:/d;
                                   /^Replaces:/d" earlier-lib.deb
stand_in debs/drkplay_*.deb "s/^Depends: libdrkplay1-1 /Depends: $former /" earlier-drkplay.deb
library_owner() { dpkg-query -S "$libdir/libdrkplay1.so.1" 2>/dev/null | cut -d: -f1; }
touch "$marker"
if ! apt_get install --no-install-recommends "$work/earlier-lib.deb" "$work/earlier-drkplay.deb" \
       >earlier.log 2>&1; then
  cat earlier.log
  fail "apt-get install of the earlier build's stand-ins"
elif ! installed $former || [ "$(library_owner)" != $former ]; then
  fail "the stand-in $former does not hold $libdir/libdrkplay1.so.1"
elif ! apt_get install --no-install-recommends "${debs[@]}" >over.log 2>&1; then
  cat over.log
  fail "apt-get install over the earlier build"
else
  if installed $former; then fail "$former is left installed beside libdrkplay1-1"; fi
  for p in "${packages[@]}"; do
    installed "$p" || fail "$p is not installed over the earlier build"
  done
  [ "$(library_owner)" = libdrkplay1-1 ] ||
      fail "$libdir/libdrkplay1.so.1 is '$(library_owner)''s, not libdrkplay1-1's"
  [ ! -e /usr/share/doc/$former ] || fail "/usr/share/doc/$former is left"
  dpkg-query -W -f='${Depends}' drkplay | grep -q '^libdrkplay1-1 ' ||
      fail "drkplay over the earlier build depends on '$(dpkg-query -W -f='${Depends}' drkplay)'"
  user drkplay convert "$work/capture.avi" -o "$work/over.avi" -q && cmp -s over.avi build.avi ||
      fail "drkplay installed over the earlier build does not convert as the build tree's"
fi
purge || fail "apt-get purge after the install over the earlier build"
for p in "${packages[@]}" "$former"; do
  if installed "$p"; then fail "$p is still installed"; fi
done

if [ $failures -eq 0 ] && [ -n "$skipped" ]; then
  echo "all else passed; SKIPPED: $skipped"
  exit 77
fi
e2e_end
