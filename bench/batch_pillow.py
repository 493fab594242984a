#!/usr/bin/python3
"""What the batch is measured against: Pillow making the same two PNGs of each GIF.

batch_pillow.py OUTDIR JOBS FOLDER... : for every .gif of the folders, the picture as a
PNG (its own size, 8-bit indexed as read) and a 1280 x 960 RGB PNG of it (bilinear), JOBS
processes at once; prints pictures/s. Files Pillow cannot read count as refused.
"""
import multiprocessing
import os
import sys
import time

from PIL import Image


def render(job):
    index, path, out = job
    try:
        with Image.open(path) as im:
            im.load()
            base = os.path.join(out, "%d" % index)
            im.save(base + ".png")
            im.convert("RGB").resize((1280, 960), Image.BILINEAR).save(base + "-4x3.png")
        return True
    except Exception:
        return False


def main():
    out, jobs, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    files = []
    for folder in folders:
        files += sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(".gif"))
    start = time.monotonic()
    with multiprocessing.Pool(jobs) as pool:
        shown = sum(pool.map(render, [(i, f, out) for i, f in enumerate(files)], chunksize=4))
    seconds = time.monotonic() - start
    print("%d of %d pictures in %.1f s (%.1f pictures/s, %d at once)"
          % (shown, len(files), seconds, len(files) / seconds, jobs))


if __name__ == "__main__":
    main()
