#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay with sound: a capture made by `encode --audio` from a stereo PCM WAV
# (64 x 48, 5 frames at 25 frames/s, 0.3 s of sound, so the sound runs past the last frame), then
# remuxed by ffmpeg (`-c copy`, which loses the stream flags), converted and read back by ffprobe and
# ffmpeg.
#   avi     info lists the sound; AVI output carries it unchanged (AVI 1.0 and OpenDML), cut to a
#           frame range; --no-audio; Y4M and PNG say once that it is not carried
#   ffmpeg  Matroska (FFV1, picture equal to the Y4M output, sound copied: PCM and MS ADPCM), MP4
#           (H.264 above 40 dB, AAC), in sync, the sound ending a frame after the last picture;
#           --codec and --crf; signals
#   hostile sound whose headers lie or that FFmpeg cannot take is left out of Matroska and MP4 with
#           one warning and the pictures converted; no stated rate makes the sound outlast the
#           pictures; an absurd video rate is timed at 25 frames/s in every form; FFmpeg's own
#           log lines only with -v
# Usage: drkplay_sound_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$2
work=$3
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

# Decoded samples of the first audio stream (16-bit), or of the pictures in pixel format $2.
sound() { ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -f s16le -ac 2 - | md5sum | cut -d' ' -f1; }
picture() { ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -f rawvideo -pix_fmt "$2" - | md5sum; }
# ffprobe's codec_name,codec_type of every stream, one line each.
streams() { ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$1" | tr '\n' ' '; }
# A field of stream $2 (v:0, a:0) of $1.
field() {
  ffprobe -v error -select_streams "$2" -show_entries "stream=$3" -of csv=p=0 "$1" | head -1
}
near() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(a - b <= d && b - a <= d) }'; }

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -pix_fmt yuv422p \
  src.y4m || { echo "FAIL: ffmpeg cannot make the pictures"; exit 1; }
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.3" -ac 2 \
  -c:a pcm_s16le tone.wav || { echo "FAIL: ffmpeg cannot make the sound"; exit 1; }
"$drkplay" encode -q src.y4m --audio tone.wav -o cap.avi || fail "encode --audio"
[ "$(sound cap.avi)" = "$(sound tone.wav)" ] || fail "the capture's sound differs from the WAV"
ffmpeg -nostdin -v error -i cap.avi -map 0 -c copy remux.avi || fail "ffmpeg remux"
[ "$(sound remux.avi)" = "$(sound tone.wav)" ] || fail "the remux changed the sound"
"$drkplay" convert -q --no-audio remux.avi -o ref.y4m 2>/dev/null || fail "convert to Y4M"

