#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end test of drkplay report on a capture with its faults planted: 60 frames of 64 x 48 at
# 25 frames/s with four black frames (10-13), a frozen stretch (frames 31-42 repeat frame 30),
# stereo sound driven to full scale from 1.6 s to 1.8 s, and the file cut off (54 of the 60
# frames left). The --json figures equal those of FFmpeg's signalstats on convert's Matroska
# output, the worst moments name each fault, and the HTML page refers to nothing outside itself
# and renders in headless Chromium into a screenshot that is not blank.
# Usage: drkplay_report_e2e.sh DRKPLAY WORKDIR
set -u
drkplay=$1
work=$2
# shellcheck source=e2e_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_begin "$work"

ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 60 \
  -vf "drawbox=enable='between(n,10,13)':color=black:t=fill,split[a][b];[a][b]freezeframes=first=31:last=42:replace=30" \
  -pix_fmt yuv422p src.y4m || { echo "FAIL: ffmpeg cannot make the pictures"; exit 1; }
ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2.4 \
  -af "volume=enable='between(t,1.6,1.8)':volume=30" -ac 2 -c:a pcm_s16le tone.wav ||
  { echo "FAIL: ffmpeg cannot make the sound"; exit 1; }
"$drkplay" encode -q src.y4m --audio tone.wav -o whole.avi || fail "encode --audio"
head -c $(($(stat -c %s whole.avi) * 9 / 10)) whole.avi >cap.avi

"$drkplay" report -q cap.avi --json -o r.json || fail "report --json: status $?"
"$drkplay" convert -q cap.avi -o out.mkv 2>/dev/null
ffprobe -v error -f lavfi "movie=out.mkv,signalstats=stat=tout+vrep+brng" \
  -show_entries frame_tags -of json >ffprobe.json || fail "ffprobe signalstats"
python3 - r.json ffprobe.json <<'PY' || fail "the report's figures or worst moments"
import json, sys
report = json.load(open(sys.argv[1]))
probe = json.load(open(sys.argv[2]))["frames"]
ok = True
def no(why):
    global ok
    ok = False
    print("FAIL:", why)
frames = report["frames"]
if len(frames) != 54 or len(probe) != 54:
    no(f"{len(frames)} frames reported, {len(probe)} measured by ffprobe, not 54")
for i, (ours, theirs) in enumerate(zip(frames, probe)):
    for key in ("YMIN", "YAVG", "YMAX", "SATAVG", "TOUT", "VREP", "BRNG", "YDIF"):
        if ours[key] != float(theirs["tags"]["lavfi.signalstats." + key]):
            no(f"frame {i} {key}: {ours[key]}, ffprobe {theirs['tags']['lavfi.signalstats.' + key]}")
moments = {(m["kind"], m["frame"]): m for m in report["worstMoments"]}
for kind, frame, count in (("black", 10, 4), ("frozen", 30, 13), ("clipped sound", 40, 6),
                           ("cut off", 53, 1)):
    m = moments.get((kind, frame))
    if m is None or m["frames"] != count or not m["thumbnail"].startswith("data:image/jpeg;base64,"):
        no(f"no {kind} moment of {count} frames at frame {frame} with its picture: {list(moments)}")
if "announced frames missing" not in moments.get(("cut off", 53), {}).get("what", ""):
    no("the cut-off moment does not say the frames are missing")
sound = report["sound"][0]["levels"]
if len(sound) < 54 or any(len(s["peak"]) != 2 for s in sound):
    no("the sound levels are not per frame and channel")
sheet = report["contactSheet"]
if [s["frame"] for s in sheet] != [0, 25, 50]:
    no(f"the contact sheet's frames are {[s['frame'] for s in sheet]}, not 0 25 50")
if report["info"]["damage"] is None:
    no("the facts do not say the file is damaged")
sys.exit(0 if ok else 1)
PY

