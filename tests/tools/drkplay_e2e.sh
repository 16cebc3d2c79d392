#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay: encode, info and convert on small pictures (64 x 48, 5 frames), the
# outputs read back by ffprobe and ffmpeg.
#   formats     every output format the codec accepts, in AVI; pixels equal across containers
#   containers  upright pictures in every container, the pipe, OpenDML, frame ranges, usage errors
#   damage      bad files: not AVI, truncated, absurd sizes, an index outside the file, no frames
#   flags       stream flags lost by a remux: info's warning, convert --stream-flags, repair
#   cores       --threads, --size, signals, --frames past the end, --version, directories, info
#   outputs     no leftovers after SIGKILL or a full disk, stale temporary files, the input and
#               existing files kept (-y, -n, the question), named pipes, a closed pipe
# Usage: drkplay_e2e.sh PART DRKPLAY WORKDIR [NO_TMPFILE_SHIM]
set -u
part=$1
drkplay=$2
work=$3
shim=${4:-}
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"
ok() { echo "ok: $*"; }

# ffprobe's view of the first video stream: width,height,pix_fmt,frames.
probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 "$1" 2>/dev/null
}
# Average PSNR of two videos compared in pixel format $3 ("inf" when identical).
psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" \
    -lavfi "[0:v]format=$3[a];[1:v]format=$3[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1
}
raw() {  # decoded pixels of $1 in pixel format $2, as ffmpeg sees them
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt "$2" - | md5sum | cut -d' ' -f1
}

# The source: a moving test picture with detail in every corner, 4:2:2.
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -pix_fmt yuv422p \
  src.y4m || { echo "FAIL: ffmpeg cannot make the source"; exit 1; }
"$drkplay" encode -q src.y4m -o coded.avi || fail "encode src.y4m"

case "$part" in
formats)
  # info names the format, size, rate, frames and the stream flags.
  out=$("$drkplay" info coded.avi) || fail "info exit status"
  for word in DRK1 "64 x 48" "25 frames/s" "5 frames" "0x00800000" "coded frames" \
    "mode 7 (coded, precision 7): 5"; do
    grep -qF "$word" <<<"$out" || fail "info lacks \"$word\": $out"
  done
  json=$("$drkplay" info --json coded.avi) || fail "info --json exit status"
  for word in '"fourcc": "DRK1"' '"width": 64' '"frames": 5' '"codedFrames": true' \
    '"rowsInDecodeOrder": false' '"count": 5'; do
    grep -qF "$word" <<<"$json" || fail "info --json lacks $word"
  done
  "$drkplay" encode -q src.y4m -o flags.avi --packed411 --split --mirror --top-down ||
    fail "encode with flags"
  json=$("$drkplay" info --json flags.avi)
  for word in '"value": 100' '"packedBuffer": true' '"mirror": true' \
    '"rowsInDecodeOrder": true' '"splitFields": true' '"mode": 1'; do
    grep -qF "$word" <<<"$json" || fail "info --json of flags.avi lacks $word: $json"
  done

  # Every format: a readable AVI of the right size, frames and pixel format.
  accepted=""
  for f in yuy2 uyvy rgb555 rgb565 rgb24 rgb32 rgb8 yv12 i420 iyuv yvu9; do
    err=$("$drkplay" convert -q coded.avi -o "out_$f.avi" --format "$f" 2>&1) ||
      fail "$f: $err"
    accepted="$accepted $f"
    got=$(probe "out_$f.avi")
    case "$f" in
    yuy2) pf=yuyv422 ;; uyvy) pf=uyvy422 ;; rgb555) pf=rgb555le ;; rgb565) pf=rgb565le ;;
    rgb24) pf=bgr24 ;; rgb32) pf=bgra ;; rgb8) pf=pal8 ;; yvu9) pf=yuv410p ;; *) pf=yuv420p ;;
    esac
    [ "$got" = "64,48,$pf,5" ] || fail "$f: ffprobe says \"$got\", wanted 64,48,$pf,5"
  done
  ok "accepted:$accepted"

  # Pixels: ours, read back by ffmpeg from every container, are the same.
  "$drkplay" convert -q coded.avi -o ours.y4m || fail "convert to y4m"
  [ "$(raw out_yuy2.avi yuv422p)" = "$(raw ours.y4m yuv422p)" ] || fail "yuy2 AVI differs from Y4M"
  [ "$(raw out_uyvy.avi yuv422p)" = "$(raw ours.y4m yuv422p)" ] || fail "uyvy AVI differs from Y4M"
  for f in yv12 i420 iyuv; do
    case " $accepted " in *" $f "*) ;; *) continue ;; esac
    "$drkplay" convert -q coded.avi -o "ours_$f.y4m" --format "$f" || fail "$f to y4m"
    [ "$(raw "out_$f.avi" yuv420p)" = "$(raw "ours_$f.y4m" yuv420p)" ] ||
      fail "$f AVI differs from its Y4M"
  done
  case " $accepted " in *" rgb24 "*)
    mkdir -p png24
    "$drkplay" convert -q coded.avi -o 'png24/f%03d.png' --format rgb24 || fail "rgb24 to PNG"
    [ "$(raw out_rgb24.avi rgb24)" = "$(raw 'png24/f%03d.png' rgb24)" ] ||
      fail "rgb24 AVI differs from the rgb24 PNG frames"
    ;;
  esac
  ;;