case "$part" in
avi)
  # info: the audio stream with its format, channels, rate, bits and duration; JSON the same.
  for f in cap.avi remux.avi; do
    out=$("$drkplay" info "$f" 2>/dev/null)
    grep -qF "Audio:         stream 1, PCM (0x0001), 2 channels, 44100 Hz, 16 bits, 0.30 s" <<<"$out" ||
      fail "info of $f: $out"
    json=$("$drkplay" info --json "$f" 2>/dev/null)
    for word in '"stream": 1' '"formatTag": 1' '"format": "PCM"' '"channels": 2' \
      '"sampleRate": 44100' '"bitsPerSample": 16' '"durationSeconds": 0.3'; do
      grep -qF "$word" <<<"$json" || fail "info --json of $f lacks $word"
    done
  done

  # AVI: the sound carried unchanged, from the capture and from the remux, in AVI 1.0 and OpenDML.
  for run in "cap.avi out.avi" "remux.avi remux_out.avi" "remux.avi odml.avi 8000"; do
    read -r in out limit <<<"$run"
    DRKPLAY_RIFF_LIMIT=${limit:-1073741824} "$drkplay" convert -q "$in" -o "$out" --format yuy2 \
      2>/dev/null || fail "convert $in to $out"
    [ "$(streams "$out")" = "rawvideo,video pcm_s16le,audio " ] || fail "$out: $(streams "$out")"
    [ "$(sound "$out")" = "$(sound tone.wav)" ] || fail "$out: the sound differs"
    [ "$(picture "$out" yuv422p)" = "$(picture ref.y4m yuv422p)" ] || fail "$out: the picture differs"
    # Our reader finds every chunk of it too, through the indexes it wrote.
    "$drkplay" info "$out" | grep -q "0.30 s" || fail "info of $out"
  done
  [ "$(grep -c AVIX odml.avi)" -ge 2 ] || fail "odml.avi has fewer than 2 AVIX segments"
  [ "$(grep -c ix01 odml.avi)" -ge 2 ] || fail "odml.avi indexes its sound in fewer than 2 segments"
  # The stream header and format record stand as they were (dwLength and the buffer size apart).
  strf() { grep -obUa 'strf' "$1" | sed -n 2p | cut -d: -f1; }
  [ "$(dd if=cap.avi bs=1 skip="$(strf cap.avi)" count=26 status=none | md5sum)" = \
    "$(dd if=out.avi bs=1 skip="$(strf out.avi)" count=26 status=none | md5sum)" ] ||
    fail "the audio format record changed"

  # A frame range cuts the sound to its frames: 1764 samples a frame.
  "$drkplay" convert -q remux.avi -o part.avi --format yuy2 --frames 1-3 2>/dev/null ||
    fail "--frames 1-3"
  want=$(ffmpeg -nostdin -v error -i tone.wav -af atrim=start_sample=1764:end_sample=7056 \
    -f s16le - | md5sum | cut -d' ' -f1)
  [ "$(sound part.avi)" = "$want" ] || fail "--frames 1-3: the sound is not that of frames 1 to 3"

  # --no-audio leaves it out; Y4M and PNG say once that it is not carried (not with -q), and
  # succeed.
  "$drkplay" convert -q remux.avi -o none.avi --no-audio 2>/dev/null || fail "--no-audio"
  [ "$(streams none.avi)" = "rawvideo,video " ] || fail "--no-audio: $(streams none.avi)"
  mkdir png
  for out in y.y4m 'png/%03d.png'; do
    err=$("$drkplay" convert remux.avi -o "$out" --stream-flags 800000 2>&1) ||
      fail "convert to $out"
    [ "$(grep -c "sound.*not carried" <<<"$err")" = 1 ] || fail "$out: not said once: $err"
    err=$("$drkplay" convert -q -y remux.avi -o "$out" --stream-flags 800000 2>&1)
    [ -z "$err" ] || fail "$out with -q: $err"
    err=$("$drkplay" convert -q -y remux.avi -o "$out" --stream-flags 800000 --no-audio 2>&1)
    [ -z "$err" ] || fail "$out with --no-audio: $err"
  done
  ;;

