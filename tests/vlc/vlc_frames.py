#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Compares the pictures VLC's yuv video output wrote with drkplay's.

  vlc_frames.py VLC_OUTPUT REFERENCE FRAME_BYTES [FIRST [LAST_MAY_BE_MISSING]]

VLC_OUTPUT is what `--vout=yuv --yuv-file=...` wrote: a YUV4MPEG2-style stream (a header line,
then "FRAME\\n" and a picture each). REFERENCE holds drkplay's pictures one after another, raw, or
as a YUV4MPEG2 file. VLC shows a picture again where it waits for the next (its first one, after a
seek); such repeats are folded. Every reference picture from FIRST (0) to the end must follow, in
order, and nothing else; pictures of frames before FIRST that VLC shows before its --start-time
seek takes effect may lead. VLC ends a file once its decoders' queues are empty, which can be before
its video output has shown the last picture where no sound plays on past it: with
LAST_MAY_BE_MISSING 1 the last reference picture may be missing. Prints VLC's header line; exits 1
with what differs.
"""
import sys


def frames(data, size):
    """The pictures of a YUV4MPEG2-style stream, and its header line."""
    header, _, rest = data.partition(b"\n")
    out = []
    while rest:
        if not rest.startswith(b"FRAME"):
            sys.exit("a picture does not start with FRAME")
        start = rest.index(b"\n") + 1
        picture = rest[start:start + size]
        if len(picture) != size:
            sys.exit(f"the last picture holds {len(picture)} of {size} bytes")
        out.append(picture)
        rest = rest[start + size:]
    return header.decode("ascii", "replace"), out


def main():
    vlc_path, ref_path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    first = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    last_may_be_missing = len(sys.argv) > 5 and sys.argv[5] == "1"
    header, shown = frames(open(vlc_path, "rb").read(), size)
    ref = open(ref_path, "rb").read()
    if ref.startswith(b"YUV4MPEG2"):
        _, ref_frames = frames(ref, size)
    else:
        ref_frames = [ref[i:i + size] for i in range(0, len(ref) - size + 1, size)]
    # VLC demuxes and may show the first frame before a --start-time seek takes effect: leading
    # pictures of frames before FIRST are skipped.
    before = ref_frames[:first]
    while shown and first > 0 and shown[0] in before:
        shown.pop(0)
    ref_frames = ref_frames[first:]
    folded = [p for i, p in enumerate(shown) if i == 0 or p != shown[i - 1]]
    print(header)
    if not folded:
        sys.exit("VLC showed no picture")
    for i, picture in enumerate(folded):
        if i >= len(ref_frames):
            sys.exit(f"VLC showed {len(folded)} pictures, drkplay gives {len(ref_frames)}")
        if picture != ref_frames[i]:
            matches = [j + first for j, r in enumerate(ref_frames) if r == picture]
            sys.exit(f"VLC's picture {i} is not drkplay's frame {i + first} "
                     f"(it is drkplay's frame {matches} )" if matches else
                     f"VLC's picture {i} is none of drkplay's pictures")
    if len(folded) != len(ref_frames) and not (last_may_be_missing and
                                               len(folded) == len(ref_frames) - 1):
        sys.exit(f"VLC showed {len(folded)} pictures, drkplay gives {len(ref_frames)}")


main()