containers)
  # Upright in every container, with and without the row-order flag: each output is close to the
  # source (a picture upside down scores far lower).
  for variant in "" "--top-down" "--precision 5 --split" "--yuy2" "--packed411 --top-down"; do
    # shellcheck disable=SC2086
    "$drkplay" encode -q -y src.y4m -o v.avi $variant || fail "encode $variant"
    min=30
    case "$variant" in *packed411*) min=22 ;; esac
    "$drkplay" convert -q -y v.avi -o v.y4m && p=$(psnr src.y4m v.y4m yuv422p)
    at_least "$p" "$min" || fail "y4m of \"$variant\": PSNR $p"
    "$drkplay" convert -q -y v.avi -o v_uyvy.avi --format uyvy &&
      p=$(psnr src.y4m v_uyvy.avi yuv422p)
    at_least "$p" "$min" || fail "uyvy AVI of \"$variant\": PSNR $p"
    rm -rf png && mkdir png
    "$drkplay" convert -q v.avi -o 'png/%04d.png' && p=$(psnr src.y4m 'png/%04d.png' rgb24)
    at_least "$p" $((min - 6)) || fail "PNG of \"$variant\": PSNR $p"
    [ "$(ls png | wc -l)" -eq 5 ] || fail "PNG of \"$variant\": $(ls png | wc -l) files"
    for f in rgb24 i420; do
      if "$drkplay" convert -q -y v.avi -o "v_$f.avi" --format "$f" 2>/dev/null; then
        p=$(psnr src.y4m "v_$f.avi" yuv422p)
        at_least "$p" $((min - 6)) || fail "$f AVI of \"$variant\": PSNR $p"
      fi
    done
  done
  # The YUY2 payload is lossless: the Y4M holds exactly the source.
  "$drkplay" encode -q src.y4m -o lossless.avi --yuy2 && "$drkplay" convert -q lossless.avi -o l.y4m
  [ "$(raw src.y4m yuv422p)" = "$(raw l.y4m yuv422p)" ] || fail "YUY2 payload not lossless"
  # Re-encoding an uncompressed YUY2 AVI.
  "$drkplay" convert -q lossless.avi -o l_yuy2.avi --format yuy2 &&
    "$drkplay" encode -q l_yuy2.avi -o again.avi --yuy2 && "$drkplay" convert -q again.avi -o a.y4m
  [ "$(raw src.y4m yuv422p)" = "$(raw a.y4m yuv422p)" ] || fail "YUY2 AVI re-encode differs"

  # The pipe.
  frames=$("$drkplay" convert -q coded.avi -o - | ffprobe -v error -count_frames \
    -show_entries stream=nb_read_frames -of csv=p=0 -)
  [ "$frames" = 5 ] || fail "pipe: ffprobe counts \"$frames\" frames"
  # OpenDML: many RIFF segments, in and out.
  DRKPLAY_RIFF_LIMIT=8000 "$drkplay" encode -q src.y4m -o odml.avi || fail "encode OpenDML"
  "$drkplay" info odml.avi | grep -q "OpenDML" || fail "info of odml.avi"
  [ "$(grep -c AVIX odml.avi)" -ge 2 ] || fail "odml.avi has fewer than 2 AVIX segments"
  DRKPLAY_RIFF_LIMIT=8000 "$drkplay" convert -q odml.avi -o odml_yuy2.avi --format yuy2 ||
    fail "convert OpenDML"
  [ "$(probe odml_yuy2.avi)" = "64,48,yuyv422,5" ] || fail "OpenDML out: $(probe odml_yuy2.avi)"
  "$drkplay" convert -q coded.avi -o ref.y4m
  [ "$(raw odml_yuy2.avi yuv422p)" = "$(raw ref.y4m yuv422p)" ] || fail "OpenDML pixels differ"
  # Frame ranges.
  "$drkplay" convert -q coded.avi -o part.y4m --frames 1-3 || fail "--frames 1-3"
  [ "$(probe part.y4m | cut -d, -f4)" = 3 ] || fail "--frames 1-3 gave $(probe part.y4m)"
  # Usage errors: status 2, one line; help: status 0.
  for args in "convert coded.avi -o x.y4m --format rgb24" "convert coded.avi -o x.txt" \
    "convert coded.avi -o x.avi --frames 3-1" "convert coded.avi -o x.avi --format bogus" \
    "convert coded.avi" "encode src.y4m -o x.avi --precision 4" "frobnicate" \
    "encode src.y4m -o x.avi --yuy2 --packed411" "convert coded.avi -o x.avi --size 3" \
    "convert coded.avi -o x.avi --threads 0" "convert coded.avi -o x.avi --png-level 10"; do
    # shellcheck disable=SC2086
    err=$("$drkplay" $args 2>&1 >/dev/null)
    status=$?
    [ $status -eq 2 ] || fail "\"$args\": status $status, wanted 2"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "\"$args\": not one line: $err"
    [ -e x.avi ] || [ -e x.y4m ] && fail "\"$args\" wrote a file"
  done
  for cmd in info convert encode; do
    "$drkplay" $cmd --help >/dev/null || fail "$cmd --help"
    "$drkplay" $cmd --help | grep -q -- "--registry" || fail "$cmd --help lacks --registry"
  done
  ;;

