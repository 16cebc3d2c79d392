#!/usr/bin/env bash
# End-to-end tests of drkplay: encode, info and convert on small pictures (64 x 48, 5 frames), the
# outputs read back by ffprobe and ffmpeg.
#   formats     every output format the codec accepts, in AVI; pixels equal across containers
#   containers  upright pictures in every container, the pipe, OpenDML, frame ranges, usage errors
#   damage      bad files: not AVI, truncated, absurd sizes, an index outside the file, no frames
# Usage: drkplay_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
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
at_least() {  # $1 >= $2, "inf" counting as infinite
  [ "$1" = inf ] && return 0
  [ -n "$1" ] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'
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
    "$drkplay" encode -q src.y4m -o v.avi $variant || fail "encode $variant"
    min=30
    case "$variant" in *packed411*) min=22 ;; esac
    "$drkplay" convert -q v.avi -o v.y4m && p=$(psnr src.y4m v.y4m yuv422p)
    at_least "$p" "$min" || fail "y4m of \"$variant\": PSNR $p"
    "$drkplay" convert -q v.avi -o v_uyvy.avi --format uyvy && p=$(psnr src.y4m v_uyvy.avi yuv422p)
    at_least "$p" "$min" || fail "uyvy AVI of \"$variant\": PSNR $p"
    rm -rf png && mkdir png
    "$drkplay" convert -q v.avi -o 'png/%04d.png' && p=$(psnr src.y4m 'png/%04d.png' rgb24)
    at_least "$p" $((min - 6)) || fail "PNG of \"$variant\": PSNR $p"
    [ "$(ls png | wc -l)" -eq 5 ] || fail "PNG of \"$variant\": $(ls png | wc -l) files"
    for f in rgb24 i420; do
      if "$drkplay" convert -q v.avi -o "v_$f.avi" --format "$f" 2>/dev/null; then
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
    "encode src.y4m -o x.avi --yuy2 --packed411" "convert coded.avi -o x.avi --size 3"; do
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
  # left, except that a truncated file's frames that are there are converted.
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
  # Cut in the middle of frame 3 (0-based): frames 0, 1 and 2 are converted.
  head -c $((chunks[4] + 20)) coded.avi >cut3.avi
  check_bad "truncated in frame 3" cut3.avi 3
  head -c $((size - 30)) coded.avi >cutidx.avi
  check_bad "truncated in the index" cutidx.avi 5
  # Absurd sizes: width, height, the format record, the header list.
  # A header list claiming more than the file holds is truncation: the frames are all there.
  for patch in "176 \xff\xff\xff\x7f width" "180 \x00\x00\x00\x80 height" \
    "16 \xf0\xff\xff\xff hdrl 5" "168 \xf0\xff\xff\xff strf 5"; do
    read -r at bytes what frames <<<"$patch"
    cp coded.avi "absurd_$what.avi"
    printf "$bytes" | dd of="absurd_$what.avi" bs=1 seek="$at" conv=notrunc status=none
    check_bad "absurd $what" "absurd_$what.avi" "$frames"
  done
  # Indexes pointing outside the file: rebuilt by scanning, reported, all frames converted.
  cp coded.avi outside.avi
  idx1=$(grep -obUa 'idx1' outside.avi | tail -1 | cut -d: -f1)
  ix=$(grep -obUa 'ix00' outside.avi | tail -1 | cut -d: -f1)
  printf '\x00\xff\xff\x7f' | dd of=outside.avi bs=1 seek=$((idx1 + 16)) conv=notrunc status=none
  printf '\x00\xff\xff\x7f' | dd of=outside.avi bs=1 seek=$((ix + 32)) conv=notrunc status=none
  check_bad "index outside the file" outside.avi 5
  # A frame the codec refuses: the first frame's header says mode 4, a coded mode without decode
  # tables (a stream whose coded-frames flag is cleared still decodes: its tables are built).
  cp coded.avi refused.avi
  printf '\x40' | dd of=refused.avi bs=1 seek=$((chunks[1] + 10)) conv=notrunc status=none
  check_bad "frame refused" refused.avi "" 0
  # encode: no frames, wrong chroma.
  head -1 src.y4m >noframes.y4m
  err=$("$drkplay" encode -q noframes.y4m -o nf.avi 2>&1)
  [ $? -eq 1 ] && [ ! -e nf.avi ] || fail "encode of no frames: $err"
  ffmpeg -nostdin -v error -i src.y4m -pix_fmt yuv420p s420.y4m
  err=$("$drkplay" encode -q s420.y4m -o nf.avi 2>&1)
  [ $? -eq 1 ] && grep -q C422 <<<"$err" || fail "encode of 4:2:0: $err"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

if [ $failures -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all passed"
