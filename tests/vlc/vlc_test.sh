#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The VLC plugin as a user plays, headless: cvlc with its yuv video output (the pictures as VLC
# shows them, title overlay off, no deinterlacing) and its afile audio output, on captures made by
# drkplay encode with sound (coded at precisions 5, 6 and 7, split fields bottom and top field
# first, PAL and NTSC, packed 4:1:1, uncoded YUY2 payloads, mirrored, coded rows in decode order,
# a vprp chunk, a whole-frame capture marked bottom field first by repair): every picture is
# drkplay convert's, the sound the stored samples, the field order and pixel aspect as VLC's log
# reports them; a seek to the middle starts on the right picture; a
# file cut off plays to its last whole frame with the demuxer's warning; a frame the codec cannot
# decode is reported and dropped; packed YUY2 AVIs keep VLC's own avi demuxer.
#   vlc_test.sh DRKPLAY PLUGIN_DIR LIBRARY WORK_DIR SOURCE_DIR VPRP_AVI
# PLUGIN_DIR "installed": the plugin and library as a package installed them (no VLC_PLUGIN_PATH;
# LIBRARY is then unused). VPRP_AVI (tests/gst/gst_vprp_avi) empty: no vprp case.
# VLC refuses to run as root: as root the players run as nobody, in a folder of their own under
# /tmp, with copies of the plugin and the library (the build tree may be closed to others).
set -euo pipefail
drkplay=$1 plugins=$2 library=$3 work=$4 source_dir=$5 vprp_avi=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"
unset DRKPLAY_LIBRARY DRKPLAY_REGISTRY

play=$(mktemp -d /tmp/drk_vlc.XXXXXX)
trap 'rm -rf "$play"' EXIT
chmod 755 "$play"
mkdir -p "$play/home" "$play/out"
chmod 777 "$play/home" "$play/out"
player_env=(PATH=/usr/bin:/bin HOME="$play/home" LANG=C.UTF-8)
if [ "$plugins" != installed ]; then
  mkdir -p "$play/plugins" "$play/lib"
  cp "$plugins/libdrk1_plugin.so" "$play/plugins/"
  cp -L "$library" "$play/lib/libdrkplay1.so.1"
  chmod -R a+rX "$play/plugins" "$play/lib"
  player_env+=(VLC_PLUGIN_PATH="$play/plugins" LD_LIBRARY_PATH="$play/lib")
fi
as_player=()
if [ "$(id -u)" -eq 0 ]; then
  as_player=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# cvlc on a file of $play with the given options, its -vv log into LOG; the run's status.
vlc_play() {  # LOG FILE OPTION...
  local log=$1 file=$2
  shift 2
  local status=0
  timeout -k 5 120 "${as_player[@]}" env -i "${player_env[@]}" cvlc -vv --intf=dummy \
      --no-video-title-show --no-osd --no-media-library --no-sub-autodetect-file \
      --play-and-exit --no-drop-late-frames --no-skip-frames --deinterlace=0 \
      "$@" "$play/$file" >"$log" 2>&1 </dev/null || status=$?
  return $status
}

# The pictures and sound VLC gives for a capture: OUT.yuv and OUT.pcm in $work.
vlc_decode_once() {  # NAME FILE CHROMA [OPTION...]
  local name=$1 file=$2 chroma=$3
  shift 3
  rm -f "$play/out/$name.yuv" "$play/out/$name.wav"
  local status=0
  vlc_play "$name.log" "$file" --vout=yuv --yuv-file="$play/out/$name.yuv" \
      --yuv-chroma="$chroma" --aout=afile --audiofile-file="$play/out/$name.wav" \
      --audiofile-wav "$@" || status=$?
  cp "$play/out/$name.yuv" "$name.yuv" 2>/dev/null || : >"$name.yuv"
  if [ -s "$play/out/$name.wav" ]; then
    ffmpeg -v error -y -i "$play/out/$name.wav" -f s16le "$name.pcm"
  else
    : >"$name.pcm"
  fi
  grep -E "AddressSanitizer|runtime error" "$name.log" && status=99
  return $status
}

# Every frame of a YUY2 AVI drkplay wrote, upright, one after another.
raw_frames() {  # AVI OUT
  gst-launch-1.0 -q filesrc location="$1" ! avidemux ! filesink location="$2"
}