damage)
  size=$(stat -c %s coded.avi)
  # Each bad input: status 1, one line naming the file, no crash, no output or temporary file
  # left, except that the frames of a file whose index is broken are converted.
  check_bad() {  # name file [frames expected in the output [info status]]
    local name=$1 file=$2 want=${3:-} info_status=${4:-1}
    rm -f out.y4m .out.y4m.part*
    err=$("$drkplay" convert -q "$file" -o out.y4m 2>&1)
    status=$?
    [ $status -eq 1 ] || fail "$name: status $status, wanted 1 ($err)"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$name: not one line: $err"
    grep -qF "$file" <<<"$err" || fail "$name: the error does not name the file: $err"
    ls -a | grep -q '\.part' && fail "$name: a temporary file is left"
    if [ -n "$want" ]; then
      [ "$(probe out.y4m | cut -d, -f4)" = "$want" ] || fail "$name: output has $(probe out.y4m)"
    else
      [ -e out.y4m ] && fail "$name: wrote out.y4m"
    fi
    err=$("$drkplay" info "$file" 2>&1 >/dev/null)
    status=$?
    [ $status -eq "$info_status" ] || fail "$name: info status $status"
    echo "ok: $name: $err"
  }
  head -c 3000 /dev/urandom >random.avi
  check_bad "not AVI" random.avi
  check_bad "missing" no_such_file.avi
  : >empty.avi
  check_bad "empty" empty.avi
  # The frames: offsets of their chunk headers, from the index ffprobe does not need.
  mapfile -t chunks < <(grep -obUa '00dc' coded.avi | cut -d: -f1)
  movi=$(grep -obUa 'movi' coded.avi | head -1 | cut -d: -f1)
  head -c $((movi + 4)) coded.avi >noframes.avi
  check_bad "no frames" noframes.avi
  # A truncated file: its whole frames converted, status 0 and one warning naming the file; info
  # the same.
  check_cut() {  # name file frames
    rm -f out.y4m
    err=$("$drkplay" convert -q "$2" -o out.y4m 2>&1) || fail "$1: status $? ($err)"
    [ "$(wc -l <<<"$err")" -eq 1 ] && grep -qF "$2: warning: the file is truncated" <<<"$err" ||
      fail "$1: not the one warning: $err"
    [ "$(probe out.y4m | cut -d, -f4)" = "$3" ] || fail "$1: output has $(probe out.y4m)"
    # info describes it as convert converts it: status 0, the same one warning.
    info_err=$("$drkplay" info "$2" 2>&1 >/dev/null) || fail "$1: info status $? ($info_err)"
    [ "$info_err" = "$err" ] || fail "$1: info warns \"$info_err\", convert \"$err\""
    echo "ok: $1: $err"
  }
  # Cut in the middle of frame 3 (0-based): frames 0, 1 and 2 are converted.
  head -c $((chunks[4] + 20)) coded.avi >cut3.avi
  check_cut "truncated in frame 3" cut3.avi 3
  head -c $((size - 30)) coded.avi >cutidx.avi
  check_cut "truncated in the index" cutidx.avi 5
  # Absurd sizes: width, height, the format record, the header list.
  # A header list claiming more than the file holds is truncation: the frames are all there.
  for patch in "176 \xff\xff\xff\x7f width" "180 \x00\x00\x00\x80 height" \
    "16 \xf0\xff\xff\xff hdrl 5" "168 \xf0\xff\xff\xff strf 5"; do
    read -r at bytes what frames <<<"$patch"
    cp coded.avi "absurd_$what.avi"
    printf "$bytes" | dd of="absurd_$what.avi" bs=1 seek="$at" conv=notrunc status=none
    if [ -n "$frames" ]; then
      check_cut "absurd $what" "absurd_$what.avi" "$frames"
    else
      check_bad "absurd $what" "absurd_$what.avi"
    fi
  done
  # Indexes pointing outside the file: rebuilt by scanning, reported, all frames converted.
  cp coded.avi outside.avi
  idx1=$(grep -obUa 'idx1' outside.avi | tail -1 | cut -d: -f1)
  ix=$(grep -obUa 'ix00' outside.avi | tail -1 | cut -d: -f1)
  printf '\x00\xff\xff\x7f' | dd of=outside.avi bs=1 seek=$((idx1 + 16)) conv=notrunc status=none
  printf '\x00\xff\xff\x7f' | dd of=outside.avi bs=1 seek=$((ix + 32)) conv=notrunc status=none
  check_bad "index outside the file" outside.avi 5
  # A frame the codec refuses: frame 0 made mode 4, a coded mode without decode tables.
  cp coded.avi refused.avi
  at=$((chunks[1] + 8 + 2))
  b=$(od -An -tu1 -j "$at" -N1 refused.avi | tr -d ' ')
  printf "\\x$(printf %02x $(((b & 15) | 64)))" |
    dd of=refused.avi bs=1 seek="$at" conv=notrunc status=none
  check_bad "frame refused" refused.avi "" 0
  # encode: no frames, wrong chroma.
  head -1 src.y4m >noframes.y4m
  err=$("$drkplay" encode -q noframes.y4m -o nf.avi 2>&1)
  [ $? -eq 1 ] && [ ! -e nf.avi ] || fail "encode of no frames: $err"
  ffmpeg -nostdin -v error -i src.y4m -pix_fmt yuv420p s420.y4m
  err=$("$drkplay" encode -q s420.y4m -o nf.avi 2>&1)
  [ $? -eq 1 ] && grep -q C422 <<<"$err" || fail "encode of 4:2:0: $err"
  ;;
