#!/usr/bin/env python3
"""Writes the sample pictures of samples/ as GIF87a files.

Standard library only; the same bytes on every run. Each picture is drawn in true colour
and reduced by ordered dithering to its palette: 3-3-2 levels for the 256-colour pictures,
the eight display colours and their halves for the 16-colour one.

    python3 tools/make_samples.py [output folder, default samples/]
"""
import math
import os
import sys

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def lzw_encode(pixels, min_code_size):
    """GIF LZW: variable width codes, a clear code first and whenever the table fills."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    acc = bits = 0

    def put(code, width):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    width, next_code, table = min_code_size + 1, clear + 2, {}
    put(clear, width)
    prefix = pixels[0]
    for p in pixels[1:]:
        key = (prefix, p)
        if key in table:
            prefix = table[key]
            continue
        put(prefix, width)
        table[key] = next_code
        next_code += 1
        # The decoder widens when its table, one entry behind ours, reaches 2^width.
        if next_code > (1 << width) and width < 12:
            width += 1
        if next_code == 4096:
            put(clear, width)
            width, next_code, table = min_code_size + 1, clear + 2, {}
        prefix = p
    put(prefix, width)
    if next_code >= (1 << width) and width < 12:
        width += 1
    put(end, width)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif87a(width, height, palette, pixels, interlaced=False):
    bits = max(1, (len(palette) - 1).bit_length())
    min_code_size = max(2, bits)
    head = bytearray(b"GIF87a")
    head += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    head += bytes([0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0])
    for i in range(1 << bits):
        head += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    head += b"\x2c" + (0).to_bytes(2, "little") * 2
    head += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    head += bytes([0x40 if interlaced else 0, min_code_size])
    if interlaced:
        rows = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]
        pixels = [v for y in rows for v in pixels[y * width:(y + 1) * width]]
    data = lzw_encode(pixels, min_code_size)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        head += bytes([len(chunk)]) + chunk
    head += b"\x00\x3b"
    return bytes(head)


PALETTE_332 = [((i >> 5) * 255 // 7, ((i >> 2) & 7) * 255 // 7, (i & 3) * 255 // 3) for i in range(256)]


def dither_332(x, y, rgb):
    t = (BAYER4[y & 3][x & 3] + 0.5) / 16
    r, g, b = (min(max(c, 0.0), 1.0) for c in rgb)
    ri = min(7, int(r * 7 + t))
    gi = min(7, int(g * 7 + t))
    bi = min(3, int(b * 3 + t))
    return (ri << 5) | (gi << 2) | bi


# Sixteen colours: the eight display colours at full and at half strength.
def quantise_332(x, y, rgb):
    """Without dithering: smooth bands, which keep a large picture's data small."""
    r, g, b = (min(max(c, 0.0), 1.0) for c in rgb)
    return (min(7, int(r * 7 + 0.5)) << 5) | (min(7, int(g * 7 + 0.5)) << 2) | min(3, int(b * 3 + 0.5))


PALETTE_16 = [((i >> 1 & 1) * v, (i >> 2 & 1) * v, (i & 1) * v) for v in (255, 110) for i in range(8)]


def picture(width, height, shade, dither):
    return [dither(x, y, shade(x, y)) for y in range(height) for x in range(width)]


def sunset(x, y):
    """A sun over the sea, 320 x 200."""
    horizon = 120
    sx, sy, radius = 160, 105, 38
    d = math.hypot(x - sx, (y - sy) * 1.1)
    if y < horizon:
        if d < radius:
            return (1.0, 0.85 - 0.3 * (y - sy + radius) / (2 * radius), 0.2)
        k = y / horizon
        glow = max(0.0, 1 - d / 150)
        return (0.25 + 0.7 * k + 0.3 * glow, 0.1 + 0.45 * k + 0.3 * glow, 0.5 - 0.35 * k)
    depth = (y - horizon) / (200 - horizon)
    wave = 0.5 + 0.5 * math.sin(x * 0.15 + depth * 40 + math.sin(x * 0.03) * 3)
    path = max(0.0, 1 - abs(x - sx) / (30 + 60 * depth)) * (0.6 + 0.4 * wave)
    return (0.1 + 0.8 * path, 0.15 + 0.5 * path, 0.35 + 0.4 * depth * (1 - path))