ffmpeg)
  # Matroska: FFV1 pictures equal to the Y4M output, the PCM sound copied, both from time 0.
  "$drkplay" convert -q remux.avi -o out.mkv 2>/dev/null || fail "convert to Matroska"
  [ "$(streams out.mkv)" = "ffv1,video pcm_s16le,audio " ] || fail "out.mkv: $(streams out.mkv)"
  [ "$(picture out.mkv yuv422p)" = "$(picture ref.y4m yuv422p)" ] || fail "out.mkv: picture differs"
  # The sound runs 0.1 s past the 5 pictures: both keep it to one frame after them (10584 samples).
  want=$(ffmpeg -nostdin -v error -i tone.wav -af atrim=end_sample=10584 -f s16le - | md5sum |
    cut -d' ' -f1)
  [ "$(sound out.mkv)" = "$want" ] || fail "out.mkv: the sound is not the first 0.24 s of the WAV"
  # MP4: H.264 close to the Y4M output, AAC as long as the sound, both starting together.
  err=$("$drkplay" convert -q remux.avi -o out.mp4 2>&1) || fail "convert to MP4"
  [ "$(grep -c "stream 1 runs on past the last picture" <<<"$err")" = 1 ] ||
    fail "out.mp4: the cut is not said once: $err"
  [ "$(streams out.mp4)" = "h264,video aac,audio " ] || fail "out.mp4: $(streams out.mp4)"
  p=$(ffmpeg -nostdin -v info -i ref.y4m -i out.mp4 \
    -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
  at_least "$p" 40 || fail "out.mp4: PSNR $p"
  for f in out.mkv out.mp4; do
    # The codec's YUV is BT.601 at limited range; players guess from the picture size otherwise.
    colour="$(field "$f" v:0 color_range),$(field "$f" v:0 color_space)"
    [ "$colour" = tv,smpte170m ] || fail "$f: the pictures are said to be $colour"
    v=$(field "$f" v:0 start_time)
    a=$(field "$f" a:0 start_time)
    near "$v" 0 0.001 && near "$a" 0 0.001 || fail "$f: video starts at $v, sound at $a"
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    near "$d" 0.24 0.03 || fail "$f: lasts $d s, the pictures and one frame 0.24 s"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
      stream=nb_read_frames -of csv=p=0 "$f")
    [ "$frames" = 5 ] || fail "$f: $frames pictures"
  done
  # Standard output in Matroska and NUT (--container): ffmpeg reading the pipe decodes the same
  # pictures and sound as from the file, its PCM in blocks of a frame's samples (1764 at 44.1 kHz
  # and 25 frames/s) whatever the capture's chunks hold (the remux's are 1024 samples).
  framemd5() { ffmpeg -nostdin -v error -i "$1" -f framemd5 - | grep -v '^#' | cut -d, -f1,6; }
  framemd5 out.mkv >file.md5
  [ "$(grep -c '^0,' file.md5)" = 5 ] && [ "$(grep -c '^1,' file.md5)" -ge 5 ] ||
    fail "out.mkv: framemd5 lacks pictures or sound: $(cat file.md5)"
  for c in mkv nut; do
    "$drkplay" convert -q remux.avi -o - --container "$c" 2>/dev/null >"pipe.$c" ||
      fail "--container $c to standard output"
    [ "$(framemd5 - <"pipe.$c")" = "$(cat file.md5)" ] || fail "--container $c: not as out.mkv"
  done
  [ "$(ffprobe -v error -select_streams a:0 -show_entries packet=duration_time -of csv=p=0 \
    out.mkv | sort -u)" = 0.040000 ] ||
    fail "out.mkv: the sound is not in blocks of a frame"
  err=$(ffmpeg -nostdin -v warning -i out.mkv -map 0 -c copy copied.mkv 2>&1)
  grep -q "non monotonically" <<<"$err" && fail "ffmpeg -c copy of out.mkv: $err"
  # Binary data is not written to a terminal; -o /dev/null takes YUV4MPEG2 and succeeds.
  err=$(script -qec "$drkplay convert -q remux.avi -o - --container mkv" /dev/null </dev/null)
  [ $? -eq 2 ] && grep -q "standard output is a terminal" <<<"$err" ||
    fail "--container mkv onto a terminal: $err"
  "$drkplay" convert -q remux.avi -o /dev/null --no-audio || fail "-o /dev/null"
  # --codec for .avi: FFmpeg's AVI muxer, with the sound; refused into a pipe.
  "$drkplay" convert -q remux.avi -o ffv1.avi --codec ffv1 2>/dev/null || fail "--codec ffv1 .avi"
  [ "$(streams ffv1.avi)" = "ffv1,video pcm_s16le,audio " ] || fail "ffv1.avi: $(streams ffv1.avi)"
  [ "$(picture ffv1.avi yuv422p)" = "$(picture ref.y4m yuv422p)" ] || fail "ffv1.avi: picture differs"
  [ "$(sound ffv1.avi)" = "$want" ] || fail "ffv1.avi: the sound differs"
  err=$("$drkplay" convert -q remux.avi -o - --container avi --codec ffv1 2>&1 >/dev/null | cat)
  grep -q "cannot be written to a pipe" <<<"$err" || fail "--codec ffv1 AVI into a pipe: $err"
  # A sound that is not PCM: copied into Matroska, turned into AAC for MP4.
  ffmpeg -nostdin -v error -i remux.avi -map 0 -c:v copy -c:a adpcm_ms adpcm.avi
  "$drkplay" convert -q adpcm.avi -o adpcm.mkv 2>/dev/null || fail "MS ADPCM to Matroska"
  [ "$(streams adpcm.mkv)" = "ffv1,video adpcm_ms,audio " ] || fail "adpcm.mkv: $(streams adpcm.mkv)"
  # Cut in whole blocks: the start of the input's sound, no longer than the pictures and a frame.
  ffmpeg -nostdin -v error -i adpcm.mkv -f s16le adpcm_mkv.raw
  ffmpeg -nostdin -v error -i adpcm.avi -f s16le adpcm_avi.raw
  n=$(stat -c %s adpcm_mkv.raw)
  [ "$n" -gt 0 ] && [ "$n" -le $((10584 * 4)) ] || fail "adpcm.mkv: $n bytes of sound"
  cmp -s -n "$n" adpcm_mkv.raw adpcm_avi.raw || fail "adpcm.mkv: the sound differs"
  "$drkplay" convert -q adpcm.avi -o adpcm.mp4 2>/dev/null || fail "MS ADPCM to MP4"
  [ "$(streams adpcm.mp4)" = "h264,video aac,audio " ] || fail "adpcm.mp4: $(streams adpcm.mp4)"
  # --codec and --crf reach the encoder: a higher rate factor makes a smaller file; RGB in MKV.
  "$drkplay" convert -q --no-audio remux.avi -o q10.mp4 --crf 10 2>/dev/null &&
    "$drkplay" convert -q --no-audio remux.avi -o q40.mp4 --crf 40 2>/dev/null || fail "--crf"
  [ "$(stat -c %s q40.mp4)" -lt "$(stat -c %s q10.mp4)" ] || fail "--crf 40 is not smaller than 10"
  "$drkplay" convert -q --no-audio remux.avi -o x264.mkv --codec libx264 --crf 0 2>/dev/null ||
    fail "--codec libx264"
  [ "$(field x264.mkv v:0 codec_name)" = h264 ] || fail "--codec libx264 wrote $(streams x264.mkv)"
  "$drkplay" convert -q --no-audio remux.avi -o rgb.mkv --format rgb24 2>/dev/null &&
    "$drkplay" convert -q --no-audio remux.avi -o rgb.avi --format rgb24 2>/dev/null ||
    fail "rgb24 to Matroska"
  [ "$(picture rgb.mkv rgb24)" = "$(picture rgb.avi rgb24)" ] || fail "rgb24 Matroska differs"
  # Usage errors: status 2, nothing written.
  # An encoder the container cannot hold is one of them.
  for args in "-o x.avi --crf 20" "-o x.y4m --codec ffv1" "-o x.mkv --codec no_such_encoder" \
    "-o x.mkv --crf 99" "-o x.mp4 --codec ffv1"; do
    # shellcheck disable=SC2086
    "$drkplay" convert -q remux.avi $args >/dev/null 2>&1
    status=$?
    [ $status -eq 2 ] || fail "\"$args\": status $status, wanted 2"
  done
  # An encoder without a rate factor: status 1, no file left.
  for args in "-o x.mkv --codec ffv1 --crf 20"; do
    # shellcheck disable=SC2086
    err=$("$drkplay" convert -q remux.avi $args 2>&1)
    [ $? -eq 1 ] || fail "\"$args\": status not 1: $err"
  done
  ls -a | grep -qE '^x\.|\.part' && fail "a failed conversion left a file: $(ls -a)"
  # A signal while FFmpeg writes leaves nothing behind.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x1024:rate=25 -frames:v 24 \
    -pix_fmt yuv422p big.y4m && "$drkplay" encode -q big.y4m --audio tone.wav -o big.avi ||
    fail "encode big.avi"
  mkdir sig
  for form in "out.mkv INT 130" "out.mp4 TERM 143"; do
    read -r out sig status <<<"$form"
    interrupted_run "$out" "$sig" "$status" "$drkplay" convert -q ../big.avi -o "$out" --threads 1
  done
  ;;
