#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# drk1dec in GStreamer pipelines, on AVIs made by drkplay encode: every picture equals what
# drkplay convert makes of the same file, for each kind of stream and output format; decodebin
# picks the element on its own; gst-discoverer-1.0 describes the stream; seeking (gst_seek_test);
# a truncated file plays to its last whole frame with a warning from the element, repaired without
# one; a frame the codec cannot decode is an error; the install step into a prefix gives a plugin
# and a drkplay that use the library installed with them.
#   gst_test.sh DRKPLAY PLUGIN_DIR SEEK_TEST WORK_DIR BUILD_DIR
set -euo pipefail
drkplay=$1 plugins=$2 seek_test=$3 work=$4 build=$5
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export GST_PLUGIN_PATH=$plugins
export GST_REGISTRY=$work/registry.bin  # a registry of its own: never a stale cache

# A sanitizer build of the plugin needs the sanitizer's runtime loaded first into GStreamer's own
# programs (DRK_GST_PRELOAD names it); nothing else runs with it.
if [ -n "${DRK_GST_PRELOAD:-}" ]; then
  for tool in gst-launch-1.0 gst-inspect-1.0 gst-discoverer-1.0; do
    eval "$tool() { LD_PRELOAD=\"\$DRK_GST_PRELOAD\" command $tool \"\$@\"; }"
  done
fi

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Every frame a demuxed AVI holds, end to end: for drkplay's uncompressed AVIs these are its
# pictures (avidemux turns bottom-up RGB upright).
raw_frames() {  # AVI OUT
  gst-launch-1.0 -q filesrc location="$1" ! avidemux ! filesink location="$2"
}

# 80 x 60, 10 frames of a moving test picture, 4:2:2.
width=80 height=60 frames=10
ffmpeg -v error -y -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" -frames:v $frames \
    -pix_fmt yuv422p -strict -1 source.y4m

# Kind of stream: name, drkplay encode options, the drk1dec stream-flags property (avidemux
# drops the stream's own flags; the codec copes without the coded and 4:1:1 flags, the mirror and
# row-order bits it cannot know and they are given).
streams=(
  "coded||"
  "split|--split|"
  "packed411|--packed411|"
  "yuy2payload|--yuy2|"
  "precision5|--precision 5|"
  "topdown|--top-down|stream-flags=0x800040"
  "mirror|--mirror|stream-flags=0x800020"
)
formats=(yuy2 i420)

compare() {  # WHAT AVI FORMAT GST_FORMAT [PROPERTY]
  local what=$1 avi=$2 format=$3 gstformat=$4 property=${5:-}
  "$drkplay" convert "$avi" --format "$format" -o "ref_$format.avi" -q -y
  if [ "$format" = rgb565 ]; then
    # avidemux knows no BI_BITFIELDS; ffmpeg reads the AVI and turns it upright.
    ffmpeg -v error -y -i "ref_$format.avi" -f rawvideo -pix_fmt rgb565le ref.raw
  else
    raw_frames "ref_$format.avi" ref.raw
  fi
  # shellcheck disable=SC2086
  if ! gst-launch-1.0 -q filesrc location="$avi" ! avidemux ! drk1dec $property ! \
      "video/x-raw,format=$gstformat" ! filesink location=got.raw; then
    fail "$what to $gstformat: the pipeline fails"
    return
  fi
  [ -s ref.raw ] || fail "$what to $gstformat: drkplay made no frames"
  cmp -s got.raw ref.raw || fail "$what to $gstformat: the pictures differ from drkplay convert's \
($(stat -c %s got.raw) and $(stat -c %s ref.raw) bytes)"
}

for entry in "${streams[@]}"; do
  IFS='|' read -r name options property <<<"$entry"
  # shellcheck disable=SC2086
  "$drkplay" encode source.y4m -o "$name.avi" $options -q -y
  for format in "${formats[@]}"; do
    compare "$name" "$name.avi" "$format" "$(echo "$format" | tr a-z A-Z)" "$property"
  done
done

# Every output format of the element, on the coded stream.
for pair in yuy2:YUY2 uyvy:UYVY i420:I420 yv12:YV12 rgb32:BGRx rgb24:BGR rgb565:RGB16; do
  compare "coded" coded.avi "${pair%%:*}" "${pair##*:}"
done

# The property is what carries the mirror bit: without it the picture is not mirrored.
gst-launch-1.0 -q filesrc location=mirror.avi ! avidemux ! drk1dec ! video/x-raw,format=YUY2 ! \
    filesink location=unmirrored.raw
