#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes hostile copies of AVIs: seeded mutations of the headers, the index and the frames.

  vlc_mutate.py SEED COUNT OUT_DIR IN.avi...

Each mutant is one input with one of: bytes flipped in its headers list (the probe, the format
records, the stream headers), a chunk size or index field set to an extreme (0, odd, just past the
end, 0x7FFFFFFF, 0xFFFFFFFF), bytes of a frame overwritten (bad frames), the file cut at a random
place, or a chunk of the headers list duplicated over its neighbour. Named mutant_NNNN.avi.
"""
import os
import random
import struct
import sys


def chunks(data):
    """Offsets of every chunk header of the RIFF tree (lists entered), as far as it parses."""
    out = []

    def walk(start, end, depth):
        p = start
        while p + 8 <= end and depth < 5:
            size = struct.unpack_from("<I", data, p + 4)[0]
            out.append(p)
            if data[p:p + 4] in (b"RIFF", b"LIST") and p + 12 <= end:
                walk(p + 12, min(end, p + 8 + size), depth + 1)
            p += 8 + size + (size & 1)

    walk(0, len(data), 0)
    return out


def mutate(rng, data):
    data = bytearray(data)
    heads = chunks(data)
    kind = rng.randrange(6)
    if kind == 0:  # flipped bytes in the headers
        for _ in range(rng.randint(1, 12)):
            data[rng.randrange(min(len(data), 8192))] ^= 1 << rng.randrange(8)
    elif kind == 1 and heads:  # an extreme size or index field
        p = rng.choice(heads) + 4
        value = rng.choice([0, 1, 3, len(data) - p, len(data), 0x7FFFFFFF, 0xFFFFFFFF,
                            struct.unpack_from("<I", data, p)[0] + rng.randint(-64, 64)])
        struct.pack_into("<I", data, p, value & 0xFFFFFFFF)
    elif kind == 2:  # a field of a header record set to an extreme
        p = rng.randrange(0, min(len(data), 4096) - 4) & ~3
        struct.pack_into("<I", data, p, rng.choice([0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 65536]))
    elif kind == 3:  # a damaged frame
        start = rng.randrange(4096, len(data))
        for i in range(rng.randint(1, 4096)):
            if start + i < len(data):
                data[start + i] = rng.randrange(256)
    elif kind == 4:  # cut off
        del data[rng.randrange(12, len(data)):]
    elif heads:  # a chunk header copied over another
        a, b = rng.choice(heads), rng.choice(heads)
        data[b:b + 8] = data[a:a + 8]
    return bytes(data)


def main():
    seed, count, out_dir = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    inputs = [open(path, "rb").read() for path in sys.argv[4:]]
    rng = random.Random(seed)
    for n in range(count):
        with open(os.path.join(out_dir, f"mutant_{n:04d}.avi"), "wb") as f:
            f.write(mutate(rng, rng.choice(inputs)))


main()
