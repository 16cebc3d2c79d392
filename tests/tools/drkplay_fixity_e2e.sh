#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay's fixity: a split-field capture with 16-bit stereo PCM (720 x 576, 12
# frames at 25 frames/s), converted and checked against ffmpeg.
#   framemd5  convert --framemd5 equals `ffmpeg -i OUT -f framemd5 -` of Matroska (FFV1 at 4:2:2,
#             with one encoder and with two taking turns, in RGB, deinterlaced) whole, sound rows
#             too; of QuickTime (FFV1) in its pictures; the hashes file follows -n and -y and is
#             left out when the conversion fails; other outputs refuse it
#   verify    equal for Matroska, QuickTime (FFV1) and AVI outputs (YUV and RGB) and ffmpeg -c copy
#             remuxes of them; a copy with one picture changed and one with one sound sample
#             changed are found at the right picture and sample; a shorter archive lacks pictures;
#             MP4 and ProRes are lossy with their PSNR, never equal; usage errors
#   tags      Matroska and QuickTime outputs name the capture (name, size, MD5), drkplay's version
#             and what shaped the pictures, as ffprobe -show_format reads them, through an
#             ffmpeg -c copy too; MP4 and AVI carry none
# Usage: drkplay_fixity_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$2
work=$3
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 12 -pix_fmt yuv422p \
  src.y4m || { echo "FAIL: ffmpeg cannot make the pictures"; exit 1; }
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.4" -ac 2 \
  -c:a pcm_s16le tone.wav || { echo "FAIL: ffmpeg cannot make the sound"; exit 1; }
"$drkplay" encode -q --split src.y4m --audio tone.wav -o cap.avi 2>/dev/null || fail "encode"
# The video rows (stream 0) of a framemd5 file.
video_rows() { grep '^0,' "$1"; }

case "$part" in
framemd5)
  for run in "a.mkv --threads 1" "b.mkv --threads 12" "c.mkv --format rgb24" \
    "d.mkv --deinterlace" "e.mov --codec ffv1"; do
    read -r out options <<<"$run"
    # shellcheck disable=SC2086
    "$drkplay" convert -q cap.avi -o "$out" $options --framemd5 "$out.md5" 2>/dev/null ||
      fail "convert $run --framemd5"
    ffmpeg -nostdin -v error -i "$out" -f framemd5 "$out.ff" || fail "ffmpeg framemd5 of $out"
    [ "$(video_rows "$out.md5" | wc -l)" -eq 12 ] || fail "$out.md5: not 12 pictures"
    case "$out" in
    # QuickTime's demuxer gives the sound in packets of its own size: the pictures alone agree.
    *.mov) [ "$(video_rows "$out.md5")" = "$(video_rows "$out.ff")" ] || fail "$run: the hashes differ" ;;
    *) cmp -s "$out.md5" "$out.ff" || fail "$run: $(diff "$out.md5" "$out.ff" | head -4)" ;;
    esac
  done
  grep -Eq '^1, +1920, +1920, +1920, +7680, ' a.mkv.md5 || fail "a.mkv.md5 has no sound rows: $(sed -n 20p a.mkv.md5)"
  grep -qx '#codec_id 0: rawvideo' c.mkv.md5 || fail "c.mkv.md5: $(grep codec_id c.mkv.md5)"
  # -n keeps an existing hashes file and writes no output; -y replaces it.
  echo keep >kept.md5
  "$drkplay" convert -q -n cap.avi -o n.mkv --framemd5 kept.md5 2>/dev/null && fail "-n over kept.md5"
  { [ "$(cat kept.md5)" = keep ] && [ ! -e n.mkv ]; } || fail "-n: kept.md5 changed or n.mkv written"
  "$drkplay" convert -q -y cap.avi -o n.mkv --framemd5 kept.md5 2>/dev/null || fail "-y"
  video_rows kept.md5 | cmp -s - <(video_rows a.mkv.md5) || fail "-y: kept.md5 not replaced"
  # A conversion that fails leaves no hashes file; outputs not written through FFmpeg refuse it.
  "$drkplay" convert -q cap.avi -o no/such/bad.mkv --framemd5 bad.md5 2>/dev/null &&
    fail "an output in a missing folder was written"
  [ ! -e bad.md5 ] || fail "a failed conversion left bad.md5"
  # Nor does one stopped by a signal.
  mkdir sig
  interrupted_run sig.mkv INT 130 "$drkplay" convert -q ../cap.avi -o sig.mkv --framemd5 sig.md5
  for out in x.avi x.y4m x.wav; do
    "$drkplay" convert -q cap.avi -o "$out" --framemd5 x.md5 2>/dev/null
    [ $? -eq 2 ] || fail "--framemd5 with $out: not a usage error"
  done
  "$drkplay" convert -q cap.avi -o same.mkv --framemd5 same.mkv 2>/dev/null
  [ $? -eq 2 ] || fail "--framemd5 naming the output: not a usage error"
  ;;