hostile)
  # The little-endian number $3 of $4 bytes written at byte $2 of file $1.
  poke() {
    local bytes="" i
    for ((i = 0; i < $4; i++)); do bytes+=$(printf '\\%03o' $((($3 >> (8 * i)) & 255))); done
    printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
  }
  # Byte offsets of the data of the Nth (from 1) chunk $2 in $1.
  chunk() { grep -obUa "$2" "$1" | sed -n "${3}p" | cut -d: -f1 | awk '{ print $1 + 8 }'; }
  # Every line drkplay prints is its own ("drkplay: ..."), never FFmpeg's raw log.
  own_lines() { ! grep -qv '^drkplay: ' <<<"$1"; }

  # Captures whose sound lies. The WAV's format record before encode: the format tag (0x0401,
  # which FFmpeg decodes as one channel), the rate (1 Hz: 0.3 s of float stereo stated as 26460
  # s). The capture's: rate 0xFFFFFFFF, 65535 channels, AAC (0xFF) without its setup data.
  ffmpeg -nostdin -v error -i tone.wav -c:a pcm_f32le float.wav
  fmt=$(chunk float.wav 'fmt ' 1)
  cp float.wav imc.wav && poke imc.wav $((fmt + 0)) 0x0401 2
  cp float.wav rate1.wav && poke rate1.wav $((fmt + 4)) 1 4
  cp float.wav rate1000.wav && poke rate1000.wav $((fmt + 4)) 1000 4
  # The same with its bytes a second to match, so that the capture's stream header agrees.
  cp rate1000.wav long.wav && poke long.wav $((fmt + 8)) 8000 4
  for w in imc rate1 rate1000 long; do
    "$drkplay" encode -q src.y4m --audio $w.wav -o $w.avi || fail "encode --audio $w.wav"
  done
  strf=$(chunk cap.avi strf 2)
  cp cap.avi rate_ffff.avi && poke rate_ffff.avi $((strf + 4)) 0xFFFFFFFF 4
  cp cap.avi ch65535.avi && poke ch65535.avi $((strf + 2)) 65535 2
  cp cap.avi aac.avi && poke aac.avi $((strf + 0)) 0xFF 2
  # Nine channels of PCM, well formed: Matroska holds them, the AAC encoder does not.
  strh=$(chunk cap.avi strh 2)
  cp cap.avi ch9.avi && poke ch9.avi $((strf + 2)) 9 2 && poke ch9.avi $((strf + 12)) 18 2 &&
    poke ch9.avi $((strf + 8)) 793800 4 && poke ch9.avi $((strh + 20)) 18 4 &&
    poke ch9.avi $((strh + 24)) 793800 4 && poke ch9.avi $((strh + 44)) 18 4

  # Left out with one warning naming the stream and why; the pictures converted, status 0.
  while read -r in out why; do
    err=$("$drkplay" convert -q "$in" -o "$out" 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "$in to $out: status $status: $err"
    [ "$(streams "$out")" = "$(streams ref.y4m | sed 's/rawvideo/'"$(field "$out" v:0 codec_name)"'/')" ] ||
      fail "$in to $out: $(streams "$out")"
    [ "$(grep -c "warning: the sound of stream 1 .*is left out of" <<<"$err")" = 1 ] &&
      grep -q "$why" <<<"$err" || fail "$in to $out: not one warning with \"$why\": $err"
    own_lines "$err" || fail "$in to $out: lines not drkplay's: $err"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
      stream=nb_read_frames -of csv=p=0 "$out")
    [ "$frames" = 5 ] || fail "$in to $out: $frames pictures"
  done <<'CASES'