flags)
  # ffmpeg -c copy rewrites the format record without the stream flags; here with a sound track
  # added, which repair must keep.
  remux() {  # in out
    ffmpeg -nostdin -v error -i "$1" -f lavfi -i sine=frequency=440:sample_rate=8000 \
      -map 0:v -map 1:a -c:v copy -c:a pcm_s16le -shortest "$2"
  }
  flags_of() { "$drkplay" info --json "$1" 2>/dev/null | sed -n 's/.*"value": \([0-9]*\).*/\1/p'; }
  # A capture of before the stream block: the block's tag spoilt, so no reader takes it.
  legacy() {  # in out
    cp "$1" "$2"
    at=$(grep -obUa DRKF "$2" | head -1 | cut -d: -f1)
    [ -n "$at" ] || fail "$1 carries no stream block"
    printf XXXX | dd of="$2" bs=1 seek="$at" conv=notrunc status=none
  }
  "$drkplay" convert -q coded.avi -o ref.y4m || fail "convert coded.avi"
  # What encode writes survives the remux: converted with no option, the same pictures.
  remux coded.avi kept.avi || fail "ffmpeg remux"
  [ "$(flags_of kept.avi)" = 8388608 ] || fail "the stream block did not survive: $(flags_of kept.avi)"
  err=$("$drkplay" convert -q --no-audio kept.avi -o kept.y4m 2>&1) || fail "convert kept.avi: $err"
  cmp -s kept.y4m ref.y4m || fail "the remux of an encoded file decodes differently"
  [ -z "$err" ] || fail "convert of a remux with the stream block warns: $err"
  legacy coded.avi old.avi
  remux old.avi remux.avi || fail "ffmpeg remux"
  [ "$(flags_of remux.avi)" = 0 ] || fail "the remux kept the flags: $(flags_of remux.avi)"
  err=$("$drkplay" info remux.avi 2>&1 >/dev/null)
  grep -q "warning: 5 frames are coded.*0x00800000" <<<"$err" || fail "info does not warn: $err"
  grep -q "cannot be inferred" <<<"$err" || fail "info does not name the bits it cannot infer"
  json=$("$drkplay" info --json remux.avi 2>/dev/null)
  for word in '"inferredValue": 8388608' '"contradicted": true'; do
    grep -qF "$word" <<<"$json" || fail "info --json of remux.avi lacks $word"
  done
  "$drkplay" info coded.avi 2>&1 >/dev/null | grep -q warning && fail "info warns on coded.avi"
  # Decoded with the flags given, with the flags inferred, and after repair: the same pictures.
  "$drkplay" convert -q remux.avi -o given.y4m --stream-flags 0x800000 || fail "--stream-flags"
  cmp -s given.y4m ref.y4m || fail "--stream-flags 0x800000 output differs"
  err=$("$drkplay" convert -q remux.avi -o inferred.y4m 2>&1) || fail "convert remux.avi: $err"
  cmp -s inferred.y4m ref.y4m || fail "convert with inferred flags differs"
  grep -q "warning:.*decoding with them" <<<"$err" || fail "convert does not warn: $err"
  "$drkplay" repair -q remux.avi -o fixed.avi || fail "repair"
  [ "$(flags_of fixed.avi)" = 8388608 ] || fail "repair set $(flags_of fixed.avi)"
  # The block goes into the JUNK chunk ffmpeg leaves after the format record: nothing else moves.
  [ "$(stat -c %s fixed.avi)" = "$(stat -c %s remux.avi)" ] || fail "repair changed the size"
  [ "$(cmp -l remux.avi fixed.avi | wc -l)" -le 32 ] || fail "repair changed more than the record"
  remux fixed.avi fixed_remux.avi
  [ "$(flags_of fixed_remux.avi)" = 8388608 ] || fail "the repaired file's flags did not survive"
  # Repairing a file with nothing wrong says nothing is wrong.
  err=$("$drkplay" repair fixed_remux.avi -o again.avi 2>&1) || fail "repair again: $err"
  grep -q "warning" <<<"$err" && fail "repair of a sound file warns: $err"
  streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 fixed.avi | tr '\n' ' ')
  [ "$streams" = "video audio " ] || fail "ffprobe finds \"$streams\" in the repaired file"
  audio() { ffmpeg -nostdin -v error -i "$1" -map 0:a -f s16le - | md5sum; }
  [ "$(audio fixed.avi)" = "$(audio remux.avi)" ] || fail "repair lost the sound"
  "$drkplay" convert -q --no-audio fixed.avi -o repaired.y4m 2>err.txt || fail "convert fixed.avi"
  cmp -s repaired.y4m ref.y4m || fail "the repaired file decodes differently"
  [ -s err.txt ] && fail "convert of the repaired file warns: $(cat err.txt)"
  # Row order and mirror cannot be inferred: repair says which frame to look at and what to give;
  # given, they decode as the original, and survive the next remux.
  "$drkplay" encode -q src.y4m -o topdown.avi --top-down --mirror
  "$drkplay" convert -q topdown.avi -o topdown.y4m
  remux topdown.avi td_kept.avi
  "$drkplay" convert -q --no-audio td_kept.avi -o td_kept.y4m 2>/dev/null &&
    cmp -s td_kept.y4m topdown.y4m || fail "the remux of a top-down mirrored capture differs"
  legacy topdown.avi topdown_old.avi
  remux topdown_old.avi topdown_remux.avi
  err=$("$drkplay" repair topdown_remux.avi -o td_fixed.avi 2>&1) || fail "repair: $err"
  grep -q "look at its first frame.*td_fixed.avi.*repair again with --top-down.*--mirror" <<<"$err" ||
    fail "repair does not say what to look at and what to give: $err"
  "$drkplay" repair -q -y topdown_remux.avi -o td_fixed.avi --top-down --mirror
  [ "$(flags_of td_fixed.avi)" = $((0x800060)) ] || fail "repair --top-down --mirror: $(flags_of td_fixed.avi)"
  remux td_fixed.avi td_fixed_remux.avi
  "$drkplay" convert -q --no-audio td_fixed_remux.avi -o td_fr.y4m 2>/dev/null &&
    cmp -s td_fr.y4m topdown.y4m || fail "the remux of the repaired capture differs"
  # Marked once: field order and display aspect in a vprp chunk that drkplay, ffprobe (the aspect)
  # and the demuxer read.
  "$drkplay" repair -q topdown.avi -o marked.avi --field-order bff --aspect 16:9 || fail "repair --field-order"
  json=$("$drkplay" info --json marked.avi 2>/dev/null)
  for word in '"fieldOrder": "bff"' '"displayAspect": "16:9"'; do
    grep -qF "$word" <<<"$json" || fail "info --json of marked.avi lacks $word"
  done
  "$drkplay" info marked.avi | grep -q "^Fields: *interlaced, bottom field first" ||
    fail "info does not show the marked field order"
  [ "$(ffprobe -v error -show_entries stream=display_aspect_ratio -of csv=p=0 marked.avi)" = 16:9 ] ||
    fail "ffprobe does not read the marked aspect"
  "$drkplay" convert -q marked.avi -o marked.y4m && head -c 60 marked.y4m | grep -q " Ib " ||
    fail "convert does not tag the marked field order"
  # drkplay's own AVI output keeps both, for itself and for what ffprobe and GStreamer read.
  "$drkplay" convert -q marked.avi -o marked_out.avi --format yuy2 --no-audio || fail "convert marked.avi"
  json=$("$drkplay" info --json marked_out.avi 2>/dev/null)
  for word in '"fieldOrder": "bff"' '"displayAspect": "16:9"'; do
    grep -qF "$word" <<<"$json" || fail "info --json of marked_out.avi lacks $word"
  done
  [ "$(ffprobe -v error -show_entries stream=display_aspect_ratio -of csv=p=0 marked_out.avi)" = 16:9 ] ||
    fail "ffprobe does not read the aspect of drkplay's AVI"
  # encode marks the capture the same way.
  "$drkplay" encode -q src.y4m -o enc_marked.avi --field-order tff --aspect 16:9 || fail "encode --field-order"
  json=$("$drkplay" info --json enc_marked.avi 2>/dev/null)
  for word in '"fieldOrder": "tff"' '"displayAspect": "16:9"'; do
    grep -qF "$word" <<<"$json" || fail "info --json of enc_marked.avi lacks $word"
  done
  "$drkplay" repair -q -y topdown_remux.avi -o td_fixed.avi --stream-flags 800060
  [ "$(flags_of td_fixed.avi)" = $((0x800060)) ] || fail "repair --stream-flags: $(flags_of td_fixed.avi)"
  "$drkplay" convert -q td_fixed.avi -o td.y4m && cmp -s td.y4m topdown.y4m ||
    fail "repaired top-down mirrored file differs"
  "$drkplay" convert -q topdown_remux.avi -o td_given.y4m --stream-flags 0x800060 &&
    cmp -s td_given.y4m topdown.y4m || fail "--stream-flags 0x800060 differs"
  # Packed 4:1:1 frames need the intermediate buffer (0x4).
  "$drkplay" encode -q src.y4m -o p411.avi --packed411
  "$drkplay" convert -q p411.avi -o p411.y4m
  remux p411.avi p411_remux.avi
  "$drkplay" repair -q p411_remux.avi -o p411_fixed.avi
  [ "$(flags_of p411_fixed.avi)" = 4 ] || fail "packed 4:1:1 repair set $(flags_of p411_fixed.avi)"
  "$drkplay" convert -q p411_remux.avi -o p411_inferred.y4m 2>/dev/null &&
    cmp -s p411_inferred.y4m p411.y4m || fail "packed 4:1:1 with inferred flags differs"
  # Flags given that the frames contradict are decoded as given, with a warning (whether the codec
  # then decodes the coded frames is the codec's matter).
  err=$("$drkplay" convert -q remux.avi -o given40.y4m --stream-flags 40 2>&1)
  grep -q "warning: with --stream-flags 40, 5 frames are coded" <<<"$err" ||
    fail "no warning for contradicting --stream-flags: $err"
  # Errors.
  for args in "convert remux.avi -o x.y4m --stream-flags zz" "repair remux.avi -o x.y4m" \
    "convert remux.avi -o x.y4m --stream-flags 123456789" "repair remux.avi"; do
    # shellcheck disable=SC2086
    "$drkplay" $args >/dev/null 2>&1
    status=$?
    [ $status -eq 2 ] || fail "\"$args\": status $status, wanted 2"
  done
  "$drkplay" encode -q src.y4m -o y.avi --yuy2 && "$drkplay" convert -q y.avi -o yuy2.avi --format yuy2
  err=$("$drkplay" repair yuy2.avi -o x.avi 2>&1)
  [ $? -eq 1 ] && [ ! -e x.avi ] || fail "repair of a YUY2 AVI: $err"
  ls -a | grep -q '\.part' && fail "a temporary file is left"
  ;;
