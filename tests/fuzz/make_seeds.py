#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: one small, valid call of each export per
depth, plus a few refused headers. Run from this folder; the seeds are kept
in the repository."""
import os
import random
import struct

random.seed(7)
DEPTHS = {1: 0, 4: 1, 8: 2, 15: 3, 16: 4, 24: 5, 32: 6}


def seed(name, export, header=0, raw_header=40, depth=1, compression=0, width=16,
         height=8, flags=0, dpi=300, size_delta=0, params=(2, 2, 0, 0), payload=b""):
    ppm = round(dpi * 39.37)
    data = bytes([export, header, raw_header, DEPTHS.get(depth, depth), compression,
                  width, height, flags])
    data += struct.pack("<ii", ppm, ppm) + struct.pack("<b", size_delta)
    data += struct.pack("<4i", *params) + payload
    with open(os.path.join("seeds", "dotpurge", name), "wb") as f:
        f.write(data)


def noise(n, density):
    return bytes(random.choice([0x00, 0xFF] if random.random() < density else [0xFF])
                 for _ in range(n))


os.makedirs(os.path.join("seeds", "dotpurge"), exist_ok=True)
mono = bytes([0, 0, 0, 0, 255, 255, 255, 0])
for depth in (1, 4, 8, 16, 24, 32):
    seed(f"points-{depth}bit", 0, depth=depth, payload=noise(512, 0.2))
seed("points-long-header", 0, header=3, payload=mono + noise(64, 0.3))
seed("smart-1bit", 1, width=64, height=32, params=(0, 0, 0, 0), payload=mono + noise(256, 0.1))
seed("zonal-1bit", 2, width=64, height=32, params=(2, 2, 2, 16), payload=mono + noise(256, 0.1))
seed("zonal-zero-zone", 2, params=(2, 2, 0, 0), payload=mono + noise(64, 0.1))
seed("gray-8bit", 3, depth=8, width=12, height=12, params=(1, 0, 0, 0),
     payload=bytes(range(256)) * 4 + noise(144, 0.3))
seed("refused-size", 0, header=1, payload=mono)
seed("refused-compression", 0, compression=200, payload=mono)
seed("refused-top-down", 0, flags=1, payload=mono)
seed("refused-short-block", 0, size_delta=-9, payload=mono)
