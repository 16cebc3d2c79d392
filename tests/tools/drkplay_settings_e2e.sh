#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of the codec's settings as drkplay hands them over (--registry): with
# "MicrosoftYUY2" on, the codec turns the rows of a YUY2 stream in the bitmap outputs over, and
# says so for each frame; drkplay's pictures stay upright, equal to those with the setting off,
# for YUY2 and DRK1 inputs and packed, planar and RGB outputs (an RGB row of 186 bytes, which the
# codec then pads to whole words), in every container that stores the pictures.
# Usage: drkplay_settings_e2e.sh DRKPLAY WORKDIR
set -u
drkplay=$1
work=$2
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

pictures() {  # FILE [FILTER]: the decoded pictures as 24-bit RGB
  ffmpeg -nostdin -v error -i "$1" ${2:+-vf "$2"} -f rawvideo -pix_fmt rgb24 - | md5sum
}

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=62x48:rate=25" -frames:v 4 -pix_fmt yuv422p \
  -strict -1 src.y4m || fail "the source picture"
"$drkplay" encode -q src.y4m -o drk1.avi || fail "encode"
# An uncompressed YUY2 AVI: a YUY2 stream, not a DRK1 one.
"$drkplay" convert -q drk1.avi -o yuy2.avi --format yuy2 || fail "the YUY2 AVI"
[ "$(ffprobe -v error -show_entries stream=codec_tag_string -of csv=p=0 yuy2.avi)" = YUY2 ] ||
  fail "yuy2.avi is not a YUY2 stream"

{
  printf 'REGEDIT4\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Dravik\\Tamsel\\Private\\DrkPlay1]\r\n'
  printf '"MicrosoftYUY2"=dword:00000001\r\n'
} >on.reg
printf 'REGEDIT4\r\n' >off.reg

declare -A got
for input in yuy2.avi drk1.avi; do
  for format in yuy2 uyvy rgb24 rgb32 rgb565 i420; do
    for out in avi mkv png; do
      case $out in
      avi) name=o.avi ;;
      mkv) name=o.mkv ;;
      png) name=o%02d.png ;;
      esac
      [ "$out" = mkv ] && [ "${format:0:3}" = rgb ] && continue
      for setting in off on; do
        rm -f o.avi o.mkv o*.png
        "$drkplay" convert -q -y "$input" -o "$name" --format "$format" --registry "$setting.reg" ||
          fail "$input $format .$out with MicrosoftYUY2 $setting: convert"
        got[$setting]=$(pictures "$name")
        [ "$setting" = off ] && flipped=$(pictures "$name" vflip)
      done
      what="$input to $format in .$out"
      [ "${got[on]}" = "${got[off]}" ] || fail "$what: with MicrosoftYUY2 on the pictures differ"
      [ "${got[off]}" != "$flipped" ] || fail "$what: the picture is its own mirror image"
    done
  done
done

# A settings file the codec cannot read is said, and the conversion goes on without it.
printf 'not a registry file\r\n' >bad.reg
err=$("$drkplay" convert -q -y yuy2.avi -o b.avi --registry bad.reg 2>&1) ||
  fail "a bad settings file stops the conversion: $err"
grep -q "warning: bad.reg:1: " <<<"$err" || fail "a bad settings file is not said: $err"

e2e_end
