#!/usr/bin/env python3
"""Draws the program's eight cursor themes and writes them as Windows cursor
files: 0.cur, 2.cur, 4.cur are static, 1.ani, 3.ani, 5.ani, 6.ani, 7.ani are
animated. Run from anywhere; writes into castora3/res/cursor beside this tool.

Every picture is 32x32, 32 bits with alpha, drawn here with a small
super-sampling rasteriser so the files need nothing but the standard library.
"""
import math
import os
import struct

SIZE = 32
SAMPLES = 4  # per axis, for smooth edges

# The classic arrow outline, tip at (0, 0), in pixels.
ARROW = [(0.5, 0.5), (0.5, 22.5), (6, 17.5), (10, 26), (13.5, 24.5), (9.8, 16.5), (16.5, 16.5)]


def inside(poly, x, y):
    hit = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def scaled(poly, s, dx=0.0, dy=0.0):
    return [(x * s + dx, y * s + dy) for x, y in poly]


def grow(poly, d):
    """The polygon pushed outwards by d pixels from its centroid (outline)."""
    cx = sum(p[0] for p in poly) / len(poly)
    cy = sum(p[1] for p in poly) / len(poly)
    out = []
    for x, y in poly:
        vx, vy = x - cx, y - cy
        length = math.hypot(vx, vy) or 1.0
        out.append((x + vx / length * d, y + vy / length * d))
    return out


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def cover(self, test, colour):
        """Blends colour over every pixel by the share of samples where test holds."""
        r, g, b, a = colour
        for y in range(SIZE):
            for x in range(SIZE):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if test(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                            hits += 1
                if hits:
                    self.blend(x, y, (r, g, b, a * hits // (SAMPLES * SAMPLES)))

    def blend(self, x, y, src):
        sr, sg, sb, sa = src
        dr, dg, db, da = self.px[y][x]
        out_a = sa + da * (255 - sa) // 255
        if out_a == 0:
            return
        mix = lambda s, d: min(255, (s * sa + d * da * (255 - sa) // 255) // out_a)
        self.px[y][x] = (mix(sr, dr), mix(sg, dg), mix(sb, db), out_a)

    def polygon(self, poly, colour):
        self.cover(lambda x, y: inside(poly, x, y), colour)

    def disc(self, cx, cy, radius, colour):
        self.cover(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius, colour)

    def ring(self, cx, cy, radius, width, colour):
        self.cover(lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2, colour)


def arrow(canvas, fill, outline=(0, 0, 0, 255), scale=1.0, halo=None):
    poly = scaled(ARROW, scale)
    if halo:
        canvas.polygon(grow(poly, 3.0), halo)
    canvas.polygon(grow(poly, 1.0), outline)
    canvas.polygon(poly, fill)


def cur_bytes(canvas, hot):
    """One .cur file: a single 32-bit BMP picture with its AND mask."""
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        rows.append(b"".join(struct.pack("<BBBB", b, g, r, a) for r, g, b, a in canvas.px[y]))
    mask = []
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if canvas.px[y][x][3] == 0:
                bits |= 1 << (31 - x)
        mask.append(struct.pack(">I", bits))
    image = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0) + b"".join(rows) + b"".join(mask)
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hot[0], hot[1], len(image), 6 + 16)
    return header + entry + image


def chunk(tag, body):
    data = tag + struct.pack("<I", len(body)) + body
    return data + (b"\0" if len(body) % 2 else b"")


def ani_bytes(frames, hot, jiffies):
    """One .ani file: RIFF ACON with anih and a LIST fram of icon chunks."""
    anih = struct.pack("<9I", 36, len(frames), len(frames), SIZE, SIZE, 32, 1, jiffies, 1)
    icons = b"".join(chunk(b"icon", cur_bytes(c, hot)) for c in frames)
    body = b"ACON" + chunk(b"anih", anih) + chunk(b"LIST", b"fram" + icons)
    return b"RIFF" + struct.pack("<I", len(body)) + body


WHITE, BLACK = (255, 255, 255, 255), (0, 0, 0, 255)


def theme0():  # a large white arrow
    c = Canvas()
    arrow(c, WHITE, BLACK, scale=1.15)
    return cur_bytes(c, (1, 1))


def theme1():  # an arrow whose colour runs through the rainbow
    frames = []
    for i in range(8):
        hue = i / 8
        r, g, b = [int(255 * (0.5 + 0.5 * math.cos(2 * math.pi * (hue + k / 3)))) for k in range(3)]
        c = Canvas()
        arrow(c, (r, g, b, 255), BLACK)
        frames.append(c)
    return ani_bytes(frames, (1, 1), 6)


def theme2():  # an arrow with a yellow halo, easy to find on a projector
    c = Canvas()
    arrow(c, WHITE, BLACK, halo=(255, 220, 0, 170))
    return cur_bytes(c, (1, 1))


def theme3():  # an arrow with a dot circling its tip
    frames = []
    for i in range(8):
        c = Canvas()
        angle = 2 * math.pi * i / 8
        c.disc(4 + 3.5 * math.cos(angle), 4 + 3.5 * math.sin(angle), 2.0, (230, 40, 40, 255))
        arrow(c, WHITE, BLACK)
        frames.append(c)
    return ani_bytes(frames, (1, 1), 5)


def theme4():  # a red pointer dot, the hot spot in its middle
    c = Canvas()
    c.disc(16, 16, 9, (255, 40, 40, 90))
    c.disc(16, 16, 5, (255, 20, 20, 255))
    c.disc(15, 15, 1.8, (255, 200, 200, 255))
    return cur_bytes(c, (16, 16))


def theme5():  # the red pointer dot, pulsing
    frames = []
    for i in range(6):
        c = Canvas()
        glow = 7 + 4 * math.sin(math.pi * i / 6)
        c.disc(16, 16, glow, (255, 40, 40, 80))
        c.disc(16, 16, 5, (255, 20, 20, 255))
        frames.append(c)
    return ani_bytes(frames, (16, 16), 8)


def theme6():  # an arrow sending out a ring from its tip
    frames = []
    for i in range(6):
        c = Canvas()
        radius = 2 + i * 2.2
        c.ring(1, 1, radius, 1.6, (30, 120, 255, 255 - i * 35))
        arrow(c, WHITE, BLACK)
        frames.append(c)
    return ani_bytes(frames, (1, 1), 7)


def theme7():  # a green ring with a turning gap, the hot spot in its middle
    frames = []
    for i in range(8):
        c = Canvas()
        start = 2 * math.pi * i / 8

        def arc(x, y, start=start):
            d = math.hypot(x - 16, y - 16)
            a = (math.atan2(y - 16, x - 16) - start) % (2 * math.pi)
            return abs(d - 10) <= 2 and a < 1.5 * math.pi

        c.cover(arc, (40, 200, 80, 255))
        c.disc(16, 16, 2, (40, 200, 80, 255))
        frames.append(c)
    return ani_bytes(frames, (16, 16), 5)


THEMES = [("0.cur", theme0), ("1.ani", theme1), ("2.cur", theme2), ("3.ani", theme3),
          ("4.cur", theme4), ("5.ani", theme5), ("6.ani", theme6), ("7.ani", theme7)]


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cursor")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in THEMES:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(draw())


if __name__ == "__main__":
    main()
