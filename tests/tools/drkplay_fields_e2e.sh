#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of how drkplay carries fields and aspect, with ffmpeg as the judge: a moving
# test picture interlaced by ffmpeg (top or bottom field first), encoded and converted; ffmpeg's
# idet filter must find in every output the order the output is tagged with.
#   fields       the field order tags of Y4M, Matroska and MP4 and idet on them, for split fields
#                of coded and packed 4:1:1 frames, interleaved and stacked (Split3D); encode
#                keeping an interlaced source's order; --field-order; --size field by field;
#                the order idet measures in whole-frame PAL and NTSC captures
#   aspect       the pixel aspect of PAL and NTSC captures and square sizes; --aspect; --size up
#   deinterlace  --deinterlace and --deinterlace=field against ffmpeg's own bwdif, and the same
#                bytes from every thread count
# Usage: drkplay_fields_e2e.sh PART DRKPLAY WORKDIR
set -u
part=$1
drkplay=$2
work=$3
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"
# Every ffmpeg here writes files of its own in the work folder, again in each case.
ffmpeg() { command ffmpeg -nostdin -y "$@"; }

# An interlaced source: pictures at twice the frame rate woven into frames, field order $2.
interlaced() {  # OUT tff|bff SIZE FRAMES
  local mode=interleave_top
  [ "$2" = bff ] && mode=interleave_bottom
  ffmpeg -v error -f lavfi -i "testsrc2=size=$3:rate=50" \
    -vf "tinterlace=mode=$mode,setfield=$2" -frames:v "$4" -pix_fmt yuv422p "$1" ||
    { echo "FAIL: ffmpeg cannot make $1"; exit 1; }
}
# ffmpeg's idet over the whole file: "tff", "bff" or "progressive", whichever it finds in most
# frames (multi-frame detection), and "mixed" when two are found at all.
detected() {
  ffmpeg -v info -i "$1" -vf idet -f null - 2>&1 | grep "Multi frame detection" |
    sed 's/.*TFF: *\([0-9]*\) BFF: *\([0-9]*\) Progressive: *\([0-9]*\).*/\1 \2 \3/' |
    awk '{ n = ($1 > 0) + ($2 > 0) + ($3 > 0);
           if (n > 1) print "mixed"; else if ($1) print "tff"; else if ($2) print "bff";
           else print "progressive" }'
}
stream() {  # FILE ENTRY: one entry of ffprobe's view of the video stream
  ffprobe -v error -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1"
}
y4m_tag() {  # FILE TOKEN-LETTER: that token of the YUV4MPEG2 header, e.g. It or A12:11
  head -1 "$1" | tr ' ' '\n' | grep "^$2" | head -1
}

stacked_reg=$work/split3d.reg
{
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\Dravik\\Tamsel\\Private\\DrkVCap1]\r\n'
  printf '"Split3D"=dword:00000001\r\n'
} >"$stacked_reg"

