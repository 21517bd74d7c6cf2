#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the pictures of the credits program (rollen):

  data/credits/background.png  640 x 480, the window's background: a dark
                               graphite field with a large faint disc, a
                               teal rim and an inset panel for the scrolling
                               area (16,16)-(640,470)
  data/credits/tavik_disc.png  64 x 64, the disc emblem for "B:tavik_disc"
                               script lines; white is see-through there, so
                               it is drawn hard-edged on white

Pure Python (zlib only); run again after changing the look:
    python3 tools/make-credits-art.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "credits")


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


TOP, BOTTOM = (0x2b, 0x31, 0x3c), (0x12, 0x15, 0x1b)
TEAL, TEAL_DEEP = (0x2f, 0xd1, 0xc5), (0x0f, 0x5f, 0x59)
PANEL = (0x0c, 0x0f, 0x14)


def background(x, y):
    c = mix(TOP, BOTTOM, y / 479)
    # a large faint disc on the right: grooves as soft rings
    dx, dy = x - 470, y - 250
    r = math.hypot(dx, dy)
    if 40 < r < 300:
        groove = 0.5 + 0.5 * math.cos(r * 0.55)
        c = mix(c, TEAL_DEEP, 0.10 + 0.06 * groove)
    elif r <= 40:
        c = mix(c, PANEL, 0.6)
    # the inset of the scrolling area, slightly darker, with a faint rim
    if 16 <= x < 640 and 16 <= y < 470:
        c = mix(c, PANEL, 0.35)
        if y == 16 or x == 16:
            c = mix(c, TEAL_DEEP, 0.9)
    # a teal rim around the window
    if x < 3 or y < 3 or x > 636 or y > 476:
        c = mix(TEAL_DEEP, TEAL, 0.3 if (x < 1 or y < 1 or x > 638 or y > 478) else 0.0)
    return bytes(int(round(v)) for v in c)


def disc(x, y):
    dx, dy = x - 31.5, y - 31.5
    r = math.hypot(dx, dy)
    if r > 30:
        return b"\xff\xff\xff"
    if r < 5:
        return b"\xff\xff\xff"  # the hole
    if r < 9:
        return bytes((0x93, 0xa1, 0xb3))
    if r > 28:
        return bytes(TEAL_DEEP)
    # a highlight wedge across the playing surface
    angle = math.atan2(dy, dx)
    light = 0.5 + 0.5 * math.cos(2 * (angle + 0.8))
    return bytes(int(v) for v in mix(TEAL_DEEP, TEAL, 0.25 + 0.6 * light))


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "background.png"), 640, 480, background)
    write_png(os.path.join(OUT, "tavik_disc.png"), 64, 64, disc)
    for name in ("background.png", "tavik_disc.png"):
        print(os.path.join(OUT, name), os.path.getsize(os.path.join(OUT, name)))


if __name__ == "__main__":
    main()
