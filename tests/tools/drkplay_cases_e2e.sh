#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay on the cases an archivist meets, ffmpeg and ffprobe the judges: a
# capture of 64 x 48, 40 frames at 25 frames/s with 1.6 s of 48 kHz stereo sound.
#   cutoff   captures cut off while written (AVI 1.0 without its index, OpenDML in an AVIX):
#            convert plays the whole frames with a warning, repair rebuilds the index; and
#            captures whose indexes disagree with their movi lists, every whole chunk kept
#   details  threads under taskset, --codec through the muxer's answer, the summary's words, -q
#            and the encoder's logs, encode --audio of another length
#   outputs  .mov (ProRes 422 HQ or FFV1, PCM sound), .wav sample-exact for each PCM format,
#            --start and --duration by seconds and timecode, sound cut to the same frames
# Usage: drkplay_cases_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$2
work=$3
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

# Frames of the first video stream as ffprobe decodes them; packets where ffmpeg has no decoder.
frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}
packets() {
  ffprobe -v error -count_packets -select_streams "$2" -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1"
}
field() {  # FILE STREAM ENTRY
  ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" | head -1
}
# The decoded pictures (pixel format $2, frames $3 to $4 when given) and the sound's bytes.
pictures() {
  local select=()
  [ -n "${3:-}" ] && select=(-vf "select=between(n\\,$3\\,$4)" -vsync passthrough)
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 "${select[@]}" -f rawvideo -pix_fmt "$2" - | md5sum
}
samples() {  # FILE [CODEC]: the sound's samples as stored, no conversion
  ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -c:a copy -f "${2:-s16le}" -
}

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 40 -pix_fmt yuv422p \
  src.y4m || { echo "FAIL: ffmpeg cannot make the pictures"; exit 1; }
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1.6" -ac 2 \
  -c:a pcm_s16le tone.wav || { echo "FAIL: ffmpeg cannot make the sound"; exit 1; }
"$drkplay" encode -q src.y4m --audio tone.wav -o cap.avi || fail "encode --audio"
"$drkplay" convert -q --no-audio cap.avi -o ref.y4m || fail "convert to Y4M"
samples tone.wav >tone.raw

