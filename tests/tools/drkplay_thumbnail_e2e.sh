#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of drkplay's thumbnails and of the MIME type that selects them:
#   thumbnail  drkplay thumbnail against drkplay convert's frame scaled by ffmpeg (PSNR), upright
#              for coded captures top row first, top-down (0x40) and bottom field first, the
#              display aspect of a PAL capture, the frame it chooses past flat ones, no
#              enlargement, standard output, refused outputs; the thumbnailer entry's command
#              line run in a sandbox that can read only the input and write only the output folder
#   mime       the shared-mime-info database built from drkplay-mime.xml in the work folder: GIO
#              names DRK1 AVIs (also remuxed by ffmpeg -c copy, or with no .avi name)
#              video/x-drk1-avi, a sub-class of video/x-msvideo, and other AVIs video/x-msvideo
# Usage: drkplay_thumbnail_e2e.sh PART DRKPLAY WORKDIR SOURCE_DIR
set -u
part=$1
drkplay=$2
work=$3
source_dir=$(realpath "$4")
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"
ffmpeg() { command ffmpeg -nostdin -y "$@"; }

psnr() {  # A B: PSNR of two pictures of one size, as RGB
  command ffmpeg -nostdin -v info -i "$1" -i "$2" \
      -lavfi "[0]format=rgb24[a];[1]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p'
}
size_of() { ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$1"; }
# A picture scaled by ffmpeg to WxH (bicubic, as drkplay's libswscale).
scaled() {  # IN WxH OUT [FILTER]
  ffmpeg -v error -i "$1" -vf "${4:+$4,}scale=${2/x/:}:flags=bicubic" -frames:v 1 "$3"
}
# The thumbnail is frame $3 of $2 as drkplay convert decodes it, scaled: 35 dB or more (the same
# picture scaled by another program scores 40 and up, a wrong frame or orientation under 20).
like_convert() {  # THUMB CAPTURE FRAME WHAT
  local size
  size=$(size_of "$1") || { fail "$4: no picture $1"; return; }
  "$drkplay" convert "$2" --frames "$3-$3" --no-audio -o "ref_%d.png" -q -y ||
      { fail "$4: convert"; return; }
  scaled "ref_$3.png" "$size" ref_scaled.png
  local p
  p=$(psnr "$1" ref_scaled.png)
  at_least "$p" 35 || fail "$4: not convert's frame $3 scaled to $size (PSNR '$p' dB)"
}
# Upright: the thumbnail is like the source picture and unlike it upside down.
upright() {  # THUMB SOURCE-PNG WHAT
  local size p flipped
  size=$(size_of "$1")
  scaled "$2" "$size" src_scaled.png
  scaled "$2" "$size" src_flipped.png vflip
  p=$(psnr "$1" src_scaled.png)
  flipped=$(psnr "$1" src_flipped.png)
  at_least "$p" 30 && ! at_least "$flipped" 20 ||
      fail "$3: not upright (PSNR $p dB against the source, $flipped upside down)"
}
frame_of() {  # SUMMARY-FILE: the frame the summary names
  sed -n 's/.*thumbnail of frame \([0-9]*\) to .*/\1/p' "$1"
}

case "$part" in
thumbnail)
  # A photograph (no symmetry up and down), still, for the orientation.
  ffmpeg -v error -loop 1 -i "$source_dir/data/photos/astronaut.png" \
    -vf scale=352:288,setsar=1,format=yuv422p -frames:v 4 -strict -1 photo.y4m
  ffmpeg -v error -i photo.y4m -frames:v 1 photo.png
  # Bottom field first: the photograph woven as fields, Ib.
  ffmpeg -v error -loop 1 -i "$source_dir/data/photos/astronaut.png" \
    -vf "scale=352:288,setsar=1,format=yuv422p,fps=50,tinterlace=mode=interleave_bottom,setfield=bff" \
    -frames:v 4 -strict -1 photo_bff.y4m
  "$drkplay" encode photo.y4m -o coded.avi -q
  "$drkplay" encode photo.y4m -o topdown.avi --top-down -q
  "$drkplay" encode photo_bff.y4m -o bff.avi -q
  "$drkplay" encode photo.y4m -o packed.avi --packed411 -q
  for capture in coded topdown bff packed; do
    "$drkplay" thumbnail "$capture.avi" -o "$capture.png" -s 128 2>"$capture.txt" ||
        { fail "thumbnail of $capture.avi: $(cat "$capture.txt")"; continue; }
    [ "$(size_of "$capture.png")" = 128x105 ] ||
        fail "$capture thumbnail is $(size_of "$capture.png"), not 128x105 (352 x 288 at 12:11)"
    like_convert "$capture.png" "$capture.avi" "$(frame_of "$capture.txt")" "$capture thumbnail"
    upright "$capture.png" photo.png "$capture thumbnail"
  done
  grep -qx "drkplay: wrote a 128 x 105 thumbnail of frame 1 to coded.png" coded.txt ||
      fail "the summary of a 4-frame capture: $(cat coded.txt)"

  # A moving picture: a PAL capture at its display aspect, each size asked for, never enlarged.
  ffmpeg -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 9 -pix_fmt yuv422p \
    -strict -1 pal.y4m
  "$drkplay" encode pal.y4m -o pal.avi -q
  for case in 128:128x94 256:256x188 1024:785x576; do
    "$drkplay" thumbnail pal.avi -o "pal_${case%%:*}.png" -s "${case%%:*}" -q ||
        { fail "thumbnail -s ${case%%:*}"; continue; }
    [ "$(size_of "pal_${case%%:*}.png")" = "${case#*:}" ] ||
        fail "-s ${case%%:*} of 720 x 576 (15:11) is $(size_of "pal_${case%%:*}.png"), not ${case#*:}"
  done
  like_convert pal_256.png pal.avi 3 "the PAL thumbnail (a third of the way in)"

  # Flat pictures are passed over: black frames 0-5, then pictures. A third of the way in (3) and
  # the middle (4) are black, two thirds (6) is the first picture.
  ffmpeg -v error -f lavfi -i "color=black:size=320x240:rate=25:duration=0.24" \
    -f lavfi -i "testsrc2=size=320x240:rate=25:duration=0.12" \
    -lavfi "[0][1]concat=n=2:v=1,format=yuv422p" -strict -1 late.y4m
  "$drkplay" encode late.y4m -o late.avi -q
  "$drkplay" thumbnail late.avi -o late.png 2>late.txt || fail "thumbnail of late.avi"
  [ "$(frame_of late.txt)" = 6 ] || fail "late.avi: $(cat late.txt), not frame 6"
  like_convert late.png late.avi 6 "the thumbnail past black frames"
  # All flat: a picture is still written, the capture's own.
  ffmpeg -v error -f lavfi -i "color=gray:size=320x240:rate=25:duration=0.12" -pix_fmt yuv422p \
    -strict -1 grey.y4m
  "$drkplay" encode grey.y4m -o grey.avi -q
  "$drkplay" thumbnail grey.avi -o grey.png -q && like_convert grey.png grey.avi 1 "a grey capture" ||
      fail "no thumbnail of a grey capture"

  # Standard output into a pipe; never onto a terminal (checked where the test has one).
  "$drkplay" thumbnail coded.avi -o - | cmp -s - coded.png || fail "-o - differs from the file"
  # Outputs: an existing one is kept without -y and replaced with it; nothing is written for an
  # input that is not a DRK1 or YUY2 AVI.
  echo keep >exists.png
  "$drkplay" thumbnail coded.avi -o exists.png 2>refused.txt
  status=$?
  [ $status -eq 1 ] && [ "$(cat exists.png)" = keep ] ||
      fail "an existing output without -y: status $status, $(cat refused.txt)"
  "$drkplay" thumbnail coded.avi -o exists.png -y -q && cmp -s exists.png coded.png ||
      fail "-y does not replace the output"
  ffmpeg -v error -i photo.y4m -c:v mjpeg mjpeg.avi
  "$drkplay" thumbnail mjpeg.avi -o mjpeg.png 2>mjpeg.txt
  status=$?
  [ $status -eq 1 ] && [ ! -e mjpeg.png ] && grep -q "the video is MJPG, not DRK1 or YUY2" mjpeg.txt ||
      fail "an MJPEG AVI: status $status, $(cat mjpeg.txt)"
  "$drkplay" thumbnail coded.avi -o x.png -s 0 2>/dev/null
  [ $? -eq 2 ] || fail "-s 0 is not a usage error"

  # The thumbnailer entry's command line, expanded as a thumbnail factory does, in a sandbox as
  # GNOME's: the system read-only, the input alone besides it, the output's folder writable, no
  # network, no other process.
  if ! bwrap_error=$(bwrap --ro-bind / / --unshare-all --die-with-parent /bin/true 2>&1); then
    echo "SKIPPED: the sandbox, bwrap, cannot run here: $bwrap_error"
  else
    library=$(ldd "$drkplay" | sed -n 's/.*libdrkplay1\.so\.1 => \([^ ]*\).*/\1/p')
    exec_line=$(sed -n 's/^Exec=//p' "$source_dir/tools/drkplay/drkplay.thumbnailer.in")
    exec_line=${exec_line//@DRKPLAY_PROGRAM@/$drkplay}
    exec_line=${exec_line//%s/256}
    exec_line=${exec_line//%i//tmp/gnome-desktop-file-to-thumbnail.avi}
    exec_line=${exec_line//%o//tmp/gnome-desktop-thumbnailer.png}
    mkdir -p sandbox
    # The factory names the output, and may have made it already (tumbler makes it empty).
    : >sandbox/gnome-desktop-thumbnailer.png
    read -ra command <<<"$exec_line"
    bwrap --ro-bind /usr /usr --ro-bind /etc/ld.so.cache /etc/ld.so.cache \
        --ro-bind-try /etc/alternatives /etc/alternatives \
        --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin \
        --ro-bind "$drkplay" "$drkplay" --ro-bind "$library" "$library" \
        --bind "$work/sandbox" /tmp \
        --ro-bind "$work/pal.avi" /tmp/gnome-desktop-file-to-thumbnail.avi \
        --proc /proc --dev /dev --chdir / \
        --unshare-all --die-with-parent --clearenv -- "${command[@]}" >sandbox.txt 2>&1 ||
        fail "the thumbnailer entry in the sandbox: $(cat sandbox.txt)"
    cmp -s sandbox/gnome-desktop-thumbnailer.png pal_256.png ||
        fail "the sandboxed thumbnail differs from drkplay thumbnail -s 256's"
    # (bwrap leaves the input's mount point, an empty file.)
    [ -z "$(ls -A sandbox | grep -vxF -e gnome-desktop-thumbnailer.png \
                                      -e gnome-desktop-file-to-thumbnail.avi)" ] ||
        fail "the sandboxed run left $(ls -A sandbox | tr '\n' ' ')"
  fi
  ;;

mime)
  mkdir -p data/mime/packages
  cp "$source_dir/tools/drkplay/drkplay-mime.xml" data/mime/packages/drkplay.xml
  update-mime-database data/mime >mime.log 2>&1 || { cat mime.log; fail "update-mime-database"; }
  export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=/usr/share
  type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
  ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 3 -pix_fmt yuv422p \
    -strict -1 small.y4m
  "$drkplay" encode small.y4m -o drk1.avi -q
  "$drkplay" encode small.y4m -o drk1_yuy2.avi --yuy2 -q
  ffmpeg -v error -i drk1.avi -c copy remuxed.avi
  cp drk1.avi "capture without a name"
  "$drkplay" convert drk1.avi -o uncompressed.avi -q
  ffmpeg -v error -i small.y4m -c:v mjpeg mjpeg.avi
  ffmpeg -v error -i small.y4m -c:v rawvideo -pix_fmt yuyv422 yuy2.avi
  for case in drk1.avi:video/x-drk1-avi drk1_yuy2.avi:video/x-drk1-avi \
              remuxed.avi:video/x-drk1-avi "capture without a name:video/x-drk1-avi" \
              uncompressed.avi:video/x-msvideo mjpeg.avi:video/x-msvideo yuy2.avi:video/x-msvideo; do
    file=${case%%:*} want=${case#*:}
    got=$(type_of "$file")
    [ "$got" = "$want" ] || fail "gio info: $file is '$got', not $want"
  done
  # A sub-class of video/x-msvideo (whatever opens AVIs opens it); from the name alone an .avi is
  # still video/x-msvideo.
  /usr/bin/python3 - <<'EOF' || fail "GIO's view of the type"
import sys
from gi.repository import Gio
if not Gio.content_type_is_a("video/x-drk1-avi", "video/x-msvideo"):
    sys.exit("video/x-drk1-avi is not a video/x-msvideo")
name_only, _ = Gio.content_type_guess("capture.avi", None)
if name_only != "video/x-msvideo":
    sys.exit("from the name alone capture.avi is " + name_only)
data = open("drk1.avi", "rb").read(4096)
if Gio.content_type_guess("capture.avi", data)[0] != "video/x-drk1-avi":
    sys.exit("capture.avi with its data is not video/x-drk1-avi")
if Gio.content_type_guess(None, data)[0] != "video/x-drk1-avi":
    sys.exit("the data alone is not video/x-drk1-avi")
EOF
  # The magic reads biCompression after a 64-byte strh too (rcFrame as four 32-bit numbers):
  # the same file with 8 more bytes in strh and every size after it moved on.
  /usr/bin/python3 - drk1.avi wide_strh.avi <<'EOF' || fail "cannot make the 64-byte strh file"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[100:104] == b"strh" and struct.unpack_from("<I", data, 104)[0] == 56
data[164:164] = bytes(8)
struct.pack_into("<I", data, 104, 64)
for at in (4, 16, 92):  # RIFF, LIST hdrl, LIST strl
    struct.pack_into("<I", data, at, struct.unpack_from("<I", data, at)[0] + 8)
open(sys.argv[2], "wb").write(data)
EOF
  [ "$(type_of wide_strh.avi)" = video/x-drk1-avi ] ||
      fail "gio info: a 64-byte strh gives '$(type_of wide_strh.avi)'"
  ;;
esac
e2e_end
