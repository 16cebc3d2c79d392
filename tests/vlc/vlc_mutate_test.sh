#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The DRK1 AVI demuxer and the decoder on hostile AVIs, as cvlc plays them: a fixed number of seeded
# mutations (vlc_mutate.py) of captures drkplay encode makes (coded split fields with sound, packed
# 4:1:1, uncoded YUY2), each played to its end at a hundred times the speed. No run may crash, hang
# (a minute at most), or report a sanitizer error (the linux-asan build: the plugin and the library
# under AddressSanitizer and UndefinedBehaviorSanitizer).
# 2000 mutants go through vlc_avi_check (the demuxer's probe, reader and chunk schedule
# without VLC). SANITIZED 1 (linux-asan): that alone, since VLC hangs at its start with the
# sanitizers' runtime preloaded.
#   vlc_mutate_test.sh DRKPLAY PLUGIN_DIR LIBRARY WORK_DIR COUNT AVI_CHECK SANITIZED
set -euo pipefail
drkplay=$1 plugins=$2 library=$3 work=$4 count=$5 avi_check=$6 sanitized=$7
rm -rf "$work"
mkdir -p "$work"
cd "$work"
unset DRKPLAY_LIBRARY DRKPLAY_REGISTRY
here=$(cd "$(dirname "$0")" && pwd)

# As root, VLC runs as nobody, from a folder of its own (as in vlc_test.sh).
play=$(mktemp -d /tmp/drk_vlc_mutate.XXXXXX)
trap 'rm -rf "$play"' EXIT
chmod 755 "$play"
mkdir -p "$play/home" "$play/plugins" "$play/lib" "$play/in"
chmod 777 "$play/home"
cp "$plugins/libdrk1_plugin.so" "$play/plugins/"
cp -L "$library" "$play/lib/libdrkplay1.so.1"
player_env=(PATH=/usr/bin:/bin HOME="$play/home" LANG=C.UTF-8 VLC_PLUGIN_PATH="$play/plugins"
            LD_LIBRARY_PATH="$play/lib")
as_player=()
[ "$(id -u)" -eq 0 ] && as_player=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)

ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 0.24 -ac 2 \
    -c:a pcm_s16le tone.wav
ffmpeg -v error -f lavfi -i "testsrc=size=176x144:rate=25" -vf format=yuv422p,setfield=bff \
    -frames:v 6 -strict -1 source.y4m
"$drkplay" encode source.y4m --audio tone.wav -o split.avi -q 2>/dev/null
"$drkplay" encode source.y4m -o packed.avi --packed411 -q 2>/dev/null
"$drkplay" encode source.y4m --audio tone.wav -o yuy2.avi --yuy2 -q 2>/dev/null
# 2000 mutants for vlc_avi_check, which takes a moment for all; the first COUNT of them for cvlc.
"$here/vlc_mutate.py" 29 2000 "$play/in" split.avi packed.avi yuy2.avi
chmod -R a+rX "$play"

failures=0
echo "== vlc_avi_check"
"$avi_check" "$play"/in/mutant_*.avi || { echo "FAILED: vlc_avi_check"; failures=$((failures + 1)); }
if [ "$sanitized" = 1 ]; then
  echo "$failures failure(s) (cvlc left out in the sanitizer build)"
  [ "$failures" -eq 0 ]
  exit
fi

echo "== cvlc"
played=0 drk1=0
for n in $(seq 0 $((count - 1))); do
  mutant=$(printf '%s/in/mutant_%04d.avi' "$play" "$n")
  name=$(basename "$mutant" .avi)
  status=0
  timeout -k 5 60 "${as_player[@]}" env -i "${player_env[@]}" cvlc -vv --intf=dummy --no-media-library \
      --play-and-exit --rate=100 --vout=dummy --aout=dummy "$mutant" >"$name.log" 2>&1 \
      </dev/null || status=$?
  played=$((played + 1))
  grep -q 'using demux module "drk1"' "$name.log" && drk1=$((drk1 + 1))
  if [ $status -ge 124 ] || grep -qE "AddressSanitizer|UndefinedBehaviorSanitizer|runtime error" \
      "$name.log"; then
    cp "$mutant" "$work/"
    echo "FAILED: $name (status $status; kept as $work/$name.avi):"
    grep -m5 -E "Sanitizer|runtime error|SUMMARY" "$name.log" || tail -5 "$name.log"
    failures=$((failures + 1))
  else
    rm -f "$name.log"
  fi
done
echo "$played mutants played, $drk1 of them through the DRK1 demuxer, $failures failure(s)"
# Most mutants must reach the demuxer, or the run tests VLC's own avi demuxer instead.
[ $((drk1 * 2)) -ge "$played" ] || { echo "FAILED: too few mutants reach the DRK1 demuxer"; exit 1; }
[ "$failures" -eq 0 ]