case "$part" in
cutoff)
  DRKPLAY_RIFF_LIMIT=20000 "$drkplay" encode -q src.y4m --audio tone.wav -o odml.avi ||
    fail "encode OpenDML"
  grep -qa AVIX odml.avi || fail "odml.avi has no RIFF-AVIX"
  # Cut 20 bytes into a frame's chunk, as a capture stopped there: no idx1 (it comes last), a movi
  # list (and in OpenDML a RIFF-AVIX) whose size runs past the end, a partial last chunk.
  for run in "cap.avi 13" "cap.avi 38" "odml.avi 31"; do
    read -r whole keep <<<"$run"
    name=${whole%.avi}_$keep
    pos=$(ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 "$whole" |
      sed -n "$((keep + 1))p")
    head -c $((pos + 20)) "$whole" >"$name.avi"

    err=$("$drkplay" convert -q "$name.avi" -o "$name.mkv" 2>&1) || fail "$name: convert: $err"
    grep -qF "$name.avi: warning: the file is truncated: $keep of 40 frames are present" <<<"$err" ||
      fail "$name: convert's warning: $err"
    [ "$(frames "$name.mkv")" = "$keep" ] || fail "$name: $(frames "$name.mkv") frames in the MKV"
    [ "$(pictures "$name.mkv" yuv422p)" = "$(pictures ref.y4m yuv422p 0 $((keep - 1)))" ] ||
      fail "$name: the pictures differ from the first $keep of the whole capture"

    err=$("$drkplay" repair "$name.avi" -o "$name.fixed.avi" 2>&1) || fail "$name: repair: $err"
    grep -qF "kept $keep of 40 frames" <<<"$err" || fail "$name: repair does not say: $err"
    [ "$(packets "$name.fixed.avi" v:0)" = "$keep" ] ||
      fail "$name: ffprobe finds $(packets "$name.fixed.avi" v:0) frames in the repaired file"
    # An AVI 1.0 index and OpenDML's, read without a complaint.
    log=$(ffmpeg -nostdin -v error -i "$name.fixed.avi" -map 0 -c copy -f null - 2>&1)
    [ -z "$log" ] || fail "$name: ffmpeg on the repaired file: $log"
    grep -qa idx1 "$name.fixed.avi" && grep -qa ix00 "$name.fixed.avi" ||
      fail "$name: the repaired file has no index"
    "$drkplay" info "$name.fixed.avi" >info.txt 2>&1 || fail "$name: info: $(cat info.txt)"
    grep -q "rebuilt by scanning" info.txt && fail "$name: drkplay finds no index in the repair"
    # The sound that was whole: the tone's first samples, unchanged.
    samples "$name.fixed.avi" >fixed.raw
    [ -s fixed.raw ] && cmp -s fixed.raw <(head -c "$(stat -c %s fixed.raw)" tone.raw) ||
      fail "$name: the repaired file's sound is not the tone's beginning"
    err=$("$drkplay" convert -q --no-audio "$name.fixed.avi" -o "$name.y4m" 2>&1)
    [ $? -eq 0 ] && [ -z "$err" ] || fail "$name: convert of the repaired file: $err"
    [ "$(pictures "$name.y4m" yuv422p)" = "$(pictures "$name.mkv" yuv422p)" ] ||
      fail "$name: the repaired file decodes differently"
    [ $failures -eq 0 ] && echo "ok: $name"
  done
  # A whole file that has lost its index gets one again, every frame kept.
  cp cap.avi noindex.avi
  for id in idx1 indx; do
    at=$(grep -obUa $id noindex.avi | head -1 | cut -d: -f1)
    printf JUNK | dd of=noindex.avi bs=1 seek="$at" conv=notrunc status=none
  done
  "$drkplay" info noindex.avi | grep -q "rebuilt by scanning" || fail "noindex.avi has an index"
  err=$("$drkplay" repair noindex.avi -o noindex.fixed.avi 2>&1) || fail "repair noindex: $err"
  grep -qF "kept 40 of 40 frames" <<<"$err" || fail "repair of noindex.avi: $err"
  "$drkplay" info noindex.fixed.avi | grep -q "^Index: *OpenDML" ||
    fail "noindex.fixed.avi: $("$drkplay" info noindex.fixed.avi | grep Index)"
  [ "$(packets noindex.fixed.avi v:0)" = 40 ] || fail "noindex.fixed.avi: $(packets noindex.fixed.avi v:0) frames"
  # Indexes that disagree with the movi lists: every whole frame and sound chunk converted and
  # repaired, as many frames as ffprobe reads in the damaged file, and the damaged index named
  # (status 1).
  for run in "cap.avi ix00 0 12 ix00_one the.OpenDML.index.of.stream.0.lists.1.of.40.frames" \
    "odml.avi indx 0 0 no_indx stream.0.has.no.OpenDML.index.and.idx1.lists" \
    "odml.avi ix01 1 12 ix01_none the.OpenDML.index.of.stream.1.lists"; do
    read -r whole id nth field name says <<<"$run"
    cp "$whole" "$name.avi"
    at=$(grep -obUa "$id" "$name.avi" | sed -n "$((nth + 1))p" | cut -d: -f1)
    if [ "$id" = indx ]; then
      printf JUNK | dd of="$name.avi" bs=1 seek="$at" conv=notrunc status=none
    else
      printf "\x$([ "$id" = ix00 ] && echo 01 || echo 00)\x00\x00\x00" |
        dd of="$name.avi" bs=1 seek=$((at + field)) conv=notrunc status=none
    fi
    [ "$(packets "$name.avi" v:0)" = 40 ] || fail "$name: ffprobe reads $(packets "$name.avi" v:0) frames"
    samples "$whole" >whole.raw
    err=$("$drkplay" convert -q "$name.avi" -o "$name.mkv" 2>&1)
    [ $? -eq 1 ] && grep -q "$name.avi: ${says//./ }.*found in the file" <<<"$err" ||
      fail "$name: convert: $err"
    [ "$(frames "$name.mkv")" = 40 ] || fail "$name: $(frames "$name.mkv") frames in the MKV"
    samples "$name.mkv" | cmp -s - whole.raw || fail "$name: the MKV's sound is not the capture's"
    err=$("$drkplay" repair "$name.avi" -o "$name.fixed.avi" 2>&1) || fail "$name: repair: $err"
    grep -qF "kept 40 of 40 frames and " <<<"$err" || fail "$name: repair: $err"
    log=$(ffmpeg -nostdin -v error -i "$name.fixed.avi" -map 0 -c copy -f null - 2>&1)
    [ -z "$log" ] || fail "$name: ffmpeg on the repaired file: $log"
    samples "$name.fixed.avi" | cmp -s - whole.raw || fail "$name: the repaired sound differs"
    err=$("$drkplay" convert -q --no-audio "$name.fixed.avi" -o "$name.y4m" 2>&1)
    [ $? -eq 0 ] && [ -z "$err" ] || fail "$name: convert of the repaired file: $err"
    cmp -s "$name.y4m" ref.y4m || fail "$name: the repaired file decodes differently"
    [ $failures -eq 0 ] && echo "ok: $name"
  done
  ;;
