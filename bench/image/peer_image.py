#!/usr/bin/python3
"""Peer figures for bench_image: PIL decodes the same PNG and JPEG files and
encodes the same pixels with the same settings (zlib level 6, JPEG quality
90). Best of several runs, in milliseconds."""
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
print(f"{'peer (PIL ' + Image.__version__ + ')':28s} {'best ms':>10s}")
print(f"{'peer_decode_png_4000x3000':28s} {best(lambda: decode('picture.png')):10.1f}")
print(f"{'peer_decode_jpeg_4000x3000':28s} {best(lambda: decode('picture.jpg')):10.1f}")
print(f"{'peer_encode_png_4000x3000':28s} {best(lambda: picture.save(os.path.join(d, 'peer.png'), compress_level=6)):10.1f}")
print(f"{'peer_encode_jpeg_4000x3000':28s} {best(lambda: picture.save(os.path.join(d, 'peer.jpg'), quality=90)):10.1f}")
