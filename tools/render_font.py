#!/usr/bin/env python3
"""Draw the console font into a PNG, to look at the glyphs as the screen shows them.

    render_font.py out.png                    all 256 glyphs, 16 x 16, code 0 top left
    render_font.py out.png --gap 0            cells touching, to see box lines join
    render_font.py out.png --codes 128-191     one range of codes, 16 to a line
    render_font.py out.png --text "Line one" --text "Line two"

The glyphs are read from the rows in platform/font/glyph_font.cpp. Standard library only.
"""
import argparse
import pathlib
import re
import struct
import zlib

WIDTH, HEIGHT = 8, 9
FOREGROUND = (255, 255, 255)  # white text on blue, as in the file list
BACKGROUND = (0, 0, 170)
GAP = (96, 96, 96)


def read_glyphs(source):
    rows = re.findall(r'"([.#]{8})"', source.read_text(encoding="utf-8"))
    if len(rows) != 256 * HEIGHT:
        raise SystemExit(f"expected {256 * HEIGHT} rows in {source}, found {len(rows)}")
    return [rows[c * HEIGHT:(c + 1) * HEIGHT] for c in range(256)]


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\0" + bytes(v for px in line for v in px) for line in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


def render(lines, glyphs, scale, gap):
    """lines: lists of codes, one list per text line."""
    columns = max(len(line) for line in lines)
    cell_w, cell_h = WIDTH * scale + gap, HEIGHT * scale + gap
    width, height = columns * cell_w + gap, len(lines) * cell_h + gap
    pixels = [[GAP if gap else BACKGROUND] * width for _ in range(height)]
    for r, line in enumerate(lines):
        for c, code in enumerate(line):
            for y in range(HEIGHT * scale):
                row = glyphs[code][y // scale]
                for x in range(WIDTH * scale):
                    on = row[x // scale] == "#"
                    pixels[gap + r * cell_h + y][gap + c * cell_w + x] = FOREGROUND if on else BACKGROUND
    return pixels


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path, default=here.parent / "platform/font/glyph_font.cpp")
    parser.add_argument("--scale", type=int, default=3)
    parser.add_argument("--gap", type=int, default=2, help="pixels between cells (0: cells touch)")
    parser.add_argument("--text", action="append", help="draw this text (code page 437 bytes) instead of the table")
    parser.add_argument("--codes", default="0-255", help="range of codes for the table, e.g. 128-175")
    args = parser.parse_args()

    glyphs = read_glyphs(args.source)
    if args.text:
        lines = [list(t.encode("cp437", errors="replace")) for t in args.text]
    else:
        first, last = (int(n) for n in args.codes.split("-"))
        codes = list(range(first, last + 1))
        lines = [codes[i:i + 16] for i in range(0, len(codes), 16)]
    write_png(args.output, render(lines, glyphs, args.scale, args.gap))


if __name__ == "__main__":
    main()
