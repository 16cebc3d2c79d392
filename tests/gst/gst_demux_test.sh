#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# drk1avidemux in the pipelines players build, with no property set by hand, on captures of a
# still photograph with sound made by drkplay encode: bottom-field-first split-field captures
# (PAL and NTSC, from an "Ib" source: stream flag 0x40), a top-field-first one, a whole-frame
# top-down one (--top-down) and a mirrored one (--mirror). decodebin and playbin give drkplay
# convert's pictures and the stored sound sample for sample; the caps carry the field order and
# pixel aspect; gst-play-1.0's and totem-video-thumbnailer's pictures are drkplay's, upright (by
# PSNR); gst-discoverer-1.0 names the codec; seeking (gst_seek_test); a file cut off plays to its
# last whole frame with the demuxer's warning; a vprp chunk's display aspect and fields reach the
# caps; a source that names no file (Wine's DirectShow splitters) plays and seeks; a pipe plays
# through avidemux; other AVIs keep avidemux.
#   gst_demux_test.sh DRKPLAY PLUGIN_DIR SEEK_TEST WORK_DIR SOURCE_DIR VPRP_AVI
set -euo pipefail
drkplay=$1 plugins=$2 seek_test=$3 work=$4 source_dir=$5 vprp_avi=$6
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export GST_PLUGIN_PATH=$plugins
export GST_REGISTRY=$work/registry.bin  # a registry of its own: never a stale cache
unset DRKPLAY_LIBRARY

# A sanitizer build of the plugin needs the sanitizer's runtime loaded first into GStreamer's own
# programs (DRK_GST_PRELOAD names it); nothing else runs with it.
# Programs run under timeout get it through `preload`.
preload=()
if [ -n "${DRK_GST_PRELOAD:-}" ]; then
  for tool in gst-launch-1.0 gst-discoverer-1.0 gst-typefind-1.0; do
    eval "$tool() { LD_PRELOAD=\"\$DRK_GST_PRELOAD\" command $tool \"\$@\"; }"
  done
  preload=(env LD_PRELOAD="$DRK_GST_PRELOAD")
fi

# totem-video-thumbnailer adds 20 to its nice value (the lowest priority, 19) and, unless
# --no-limit, limits itself to 512 MiB of data beyond the size of the file, 15 s of processor time
# and 30 s of wall-clock time; past the last it exits with status 0 and no picture. At nice 19 on a
# loaded machine (CI's other tests) it gets so little of the processors that thumbnailing these
# captures took more than that, and more than the minute it has here. So the clock is left out (it
# runs with --no-limit under the same memory and processor-time limits, set here; none under a
# sanitizer, which reserves more memory than that), and where the test may raise a priority (as
# root) it starts 20 below the test's, so that it runs at the test's priority as every other
# program here does.
#   as_thumbnailer FILE COMMAND...
thumbnailer_nice=()
[ "$(nice -n -20 nice 2>/dev/null)" -lt "$(nice)" ] && thumbnailer_nice=(nice -n -20)
as_thumbnailer() {
  local file=$1
  shift
  if [ -n "${DRK_GST_PRELOAD:-}" ]; then
    "${thumbnailer_nice[@]}" "$@"
  else
    "${thumbnailer_nice[@]}" prlimit --data=$(((512 << 20) + $(stat -c %s "$file"))) --cpu=15 "$@"
  fi
}

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Whether a decimal number (or "inf") is at least a bound.
at_least() { [ "$1" = inf ] || awk -v v="$1" -v m="$2" 'BEGIN { exit !(v != "" && v + 0 >= m) }'; }

