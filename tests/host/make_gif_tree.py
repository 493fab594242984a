#!/usr/bin/env python3
"""Small GIF87a pictures for batch tests and benchmarks, written without a library.

make_gif_tree.py OUT COUNT [PER_FOLDER]: COUNT pictures under OUT, PER_FOLDER to a folder
(default 1000) in folders d0000/, d0001/ ..., each picture a different small pattern, so
every file and its SHA-256 differ. The codes are literal 9-bit codes with a clear code
before the table would widen them: any GIF reader takes them.
"""
import os
import sys


def gif87a(width, height, pixels, palette):
    out = bytearray(b"GIF87a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0xF7, 0, 0])  # a global table of 256 entries
    table = bytearray()
    for i in range(256):
        table += bytes(palette[i % len(palette)])
    out += table
    out += b"," + bytes(4) + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0"
    out += bytes([8])  # minimum code size: codes start 9 bits wide
    codes = []
    for i, p in enumerate(pixels):
        if i % 250 == 0:
            codes.append(256)  # clear: the width stays 9
        codes.append(p)
    codes.append(257)
    acc = bits = 0
    data = bytearray()
    for c in codes:
        acc |= c << bits
        bits += 9
        while bits >= 8:
            data.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\0;"
    return bytes(out)


PALETTE = [(0, 0, 0), (0, 0, 255), (255, 0, 0), (255, 0, 255), (0, 255, 0), (0, 255, 255),
           (255, 255, 0), (255, 255, 255)]


def picture(n):
    width, height = 16 + n % 17, 8 + n % 13
    pixels = [((x + n) // (1 + n % 5) + y * (n % 3)) % 8 for y in range(height) for x in range(width)]
    return gif87a(width, height, pixels, PALETTE)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    per = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    for n in range(count):
        folder = os.path.join(out, "d%04d" % (n // per))
        if n % per == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "p%06d.gif" % n), "wb") as f:
            f.write(picture(n))


if __name__ == "__main__":
    main()