imc.avi imc.mp4 decode to 1 channel at 44100 Hz
rate1.avi rate1.mp4 1 Hz
rate1.avi rate1.mkv 1 Hz
rate_ffff.avi rate_ffff.mkv 4294967295 Hz
rate_ffff.avi rate_ffff.mp4 4294967295 Hz
ch65535.avi ch65535.mp4 65535 channels
ch65535.avi ch65535.mkv 65535 channels
ch9.avi ch9.mp4 AAC encoder
rate1000.avi rate1000.mkv header times 352800 bytes a second where its format record states 8000
aac.avi aac.mkv AAC
aac.avi aac.mp4 decodes
CASES
  # Two sound streams, the first at 0xFFFFFFFF Hz: the second is carried.
  ffmpeg -nostdin -v error -i remux.avi -i tone.wav -map 0 -map 1 -c copy two.avi
  poke two.avi $(($(chunk two.avi strf 2) + 4)) 0xFFFFFFFF 4
  for out in two.mkv two.mp4; do
    err=$("$drkplay" convert -q two.avi -o $out 2>&1) || fail "two.avi to $out: $err"
    [ "$(grep -c "stream 1 (PCM) is left out" <<<"$err")" = 1 ] || fail "$out: $err"
    [ "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 $out | wc -l)" = 1 ] ||
      fail "$out: $(streams $out)"
  done
  # (Held, as every sound, to one frame after the 5 pictures: 10584 samples.)
  [ "$(sound two.mkv)" = "$(ffmpeg -nostdin -v error -i tone.wav -af atrim=end_sample=10584 \
    -f s16le - | md5sum | cut -d' ' -f1)" ] || fail "two.mkv: the second stream's sound differs"
  "$drkplay" convert -q ch9.avi -o ch9.mkv 2>/dev/null || fail "nine channels to Matroska"
  [ "$(field ch9.mkv a:0 channels)" = 9 ] || fail "ch9.mkv: $(streams ch9.mkv)"
  # Sixteen channels, the most the AAC encoder takes (an FFmpeg frame names only its first eight
  # planes in `data`): the tone in channels 0, 1 and 15, silence in the others.
  ffmpeg -nostdin -v error -i tone.wav -af "pan=16c|c0=c0|c1=c0|c15=c0" ch16.wav &&
    "$drkplay" encode -q src.y4m --audio ch16.wav -o ch16.avi 2>/dev/null || fail "encode ch16.avi"
  err=$("$drkplay" convert -q ch16.avi -o ch16.mp4 2>&1) || fail "sixteen channels to MP4: $err"
  [ "$(field ch16.mp4 a:0 channels)" = 16 ] || fail "ch16.mp4: $(streams ch16.mp4): $err"
  peak() {
    ffmpeg -nostdin -i "$1" -af "pan=mono|c0=c$2,volumedetect" -f null - 2>&1 |
      sed -n 's/.*max_volume: \(-*[0-9]*\).*/\1/p'
  }
  for c in 0 15; do [ "$(peak ch16.mp4 $c)" -gt -30 ] || fail "ch16.mp4: channel $c is silent"; done
  [ "$(peak ch16.mp4 8)" -lt -60 ] || fail "ch16.mp4: channel 8 is not silent"
  ls -a | grep -q '\.part' && fail "a conversion left a partial file: $(ls -a | grep '\.part')"

  # 0.3 s of sound stated at 1000 Hz (13.2 s): what the outputs hold ends a frame after the last
  # picture.
  for out in long.mkv long.mp4; do
    "$drkplay" convert -q long.avi -o $out 2>/dev/null || fail "long.avi to $out"
    d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 $out)
    near "$d" 0.24 0.03 || fail "$out: lasts $d s, the pictures and one frame 0.24 s"
  done
  a=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 long.mp4)
  near "$a" 0.24 0.03 || fail "long.mp4: its sound lasts $a s"
  # Matroska copies the samples: 240 of them at the stated 1000 Hz, 960 bytes as 16-bit stereo.
  n=$(ffmpeg -nostdin -v error -i long.mkv -map 0:a:0 -f s16le -ac 2 - | wc -c)
  [ "$n" = 960 ] || fail "long.mkv: $n bytes of sound, wanted 960"

  # MPEG audio whose frames go from stereo to mono half way: the resampler follows the frames.
  for ch in 2 1; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=0.1" \
      -ac $ch -c:a mp2 -f mp2 part$ch.mp2
  done
  cat part2.mp2 part1.mp2 >both.mp2
  ffmpeg -nostdin -v error -i remux.avi -i both.mp2 -map 0:v -map 1 -c copy mp2.avi
  err=$("$drkplay" convert -q mp2.avi -o mp2.mp4 2>&1) || fail "mp2.avi to MP4: $err"
  [ "$(streams mp2.mp4)" = "h264,video aac,audio " ] || fail "mp2.mp4: $(streams mp2.mp4): $err"
  a=$(ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 mp2.mp4)
  near "$a" 0.2 0.03 || fail "mp2.mp4: its sound lasts $a s, wanted 0.2 s"

  # Float samples that are NaN, infinite or 1e30: the sound is kept (held to full scale), where
  # the AAC encoder refuses NaN and takes minutes over huge values.
  cp float.wav wild.wav
  data=$(chunk float.wav data 1)
  poke wild.wav "$data" 0x7FC00000 4
  poke wild.wav $((data + 4)) 0x7F800000 4
  for ((k = 8; k < 4000; k += 4)); do printf '\xca\xf2\x49\x71'; done |
    dd of=wild.wav bs=1 seek=$((data + 8)) conv=notrunc status=none
  "$drkplay" encode -q src.y4m --audio wild.wav -o wild.avi || fail "encode --audio wild.wav"
  err=$("$drkplay" convert -q wild.avi -o wild.mp4 2>&1) || fail "wild.avi to MP4: $err"
  [ "$(streams wild.mp4)" = "h264,video aac,audio " ] || fail "wild.mp4: $(streams wild.mp4): $err"
  grep -q "left out" <<<"$err" && fail "wild.mp4: $err"

  # A video rate of 0xFFFFFFFF/1: one warning and 25 frames/s, in every output form.
  cp cap.avi vrate.avi && poke vrate.avi $(($(chunk cap.avi strh 1) + 24)) 0xFFFFFFFF 4
  mkdir png
  for out in vrate.y4m vrate_out.avi vrate.mkv vrate.mp4 'png/%02d.png'; do
    err=$("$drkplay" convert -q --no-audio vrate.avi -o "$out" 2>&1) || fail "vrate.avi to $out: $err"
    [ "$(grep -c "4294967295/1 frames a second.*timed at 25" <<<"$err")" = 1 ] ||
      fail "vrate.avi to $out: not one warning: $err"
  done
  head -c 40 vrate.y4m | grep -q ' F25:1 ' || fail "vrate.y4m: $(head -c 40 vrate.y4m)"
  for out in vrate_out.avi vrate.mkv vrate.mp4; do
    [ "$(field $out v:0 r_frame_rate)" = 25/1 ] || fail "$out: $(field $out v:0 r_frame_rate)"
  done
  [ "$(ls png | wc -l)" = 5 ] || fail "vrate.avi to PNG: $(ls png | wc -l) frames"

  # FFmpeg's own lines (the Matroska muxer's on the AAC without setup data) only with -v, as
  # drkplay's lines; -q silences them.
  err=$("$drkplay" convert aac.avi -o log.mkv 2>&1)
  grep -q "FFmpeg:" <<<"$err" && fail "FFmpeg's lines without -v: $err"
  err=$("$drkplay" convert -v aac.avi -o log_v.mkv 2>&1)
  grep -q "^drkplay: FFmpeg: .*matroska" <<<"$err" && own_lines "$err" ||
    fail "-v: FFmpeg's lines not shown as drkplay's: $err"
  err=$("$drkplay" convert -q -v aac.avi -o log_qv.mkv 2>&1)
  grep -q "FFmpeg:" <<<"$err" && fail "-q -v: FFmpeg's lines shown: $err"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

e2e_end