cores)
  # Threads: the same bytes for every output form, whatever the number of threads.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 24 -pix_fmt yuv422p \
    src24.y4m && "$drkplay" encode -q src24.y4m -o c24.avi || fail "encode c24.avi"
  for args in "-o t.y4m" "-o t.avi --format rgb24" "-o t.avi --format i420" "-o t.avi --format rgb8" \
    "-o t.avi --format rgb24 --size 40x30" "-o png/t%03d.png"; do
    sums=""
    for threads in 1 4; do
      rm -rf t.y4m t.avi png && mkdir png
      # shellcheck disable=SC2086
      "$drkplay" convert -q c24.avi $args --threads $threads || fail "$args --threads $threads"
      sums="$sums $(cat t.y4m t.avi png/* 2>/dev/null | md5sum | cut -d' ' -f1)"
    done
    read -r one four <<<"$sums"
    [ "$one" = "$four" ] || fail "$args: --threads 4 differs from --threads 1"
  done
  [ "$(ls png | wc -l)" = 24 ] || fail "PNG frames with threads: $(ls png | wc -l)"
  # Matroska: the same pictures in the same order whatever the threads (from 8 on, two FFV1
  # encoders take turns), every one a key frame.
  sums=""
  for threads in 1 8; do
    rm -f t.mkv
    "$drkplay" convert -q c24.avi -o t.mkv --threads $threads || fail "Matroska --threads $threads"
    sums="$sums $(ffmpeg -nostdin -v error -i t.mkv -map 0:v -f framemd5 - | grep -v '^#' | md5sum |
      cut -d' ' -f1)"
    keys=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 t.mkv |
      grep -c K)
    [ "$keys" = 24 ] || fail "Matroska --threads $threads: $keys key frames of 24"
  done
  read -r one eight <<<"$sums"
  [ "$one" = "$eight" ] || fail "Matroska: --threads 8 differs from --threads 1"

  # --size never crops: the codec's shrinking when it gives the whole picture, else libswscale.
  "$drkplay" convert -q coded.avi -o full.avi --format rgb24
  err=$("$drkplay" convert coded.avi -o scaled.avi --format rgb24 --size 40x30 2>&1)
  grep -q "40 x 30, scaled from 64 x 48 with libswscale" <<<"$err" || fail "summary: $err"
  ffmpeg -nostdin -v error -i full.avi -vf scale=40:30 -c:v rawvideo -pix_fmt bgr24 ffscaled.avi
  p=$(psnr ffscaled.avi scaled.avi rgb24)
  at_least "$p" 40 || fail "--size 40x30 against ffmpeg's scaling: PSNR $p"
  err=$("$drkplay" convert coded.avi -o y.y4m --size 48x36 2>&1) || fail "--size to Y4M: $err"
  "$drkplay" convert -q coded.avi -o ref_full.y4m
  ffmpeg -nostdin -v error -i ref_full.y4m -vf scale=48:36 ffy.y4m
  p=$(psnr ffy.y4m y.y4m yuv422p)
  at_least "$p" 35 || fail "--size 48x36 Y4M against ffmpeg's scaling: PSNR $p"
  err=$("$drkplay" convert coded.avi -o shrunk.avi --format rgb24 --size 32x24 2>&1)
  grep -q "32 x 24, shrunk by the codec" <<<"$err" || fail "summary: $err"
  [ "$(probe shrunk.avi)" = "32,24,bgr24,5" ] || fail "shrunk: $(probe shrunk.avi)"
  # Larger than the stream: scaled up with libswscale (the codec only shrinks).
  err=$("$drkplay" convert coded.avi -o big.avi --format rgb24 --size 96x72 2>&1)
  grep -q "96 x 72, scaled from 64 x 48 with libswscale" <<<"$err" &&
    [ "$(probe big.avi)" = "96,72,bgr24,5" ] || fail "--size larger than the stream: $err"
  # Narrow pictures through libswscale, whose vector rows run past the end of a small picture's
  # buffers: under valgrind where there is one (an ASan build sees the damage itself).
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=8x8:rate=25 -frames:v 3 -pix_fmt yuv422p \
    -y tiny.y4m
  "$drkplay" encode -q tiny.y4m -y -o tiny.avi || fail "encode of an 8x8 picture"
  check=()
  if ! ldd "$drkplay" | grep -q libasan && command -v valgrind >/dev/null; then
    check=(valgrind -q --error-exitcode=99)
  fi
  for size in 2x8 4x4 6x2 16x16; do
    for format in yuy2 i420 rgb24; do
      "${check[@]}" "$drkplay" convert -q tiny.avi --threads 1 --size "$size" --format "$format" \
        -y -o "tiny_$size.avi" || fail "--size $size of an 8x8 picture in $format"
    done
  done

  # --frames past the end: converted to the end, with a warning.
  err=$("$drkplay" convert -q coded.avi -o part.y4m --frames 3-9 2>&1) || fail "--frames 3-9"
  grep -q "warning: --frames 3-9 reaches past the last frame, 4" <<<"$err" || fail "no warning: $err"
  [ "$(probe part.y4m | cut -d, -f4)" = 2 ] || fail "--frames 3-9 gave $(probe part.y4m)"
  "$drkplay" convert -q coded.avi -o part.y4m --frames 3- 2>&1 | grep -q warning &&
    fail "--frames 3- warns"

  # --version; a directory as input; how info names an uncompressed top-down RGB stream.
  "$drkplay" --version | grep -qE "^drkplay [0-9]+\.[0-9]+" || fail "--version"
  mkdir -p dir.avi
  for args in "info dir.avi" "convert dir.avi -o x.y4m" "encode dir.avi -o x.avi" \
    "repair dir.avi -o x.avi"; do
    # shellcheck disable=SC2086
    err=$("$drkplay" $args 2>&1)
    [ $? -eq 1 ] && grep -q "dir.avi: is a directory" <<<"$err" || fail "$args: $err"
  done
  ffmpeg -nostdin -v error -i src.y4m -c:v rawvideo -pix_fmt bgr24 rgb.avi
  strf=$(grep -obUa 'strf' rgb.avi | head -1 | cut -d: -f1)
  printf '\xd0\xff\xff\xff' | dd of=rgb.avi bs=1 seek=$((strf + 16)) conv=notrunc status=none
  out=$("$drkplay" info rgb.avi)
  grep -q "Video:         uncompressed RGB, 64 x 48 (top-down), 24 bits" <<<"$out" || fail "info: $out"
  "$drkplay" info --json rgb.avi | grep -q '"topDown": true' || fail "info --json: no topDown"

  # Signals: stopped while writing each output form, nothing is left behind.
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x1024:rate=25 -frames:v 24 \
    -pix_fmt yuv422p big.y4m && "$drkplay" encode -q -y big.y4m -o big.avi || fail "encode big.avi"
  mkdir -p sig
  for form in "out.y4m INT 130" "out.avi TERM 143" "f%04d.png HUP 129" "g%04d.png INT 130" \
    "out_rgb.avi INT 130" "enc.avi INT 130"; do
    read -r out sig status <<<"$form"
    case "$out" in
    out_rgb*) command="convert -q ../big.avi --threads 1 --format rgb24 --size 640x480" ;;
    enc*) command="encode -q ../big.y4m" ;;
    *) command="convert -q ../big.avi --threads 1" ;;
    esac
    # shellcheck disable=SC2086
    interrupted_run "$out" "$sig" "$status" "$drkplay" $command -o "$out"
  done
  rm -f big.y4m
  ;;