# VLC plays in real time and, on a loaded machine, can skip a picture whose successor is due
# already, however it is told not to drop late ones: a run whose pictures are not drkplay's is
# played again, up to three times, before the caller's comparison says so (a plugin that gives
# other pictures fails every time). The comparison's arguments after the output file are
# pictures_check's, set by the caller before each run (none: no comparison).
vlc_decode() {  # NAME FILE CHROMA [OPTION...]
  local attempt status out
  for attempt in 1 2 3; do
    status=0
    vlc_decode_once "$@" || status=$?
    [ $status -eq 0 ] || return $status
    [ ${#pictures_check[@]} -eq 0 ] && return 0
    out=$("$here/vlc_frames.py" "$1.yuv" "${pictures_check[@]}" 2>&1) && return 0
    echo "$1: attempt $attempt: $out"
  done
  return 0
}
pictures_check=()

frames=8
# The sound lasts longer than the pictures (0.6 s, 8 frames are 0.32 s): VLC ends a file once its
# decoders' queues are empty, and the sound still playing then lets the video output show the last
# picture (without it, VLC may end before it).
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.6 -ac 2 \
    -c:a pcm_s16le tone.wav
ffmpeg -v error -i tone.wav -f s16le tone.pcm
# A moving picture: every frame another crop of the photograph, so that each frame differs; A1:1
# (setsar=1), so that encode, which keeps a Y4M's pixel aspect, gives it the size's standard one.
source() {  # WIDTH HEIGHT FIELDS OUT [RATE]
  ffmpeg -v error -loop 1 -framerate "${5:-25}" -i "$source_dir/data/photos/coffee.png" \
      -vf "scale=$(($1 + 64)):$(($2 + 64)),crop=$1:$2:n*8:n*6,setsar=1,format=yuv422p,setfield=$3" \
      -frames:v $frames -strict -1 "$4"
}
source 720 576 bff pal_bff.y4m
source 720 480 bff ntsc_bff.y4m 30000/1001
source 720 576 tff pal_tff.y4m
source 720 576 prog pal_p.y4m
source 320 240 prog small.y4m

# Capture | source | encode options | the decoder's fields | the pixel aspect | frame rate
captures=(
  "pal_bff|pal_bff.y4m||interlaced, bottom field first|12:11|25:1"
  "ntsc_bff|ntsc_bff.y4m||interlaced, bottom field first|10:11|30000:1001"
  "pal_tff|pal_tff.y4m||interlaced, top field first|12:11|25:1"
  "p7|pal_p.y4m||progressive|12:11|25:1"
  "p6|pal_p.y4m|--precision 6|progressive|12:11|25:1"
  "p5_split|pal_p.y4m|--precision 5 --split|interlaced, top field first|12:11|25:1"
  "topdown|pal_p.y4m|--top-down|progressive|12:11|25:1"
  "mirror|small.y4m|--mirror|progressive|1:1|25:1"
  "packed411|pal_p.y4m|--packed411|progressive|12:11|25:1"
  "packed411_split|pal_bff.y4m|--packed411|interlaced, bottom field first|12:11|25:1"
  "yuy2|pal_p.y4m|--yuy2|progressive|12:11|25:1"
)
for entry in "${captures[@]}"; do
  IFS='|' read -r name y4m options fields par rate <<<"$entry"
  echo "== $name"
  # shellcheck disable=SC2086
  "$drkplay" encode "$y4m" --audio tone.wav -o "$play/$name.avi" $options -q 2>/dev/null
  chmod a+r "$play/$name.avi"
  "$drkplay" convert "$play/$name.avi" --format yuy2 --no-audio -o "${name}_ref.avi" -q
  raw_frames "${name}_ref.avi" "${name}_ref.raw"
  read -r width height < <("$drkplay" info --json "$play/$name.avi" |
      python3 -c 'import json,sys; v=json.load(sys.stdin); print(v["width"], v["height"])')
  pictures_check=("${name}_ref.raw" $((width * height * 2)))
  if vlc_decode "$name" "$name.avi" YUY2 --drk1-chroma=YUY2; then
    header=$("$here/vlc_frames.py" "$name.yuv" "${name}_ref.raw" $((width * height * 2))) ||
        fail "$name: $header"
    grep -q "using demux module \"drk1\"" "$name.log" || fail "$name: not the DRK1 demuxer"
    grep -q "using video decoder module \"drk1\"" "$name.log" || fail "$name: not the decoder"
    cmp -s "$name.pcm" tone.pcm || fail "$name: the sound differs from the stored samples"
    grep -q "drk1 decoder debug: pictures: $fields\$" "$name.log" ||
        fail "$name: the decoder does not say '$fields': $(grep 'pictures:' "$name.log")"
    # VLC's own report: the pictures' format with their aspect, and interlaced pictures.
    grep -q "original format sz ${width}x${height}, .*4cc YUY2, sar $par," "$name.log" ||
        fail "$name: VLC reports no ${width}x${height} YUY2 picture of aspect $par: \
$(grep 'original format' "$name.log")"
    grep -q "^YUY2 W$width H$height F$rate .*A$par" <<<"$header" ||
        fail "$name: VLC's output header is '$header'"
    if [ "${fields#interlaced}" != "$fields" ]; then
      grep -q "Received a non progressive frame" "$name.log" &&
        grep -q "main video output debug: Detected interlaced video" "$name.log" ||
          fail "$name: VLC does not see interlaced pictures"
    elif grep -q "Received a non progressive frame\|Detected interlaced video" "$name.log"; then
      fail "$name: VLC sees interlaced pictures in a progressive capture"
    fi
  else
    fail "$name: cvlc fails: $(grep -m3 -iE 'error|sanitizer' "$name.log")"
  fi
done

echo "== I420 output"
for name in p7 pal_bff; do
  "$drkplay" convert "$play/$name.avi" --format i420 --no-audio -o "${name}_i420.y4m" -q
  pictures_check=("${name}_i420.y4m" $((720 * 576 * 3 / 2)))
  if vlc_decode "${name}_i420" "$name.avi" I420 --drk1-chroma=I420; then
    "$here/vlc_frames.py" "${name}_i420.yuv" "${name}_i420.y4m" $((720 * 576 * 3 / 2)) \
        >/dev/null || fail "$name in I420: $("$here/vlc_frames.py" "${name}_i420.yuv" \
        "${name}_i420.y4m" $((720 * 576 * 3 / 2)) 2>&1)"
    grep -q "decoding 720x576 DRK1 to I420" "${name}_i420.log" ||
        fail "$name: the decoder does not decode to I420"
    grep -q "original format sz 720x576, .*4cc I420" "${name}_i420.log" ||
        fail "$name: VLC converts the I420 pictures"
  else
    fail "$name in I420: cvlc fails: $(grep -m3 -iE 'error|sanitizer' "${name}_i420.log")"
  fi
done

if [ -n "$vprp_avi" ]; then
  echo "== a vprp chunk"
  # The display aspect of the file's vprp chunk (16:9) gives the pixel aspect of 720 x 576 at 16:9.
  "$vprp_avi" "$play/topdown.avi" "$play/wide.avi" 16 9 2
  chmod a+r "$play/wide.avi"
  pictures_check=(topdown_ref.raw $((720 * 576 * 2)))
  if vlc_decode wide wide.avi YUY2; then
    "$here/vlc_frames.py" wide.yuv topdown_ref.raw $((720 * 576 * 2)) >/dev/null ||
        fail "vprp: the pictures differ"
    grep -q "original format sz 720x576, .*sar 64:45," wide.log ||
        fail "vprp: VLC reports another aspect: $(grep 'original format' wide.log)"
  else
    fail "vprp: cvlc fails"
  fi
fi

echo "== a whole-frame capture marked with its field order"
# Whole frames say nothing of their fields; the order repair writes into the vprp chunk reaches
# VLC on the demuxer's blocks, and VLC sees interlaced pictures in it (its deinterlacer's cue).
"$drkplay" repair -q "$play/p7.avi" --field-order bff -o "$play/p7_bff.avi"
chmod a+r "$play/p7_bff.avi"
pictures_check=(p7_ref.raw $((720 * 576 * 2)))
if vlc_decode p7_bff p7_bff.avi YUY2; then
  "$here/vlc_frames.py" p7_bff.yuv p7_ref.raw $((720 * 576 * 2)) >/dev/null ||
      fail "p7_bff: the pictures differ"
  grep -q "drk1 decoder debug: pictures: interlaced, bottom field first$" p7_bff.log ||
      fail "p7_bff: the decoder says $(grep 'pictures:' p7_bff.log)"
  grep -q "Received a non progressive frame" p7_bff.log ||
      fail "p7_bff: VLC does not see interlaced pictures"
else
  fail "p7_bff: cvlc fails"
fi

echo "== seeking"
# --start-time seeks as the player's seek bar does: the first picture is the one of that time
# (frame 4 of 8 at 0.16 s), every one after it follows (VLC, which ends once its decoders' queues
# are empty, can end a seeked file before it shows the last), and so does the sound.
for name in pal_bff ntsc_bff; do
  start=0.16
  first=4
  [ "$name" = ntsc_bff ] && start=0.1335 && first=4  # 4 frames at 30000/1001: 0.13347 s
  height=576
  [ "$name" = ntsc_bff ] && height=480
  pictures_check=("${name}_ref.raw" $((720 * height * 2)) "$first" 1)
  if vlc_decode "${name}_seek" "$name.avi" YUY2 --start-time="$start"; then
    out=$("$here/vlc_frames.py" "${name}_seek.yuv" "${name}_ref.raw" $((720 * height * 2)) \
        "$first" 1 2>&1) || fail "$name from $start s: $out"
    [ -s "${name}_seek.pcm" ] && tail -c "$(stat -c %s "${name}_seek.pcm")" tone.pcm |
        cmp -s - "${name}_seek.pcm" || fail "$name from $start s: the sound is not the stored end"
  else
    fail "$name from $start s: cvlc fails"
  fi
done

echo "== a file cut off while it was written"
size=$(stat -c %s "$play/pal_bff.avi")
for cut in $((size * 4 / 10)) $((size * 7 / 10)); do
  head -c "$cut" "$play/pal_bff.avi" >"$play/cut.avi"
  chmod a+r "$play/cut.avi"
  "$drkplay" convert -q -y "$play/cut.avi" --format yuy2 --no-audio -o cut_ref.avi 2>/dev/null
  raw_frames cut_ref.avi cut_ref.raw
  pictures_check=(cut_ref.raw $((720 * 576 * 2)) 0 1)
  if vlc_decode cut cut.avi YUY2; then
    # The sound ends with the pictures here: VLC may end before it shows the last picture, so the
    # demuxer's count of the frames it plays is checked against drkplay's.
    out=$("$here/vlc_frames.py" cut.yuv cut_ref.raw $((720 * 576 * 2)) 0 1 2>&1) ||
        fail "cut to $cut bytes: $out"
    whole=$(($(stat -c %s cut_ref.raw) / (720 * 576 * 2)))
    grep -q "drk1 demux warning: .*it plays to its last whole frame ($whole frames)" cut.log ||
        fail "cut to $cut bytes: no warning of the demuxer naming $whole frames: \
$(grep 'drk1 demux warning' cut.log)"
    [ -s cut.pcm ] && cmp -s cut.pcm tone.pcm -n "$(stat -c %s cut.pcm)" ||
        fail "cut to $cut bytes: the sound is not the start of the stored sound"
  else
    fail "cut to $cut bytes: cvlc fails: $(grep -m3 -iE 'error|sanitizer' cut.log)"
  fi
done

echo "== a frame the codec cannot decode"
# The third frame's header names mode 4, for which no decode tables exist: the decoder says so in
# VLC's log and drops it, as VLC's own decoders drop bad frames, and every other picture plays.
movi=$(grep -obUa movi "$play/p7.avi" | head -1 | cut -d: -f1)
third=$(grep -obUa 00dc "$play/p7.avi" | awk -F: -v m="$movi" '$1 > m { print $1 }' | sed -n 3p)
cp "$play/p7.avi" "$play/bad_frame.avi"
printf '\x40' | dd of="$play/bad_frame.avi" bs=1 seek=$((third + 8 + 2)) conv=notrunc status=none
chmod a+r "$play/bad_frame.avi"
picture=$((720 * 576 * 2))
{ head -c $((2 * picture)) p7_ref.raw; tail -c +$((3 * picture + 1)) p7_ref.raw; } >bad_ref.raw
pictures_check=(bad_ref.raw $picture)
if vlc_decode bad bad_frame.avi YUY2; then
  grep -q "drk1 decoder warning: frame 2 cannot be decoded (DRKPLAY1_ERROR_.*; dropped" bad.log ||
      fail "a bad frame: the decoder does not report it: $(grep 'drk1 decoder warning' bad.log)"
  out=$("$here/vlc_frames.py" bad.yuv bad_ref.raw $picture 2>&1) ||
      fail "a bad frame: the other pictures are not drkplay's: $out"
  cmp -s bad.pcm tone.pcm || fail "a bad frame: the sound differs from the stored samples"
else
  fail "a bad frame: cvlc fails: $(grep -m3 -iE 'error|sanitizer' bad.log)"
fi

echo "== packed YUY2 AVIs keep VLC's own path"
"$drkplay" convert "$play/p7.avi" --format yuy2 -o "$play/plain.avi" -q
chmod a+r "$play/plain.avi"
pictures_check=(p7_ref.raw $((720 * 576 * 2)))
if vlc_decode plain plain.avi YUY2; then
  grep -q "using demux module \"avi\"" plain.log || fail "a YUY2 AVI: not VLC's avi demuxer"
  grep -q "drk1 decoder\|using demux module \"drk1\"" plain.log &&
      fail "a YUY2 AVI: the DRK1 plugin takes it"
  "$here/vlc_frames.py" plain.yuv p7_ref.raw $((720 * 576 * 2)) >/dev/null ||
      fail "a YUY2 AVI: VLC's pictures differ"
else
  fail "a YUY2 AVI: cvlc fails"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