def rings(x, y):
    """Interfering rings and a colour wheel, 640 x 480."""
    a = math.hypot(x - 220, y - 200) / 18
    b = math.hypot(x - 420, y - 280) / 22
    v = 0.5 + 0.5 * math.cos(a * math.pi) * math.cos(b * math.pi)
    hue = math.atan2(y - 240, x - 320) / (2 * math.pi) + 0.5
    r = 0.5 + 0.5 * math.cos(2 * math.pi * hue)
    g = 0.5 + 0.5 * math.cos(2 * math.pi * (hue - 1 / 3))
    b2 = 0.5 + 0.5 * math.cos(2 * math.pi * (hue - 2 / 3))
    return (r * v, g * v, b2 * v)


def plasma(x, y):
    """A plasma of sines, stored interlaced, 320 x 225."""
    v = math.sin(x / 16) + math.sin(y / 11) + math.sin((x + y) / 23) + math.sin(math.hypot(x - 160, y - 112) / 9)
    v = (v + 4) / 8
    return (0.5 + 0.5 * math.sin(v * 6.3), 0.5 + 0.5 * math.sin(v * 6.3 + 2.1), 0.5 + 0.5 * math.sin(v * 6.3 + 4.2))


def skyline(x, y):
    """A city at dusk, 800 x 200: wider than the screen."""
    k = y / 200
    sky = (0.2 + 0.6 * k, 0.1 + 0.3 * k, 0.45 - 0.2 * k)
    col = x // 40
    top = 60 + (col * 37 % 90)
    if y >= top and x % 40 < 34:
        lit = (x // 6 + y // 9 * 7 + col) % 5 == 0 and x % 6 < 3 and y % 9 < 5
        return (0.95, 0.85, 0.3) if lit else (0.08, 0.08, 0.16)
    star = (x * 7919 + y * 104729) % 997 == 0 and y < 100
    return (1.0, 1.0, 1.0) if star else sky


def tiles(x, y):
    """Sixteen-colour tiles and a diagonal weave, 640 x 225."""
    cx, cy = x // 40, y // 45
    base = (cx + cy * 3) % 8
    weave = ((x + y) // 12 + (x - y) // 12) % 2
    strength = 1.0 if weave else 0.55
    return tuple(((base >> s) & 1) * strength for s in (1, 2, 0))


def dither_16(x, y, rgb):
    """Full or half strength of one display colour, chosen per tile."""
    full = max(rgb) > 0.8
    colour = (4 if rgb[1] > 0.3 else 0) | (2 if rgb[0] > 0.3 else 0) | (1 if rgb[2] > 0.3 else 0)
    return colour if full else colour + 8


SAMPLES = [
    ("sunset.gif", 320, 200, sunset, dither_332, PALETTE_332, False),
    ("rings.gif", 640, 480, rings, quantise_332, PALETTE_332, False),
    ("plasma.gif", 320, 225, plasma, dither_332, PALETTE_332, True),
    ("skyline.gif", 800, 200, skyline, dither_332, PALETTE_332, False),
    ("tiles16.gif", 640, 225, tiles, dither_16, PALETTE_16, False),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    os.makedirs(folder, exist_ok=True)
    for name, w, h, shade, dither, palette, interlaced in SAMPLES:
        data = gif87a(w, h, palette, picture(w, h, shade, dither), interlaced)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{name}: {w} x {h}, {len(palette)} colours, {len(data)} bytes")


if __name__ == "__main__":
    main()