"$drkplay" report -q cap.avi --every 0.4 -o r.html || fail "report: status $?"
grep -q -i -E 'https?:|<script|<link|<iframe|@import|url\(' r.html && fail "the page refers outside"
grep -o -E 'src="[^"]*' r.html | grep -v '^src="data:image/jpeg;base64,' && fail "a src not data:"
[ "$(grep -o 'src="data:image/jpeg' r.html | wc -l)" = 12 ] || fail "not 6 + 6 thumbnails"
[ "$(grep -c '<svg' r.html)" = 4 ] || fail "not four graphs (luma, saturation, TOUT..., sound)"
cp r.html kept.html
"$drkplay" report -q -n cap.avi -o r.html 2>/dev/null && fail "-n replaced the report"
cmp -s r.html kept.html || fail "-n changed the report"

if ! command -v chromium >/dev/null; then
  fail "chromium is not installed (scripts/setup.sh installs it)"
else
  timeout 120 chromium --headless --disable-gpu --no-sandbox --user-data-dir="$PWD/chromium" \
    --window-size=1100,2400 --screenshot="$PWD/shot.png" "file://$PWD/r.html" >/dev/null 2>&1
  [ -s shot.png ] || fail "chromium made no screenshot"
  # Not blank: the black thumbnail and the text reach near black, the page's average stays light.
  ffprobe -v error -f lavfi "movie=shot.png,signalstats" -show_entries \
    frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YAVG -of csv=p=0 >shot.txt
  IFS=, read -r ymin yavg <shot.txt
  awk -v a="${ymin:-255}" -v b="${yavg:-0}" 'BEGIN { exit !(a < 40 && b > 150 && b < 254) }' ||
    fail "the screenshot looks blank (YMIN ${ymin:-?}, YAVG ${yavg:-?})"
fi

# Frames 20-22 dropped: ffmpeg's AVI muxer fills the gap in the time stamps with empty chunks.
ffmpeg -nostdin -v error -i whole.avi -map 0:v -c copy -bsf:v "setts=ts='if(gte(N,20),PTS+3,PTS)'" \
  gap.avi || fail "ffmpeg cannot drop frames"
"$drkplay" report -q gap.avi --json -o gap.json 2>/dev/null || fail "report of gap.avi: status $?"
python3 - gap.json <<'PY' || fail "the dropped frames"
import json, sys
report = json.load(open(sys.argv[1]))
marked = [i for i, f in enumerate(report["frames"]) if f["indexGap"] or not f["drawn"]]
gaps = [i for i, f in enumerate(report["frames"]) if f["indexGap"]]
moments = [m for m in report["worstMoments"] if m["kind"] == "repeated"]
ok = marked == gaps == [20, 21, 22] and len(moments) == 1 and moments[0]["frame"] == 20 and \
     moments[0]["frames"] == 3 and "3 of them without data in the index" in moments[0]["what"]
if not ok:
    print("FAIL: dropped frames", marked, gaps, moments)
sys.exit(0 if ok else 1)
PY
"$drkplay" report -q gap.avi -o gap.html 2>/dev/null || fail "report gap.html: status $?"
# Each dropped frame ticked on the time axis of each of the three graphs of pictures.
[ "$(grep -c 'stroke="#f80"' gap.html)" = 9 ] || fail "the dropped frames are not ticked"

# Errors: not an AVI (status 1, no output left), no -o (status 2).
echo "not a capture" >junk.avi
"$drkplay" report -q junk.avi -o junk.html 2>/dev/null
[ $? = 1 ] && [ ! -e junk.html ] || fail "a file that is not an AVI: status or output left"
"$drkplay" report -q cap.avi 2>/dev/null
[ $? = 2 ] || fail "report without -o is not a usage error"

# A capture of two fields a frame: its thumbnails deinterlaced (bwdif), at the display aspect.
"$drkplay" encode -q --split src.y4m -o fields.avi || fail "encode --split"
"$drkplay" report -q fields.avi --json -o fields.json || fail "report of fields.avi: status $?"
python3 - fields.json <<'PY' || fail "the fields' contact sheet"
import base64, json, sys
report = json.load(open(sys.argv[1]))
open("thumb.jpg", "wb").write(base64.b64decode(report["contactSheet"][0]["thumbnail"].split(",")[1]))
ok = report["info"]["fieldOrder"] == "tff" and report["info"]["displayAspect"] == "4:3"
if not ok:
    print("FAIL:", report["info"]["fieldOrder"], report["info"]["displayAspect"])
sys.exit(0 if ok else 1)
PY
[ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 thumb.jpg)" = 192,144 ] ||
  fail "the thumbnail is not 192 x 144"

[ "$failures" = 0 ] && echo "PASS"
exit $((failures != 0))