"$drkplay" convert mirror.avi --format yuy2 -o ref_yuy2.avi -q -y
raw_frames ref_yuy2.avi ref.raw
cmp -s unmirrored.raw ref.raw && fail "mirror: the same picture without the stream-flags property"

# A plain YUY2 AVI (what drkplay convert writes): avidemux gives raw YUY2, which the element
# takes through the codec's YUY2 decompressor.
"$drkplay" convert coded.avi --format yuy2 -o plain_yuy2.avi -q -y
compare "plain YUY2 AVI" plain_yuy2.avi i420 I420

# The stream's own format record, where upstream passes it as codec_data, carries the flags and
# wins over the property: here the mirror bit, with a property that lacks it.
record=28000000500000003c0000000100100044524b310000000020008000000000000000000000000000
gst-launch-1.0 -q filesrc location=mirror.avi ! avidemux ! \
    capssetter caps="video/x-avi-unknown,codec_data=(buffer)$record" ! \
    drk1dec stream-flags=0x800000 ! video/x-raw,format=YUY2 ! filesink location=record.raw ||
    fail "mirror with its format record: the pipeline fails"
"$drkplay" convert mirror.avi --format yuy2 -o ref_yuy2.avi -q -y
raw_frames ref_yuy2.avi ref.raw
cmp -s record.raw ref.raw || fail "mirror with its format record: the pictures differ"

# Two elements in one process, each with its own codec instance, decoding at the same time.
"$drkplay" encode source.y4m -o second.avi --precision 5 -q -y
gst-launch-1.0 -q filesrc location=second.avi ! avidemux ! drk1dec ! \
    video/x-raw,format=YUY2 ! filesink location=first_of_two.raw \
    filesrc location=coded.avi ! avidemux ! drk1dec ! video/x-raw,format=I420 ! \
    filesink location=second_of_two.raw || fail "two elements in one pipeline: the pipeline fails"
"$drkplay" convert second.avi --format yuy2 -o ref_yuy2.avi -q -y
raw_frames ref_yuy2.avi ref.raw
cmp -s first_of_two.raw ref.raw || fail "two elements in one pipeline: the first one's pictures"
"$drkplay" convert coded.avi --format i420 -o ref_i420.avi -q -y
raw_frames ref_i420.avi ref.raw
cmp -s second_of_two.raw ref.raw || fail "two elements in one pipeline: the second one's pictures"

echo "== decodebin and playbin pick drk1dec"
"$drkplay" convert coded.avi --format yuy2 -o ref_yuy2.avi -q -y
raw_frames ref_yuy2.avi ref_yuy2.raw
if gst-launch-1.0 -q filesrc location=coded.avi ! decodebin ! video/x-raw,format=YUY2 ! \
    filesink location=auto.raw; then
  cmp -s auto.raw ref_yuy2.raw || fail "decodebin: the pictures differ from drkplay convert's"
else
  fail "decodebin cannot play coded.avi"
fi
gst-launch-1.0 -q playbin uri="file://$work/coded.avi" video-sink=fakesink audio-sink=fakesink ||
    fail "playbin cannot play coded.avi"

echo "== gst-discoverer-1.0"
gst-discoverer-1.0 -v coded.avi >discover.txt 2>&1 || fail "gst-discoverer-1.0 fails"
for line in "Width: $width" "Height: $height" "Frame rate: 25/1" "Duration: 0:00:00.400000000"; do
  grep -q "$line" discover.txt || fail "gst-discoverer-1.0 does not report '$line'"
done
grep -qi "missing" discover.txt && fail "gst-discoverer-1.0 reports a missing plugin"
grep -q "video codec: DRK1" discover.txt || fail "gst-discoverer-1.0 names no video codec DRK1"

echo "== fields and pixel aspect in the caps"
# A PAL capture of split fields from an interlaced picture, top or bottom field first (avidemux
# drops the row-order bit that makes the bottom field first: the property gives it), stacked
# fields with Split3D, and a stream without split fields.
for order in tff bff; do
  mode=interleave_top
  [ $order = bff ] && mode=interleave_bottom
  ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=50 \
      -vf "tinterlace=mode=$mode,setfield=$order" -frames:v 2 -pix_fmt yuv422p "pal_$order.y4m"
  "$drkplay" encode "pal_$order.y4m" -o "pal_$order.avi" -q
