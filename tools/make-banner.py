#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the progress dialog's banner picture and the hand cursor over it
(python3, standard library only).

Usage:
  make-banner.py [--banner FILE] [--cursor FILE]

Defaults: data/misc/7up.adv and data/misc/h_point.cur beside this script's
folder.

The banner is an animated GIF89a, 50 x 48 pixels: a disc turning under a
moving highlight, eight frames of 120 ms, the last one held for 600 ms.
Frame 5 is stored interlaced and frame 7 brings its own colour table, so the
shipped file exercises both paths of the decoder. Everything is drawn here.

The cursor is a 32 x 32 Windows cursor file (.cur, 32-bit colour with an
AND mask): a pointing hand whose hot spot is the tip of the index finger.
"""

import argparse
import math
import os
import struct

W, H = 50, 48

# Palette: 0 background, 1 outline, 2..9 disc shades, 10 hole, 11 highlight,
# 12 label, 13 note, 14 text, 15 spare.
PALETTE = [
    (18, 22, 29), (220, 226, 234), (70, 84, 104), (86, 102, 126), (104, 122, 150),
    (124, 144, 176), (146, 166, 198), (170, 188, 218), (196, 210, 236), (222, 232, 248),
    (8, 10, 14), (255, 214, 90), (222, 84, 60), (90, 200, 160), (240, 240, 240), (0, 0, 0),
]
WARM = [(c[2], c[1], c[0]) for c in PALETTE]  # the local table of frame 7: colours turned round


def lzw_encode(indices, min_size):
    """GIF LZW: clear code first, the table grows to 12 bits, then clears."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = nbits = 0

    def emit(code, size):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, min_size + 1, end + 1

    table, size, nxt = reset()
    emit(clear, size)
    w = b""
    for c in indices:
        wc = w + bytes([c])
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, size, nxt = reset()
        w = bytes([c])
    if w:
        emit(table[w], size)
    emit(end, size)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def colour_table(colours):
    return b"".join(bytes(c) for c in colours)


def disc_frame(step, steps):
    """Index pixels of one frame: the disc, a highlight at angle `step`."""
    cx, cy, r = 24.5, 22.5, 19.5
    px = []
    for y in range(H):
        for x in range(W):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d > r + 0.5:
                px.append(0)
            elif d > r - 0.7:
                px.append(1)
            elif d < 3.2:
                px.append(10)
            elif d < 4.2:
                px.append(1)
            elif d < 8.5:
                px.append(12)
            else:
                a = (math.atan2(dy, dx) / (2 * math.pi) + 1.0) % 1.0
                rel = (a - step / steps) % 1.0
                if rel < 0.06:
                    px.append(11)
                else:
                    shade = 2 + int(((rel + d / 60.0) * 8)) % 8
                    px.append(shade)
    # A small note that hops along the bottom.
    nx = 4 + (step * 5) % (W - 10)
    for y in range(41, 47):
        for x in range(nx, nx + 5):
            if (y >= 44 and x < nx + 3) or (x == nx + 2 and y >= 41):
                px[y * W + x] = 13
    return px


def interlace(px, w, h):
    rows = [px[y * w:(y + 1) * w] for y in range(h)]
    order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
    return [v for y in order for v in rows[y]]


def make_gif():
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", W, H, 0x80 | 0x70 | 3, 0, 0)  # global table of 16
    out += colour_table(PALETTE)
    # Loop forever (application extension).
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    out += b"\x21\xFE" + sub_blocks(b"Tavik banner, drawn by tools/make-banner.py")
    steps = 8
    for i in range(steps):
        delay = 60 if i == steps - 1 else 12
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", delay) + b"\x00\x00"
        px = disc_frame(i, steps)
        flags = 0
        if i == 5:
            flags |= 0x40
            px = interlace(px, W, H)
        local = b""
        if i == 7:
            flags |= 0x80 | 3
            local = colour_table(WARM)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, flags) + local
        out += bytes([4]) + sub_blocks(lzw_encode(px, 4))
    out += b"\x3B"
    return bytes(out)


HAND = [
    "......XX........",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..X.......",
    ".....X..XXX.....",
    ".....X..X..XXX..",
    ".....X..X..X..XX",
    "..XX.X..X..X..XX",
    ".X..XX........X.",
    ".X...X........X.",
    "..X...........X.",
    "..X...........X.",
    "...X.........X..",
    "...X.........X..",
    "....X.......X...",
    "....XXXXXXXXX...",
]
HOT_X, HOT_Y = 6 * 2 + 1, 0  # the tip of the index finger, in 32 x 32 pixels


def make_cursor():
    size = 32
    # Fill the inside of the outline: a pixel is inside when outline
    # pixels lie on both sides of it on its row and the shape is closed below.
    grid = [[c == "X" for c in row] for row in HAND]
    inside = [[False] * 16 for _ in range(16)]
    for y, row in enumerate(grid):
        xs = [x for x, v in enumerate(row) if v]
        if len(xs) >= 2:
            for x in range(xs[0], xs[-1] + 1):
                inside[y][x] = True
    pixels = []  # rows top to bottom, BGRA
    mask = []
    for y in range(size):
        prow, mrow = [], []
        for x in range(size):
            gx, gy = x // 2, y // 2
            if grid[gy][gx]:
                prow.append((0, 0, 0, 255))
                mrow.append(0)
            elif inside[gy][gx]:
                prow.append((255, 255, 255, 255))
                mrow.append(0)
            else:
                prow.append((0, 0, 0, 0))
                mrow.append(1)
        pixels.append(prow)
        mask.append(mrow)
    xor = b"".join(bytes(p) for row in reversed(pixels) for p in row)
    and_rows = bytearray()
    for row in reversed(mask):
        bits = 0
        for v in row:
            bits = (bits << 1) | v
        and_rows += bits.to_bytes(4, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_rows), 0, 0, 0, 0)
    image = header + xor + bytes(and_rows)
    icondir = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, HOT_X, HOT_Y, len(image), 6 + 16)
    return icondir + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    misc = os.path.join(here, "..", "data", "misc")
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--banner", default=os.path.join(misc, "7up.adv"))
    ap.add_argument("--cursor", default=os.path.join(misc, "h_point.cur"))
    args = ap.parse_args()
    with open(args.banner, "wb") as f:
        f.write(make_gif())
    with open(args.cursor, "wb") as f:
        f.write(make_cursor())


if __name__ == "__main__":
    main()