details)
  # Threads: the CPUs the process may use, the encoder told the same (x264 writes its settings
  # into the stream).
  x264_threads() { grep -aoE 'threads=[0-9]+' "$1" | head -1; }
  taskset -c 0,1 "$drkplay" convert -q cap.avi -o two.mp4 || fail "convert under taskset"
  [ "$(x264_threads two.mp4)" = threads=2 ] || fail "under taskset -c 0,1: $(x264_threads two.mp4)"
  allowed=$(nproc)
  "$drkplay" convert -q cap.avi -o all.mp4 || fail "convert to MP4"
  [ "$(x264_threads all.mp4)" = "threads=$((allowed < 16 ? allowed : 16))" ] ||
    fail "with $allowed CPUs: $(x264_threads all.mp4)"

  # --codec: what the muxer holds, Matroska's Video for Windows codecs included; lossless ones
  # give the decoded pictures back.
  for run in "huffyuv mkv huffyuv" "ffv1 mov ffv1" "utvideo mkv utvideo"; do
    read -r codec ext name <<<"$run"
    err=$("$drkplay" convert -q cap.avi -o "c_$codec.$ext" --codec "$codec" 2>&1) ||
      fail "--codec $codec into .$ext: $err"
    [ "$(field "c_$codec.$ext" v:0 codec_name)" = "$name" ] ||
      fail "--codec $codec into .$ext: $(field "c_$codec.$ext" v:0 codec_name)"
    [ "$(pictures "c_$codec.$ext" yuv422p)" = "$(pictures ref.y4m yuv422p)" ] ||
      fail "--codec $codec into .$ext: other pictures"
  done
  # dvvideo holds PAL's 720 x 576.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 2 \
    -pix_fmt yuv422p pal.y4m
  "$drkplay" encode -q pal.y4m -o pal.avi || fail "encode 720 x 576"
  "$drkplay" convert -q pal.avi -o dv.mkv --codec dvvideo 2>&1 || fail "--codec dvvideo into .mkv"
  [ "$(field dv.mkv v:0 codec_name),$(frames dv.mkv)" = dvvideo,2 ] ||
    fail "dv.mkv: $(field dv.mkv v:0 codec_name), $(frames dv.mkv) frames"
  # Refused before anything is written: a usage error naming the container.
  for run in "huffyuv mp4 MP4" "ffv1 mp4 MP4"; do
    read -r codec ext container <<<"$run"
    err=$("$drkplay" convert cap.avi -o "r.$ext" --codec "$codec" 2>&1)
    [ $? -eq 2 ] && [ ! -e "r.$ext" ] && grep -qF "the $container container cannot hold $codec" \
      <<<"$err" || fail "--codec $codec into .$ext: $err"
  done

  # The summary: the coding stored and the count in the right number.
  for run in "0 one.mp4 1 frame (h264 (libx264), yuv420p, decoded as yuy2," \
    "0-1 two.mkv 2 frames (ffv1, yuv422p, decoded as yuy2," "0-2 three.y4m 3 frames (yuy2," \
    "0 one.mov 1 frame (prores (prores_ks), yuv422p10le, decoded as yuy2,"; do
    read -r range out words <<<"$run"
    err=$("$drkplay" convert --no-audio cap.avi --frames "$range" -o "$out" 2>&1)
    grep -qF "drkplay: wrote $words 64 x 48) to $out" <<<"$err" || fail "summary: $err"
  done
  err=$("$drkplay" encode src.y4m -o enc.avi 2>&1)
  grep -qF "wrote 40 DRK1 frames (" <<<"$err" || fail "encode's summary: $err"
  ffmpeg -nostdin -v error -i src.y4m -frames:v 1 one.y4m
  err=$("$drkplay" encode one.y4m -o enc1.avi 2>&1)
  grep -qF "wrote 1 DRK1 frame (" <<<"$err" || fail "encode's summary of one frame: $err"

  # -q: the encoder libraries say nothing either. dvvideo refuses 64 x 48 in a dozen lines of its
  # own; with -q only drkplay's one line remains.
  err=$("$drkplay" convert -q cap.avi -o dv_small.mkv --codec dvvideo 2>&1)
  [ $? -eq 1 ] && [ "$(wc -l <<<"$err")" -eq 1 ] && grep -q "^drkplay: " <<<"$err" ||
    fail "-q: $err"

  # encode --audio: a warning when the sound and the pictures (1.6 s) differ by more than a frame.
  for run in "0.8 yes" "3.2 yes" "1.62 no" "1.6 no"; do
    read -r seconds warned <<<"$run"
    ffmpeg -nostdin -v error -f lavfi -i "sine=sample_rate=48000:duration=$seconds" \
      -c:a pcm_s16le "s$seconds.wav"
    err=$("$drkplay" encode -q src.y4m --audio "s$seconds.wav" -o "s$seconds.avi" 2>&1) ||
      fail "encode --audio s$seconds.wav: $err"
    got=no
    grep -qF "s$seconds.wav: warning: the sound lasts $(printf %.3f "$seconds") s and the pictures \
1.600 s (40 frames at 25/1 per second)" <<<"$err" && got=yes
    [ $got = "$warned" ] && [ "$(wc -l <<<"$err")" -le 1 ] ||
      fail "encode --audio of $seconds s: warned $got: $err"
  done
  ;;