# A picture within 30 dB PSNR of drkplay's first frame, scaled to the same size (an upside-down
# or mirrored picture scores about 8 dB, a deinterlaced or scaled upright one 34 or more).
like_frame() {  # PNG REFERENCE_PNG WHAT
  [ -s "$1" ] || { fail "$3: no picture"; return; }
  local psnr
  psnr=$(ffmpeg -v info -i "$1" -i "$2" \
             -lavfi "[1][0]scale2ref=flags=area[r][t];[t]format=rgb24[a];[r]format=rgb24[b];[a][b]psnr" \
             -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
  at_least "$psnr" 30 || fail "$3 is not drkplay's upright picture (PSNR '$psnr' dB)"
}

# Every frame of an AVI drkplay wrote, as avidemux gives them (its uncompressed AVIs are upright).
raw_frames() {  # AVI OUT
  gst-launch-1.0 -q filesrc location="$1" ! avidemux ! filesink location="$2"
}

frames=8
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.32 -ac 2 \
    -c:a pcm_s16le tone.wav
ffmpeg -v error -i tone.wav -f s16le tone.pcm
# Written A1:1 (setsar=1: the scale would state the pixels that keep the photograph's shape), so
# that encode gives the capture the standard pixel aspect of its size.
photo() {  # WIDTH HEIGHT FIELDS OUT [RATE]: a still photograph, every frame the same
  ffmpeg -v error -loop 1 -framerate "${5:-25}" -i "$source_dir/data/photos/coffee.png" \
      -vf "scale=$1:$2,setsar=1,format=yuv422p,setfield=$3" -frames:v $frames -strict -1 "$4"
}
photo 720 576 bff pal_bff.y4m
photo 720 480 bff ntsc_bff.y4m 30000/1001
photo 720 576 tff pal_tff.y4m
photo 720 576 prog pal_p.y4m
photo 320 240 prog small.y4m
grep -q "^YUV4MPEG2 .* Ib " pal_bff.y4m || fail "the bottom-field-first source is not tagged Ib"

# Capture: name, source, encode options, the stream flags, the caps' fields, the pixel aspect.
captures=(
  "pal_bff|pal_bff.y4m||0x00800040|interlace-mode=(string)interleaved, \
field-order=(string)bottom-field-first|12/11"
  "ntsc_bff|ntsc_bff.y4m||0x00800040|interlace-mode=(string)interleaved, \
field-order=(string)bottom-field-first|10/11"
  "pal_tff|pal_tff.y4m||0x00800000|interlace-mode=(string)interleaved, \
field-order=(string)top-field-first|12/11"
  "topdown|pal_p.y4m|--top-down|0x00800040|interlace-mode=(string)progressive|12/11"
  "mirror|small.y4m|--mirror|0x00800020|interlace-mode=(string)progressive|1/1"
)
for entry in "${captures[@]}"; do
  IFS='|' read -r name y4m options flags fields par <<<"$entry"
  echo "== $name"
  # shellcheck disable=SC2086
  "$drkplay" encode "$y4m" --audio tone.wav -o "$name.avi" $options -q
  "$drkplay" info "$name.avi" | grep -q "Stream flags: *$flags" ||
      fail "$name: drkplay info gives other stream flags: $("$drkplay" info "$name.avi" | grep flags)"
  [ "$(gst-typefind-1.0 "$name.avi")" = "$name.avi - video/x-drk1-avi" ] ||
      fail "$name: typefind gives $(gst-typefind-1.0 "$name.avi")"
  "$drkplay" convert "$name.avi" --format yuy2 --no-audio -o "${name}_ref.avi" -q
  raw_frames "${name}_ref.avi" "${name}_ref.raw"
  "$drkplay" convert "$name.avi" --frames 0-0 --no-audio -o "${name}_frame%d.png" -q

  # decodebin: drkplay's pictures, the stored sound, the field order and pixel aspect.
  if gst-launch-1.0 -v filesrc location="$name.avi" ! decodebin name=d \
      d. ! queue ! video/x-raw,format=YUY2 ! filesink location="$name.raw" \
      d. ! queue ! audio/x-raw ! filesink location="$name.pcm" >"$name.log" 2>&1; then
    cmp -s "$name.raw" "${name}_ref.raw" || fail "$name, decodebin: the pictures differ"
    cmp -s "$name.pcm" tone.pcm || fail "$name, decodebin: the sound differs from the stored one"
    grep -q "typefind.GstPad:src: caps = video/x-drk1-avi$" "$name.log" &&
        grep -q "caps = video/x-drk1, " "$name.log" ||
        fail "$name, decodebin: drk1avidemux is not used"
    caps=$(grep -o "drk1dec0.GstPad:src: caps = .*" "$name.log" | head -1 || true)
    grep -qF "$fields" <<<"$caps" || fail "$name: caps lack $fields: $caps"
    grep -qF "pixel-aspect-ratio=(fraction)$par" <<<"$caps" ||
        fail "$name: caps lack pixel-aspect-ratio $par: $caps"
    rate=25/1
    [ "$name" = ntsc_bff ] && rate=30000/1001
    grep -qF "framerate=(fraction)$rate" <<<"$caps" || fail "$name: caps lack framerate $rate: $caps"
  else
    fail "$name: decodebin fails: $(grep -m1 ERROR "$name.log")"
  fi

  # playbin, with no conversion and no deinterlacing in its sinks (video, audio, native video).
  rm -f pb.raw pb.pcm
  gst-launch-1.0 -q playbin uri="file://$work/$name.avi" flags=0x43 \
      video-sink="capsfilter caps=video/x-raw,format=YUY2 ! filesink location=$work/pb.raw" \
      audio-sink="filesink location=$work/pb.pcm" >pb.log 2>&1 ||
      fail "$name, playbin fails: $(cat pb.log)"
  cmp -s pb.raw "${name}_ref.raw" || fail "$name, playbin: the pictures differ"
  cmp -s pb.pcm tone.pcm || fail "$name, playbin: the sound differs from the stored one"

  # gst-play-1.0 and totem-video-thumbnailer as they are, deinterlacing and scaling.
  rm -f gp.png totem.png
  timeout 60 "${preload[@]}" gst-play-1.0 --no-interactive --audiosink=fakesink \
      --videosink="videoconvert ! video/x-raw,format=RGB ! pngenc snapshot=true ! \
filesink location=$work/gp.png" "$name.avi" >gp.log 2>&1 || fail "$name, gst-play-1.0 fails"
  like_frame gp.png "${name}_frame0.png" "$name: gst-play-1.0's picture"
  as_thumbnailer "$name.avi" timeout 60 "${preload[@]}" totem-video-thumbnailer --no-limit -s 128 \
      "$name.avi" totem.png >totem.log 2>&1 ||
      fail "$name, totem-video-thumbnailer fails: $(cat totem.log)"
  like_frame totem.png "${name}_frame0.png" "$name: totem-video-thumbnailer's picture"
done

echo "== a vprp chunk"
# A whole-frame capture marked 16:9 with two fields a frame: the demuxer's caps say so (the
# decoder then decides the fields of frames that do not split them), and the pixel aspect that
# makes 720 x 576 16:9 reaches the pictures' caps.
"$vprp_avi" topdown.avi wide.avi 16 9 2
if gst-launch-1.0 -v filesrc location=wide.avi ! decodebin ! video/x-raw,format=YUY2 ! \
    filesink location=wide.raw >wide.log 2>&1; then
  cmp -s wide.raw topdown_ref.raw || fail "vprp: the pictures differ"
  caps=$(grep -o "drk1dec0.GstPad:sink: caps = .*" wide.log | head -1 || true)
  for want in "pixel-aspect-ratio=(fraction)64/45" "interlace-mode=(string)interleaved"; do
    grep -qF "$want" <<<"$caps" || fail "vprp: the demuxer's caps lack $want: $caps"
  done
  caps=$(grep -o "drk1dec0.GstPad:src: caps = .*" wide.log | head -1 || true)
  grep -qF "pixel-aspect-ratio=(fraction)64/45" <<<"$caps" ||
      fail "vprp: the pictures' caps lack pixel-aspect-ratio 64/45: $caps"
else
  fail "vprp: decodebin fails: $(grep -m1 ERROR wide.log)"
fi

echo "== marked once, and remuxed"
# drkplay repair --field-order bff --aspect 16:9 of a whole-frame capture: the demuxer's caps and
# the pictures' say interlaced, bottom field first, at the pixel aspect of 16:9.
"$drkplay" repair -q topdown.avi -o marked.avi --field-order bff --aspect 16:9
if gst-launch-1.0 -v filesrc location=marked.avi ! decodebin ! video/x-raw,format=YUY2 ! \
    filesink location=marked.raw >marked.log 2>&1; then
  cmp -s marked.raw topdown_ref.raw || fail "marked: the pictures differ"
  for pad in sink src; do
    caps=$(grep -o "drk1dec0.GstPad:$pad: caps = .*" marked.log | head -1 || true)
    for want in "pixel-aspect-ratio=(fraction)64/45" "interlace-mode=(string)interleaved" \
        "field-order=(string)bottom-field-first"; do
      grep -qF "$want" <<<"$caps" || fail "marked: the $pad caps lack $want: $caps"
    done
  done
else
  fail "marked: decodebin fails: $(grep -m1 ERROR marked.log)"
fi
# ffmpeg -c copy keeps the stream block after the format record: the top-down and mirrored
# captures play upright from the remux, with no property set.
for name in topdown mirror; do
  ffmpeg -v error -i "$name.avi" -c copy "${name}_remux.avi"
  gst-launch-1.0 -q filesrc location="${name}_remux.avi" ! decodebin ! video/x-raw,format=YUY2 ! \
      filesink location="${name}_remux.raw" >/dev/null 2>&1 || fail "$name remux: decodebin fails"
  cmp -s "${name}_remux.raw" "${name}_ref.raw" || fail "$name remux: the pictures differ"
  rm -f gp.png
  timeout 60 "${preload[@]}" gst-play-1.0 --no-interactive --audiosink=fakesink \
      --videosink="videoconvert ! video/x-raw,format=RGB ! pngenc snapshot=true ! \
filesink location=$work/gp.png" "${name}_remux.avi" >gp.log 2>&1 || fail "$name remux: gst-play-1.0 fails"
  like_frame gp.png "${name}_frame0.png" "$name remux: gst-play-1.0's picture"
done

echo "== what avidemux shows"
# The measure tells the pictures apart: through avidemux, which drops the stream flags, the
# top-down and mirrored captures are not drkplay's upright picture.
for name in topdown mirror; do
  rm -f old.png
  gst-launch-1.0 -q filesrc location="$name.avi" ! avidemux ! drk1dec ! videoconvert ! \
      video/x-raw,format=RGB ! pngenc snapshot=true ! filesink location=old.png >/dev/null 2>&1 ||
      true
  psnr=$(ffmpeg -v info -i old.png -i "${name}_frame0.png" \
             -lavfi "[1][0]scale2ref=flags=area[r][t];[t]format=rgb24[a];[r]format=rgb24[b];[a][b]psnr" \
             -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p')
  [ -n "$psnr" ] && ! at_least "$psnr" 30 ||
      fail "$name through avidemux scores '$psnr' dB: the measure does not tell upside down apart"
done

echo "== totem-video-thumbnailer in a sandbox"
# As GNOME's thumbnail factory runs it: in bwrap, seeing /usr (here also the build tree, which
# holds the plugin) and the file bound at a name of the sandbox's own, with a clean environment.
if ! bwrap_error=$(bwrap --ro-bind / / --unshare-all --die-with-parent /bin/true 2>&1); then
  echo "skipped: bwrap cannot run here: $bwrap_error"
else
  rm -f sandbox.png
  sandboxed=/tmp/gnome-desktop-file-to-thumbnail.avi
  plugin_dir=$(cd "$plugins" && pwd)
  build_dir=$(dirname "$plugin_dir")
  as_thumbnailer pal_bff.avi bwrap --ro-bind /usr /usr --symlink usr/lib /lib \
      --symlink usr/lib64 /lib64 --symlink usr/bin /bin --proc /proc --dev /dev --tmpfs /tmp \
      --ro-bind "$build_dir" "$build_dir" --ro-bind "$work/pal_bff.avi" $sandboxed --bind "$work" /out \
      --unshare-all \
      --die-with-parent --clearenv --setenv HOME /tmp --setenv GST_PLUGIN_PATH "$plugin_dir" \
      ${DRK_GST_PRELOAD:+--setenv LD_PRELOAD "$DRK_GST_PRELOAD"} \
      ${DRK_GST_PRELOAD:+--setenv ASAN_OPTIONS "${ASAN_OPTIONS:-}"} \
      totem-video-thumbnailer --no-limit -s 128 "file://$sandboxed" /out/sandbox.png \
      >sandbox.log 2>&1 || fail "the sandboxed totem-video-thumbnailer fails: $(cat sandbox.log)"
  like_frame sandbox.png pal_bff_frame0.png "the sandboxed totem-video-thumbnailer's picture"
fi

echo "== gst-discoverer-1.0"
gst-discoverer-1.0 -v pal_bff.avi >discover.txt 2>&1 || fail "gst-discoverer-1.0 fails"
for line in "container #0: video/x-drk1-avi" "video codec: DRK1" "container format: AVI" \
    "audio codec: Uncompressed 16-bit PCM audio" "Width: 720" "Height: 576" "Frame rate: 25/1" \
    "Pixel aspect ratio: 12/11" "Interlaced: true" "Channels: 2" "Sample rate: 48000" \
    "Duration: 0:00:00.320000000" "Seekable: yes"; do
  grep -q "$line" discover.txt || fail "gst-discoverer-1.0 does not report '$line'"
done
grep -q "x-avi-unknown\|missing" discover.txt && fail "gst-discoverer-1.0: $(cat discover.txt)"

echo "== seeking"
"$seek_test" pal_bff.avi pal_bff_ref.raw $frames drk1avidemux || fail "seeking"
# A source that names no file (Wine's DirectShow splitters): the headers come through upstream.
"$seek_test" pal_bff.avi pal_bff_ref.raw $frames drk1avidemux no-uri ||
  fail "seeking, upstream naming no file"

echo "== a file cut off while it was written"
# It plays to its last whole frame, drkplay convert's pictures of it, with the sound stored
# before the cut, and the demuxer's warning (not an error).
size=$(stat -c %s pal_bff.avi)
for cut in $((size * 4 / 10)) $((size * 7 / 10)); do
  head -c "$cut" pal_bff.avi >cut.avi
  status=0
  gst-launch-1.0 filesrc location=cut.avi ! decodebin name=d \
      d. ! queue ! video/x-raw,format=YUY2 ! filesink location=cut.raw \
      d. ! queue ! audio/x-raw ! filesink location=cut.pcm >cut.log 2>&1 || status=$?
  "$drkplay" convert -q -y cut.avi --format yuy2 --no-audio -o cut_ref.avi 2>/dev/null
  raw_frames cut_ref.avi cut_ref.raw
  if [ $status -ne 0 ] || grep -q "ERROR" cut.log ||
      ! grep -q "WARNING: from element .*drk1avidemux.*cut off; it plays to its last whole" cut.log
  then
    fail "cut to $cut bytes: status $status, not the demuxer's warning alone: $(cat cut.log)"
  fi
  [ -s cut.raw ] && cmp -s cut.raw cut_ref.raw ||
      fail "cut to $cut bytes: the pictures differ from drkplay convert's \
($(stat -c %s cut.raw) and $(stat -c %s cut_ref.raw) bytes)"
  [ -s cut.pcm ] && cmp -s cut.pcm tone.pcm -n "$(stat -c %s cut.pcm)" ||
      fail "cut to $cut bytes: the sound is not the start of the stored sound"
done

echo "== a pipe"
# Read in order, a capture is left to avidemux (drk1avidemux needs to read at random places);
# it plays every frame.
rm -rf dot && mkdir dot
if cat pal_bff.avi | GST_DEBUG_DUMP_DOT_DIR=$work/dot gst-launch-1.0 fdsrc ! decodebin ! \
    video/x-raw,format=YUY2 ! filesink location=pipe.raw >pipe.log 2>&1; then
  [ "$(stat -c %s pipe.raw)" = "$(stat -c %s pal_bff_ref.raw)" ] ||
      fail "pipe: $(stat -c %s pipe.raw) bytes of pictures, drkplay convert gives \
$(stat -c %s pal_bff_ref.raw)"
  grep -q "GstAviDemux" dot/*PAUSED_PLAYING*.dot || fail "pipe: not demuxed by avidemux"
else
  fail "pipe: decodebin fails: $(grep -m1 ERROR pipe.log)"
fi

echo "== other AVIs keep avidemux"
"$drkplay" convert mirror.avi --format yuy2 --no-audio -o plain_yuy2.avi -q
ffmpeg -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v mjpeg mjpeg.avi
for avi in plain_yuy2.avi mjpeg.avi; do
  [ "$(gst-typefind-1.0 "$avi")" = "$avi - video/x-msvideo" ] ||
      fail "$avi: typefind gives $(gst-typefind-1.0 "$avi")"
  # The pipeline's graph as it plays names every element decodebin made.
  rm -rf dot && mkdir dot
  GST_DEBUG_DUMP_DOT_DIR=$work/dot gst-launch-1.0 filesrc location="$avi" ! decodebin ! \
      fakesink >other.log 2>&1 || fail "$avi: decodebin fails"
  graph=$(cat dot/*PAUSED_PLAYING*.dot 2>/dev/null || true)
  grep -q "GstAviDemux" <<<"$graph" || fail "$avi: not demuxed by avidemux"
  grep -q "GstDrk1AviDemux" <<<"$graph" && fail "$avi: demuxed by drk1avidemux"
done

# A whole-frame PAL capture of a woven pan whose order nothing states: repair records the order
# idet measures in the copy's vprp chunk, which drk1avidemux cannot measure but reads into its caps.
echo "== woven"
for order in top bottom; do
  ffmpeg -v error -f lavfi \
      -i "testsrc2=size=1440x576:rate=50,gblur=sigma=1.5,crop=720:576:'mod(t*400,720)':0" \
      -vf "tinterlace=mode=interleave_$order,setfield=prog" -frames:v 16 -pix_fmt yuv422p \
      "woven_$order.y4m"
  "$drkplay" encode -q "woven_$order.y4m" -o "woven_$order.avi"
  "$drkplay" repair -q "woven_$order.avi" -o "woven_${order}_fixed.avi"
  gst-launch-1.0 -v filesrc location="woven_${order}_fixed.avi" ! decodebin ! fakesink \
      >"woven_$order.log" 2>&1 || fail "woven_$order: decodebin fails"
  caps=$(grep -o "drk1dec0.GstPad:src: caps = .*" "woven_$order.log" | head -1 || true)
  grep -qF "interlace-mode=(string)interleaved, field-order=(string)$order-field-first" \
      <<<"$caps" || fail "woven_$order: caps lack the measured field order: $caps"
done

if [ $failures -eq 0 ]; then
  echo "demuxer tests passed"
else
  echo "$failures demuxer checks failed"
fi
[ $failures -eq 0 ]