outputs)
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x1024:rate=25 -frames:v 24 \
    -pix_fmt yuv422p big.y4m && "$drkplay" encode -q big.y4m -o big.avi || fail "encode big.avi"
  rm -f big.y4m
  md5() { md5sum "$1" | cut -d' ' -f1; }
  mkdir -p kill
  # SIGKILL while writing each form: the unnamed file (the held PNG frames) goes with the process.
  for out in out.y4m out.avi out.mkv out.mov 'f%04d.png'; do
    start_writing kill "$drkplay" convert -q ../big.avi --threads 1 -o "$out" ||
      fail "$out: no writing seen"
    kill -KILL "$run_pid"
    wait "$run_pid"
    got=$?
    [ $got -eq 137 ] || fail "$out: status $got after SIGKILL"
    [ -z "$(ls -A kill)" ] || fail "$out: SIGKILL left $(ls -A kill | head -3 | tr '\n' ' ')"
  done
  # Without unnamed files a named temporary file is left by SIGKILL; the next run in that folder
  # removes it and every other of a process that is gone, and nothing else.
  if [ -n "$shim" ]; then
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=$shim \
      start_writing kill "$drkplay" convert -q ../big.avi --threads 1 -o out.y4m ||
      fail "fallback: no writing seen"
    kill -KILL "$run_pid"
    wait "$run_pid"
    left=$(ls -A kill)
    [[ "$left" =~ ^\.out\.y4m\.part[0-9]+$ ]] || fail "fallback: SIGKILL left \"$left\""
  fi
  (:) &
  dead=$!
  wait $dead
  keep=(".live.avi.part$$" ".notes.txt.part$dead" ".zero.avi.part0$dead" ".tail.avi.part${dead}x"
    ".link.avi.part$dead" ".dir.avi.part$dead" "plain.avi.part$dead")
  touch "kill/.stale.avi.part$dead" "kill/.stale.PNG.part$dead" "kill/.stale.nut.part$dead" \
    "kill/.stale.mov.part$dead" "kill/.stale.wav.part$dead" "kill/${keep[0]}" "kill/${keep[1]}" \
    "kill/${keep[2]}" "kill/${keep[3]}" "kill/${keep[6]}"
  ln -s ../coded.avi "kill/${keep[4]}"
  mkdir "kill/${keep[5]}"
  "$drkplay" convert -q coded.avi -o kill/new.y4m || fail "convert into the folder of stale files"
  [ "$(ls -A kill | sort | tr '\n' ' ')" = "$(printf '%s\n' "${keep[@]}" new.y4m | sort | tr '\n' ' ')" ] ||
    fail "stale temporary files: left $(ls -A kill | tr '\n' ' ')"
  rm -rf kill

  # A full disk: status 1, one line, nothing left, the space given back; PNG frames included.
  mkdir -p full
  fsize=""
  if mount -t tmpfs -o size=1m drkplay-e2e full 2>/dev/null; then
    trap 'umount "$work/full" 2>/dev/null' EXIT
  else
    # A size limit applies to each file, so PNG frames cannot fill it.
    echo "note: no tmpfs to fill (not root?); a file size limit stands in, PNG frames not tried"
    fsize=1024
  fi
  for out in out.y4m out.avi out.mkv out.mov 'f%04d.png' rgb.avi; do
    [ -n "$fsize" ] && [ "$out" = 'f%04d.png' ] && continue
    format=yuy2
    [ "$out" = rgb.avi ] && format=rgb24
    err=$(
      cd full || exit 99
      [ -z "$fsize" ] || ulimit -f "$fsize"
      exec "$drkplay" convert -q ../big.avi --threads 1 --format "$format" -o "$out" 2>&1
    )
    got=$?
    [ $got -eq 1 ] || fail "$out on a full disk: status $got ($err)"
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "$out on a full disk: not one line: $err"
    [ -z "$(ls -A full)" ] || fail "$out on a full disk left $(ls -A full | head -3 | tr '\n' ' ')"
  done
  if [ -z "$fsize" ]; then
    used=$(df --output=used -k full | tail -1 | tr -d ' ')
    [ "$used" -le 8 ] || fail "the full disk still has $used KB in use"
    umount full
    trap - EXIT
  fi

  # The input is never an output, whatever its name; -y does not change that.
  ln -s coded.avi link.avi
  ln coded.avi hard.avi
  sum=$(md5 coded.avi)
  for args in "convert coded.avi -o coded.avi" "convert -y link.avi -o coded.avi" \
    "convert -y coded.avi -o ./coded.avi" "repair -y hard.avi -o coded.avi" \
    "encode -y src.y4m --audio coded.avi -o coded.avi" "encode -y - -o coded.avi"; do
    # shellcheck disable=SC2086
    err=$("$drkplay" $args 2>&1 <coded.avi)
    got=$?
    [ $got -eq 1 ] && grep -q "coded.avi: same file as the input" <<<"$err" &&
      [ "$(wc -l <<<"$err")" -eq 1 ] || fail "\"$args\": status $got: $err"
    [ "$(md5 coded.avi)" = "$sum" ] || fail "\"$args\" changed the input"
  done
  # An existing output: kept without -y (no terminal to ask on) and with -n; -y replaces it; a
  # terminal is asked as ffmpeg asks, and only "y" replaces it.
  for want in "1 keep" "1 keep -n" "0 new -y" "2 keep -y -n"; do
    read -r status what options <<<"$want"
    for out in old.y4m old.avi old.mkv 'old%02d.png'; do
      name=${out/\%02d/03}
      echo "not a picture" >"$name"
      # shellcheck disable=SC2086
      err=$("$drkplay" convert -q coded.avi --frames 2-3 $options -o "$out" 2>&1 </dev/null)
      got=$?
      [ $got -eq "$status" ] || fail "$out $options: status $got, wanted $status ($err)"
      if [ "$what" = keep ]; then
        [ "$(cat "$name")" = "not a picture" ] || fail "$out $options: the existing file is replaced"
        [ "$status" = 2 ] || grep -q "$name: already exists" <<<"$err" || fail "$out: $err"
      else
        [ "$(probe "$out" | cut -d, -f4)" = 2 ] || fail "$out $options: not replaced: $(probe "$out")"
      fi
      ls -A | grep -q '^old02' && [ "$what" = keep ] && fail "$out $options: frame 2 was written"
      rm -f old*
    done
  done
  for answer in n y; do
    echo "not a picture" >asked.y4m
    err=$(echo "$answer" | script -qec "'$drkplay' convert -q coded.avi -o asked.y4m" /dev/null)
    got=$?
    grep -qF "File 'asked.y4m' already exists. Overwrite? [y/N]" <<<"$err" ||
      fail "no question on a terminal: $err"
    if [ "$answer" = y ]; then
      [ $got -eq 0 ] && [ "$(probe asked.y4m | cut -d, -f4)" = 5 ] || fail "answer y: $got $err"
    else
      [ $got -eq 1 ] && [ "$(cat asked.y4m)" = "not a picture" ] || fail "answer n: $got $err"
    fi
  done

  # Named pipes are written as they are, read by ffmpeg to the end, and stay pipes; an AVI file
  # cannot be written to one and says so at once.
  for out in pipe.y4m pipe.mkv pipe.mp4 pipe.mov; do
    mkfifo "$out"
    ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$out" \
      >frames.txt 2>&1 &
    reader=$!
    timeout 60 "$drkplay" convert -q coded.avi -o "$out" || fail "$out: convert into the pipe"
    wait $reader || fail "$out: ffprobe failed: $(cat frames.txt)"
    [ "$(cat frames.txt)" = 5 ] || fail "$out: ffprobe read \"$(cat frames.txt)\" frames"
    [ -p "$out" ] || fail "$out is no longer a named pipe"
  done
  # A character device too, and without -y: writing into it replaces nothing.
  ln -s /dev/null null.avi
  "$drkplay" convert -q coded.avi -o null.avi </dev/null || fail "convert into /dev/null"
  [ -L null.avi ] && [ -c null.avi ] || fail "null.avi is no longer the device"
  mkfifo pipe.avi
  err=$(timeout 10 "$drkplay" convert -q coded.avi -o pipe.avi 2>&1)
  got=$?
  [ $got -eq 1 ] && grep -q "pipe.avi: an AVI file cannot be written to a pipe" <<<"$err" ||
    fail "AVI into a pipe: status $got: $err"

  # A reader that stops early: the run ends quietly with status 3, on standard output and a pipe.
  "$drkplay" convert big.avi -o - 2>err.txt | head -c 1000 >/dev/null
  got=${PIPESTATUS[0]}
  [ "$got" -eq 3 ] && [ ! -s err.txt ] || fail "-o - | head: status $got: $(cat err.txt)"
  mkfifo early.y4m
  head -c 1000 early.y4m >/dev/null &
  timeout 60 "$drkplay" convert big.avi -o early.y4m 2>err.txt
  got=$?
  [ "$got" -eq 3 ] && [ ! -s err.txt ] || fail "a pipe closed early: status $got: $(cat err.txt)"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

e2e_end
