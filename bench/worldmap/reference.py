#!/usr/bin/env python3
"""The reference side of the world-map benchmark: only the decompression of every chunk of a
region folder (Python's zlib, the same library most map tools build on), the least work any
renderer does per chunk, so that our full decode can be read as a ratio of it.
  reference.py decode <region folder>   prints "<processor seconds> <chunks>"
"""
import gzip
import os
import struct
import sys
import time
import zlib


def chunks(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".mca"):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if len(data) < 8192:
            continue
        for slot in range(1024):
            offset = int.from_bytes(data[4 * slot:4 * slot + 3], "big") * 4096
            if offset == 0 or offset + 5 > len(data):
                continue
            length, kind = struct.unpack(">IB", data[offset:offset + 5])
            yield kind, data[offset + 5:offset + 4 + length]


def decode(folder):
    payloads = list(chunks(folder))
    start = time.thread_time()
    total = 0
    for kind, payload in payloads:
        if kind == 1:
            total += len(gzip.decompress(payload))
        elif kind == 2:
            total += len(zlib.decompress(payload))
        elif kind == 3:
            total += len(payload)
    print(f"{time.thread_time() - start:.6f} {len(payloads)}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        decode(sys.argv[2])
    else:
        sys.exit(__doc__)