verify)
  # Outputs of the capture, and their ffmpeg -c copy remuxes.
  for run in "a.mkv" "b.mov --codec ffv1" "c.avi --format yuy2" "d.avi" "e.mkv --format rgb24"; do
    read -r out options <<<"$run"
    # shellcheck disable=SC2086
    "$drkplay" convert -q cap.avi -o "$out" $options 2>/dev/null || fail "convert $run"
    ffmpeg -nostdin -v error -i "$out" -map 0 -c copy "copy_$out" || fail "ffmpeg copy of $out"
    for f in "$out" "copy_$out"; do
      said=$("$drkplay" verify cap.avi "$f") || fail "verify $f ($run): $said"
      grep -q "^$f: equal: 12 pictures equal" <<<"$said" || fail "verify $f: $said"
      grep -q "^$f: sound stream 1: 19200 samples equal" <<<"$said" || fail "verify $f: $said"
    done
  done
  # One picture changed (frame 5), and one sound sample (sample 1000 of 19200).
  ffmpeg -nostdin -v error -i a.mkv -map 0 -c:a copy -c:v ffv1 \
    -vf "drawbox=x=0:y=0:w=8:h=8:color=red:t=fill:enable='eq(n,5)'" picture.mkv || fail "ffmpeg"
  ffmpeg -nostdin -v error -i a.mkv -map 0 -c:v copy -c:a pcm_s16le \
    -af "aeval='if(eq(n,1000),val(ch)*0.5,val(ch))':c=same" sound.mkv || fail "ffmpeg"
  said=$("$drkplay" verify cap.avi picture.mkv)
  [ $? -eq 1 ] || fail "verify picture.mkv: not status 1"
  grep -qF "picture.mkv: DIFFERS: picture 5 is the first of 1 of 12 pictures that differ" \
    <<<"$said" || fail "verify picture.mkv: $said"
  grep -qF "sound stream 1: 19200 samples equal" <<<"$said" || fail "verify picture.mkv: $said"
  said=$("$drkplay" verify cap.avi sound.mkv)
  [ $? -eq 1 ] || fail "verify sound.mkv: not status 1"
  grep -qF "sound.mkv: DIFFERS: 12 pictures equal" <<<"$said" || fail "verify sound.mkv: $said"
  grep -qF "sound stream 1: sample 1000 (at 0.020833 s) is the first of 1 of 19200 samples" \
    <<<"$said" || fail "verify sound.mkv: $said"
  # An archive of part of the capture lacks the rest.
  "$drkplay" convert -q cap.avi -o part.mkv --frames 0-7 2>/dev/null || fail "convert --frames"
  said=$("$drkplay" verify cap.avi part.mkv) && fail "verify part.mkv: status 0"
  grep -qF "lacks the capture's pictures 8 to 11" <<<"$said" || fail "verify part.mkv: $said"
  # An archive without the sound, or with a sound the capture has not, differs.
  "$drkplay" convert -q --no-audio cap.avi -o mute.mkv 2>/dev/null || fail "convert --no-audio"
  ffmpeg -nostdin -v error -i a.mkv -f lavfi -i "sine=duration=0.4" -map 0 -map 1 -c:v copy \
    -c:a pcm_s16le extra.mkv || fail "ffmpeg extra.mkv"
  said=$("$drkplay" verify cap.avi mute.mkv) && fail "verify mute.mkv: status 0"
  grep -qF "sound stream 1: missing from the archive" <<<"$said" || fail "verify mute.mkv: $said"
  said=$("$drkplay" verify cap.avi extra.mkv) && fail "verify extra.mkv: status 0"
  grep -qF "extra.mkv: the archive holds 1 sound stream(s) more than the capture" <<<"$said" ||
    fail "verify extra.mkv: $said"
  said=$("$drkplay" verify --no-such cap.avi a.mkv 2>/dev/null)
  [ $? -eq 2 ] || fail "verify --no-such: not a usage error"
  # A deinterlaced archive differs, and its tags say why.
  "$drkplay" convert -q cap.avi -o flat.mkv --deinterlace 2>/dev/null || fail "convert flat.mkv"
  said=$("$drkplay" verify cap.avi flat.mkv) && fail "verify flat.mkv: status 0"
  grep -qF "flat.mkv: note: made with --format yuy2 --size 720x576 --field-order tff --aspect \
15:11 --deinterlace frame" <<<"$said" || fail "verify flat.mkv: $said"
  # Lossy archives: their PSNR, status 1.
  for out in f.mp4 g.mov; do
    "$drkplay" convert -q cap.avi -o "$out" 2>/dev/null || fail "convert $out"
    said=$("$drkplay" verify cap.avi "$out") && fail "verify $out: status 0"
    psnr=$(sed -n "s/^$out: lossy: lossy (.*), so not equal: PSNR \([0-9.]*\) dB in the first.*/\1/p" <<<"$said")
    at_least "${psnr:-0}" 35 || fail "verify $out: $said"
  done
  "$drkplay" verify cap.avi 2>/dev/null
  [ $? -eq 2 ] || fail "verify with one file: not a usage error"
  "$drkplay" verify cap.avi missing.mkv 2>/dev/null
  [ $? -eq 1 ] || fail "verify of a missing archive: not status 1"
  ;;
