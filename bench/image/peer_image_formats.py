#!/usr/bin/env python3
"""Peer figures for bench_image_formats: PIL decodes the same GIF, TIFF, PCX
and TGA files, encodes the same pixels in the same forms (GIF from the
256-colour picture, TIFF with LZW) and splits the picture into its RGB bands
and into HSV (beside our HSL split). Best of several runs, in milliseconds."""
import os
import sys
import time

from PIL import Image

d = sys.argv[1]


def best(fn, runs=5):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times) * 1000


def decode(name):
    with Image.open(os.path.join(d, name)) as im:
        im.load()


picture = Image.open(os.path.join(d, "picture.png"))
picture.load()
palette = Image.open(os.path.join(d, "picture.gif"))
palette.load()
out = os.path.join(d, "peer")
rows = [
    ("decode_gif", lambda: decode("picture.gif")),
    ("encode_gif", lambda: palette.save(out + ".gif", optimize=False)),
    ("decode_tiff_lzw", lambda: decode("picture.tif")),
    ("encode_tiff_lzw", lambda: picture.save(out + ".tif", compression="tiff_lzw")),
    ("decode_pcx", lambda: decode("picture.pcx")),
    ("encode_pcx", lambda: picture.save(out + ".pcx")),
    ("decode_tga", lambda: decode("picture.tga")),
    ("encode_tga", lambda: picture.save(out + ".tga")),
    ("split_rgb", lambda: picture.split()),
    ("split_hsv", lambda: picture.convert("HSV").split()),
]
print(f"{'peer (PIL ' + Image.__version__ + ')':28s} {'best ms':>10s}")
for name, fn in rows:
    print(f"{'peer_' + name + '_4000x3000':28s} {best(fn):10.1f}")