case "$part" in
fields)
  interlaced tff.y4m tff 352x288 6
  interlaced bff.y4m bff 352x288 6
  # The judge agrees with ffmpeg's own tags.
  [ "$(detected tff.y4m)" = tff ] && [ "$(detected bff.y4m)" = bff ] ||
    fail "idet does not see the sources as made: $(detected tff.y4m) $(detected bff.y4m)"

  # Captures: name, source order, encode options, convert options, the order every output must be
  # tagged with and idet must find. Coded frames reach the bottom field first through the row
  # order; packed 4:1:1 frames are always bottom field first; stacked fields (Split3D) are one
  # progressive picture with a field in each half.
  cases=(
    "coded_tff|tff|||tff"
    "coded_bff|bff|||bff"
    "packed_bff|bff|--packed411||bff"
    "stacked_tff|tff||--registry $stacked_reg|progressive"
    "stacked_bff|bff||--registry $stacked_reg|progressive"
    "stacked_packed|bff|--packed411|--registry $stacked_reg|progressive"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r name order encode convert want <<<"$entry"
    # shellcheck disable=SC2086
    "$drkplay" encode -q "$order.y4m" -o "$name.avi" $encode || { fail "$name: encode"; continue; }
    # info says what convert tags, and names the row order only for coded frames.
    # shellcheck disable=SC2086
    info=$("$drkplay" info "$name.avi" $convert)
    words="interlaced, top field first"
    [ "$want" = bff ] && words="interlaced, bottom field first"
    [ "$want" = progressive ] && words="two fields stacked"
    grep -q "^Fields: *$words" <<<"$info" || fail "$name: info says $(grep Fields <<<"$info")"
    if [ -n "$encode" ]; then
      grep -q "bottom-up\|top-down" <<<"$info" && fail "$name: info names a row order: $info"
    else
      grep -q "coded frames' first row written last\|coded frames' rows in decode order" \
        <<<"$info" || fail "$name: info names no row order: $info"
    fi
    y4m=${want:0:1}
    [ "$want" = progressive ] && y4m=p
    # shellcheck disable=SC2086
    "$drkplay" convert -q "$name.avi" -o "$name.y4m" $convert || fail "$name: convert to Y4M"
    [ "$(y4m_tag "$name.y4m" I)" = "I$y4m" ] || fail "$name.y4m: $(head -1 "$name.y4m")"
    [ "$(detected "$name.y4m")" = "$want" ] || fail "$name.y4m: idet finds $(detected "$name.y4m")"
    tag=$want
    [ "$want" = tff ] && tag=tt
    [ "$want" = bff ] && tag=bb
    for container in mkv mp4; do
      # shellcheck disable=SC2086
      "$drkplay" convert -q "$name.avi" -o "$name.$container" $convert ||
        fail "$name: convert to $container"
      [ "$(stream "$name.$container" field_order)" = "$tag" ] ||
        fail "$name.$container: field_order $(stream "$name.$container" field_order), not $tag"
      [ "$(detected "$name.$container")" = "$want" ] ||
        fail "$name.$container: idet finds $(detected "$name.$container")"
    done
  done
  # The stacked halves: field 1 upright on top, field 2 upside down below it, as the codec
  # places them. The top half is then field 1 of the interleaved picture, row for row.
  ffmpeg -v error -i coded_tff.y4m -vf "field=top" -f rawvideo -pix_fmt yuv422p top.raw
  ffmpeg -v error -i stacked_tff.y4m -vf "crop=352:144:0:0" -f rawvideo \
    -pix_fmt yuv422p upper.raw
  cmp -s top.raw upper.raw || fail "stacked_tff: the upper half is not the top field"

  # H.264 in MP4 is coded interlaced (field or MBAFF pictures), not as progressive frames.
  ffprobe -v error -show_frames -select_streams v:0 -show_entries frame=interlaced_frame \
    -of csv=p=0 coded_bff.mp4 | sort -u | grep -qx 1 || fail "coded_bff.mp4 is not coded interlaced"

  # An interlaced source keeps its order only where the payload can: packed 4:1:1 split fields
  # are bottom field first, coded ones with --top-down too; YUY2 payloads have no fields.
  out=$("$drkplay" encode -q tff.y4m -o refused.avi --packed411 2>&1)
  [ $? -eq 1 ] && grep -q "top field first" <<<"$out" && [ ! -e refused.avi ] ||
    fail "a top-field-first source into packed 4:1:1: $out"
  out=$("$drkplay" encode -q tff.y4m -o refused.avi --top-down 2>&1)
  [ $? -eq 1 ] && [ ! -e refused.avi ] || fail "a top-field-first source with --top-down: $out"
  out=$("$drkplay" encode -q tff.y4m -o frames.avi --yuy2 2>&1) || fail "--yuy2: $out"
  grep -q "warning: .*no split fields" <<<"$out" || fail "--yuy2 of an interlaced source: $out"

  # Frames without split fields are not judged: untagged (Y4M says p, as before), unless
  # --field-order says what they are.
  "$drkplay" convert -q frames.avi -o frames.mkv
  [ "$(stream frames.mkv field_order)" = unknown ] ||
    fail "frames.mkv: $(stream frames.mkv field_order)"
  for order in tff bff progressive; do
    "$drkplay" convert -q frames.avi -o "given_$order.y4m" --field-order "$order" ||
      fail "--field-order $order"
    [ "$(y4m_tag "given_$order.y4m" I)" = "I${order:0:1}" ] ||
      fail "--field-order $order: $(head -1 "given_$order.y4m")"
  done
  "$drkplay" convert -q frames.avi -o given.mp4 --field-order tff
  [ "$(stream given.mp4 field_order)" = tt ] ||
    fail "--field-order tff in MP4: $(stream given.mp4 field_order)"
  err=$("$drkplay" convert -q coded_tff.avi -o over.y4m --field-order bff 2>&1)
  grep -q "warning: the split fields say interlaced, top field first" <<<"$err" &&
    [ "$(y4m_tag over.y4m I)" = Ib ] || fail "--field-order against the split fields: $err"
  "$drkplay" convert -q frames.avi -o bad.y4m --field-order both 2>/dev/null
  [ $? -eq 2 ] || fail "--field-order both is not a usage error"

  # --size scales each field on its own: the fields stay apart (idet still finds the order) and
  # each equals ffmpeg's scaling of that field alone.
  for name in coded_tff coded_bff; do
    "$drkplay" convert -q "$name.avi" -o "${name}_small.y4m" --size 320x240 || fail "$name --size"
    want=${name#coded_}
    [ "$(y4m_tag "${name}_small.y4m" I)" = "I${want:0:1}" ] || fail "${name}_small.y4m: tag"
    [ "$(detected "${name}_small.y4m")" = "$want" ] ||
      fail "${name}_small.y4m: idet finds $(detected "${name}_small.y4m")"
  done
  ffmpeg -v error -i coded_tff.y4m -vf "field=bottom,scale=320:120" -f rawvideo \
    -pix_fmt yuv422p ff_field.raw
  ffmpeg -v error -i coded_tff_small.y4m -vf "field=bottom" -f rawvideo \
    -pix_fmt yuv422p our_field.raw
  p=$(ffmpeg -v info -f rawvideo -pix_fmt yuv422p -s 320x120 -i ff_field.raw \
    -f rawvideo -pix_fmt yuv422p -s 320x120 -i our_field.raw -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
  at_least "$p" 40 || fail "--size: the bottom field against ffmpeg's scaling of it: PSNR $p"
  "$drkplay" convert -q stacked_tff.avi -o stacked_small.y4m --size 320x240 \
    --registry "$stacked_reg" || fail "stacked --size"
  [ "$(detected stacked_small.y4m)" = progressive ] ||
    fail "stacked --size: idet finds $(detected stacked_small.y4m)"

  # Whole frames (no split fields) of PAL captures: a blurred pan at 50 pictures a second woven
  # into 25 frames (tagged Ip, so that encode keeps them whole), and the pan at 25 frames; and an
  # NTSC one (720 x 480 at 30000/1001, bottom field first as DV is). drkplay measures the order
  # with idet: the woven ones are tagged with what ffmpeg's idet finds in the source, said in one
  # line and by info; the progressive one stays untagged; --field-order decides.
  pan() {  # HEIGHT RATE: the pan at that many lines and pictures a second
    echo "testsrc2=size=1440x$1:rate=$2,gblur=sigma=1.5,crop=720:$1:'mod(t*400,720)':0"
  }
  for entry in "tff|576|50|tinterlace=mode=interleave_top|It|tt|interlaced, top field first" \
    "bff|576|50|tinterlace=mode=interleave_bottom|Ib|bb|interlaced, bottom field first" \
    "progressive|576|50|fps=25|Ip|unknown|not known" \
    "ntsc_bff|480|60000/1001|tinterlace=mode=interleave_bottom|Ib|bb|interlaced, bottom field first"; do
    IFS='|' read -r name lines rate weave tag mkv words <<<"$entry"
    want=${name#ntsc_}
    ffmpeg -v error -f lavfi -i "$(pan "$lines" "$rate")" -vf "$weave,setfield=prog" -frames:v 16 \
      -pix_fmt yuv422p "whole_$name.y4m"
    [ "$(detected "whole_$name.y4m")" = "$want" ] ||
      fail "whole_$name.y4m: ffmpeg's idet finds $(detected "whole_$name.y4m")"
    "$drkplay" encode -q "whole_$name.y4m" -o "whole_$name.avi" || fail "whole_$name: encode"
    info=$("$drkplay" info "whole_$name.avi" 2>&1)
    grep -q "^Fields: *$words (measured by idet: .* in 16 of 16 frames sampled)$" <<<"$info" ||
      fail "whole_$name: info says $(grep Fields <<<"$info")"
    err=$("$drkplay" convert "whole_$name.avi" -o "whole_$name.out.y4m" 2>&1) ||
      fail "whole_$name: convert: $err"
    notes=$(grep -c "no split fields; idet measures them" <<<"$err")
    [ "$notes" = "$([ "$want" = progressive ] && echo 0 || echo 1)" ] ||
      fail "whole_$name: convert says: $err"
    [ "$(y4m_tag "whole_$name.out.y4m" I)" = "$tag" ] ||
      fail "whole_$name: tagged $(y4m_tag "whole_$name.out.y4m" I)"
    # repair records a clear measured order in the copy's vprp chunk, said in one line; the copy
    # then states it, and nothing is recorded for the progressive one.
    err=$("$drkplay" repair "whole_$name.avi" -o "whole_$name.fixed.avi" 2>&1) ||
      fail "whole_$name: repair: $err"
    info=$("$drkplay" info "whole_$name.fixed.avi" 2>&1)
    if [ "$want" = progressive ]; then
      ! grep -q "idet" <<<"$err" || fail "whole_$name: repair says: $err"
      grep -q "^Fields: *$words (measured by idet: " <<<"$info" ||
        fail "whole_$name.fixed: info says $(grep Fields <<<"$info")"
    else
      grep -qx "drkplay: whole_$name.fixed.avi: the field order measured by idet, .* in 16 of 16 \
frames sampled, is recorded in the copy (vprp)" <<<"$err" || fail "whole_$name: repair says: $err"
      grep -qx "Fields: *$words (as the vprp chunk says)" <<<"$info" ||
        fail "whole_$name.fixed: info says $(grep Fields <<<"$info")"
    fi
    "$drkplay" convert -q "whole_$name.avi" -o "whole_$name.mkv" || fail "whole_$name: mkv"
    [ "$(stream "whole_$name.mkv" field_order)" = "$mkv" ] ||
      fail "whole_$name.mkv: field order $(stream "whole_$name.mkv" field_order)"
  done
  err=$("$drkplay" convert whole_tff.avi -o given.y4m --field-order progressive 2>&1)
  [ "$(y4m_tag given.y4m I)" = Ip ] && ! grep -q "idet" <<<"$err" ||
    fail "--field-order progressive of whole_tff.avi: $(y4m_tag given.y4m I): $err"
  ;;

aspect)
  # Pixel aspect by capture size: 4:3 of 704 active samples for the analogue standards' sizes,
  # square otherwise; ffprobe's SAR and DAR of Matroska, MP4 and AVI (its vprp chunk), Y4M's A.
  sizes=(
    "720x576|12:11|15:11"
    "704x576|12:11|4:3"
    "720x480|10:11|15:11"
    "704x480|10:11|4:3"
    "768x576|1:1|4:3"
    "640x480|1:1|4:3"
    "320x240|1:1|4:3"
  )
  for entry in "${sizes[@]}"; do
    IFS='|' read -r size sar dar <<<"$entry"
    ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 2 \
      -pix_fmt yuv422p "src_$size.y4m"
    "$drkplay" encode -q "src_$size.y4m" -o "$size.avi" || { fail "$size: encode"; continue; }
    "$drkplay" convert -q "$size.avi" -o "$size.y4m"
    [ "$(y4m_tag "$size.y4m" A)" = "A$sar" ] || fail "$size.y4m: $(head -1 "$size.y4m")"
    for container in mkv mp4 out.avi; do
      "$drkplay" convert -q "$size.avi" -o "$size.$container"
      got=$(stream "$size.$container" sample_aspect_ratio,display_aspect_ratio)
      [ "$got" = "$sar,$dar" ] || fail "$size.$container: SAR,DAR $got, not $sar,$dar"
    done
    # info names both (encode stated the capture size's aspect in a vprp chunk); 625-line
    # pictures have BT.470BG primaries, the others SMPTE 170M.
    "$drkplay" info "$size.avi" | grep -qx "Aspect: *display $dar, pixels $sar (from the vprp chunk)" ||
      fail "$size: info says $("$drkplay" info "$size.avi" | grep Aspect)"
    primaries=smpte170m
    [ "${size#*x}" = 576 ] && primaries=bt470bg
    for container in mkv mp4; do
      [ "$(stream "$size.$container" color_primaries)" = $primaries ] ||
        fail "$size.$container: primaries $(stream "$size.$container" color_primaries)"
    done
    # PNG frames state pixels that are not square in pHYs (no unit): pixels a unit across and
    # down, so 12:11 pixels are 11 across and 12 down. (FFmpeg's PNG decoder reads the two
    # the other way round.)
    "$drkplay" convert -q "$size.avi" -o "png_$size%d.png" --frames 0
    at=$(grep -obUa pHYs "png_${size}0.png" | head -1 | cut -d: -f1)
    if [ "$sar" = 1:1 ]; then
      [ -z "$at" ] || fail "png_$size: a pHYs chunk for square pixels"
    else
      got=$(od -An -tu1 -j $((at + 4)) -N 9 "png_${size}0.png" | tr -s ' ' | sed 's/^ //')
      [ "$got" = "0 0 0 ${sar#*:} 0 0 0 ${sar%:*} 0" ] || fail "png_$size: pHYs $got for $sar"
    fi
  done

  # --aspect sets the display aspect; --size keeps it (the pixels change shape instead).
  for entry in "16:9|mkv|64:45,16:9" "4:3|mp4|16:15,4:3" "1.85|mkv|37:25,37:20"; do
    IFS='|' read -r aspect container want <<<"$entry"
    "$drkplay" convert -q -y 720x576.avi -o "given.$container" --aspect "$aspect" ||
      fail "--aspect $aspect"
    got=$(stream "given.$container" sample_aspect_ratio,display_aspect_ratio)
    [ "$got" = "$want" ] || fail "--aspect $aspect: SAR,DAR $got, not $want"
  done
  "$drkplay" convert -q 720x576.avi -o sized.mkv --size 768x576 --aspect 4:3
  [ "$(stream sized.mkv sample_aspect_ratio,display_aspect_ratio)" = "1:1,4:3" ] ||
    fail "--size 768x576 --aspect 4:3: $(stream sized.mkv sample_aspect_ratio,display_aspect_ratio)"
  "$drkplay" convert -q 704x576.avi -o kept.mp4 --size 352x288
  [ "$(stream kept.mp4 sample_aspect_ratio,display_aspect_ratio)" = "12:11,4:3" ] ||
    fail "--size 352x288 of 704x576: $(stream kept.mp4 sample_aspect_ratio,display_aspect_ratio)"
  # An AVI says its display aspect in its vprp chunk, and a conversion of it keeps that.
  "$drkplay" convert -q 720x576.avi -o wide.avi --aspect 16:9 --format yuy2
  [ "$(stream wide.avi sample_aspect_ratio)" = 64:45 ] ||
    fail "wide.avi: SAR $(stream wide.avi sample_aspect_ratio)"
  "$drkplay" convert -q wide.avi -o again.mkv
  [ "$(stream again.mkv display_aspect_ratio)" = 16:9 ] ||
    fail "a conversion of wide.avi: DAR $(stream again.mkv display_aspect_ratio)"
  "$drkplay" info --json wide.avi | tr -d ' \n' |
    grep -q '"displayAspect":"16:9","pixelAspect":"64:45","aspectFrom":"vprp"' ||
    fail "info --json of wide.avi: $("$drkplay" info --json wide.avi | grep -i aspect)"
  # encode keeps what its source says: a Y4M's A, and a YUY2 AVI's vprp aspect and two fields
  # (their order measured with idet, the frames split in it); drkplay reads both back from the
  # AVIs it writes, and so does ffprobe.
  ffmpeg -v error -f lavfi -i "testsrc2=size=720x576:rate=25" -frames:v 2 -vf setsar=64/45 \
    -pix_fmt yuv422p wide_a.y4m
  "$drkplay" encode -q wide_a.y4m -o wide_a.avi || fail "encode of A64:45"
  [ "$(stream wide_a.avi display_aspect_ratio)" = 16:9 ] ||
    fail "wide_a.avi: DAR $(stream wide_a.avi display_aspect_ratio)"
  "$drkplay" convert -q wide_a.avi -o wide_a.y4m.out.y4m
  [ "$(y4m_tag wide_a.y4m.out.y4m A)" = A64:45 ] || fail "wide_a: $(head -1 wide_a.y4m.out.y4m)"
  pan="testsrc2=size=1440x576:rate=50,gblur=sigma=1.5,crop=720:576:'mod(t*400,720)':0"
  ffmpeg -v error -f lavfi -i "$pan" -vf "tinterlace=mode=interleave_bottom,setfield=prog" \
    -frames:v 16 -pix_fmt yuv422p pan_bff.y4m
  "$drkplay" encode -q pan_bff.y4m -o pan_bff.avi || fail "encode pan_bff"
  "$drkplay" convert -q pan_bff.avi -o yuy2_wide.avi --format yuy2 --aspect 16:9 ||
    fail "pan_bff to a 16:9 YUY2 AVI"
  err=$("$drkplay" encode yuy2_wide.avi -o wide_fields.avi 2>&1) || fail "encode: $err"
  grep -q "vprp chunk says two fields a frame; idet measures them bottom field first" <<<"$err" ||
    fail "encode of yuy2_wide.avi says: $err"
  info=$("$drkplay" info wide_fields.avi)
  grep -q "two fields): 16" <<<"$info" && grep -q "^Fields: *interlaced, bottom field first" \
    <<<"$info" && grep -q "^Aspect: *display 16:9, pixels 64:45 (from the vprp chunk)" <<<"$info" ||
    fail "wide_fields.avi: $info"
  "$drkplay" convert -q wide_fields.avi -o wide_fields.mkv
  [ "$(stream wide_fields.mkv display_aspect_ratio,field_order)" = "16:9,bb" ] ||
    fail "wide_fields.mkv: $(stream wide_fields.mkv display_aspect_ratio,field_order)"
  [ "$(detected wide_fields.mkv)" = bff ] || fail "wide_fields.mkv: idet finds $(detected wide_fields.mkv)"
  for bad in 4x3 0:1 16: 300:1; do
    "$drkplay" convert -q 720x576.avi -o bad.mkv --aspect "$bad" 2>/dev/null
    [ $? -eq 2 ] && [ ! -e bad.mkv ] || fail "--aspect $bad is not a usage error"
  done

  # --size larger than the picture: libswscale's bicubic scaling, as ffmpeg's scale filter.
  err=$("$drkplay" convert 320x240.avi -o up.y4m --size 640x480 2>&1) || fail "--size up: $err"
  grep -q "640 x 480, scaled from 320 x 240 with libswscale" <<<"$err" || fail "summary: $err"
  ffmpeg -v error -i 320x240.y4m -vf scale=640:480 ff_up.y4m
  p=$(ffmpeg -v info -i ff_up.y4m -i up.y4m -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
  at_least "$p" 40 || fail "--size 640x480 against ffmpeg's scaling: PSNR $p"
  ;;

deinterlace)
  interlaced tff.y4m tff 352x288 6
  interlaced bff.y4m bff 352x288 6
  "$drkplay" encode -q tff.y4m -o tff.avi
  "$drkplay" encode -q bff.y4m -o bff.avi
  # The same pictures as ffmpeg's bwdif makes of drkplay's interlaced output, at the frame rate
  # (one picture a frame) and the field rate (one a field, twice the rate), tagged progressive.
  for order in tff bff; do
    "$drkplay" convert -q -y "$order.avi" -o "$order.y4m"
    for rate in frame field; do
      "$drkplay" convert -q "$order.avi" -o "${order}_$rate.y4m" --deinterlace="$rate" ||
        fail "--deinterlace=$rate of $order"
      ffmpeg -v error -i "$order.y4m" -vf "bwdif=mode=send_$rate" -f rawvideo ff.raw
      ffmpeg -v error -i "${order}_$rate.y4m" -f rawvideo ours.raw
      cmp -s ff.raw ours.raw || fail "--deinterlace=$rate of $order differs from ffmpeg's bwdif"
      [ "$(y4m_tag "${order}_$rate.y4m" I)" = Ip ] || fail "${order}_$rate.y4m is not tagged Ip"
    done
    [ "$(y4m_tag "${order}_field.y4m" F)" = F50:1 ] ||
      fail "--deinterlace=field: $(head -1 "${order}_field.y4m")"
    err=$("$drkplay" convert "$order.avi" -o "${order}_count.y4m" --deinterlace=field 2>&1)
    grep -q "wrote 12 frames (yuy2, 352 x 288, deinterlaced at the field rate)" <<<"$err" ||
      fail "--deinterlace=field summary: $err"
  done
  # The same bytes from any number of threads: each frame is deinterlaced with its neighbours on
  # a thread of its own, the first and the last of the range as a single filter begins and ends.
  # Ranges that start and end inside the stream; a format bwdif takes converted, and scaled after.
  cases=(
    "tff|--deinterlace=field"
    "bff|--deinterlace --frames 2-5"
    "tff|--deinterlace=field --frames 1-4 --format rgb24 --size 176x144"
    "bff|--deinterlace --frames 3-3"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r order options <<<"$entry"
    # shellcheck disable=SC2086
    "$drkplay" convert -q -y "$order.avi" -o one.avi $options --threads 1 ||
      { fail "$options --threads 1 of $order"; continue; }
    for threads in 2 3 4; do
      # shellcheck disable=SC2086
      "$drkplay" convert -q -y "$order.avi" -o many.avi $options --threads "$threads" &&
        cmp -s one.avi many.avi ||
        fail "$options of $order: --threads $threads differs from --threads 1"
    done
  done
  # The bare option is the frame rate; with --size the picture is deinterlaced first.
  "$drkplay" convert -q bff.avi -o bare.mkv --deinterlace --size 176x144
  [ "$(stream bare.mkv width,field_order,r_frame_rate)" = "176,progressive,25/1" ] ||
    fail "--deinterlace --size: $(stream bare.mkv width,field_order,r_frame_rate)"
  ffmpeg -v error -i bff.y4m -vf "bwdif=mode=send_frame,scale=176:144" ff.y4m
  p=$(ffmpeg -v info -i ff.y4m -i bare.mkv -lavfi "[1:v]format=yuv422p[b];[0:v][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -1)
  at_least "$p" 45 || fail "--deinterlace --size against ffmpeg's bwdif and scale: PSNR $p"
  # Frames without split fields need --field-order; stacked fields are left as they are.
  "$drkplay" encode -q tff.y4m -o frames.avi --yuy2 2>/dev/null
  "$drkplay" convert -q frames.avi -o nope.y4m --deinterlace 2>/dev/null
  [ $? -eq 2 ] && [ ! -e nope.y4m ] || fail "--deinterlace without a known field order"
  "$drkplay" convert -q frames.avi -o given.y4m --deinterlace --field-order tff ||
    fail "--deinterlace --field-order tff"
  "$drkplay" convert -q frames.avi -o frames.y4m
  cmp -s <(ffmpeg -v error -i given.y4m -f rawvideo -) \
    <(ffmpeg -v error -i frames.y4m -vf bwdif=mode=send_frame:parity=tff -f rawvideo -) ||
    fail "--deinterlace --field-order tff differs from ffmpeg's bwdif with parity tff"
  err=$("$drkplay" convert tff.avi -o stacked.y4m --deinterlace --registry "$stacked_reg" 2>&1)
  grep -q "stacked.*leaves them as they are" <<<"$err" || fail "--deinterlace of stacked: $err"
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

e2e_end
