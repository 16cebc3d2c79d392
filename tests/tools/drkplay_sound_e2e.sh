#!/usr/bin/env bash
# End-to-end tests of drkplay with sound: a capture made by `encode --audio` from a stereo PCM WAV
# (64 x 48, 5 frames at 25 frames/s, 0.3 s of sound, so the sound runs past the last frame), then
# remuxed by ffmpeg (`-c copy`, which loses the stream flags), converted and read back by ffprobe and
# ffmpeg.
#   avi     info lists the sound; AVI output carries it unchanged (AVI 1.0 and OpenDML), cut to a
#           frame range; --no-audio; Y4M and PNG say once that it is not carried
#   ffmpeg  Matroska (FFV1, picture equal to the Y4M output, sound copied: PCM and MS ADPCM), MP4
#           (H.264 above 40 dB, AAC), in sync; --codec and --crf; signals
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

  # --no-audio leaves it out; Y4M and PNG say once that it is not carried, and succeed.
  "$drkplay" convert -q remux.avi -o none.avi --no-audio 2>/dev/null || fail "--no-audio"
  [ "$(streams none.avi)" = "rawvideo,video " ] || fail "--no-audio: $(streams none.avi)"
  mkdir png
  for out in y.y4m 'png/%03d.png'; do
    err=$("$drkplay" convert -q remux.avi -o "$out" --stream-flags 800000 2>&1) ||
      fail "convert to $out"
    [ "$(grep -c "sound.*not carried" <<<"$err")" = 1 ] || fail "$out: not said once: $err"
    err=$("$drkplay" convert -q -y remux.avi -o "$out" --stream-flags 800000 --no-audio 2>&1)
    [ -z "$err" ] || fail "$out with --no-audio: $err"
  done
  ;;

ffmpeg)
  # Matroska: FFV1 pictures equal to the Y4M output, the PCM sound copied, both from time 0.
  "$drkplay" convert -q remux.avi -o out.mkv 2>/dev/null || fail "convert to Matroska"
  [ "$(streams out.mkv)" = "ffv1,video pcm_s16le,audio " ] || fail "out.mkv: $(streams out.mkv)"
  [ "$(picture out.mkv yuv422p)" = "$(picture ref.y4m yuv422p)" ] || fail "out.mkv: picture differs"
  [ "$(sound out.mkv)" = "$(sound tone.wav)" ] || fail "out.mkv: the sound differs"
  # MP4: H.264 close to the Y4M output, AAC as long as the sound, both starting together.
  "$drkplay" convert -q remux.avi -o out.mp4 2>/dev/null || fail "convert to MP4"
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
    near "$d" 0.3 0.03 || fail "$f: lasts $d s, the sound 0.3 s"
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
      stream=nb_read_frames -of csv=p=0 "$f")
    [ "$frames" = 5 ] || fail "$f: $frames pictures"
  done
  # A sound that is not PCM: copied into Matroska, turned into AAC for MP4.
  ffmpeg -nostdin -v error -i remux.avi -map 0 -c:v copy -c:a adpcm_ms adpcm.avi
  "$drkplay" convert -q adpcm.avi -o adpcm.mkv 2>/dev/null || fail "MS ADPCM to Matroska"
  [ "$(streams adpcm.mkv)" = "ffv1,video adpcm_ms,audio " ] || fail "adpcm.mkv: $(streams adpcm.mkv)"
  [ "$(sound adpcm.mkv)" = "$(sound adpcm.avi)" ] || fail "adpcm.mkv: the sound differs"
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
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

e2e_end
