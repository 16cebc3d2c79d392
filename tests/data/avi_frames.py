#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes the video frames of an uncompressed AVI (as drkplay convert writes them) to a raw file:
the data of every '00db' chunk of the first movi list, in file order, nothing else. Refuses a file
whose main header does not declare its one stream, which Windows' AVI library cannot open.
  avi_frames.py IN.avi OUT.raw"""
import struct
import sys


def chunks(data, start, end):
    """The (id, data offset, size) of each chunk from start to end; LIST rec is entered."""
    while start + 8 <= end:
        cid, size = struct.unpack_from('<4sI', data, start)
        body = start + 8
        if body + size > end:
            sys.exit(f'avi_frames: chunk {cid!r} runs past its parent')
        if cid == b'LIST' and data[body:body + 4] == b'rec ':
            yield from chunks(data, body + 4, body + size)
        else:
            yield cid, body, size
        start = body + size + (size & 1)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = open(sys.argv[1], 'rb').read()
    if data[0:4] != b'RIFF' or data[8:12] != b'AVI ':
        sys.exit('avi_frames: not an AVI file')
    riff_end = min(len(data), 8 + struct.unpack_from('<I', data, 4)[0])
    for cid, body, size in chunks(data, 12, riff_end):
        if cid == b'LIST' and data[body:body + 4] == b'hdrl':
            avih = next((b for c, b, s in chunks(data, body + 4, body + size) if c == b'avih'), None)
            # MainAVIHeader: dwInitialFrames at 20, dwStreams at 24.
            if avih is None or struct.unpack_from('<I', data, avih + 24)[0] != 1:
                sys.exit('avi_frames: the avih header does not declare one stream')
        if cid == b'LIST' and data[body:body + 4] == b'movi':
            frames = [data[b:b + s] for c, b, s in chunks(data, body + 4, body + size)
                      if c == b'00db']
            with open(sys.argv[2], 'wb') as out:
                out.write(b''.join(frames))
            return
    sys.exit('avi_frames: no movi list')


main()