done
{
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]\r\n'
  printf '"Split3D"=dword:00000001\r\n'
} >split3d.reg
caps_of() {  # AVI REGISTRY [PROPERTY]: the caps drk1dec puts on its source pad
  DRKPLAY_REGISTRY=$2 gst-launch-1.0 -v filesrc location="$1" ! avidemux ! drk1dec ${3:-} ! \
      fakesink num-buffers=1 2>&1 | grep -o "drk1dec0.GstPad:src: caps = .*" | head -1 || true
}
fields_cases=(
  "pal_tff.avi|||interlace-mode=(string)interleaved, field-order=(string)top-field-first|12/11"
  "pal_bff.avi||stream-flags=0x800040|interlace-mode=(string)interleaved, \
field-order=(string)bottom-field-first|12/11"
  "pal_tff.avi|split3d.reg||interlace-mode=(string)progressive|12/11"
  "coded.avi|||interlace-mode=(string)progressive|1/1"
)
for entry in "${fields_cases[@]}"; do
  IFS='|' read -r avi registry property want par <<<"$entry"
  caps=$(caps_of "$avi" "$registry" "$property")
  grep -qF "$want" <<<"$caps" || fail "$avi ${registry:+($registry)}: caps lack $want: $caps"
  grep -qF "pixel-aspect-ratio=(fraction)$par" <<<"$caps" ||
      fail "$avi: caps lack pixel-aspect-ratio $par: $caps"
done

echo "== MicrosoftYUY2"
# With the setting on, the codec turns the rows of a YUY2 stream in its bitmap outputs over, and
# says so of each frame: the element's pictures stay those with the setting off, for YUY2 and DRK1
# streams, packed, RGB and planar outputs.
{
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Dravik\\Tamsel\\Private\\DrkPlay1]\r\n'
  printf '"MicrosoftYUY2"=dword:00000001\r\n'
} >msyuy2.reg
"$drkplay" convert coded.avi --format yuy2 -o yuy2_stream.avi -q -y
for avi in yuy2_stream.avi coded.avi; do
  for gstformat in YUY2 BGR I420; do
    for setting in off on; do
      registry=
      [ $setting = on ] && registry=msyuy2.reg
      DRKPLAY_REGISTRY=$registry gst-launch-1.0 -q filesrc location=$avi ! avidemux ! drk1dec ! \
          video/x-raw,format=$gstformat ! filesink location=$setting.raw ||
          fail "$avi to $gstformat with MicrosoftYUY2 $setting"
    done
    [ -s off.raw ] && cmp -s on.raw off.raw ||
        fail "$avi to $gstformat: with MicrosoftYUY2 on the pictures differ"
  done
done

echo "== seeking"
"$seek_test" coded.avi ref_yuy2.raw $frames || fail "seeking"

echo "== a truncated file"
# It plays to its last whole frame, the pictures drkplay convert makes of it, with the element's
# warning (not an error: players then end the file as they end any other); repaired, it plays
# to the same frame without one.
size=$(stat -c %s coded.avi)
for cut in $((size * 4 / 10)) $((size * 7 / 10)); do
  head -c "$cut" coded.avi >truncated.avi
  status=0
  gst-launch-1.0 filesrc location=truncated.avi ! avidemux ! drk1dec ! \
      video/x-raw,format=YUY2 ! filesink location=trunc.raw >trunc.log 2>&1 || status=$?
  "$drkplay" convert -q -y truncated.avi --format yuy2 -o trunc_ref.avi 2>/dev/null
  raw_frames trunc_ref.avi trunc_ref.raw
  if [ $status -ne 0 ] || grep -q "ERROR" trunc.log ||
      ! grep -q "WARNING: from element .*drk1dec.*frames are missing" trunc.log; then
    fail "truncated to $cut bytes: status $status, not the element's warning alone"
    cat trunc.log
  fi
  [ -s trunc.raw ] && cmp -s trunc.raw trunc_ref.raw ||
      fail "truncated to $cut bytes: the pictures differ from drkplay convert's \
($(stat -c %s trunc.raw) and $(stat -c %s trunc_ref.raw) bytes)"
  "$drkplay" repair -q -y truncated.avi -o repaired.avi
  gst-launch-1.0 filesrc location=repaired.avi ! avidemux ! drk1dec ! \
      video/x-raw,format=YUY2 ! filesink location=repaired.raw >repaired.log 2>&1 ||
      fail "truncated to $cut bytes, repaired: the pipeline fails"
  grep -q "WARNING\|ERROR" repaired.log && fail "truncated to $cut bytes, repaired: $(cat repaired.log)"
  cmp -s repaired.raw trunc_ref.raw || fail "truncated to $cut bytes, repaired: other pictures"
