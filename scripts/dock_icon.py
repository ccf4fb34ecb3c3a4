#!/usr/bin/env python3
"""Draws the launcher's mark (the shapes of ui/src/assets/logo.svg) as a 128x128 PNG and wraps it
in an Apple icon file: the dock icon the launch writes into the game's assets folder.

Run by hand when the mark changes:  scripts/dock_icon.py src/launch/dock_icon.icns
"""
import struct
import sys
import zlib

SIZE = 128
SCALE = SIZE / 64.0
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_rect(x, y):
    left, top, right, bottom, r = 2, 2, 62, 62, 16
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_polygon(x, y, points):
    hit = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


FACES = [
    ([(32, 13), (48, 22), (32, 31), (16, 22)], 0.95),
    ([(16, 25), (30.5, 33.2), (30.5, 50.5), (16, 42.3)], 0.7),
    ([(48, 25), (33.5, 33.2), (33.5, 50.5), (48, 42.3)], 0.45),
]


def colour_at(x, y):
    """Premultiplied RGBA in 0..1 of one sample point in the mark's 64-unit space."""
    if not inside_rounded_rect(x, y):
        return (0.0, 0.0, 0.0, 0.0)
    t = min(max(((x - 2) + (y - 2)) / 120.0, 0.0), 1.0)
    start, end = (0x5C, 0x7C, 0xFA), (0x38, 0xBD, 0x94)
    rgb = [((1 - t) * s + t * e) / 255.0 for s, e in zip(start, end)]
    for points, opacity in FACES:
        if inside_polygon(x, y, points):
            rgb = [(1 - opacity) * c + opacity for c in rgb]
    return (rgb[0], rgb[1], rgb[2], 1.0)


def pixels():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / SCALE
                    y = (py + (sy + 0.5) / SAMPLES) / SCALE
                    c = colour_at(x, y)
                    acc = [a + b for a, b in zip(acc, c)]
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            rgb = [c / n / alpha if alpha > 0 else 0.0 for c in acc[:3]]
            row += bytes(round(v * 255) for v in rgb + [alpha])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(pixels(), 9)) + chunk(b"IEND", b""))


def icns(picture):
    entry = b"ic07" + struct.pack(">I", 8 + len(picture)) + picture
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icns(png()))