outputs)
  # .mov: ProRes 422 HQ 10-bit, the sound as PCM, sample for sample.
  "$drkplay" convert -q cap.avi -o cap.mov || fail "convert to .mov"
  got=$(field cap.mov v:0 codec_name,profile,pix_fmt),$(frames cap.mov)
  [ "$got" = "prores,HQ,yuv422p10le,40" ] || fail "cap.mov: $got"
  [ "$(field cap.mov a:0 codec_name)" = pcm_s16le ] || fail "cap.mov: $(field cap.mov a:0 codec_name)"
  cmp -s <(samples cap.mov) tone.raw || fail "cap.mov: the sound differs from the tone"
  # The pictures are ffmpeg's own ProRes 422 HQ of the decoded capture.
  ffmpeg -nostdin -v error -i ref.y4m -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le ff.mov
  [ "$(pictures cap.mov yuv422p10le)" = "$(pictures ff.mov yuv422p10le)" ] ||
    fail "cap.mov: other pictures than ffmpeg's ProRes of the decoded capture"

  # .wav: the sound alone, the capture's samples unchanged in every PCM form a capture holds.
  for run in "pcm_u8 8000 1" "pcm_s16le 48000 2" "pcm_s24le 44100 2" "pcm_s32le 32000 1" \
    "pcm_f32le 48000 1" "pcm_s16le 48000 6"; do
    read -r codec rate channels <<<"$run"
    name=${codec}_${rate}_$channels
    ffmpeg -nostdin -v error -f lavfi -i "sine=sample_rate=$rate:duration=1.6" \
      -af "aformat=channel_layouts=$(case $channels in 1) echo mono ;; 2) echo stereo ;; *) echo 5.1 ;; esac)" \
      -c:a "$codec" "$name.wav"
    "$drkplay" encode -q src.y4m --audio "$name.wav" -o "$name.avi" || fail "$name: encode"
    err=$("$drkplay" convert "$name.avi" -o "out_$name.wav" 2>&1) || fail "$name: convert: $err"
    fmt=${codec#pcm_}
    cmp -s <(samples "out_$name.wav" "$fmt") <(samples "$name.wav" "$fmt") ||
      fail "$name: the WAV's samples differ from the source's"
    for entry in codec_name sample_rate channels; do
      [ "$(field "out_$name.wav" a:0 $entry)" = "$(field "$name.wav" a:0 $entry)" ] ||
        fail "$name: $entry $(field "out_$name.wav" a:0 $entry)"
    done
    [ $failures -eq 0 ] && echo "ok: $name: $err"
  done
  err=$("$drkplay" convert -q --no-audio cap.avi -o x.wav 2>&1)
  [ $? -eq 2 ] && [ ! -e x.wav ] || fail "--no-audio into .wav: $err"
  "$drkplay" encode -q src.y4m -o silent.avi
  err=$("$drkplay" convert -q silent.avi -o x.wav 2>&1)
  [ $? -eq 1 ] && [ ! -e x.wav ] || fail "a capture without sound into .wav: $err"

  # --start and --duration: the frames that begin in [start, start + duration), the sound of those
  # frames' time. At 25 frames/s a frame is 1920 samples; at 30000/1001 it is 1601.6.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=30000/1001 -frames:v 90 \
    -pix_fmt yuv422p ntsc.y4m
  ffmpeg -nostdin -v error -f lavfi -i "sine=sample_rate=48000:duration=3.003" -ac 2 \
    -c:a pcm_s16le ntsc.wav
  "$drkplay" encode -q ntsc.y4m --audio ntsc.wav -o ntsc.avi || fail "encode NTSC"
  "$drkplay" convert -q --no-audio ntsc.avi -o ntsc_ref.y4m
  samples ntsc.avi >ntsc.raw
  # input start duration | first frame, frames | first sample, samples
  for run in "cap 0.5 0.4 13 10 24960 19200" "cap 0:00:01 - 25 15 48000 28800" \
    "cap - 00:00.2 0 5 0 9600" "cap 0.52 0.04 13 1 24960 1920" "cap 520ms 40ms 13 1 24960 1920" \
    "ntsc 1 1 30 30 48048 48048" "ntsc 00:00:01.001 0.5 30 15 48048 24024" \
    "ntsc 0 2.5 0 75 0 120120"; do
    read -r in start duration first count skip sound <<<"$run"
    args=()
    [ "$start" != - ] && args+=(--start "$start")
    [ "$duration" != - ] && args+=(--duration "$duration")
    what="$in ${args[*]}"
    rm -f cut.avi cut.wav
    "$drkplay" convert -q "$in.avi" --format yuy2 -o cut.avi "${args[@]}" || fail "$what: convert"
    "$drkplay" convert -q "$in.avi" -o cut.wav "${args[@]}" || fail "$what: convert to .wav"
    ref=ref.y4m
    [ "$in" = ntsc ] && ref=ntsc_ref.y4m
    [ "$(frames cut.avi)" = "$count" ] || fail "$what: $(frames cut.avi) frames, wanted $count"
    [ "$(pictures cut.avi yuv422p)" = "$(pictures $ref yuv422p "$first" $((first + count - 1)))" ] ||
      fail "$what: not frames $first to $((first + count - 1))"
    raw=tone.raw
    [ "$in" = ntsc ] && raw=ntsc.raw
    for out in cut.avi cut.wav; do
      samples $out >cut.raw
      [ $(($(stat -c %s cut.raw) / 4)) = "$sound" ] ||
        fail "$what: $out holds $(($(stat -c %s cut.raw) / 4)) samples, wanted $sound"
      cmp -s cut.raw <(tail -c +$((4 * skip + 1)) $raw | head -c $((4 * sound))) ||
        fail "$what: $out's sound is not the capture's from sample $skip"
    done
    [ $failures -eq 0 ] && echo "ok: $what"
  done
  # Usage errors and a start past the end.
  for args in "--start x" "--start -1" "--duration 1:2:3:4" "--frames 1-2 --start 1"; do
    # shellcheck disable=SC2086
    err=$("$drkplay" convert -q cap.avi -o x.y4m $args 2>&1)
    [ $? -eq 2 ] && [ ! -e x.y4m ] || fail "$args: $err"
  done
  err=$("$drkplay" convert -q cap.avi -o x.y4m --start 1.59 2>&1)
  [ $? -eq 1 ] && grep -qF "starts at frame 40 but the video has 40 frames" <<<"$err" ||
    fail "--start 1.59: $err"
  ;;
esac
e2e_end