done

echo "== a frame the codec cannot decode"
# The third frame's header names mode 4, for which no decode tables exist.
movi=$(grep -obUa movi coded.avi | head -1 | cut -d: -f1)
third=$(grep -obUa 00dc coded.avi | awk -F: -v m="$movi" '$1 > m { print $1 }' | sed -n 3p)
cp coded.avi bad_frame.avi
printf '\x40' | dd of=bad_frame.avi bs=1 seek=$((third + 8 + 2)) conv=notrunc status=none
status=0
gst-launch-1.0 filesrc location=bad_frame.avi ! avidemux ! drk1dec ! fakesink >bad.log 2>&1 ||
    status=$?
if [ $status -ne 1 ] ||
    ! grep -q "ERROR: from element .*drk1dec.*A frame cannot be decoded" bad.log ||
    grep -q "frames are missing" bad.log; then
  fail "a frame the codec cannot decode: status $status, not the element's one error"
  cat bad.log
fi

echo "== install step"
# Into a prefix of the user's: the plugin goes to PREFIX/lib/<multiarch>/gstreamer-1.0, which
# GST_PLUGIN_PATH names, and loads the library installed in the folder above it; the installed
# drkplay loads it from ../lib/<multiarch>. Neither takes the build tree's. The build's install
# script writes its manifest into the build tree; a copy of it that writes the manifest here runs
# the same install rules and leaves the build tree as it was.
home=$work/home
prefix=$home/.local
script=$(<"$build/cmake_install.cmake")
manifest_in_build="\"$build/\${CMAKE_INSTALL_MANIFEST}\""
if [[ $script != *"$manifest_in_build"* ]]; then
  fail "the build's install script does not write its manifest as expected"
fi
printf '%s\n' "${script//"$manifest_in_build"/"\"$work/\${CMAKE_INSTALL_MANIFEST}\""}" \
    >install_step.cmake
cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P install_step.cmake >/dev/null
grep -q "/libgstdrk1.so$" install_manifest.txt ||
    fail "the install step's manifest does not list the plugin"
"$drkplay" convert coded.avi --format yuy2 -o build_yuy2.avi -q
libdir=$prefix/lib/$(gcc -print-multiarch)
[ -L "$libdir/libdrkplay1.so.1" ] && [ -f "$libdir/gstreamer-1.0/libgstdrk1.so" ] &&
    [ -x "$prefix/bin/drkplay" ] || fail "the install step misplaces its files: $(ls -R "$prefix")"
(
  export HOME=$home GST_PLUGIN_PATH=$libdir/gstreamer-1.0
  export GST_REGISTRY=$work/registry-installed.bin
  gst-inspect-1.0 drk1dec >inspect.txt 2>&1 || fail "the installed plugin is not found"
  grep -q "$libdir/gstreamer-1.0/libgstdrk1.so" inspect.txt ||
      fail "gst-inspect-1.0 finds drk1dec elsewhere than the installed copy"
  LD_DEBUG=files gst-launch-1.0 -q filesrc location=coded.avi ! decodebin ! \
      video/x-raw,format=YUY2 ! filesink location=installed.raw 2>loader.txt ||
      fail "the installed plugin cannot decode"
  cmp -s installed.raw ref_yuy2.raw || fail "the installed plugin's pictures differ"
  grep -q "calling init: $libdir/gstreamer-1.0/\.\./libdrkplay1\.so\.1$" loader.txt ||
      fail "the installed plugin loads another library: $(grep 'calling init:.*drkplay' loader.txt)"
  LD_DEBUG=files "$prefix/bin/drkplay" convert coded.avi --format yuy2 -o installed.avi -q \
      2>loader.txt || fail "the installed drkplay cannot convert"
  grep -q "calling init: $prefix/bin/\.\./lib/$(gcc -print-multiarch)/libdrkplay1\.so\.1$" \
      loader.txt ||
      fail "the installed drkplay loads another library: $(grep 'calling init:.*drkplay' loader.txt)"
  cmp -s installed.avi build_yuy2.avi || fail "the installed drkplay's output differs"
  exit $failures
) || failures=$?

if [ $failures -eq 0 ]; then
  echo "gst tests passed"
else
  echo "$failures gst checks failed"
fi
[ $failures -eq 0 ]