tags)
  # The tags of ffprobe -show_format, one NAME=VALUE a line.
  tags() { ffprobe -v error -show_format "$1" | sed -n 's/^TAG://p'; }
  size=$(stat -c %s cap.avi)
  md5=$(md5sum <cap.avi | cut -d' ' -f1)
  version=$("$drkplay" --version)
  "$drkplay" convert -q cap.avi -o a.mkv 2>/dev/null || fail "convert a.mkv"
  "$drkplay" convert -q cap.avi -o b.mkv --format uyvy --aspect 16:9 --deinterlace=field \
    --frames 2-9 2>/dev/null || fail "convert b.mkv"
  "$drkplay" convert -q cap.avi -o c.mov --codec ffv1 --size 360x288 2>/dev/null ||
    fail "convert c.mov"
  ffmpeg -nostdin -v error -i a.mkv -map 0 -c copy copy.mkv || fail "ffmpeg copy"
  for f in a.mkv b.mkv copy.mkv; do
    t=$(tags "$f")
    for want in "SOURCE_FILE=cap.avi" "SOURCE_SIZE=$size" "SOURCE_MD5=$md5" \
      "DRKPLAY_VERSION=$version"; do
      grep -qxF "$want" <<<"$t" || fail "$f lacks $want: $t"
    done
  done
  grep -qxF "ENCODER_SETTINGS=--format yuy2 --size 720x576 --field-order tff --aspect 15:11" \
    <<<"$(tags a.mkv)" || fail "a.mkv: $(tags a.mkv | grep SETTINGS)"
  grep -qxF "ENCODER_SETTINGS=--format uyvy --size 720x576 --field-order tff --aspect 16:9 \
--deinterlace field --frames 2-9" <<<"$(tags b.mkv)" || fail "b.mkv: $(tags b.mkv | grep SETTINGS)"
  t=$(tags c.mov)
  for want in "org.drkplay.source.file=cap.avi" "org.drkplay.source.size=$size" \
    "org.drkplay.source.md5=$md5" "com.apple.quicktime.software=$version" \
    "org.drkplay.encoder.settings=--format yuy2 --size 360x288 --field-order tff --aspect 15:11"; do
    grep -qxF "$want" <<<"$t" || fail "c.mov lacks $want: $t"
  done
  for out in d.mp4 e.avi; do
    "$drkplay" convert -q cap.avi -o "$out" 2>/dev/null || fail "convert $out"
    tags "$out" | grep -qi "source" && fail "$out carries the source tags"
  done
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

e2e_end
