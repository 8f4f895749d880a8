#!/usr/bin/env python3
"""Peer figures for bench_image_formats: PIL decodes the same GIF, TIFF, PCX
and TGA files, encodes the same pixels in the same forms (GIF from the
256-colour picture, TIFF with LZW) and splits the picture into its RGB bands
and into HSV (beside our HSL split). Best of several runs, in milliseconds."""
import os
import sys

from PIL import Image

from peer_common import decode, report

d = sys.argv[1]
picture = Image.open(os.path.join(d, "picture.png"))
picture.load()
palette = Image.open(os.path.join(d, "picture.gif"))
palette.load()
out = os.path.join(d, "peer")
report([
    ("decode_gif_4000x3000", lambda: decode(d, "picture.gif")),
    ("encode_gif_4000x3000", lambda: palette.save(out + ".gif", optimize=False)),
    ("decode_tiff_lzw_4000x3000", lambda: decode(d, "picture.tif")),
    ("encode_tiff_lzw_4000x3000", lambda: picture.save(out + ".tif", compression="tiff_lzw")),
    ("decode_pcx_4000x3000", lambda: decode(d, "picture.pcx")),
    ("encode_pcx_4000x3000", lambda: picture.save(out + ".pcx")),
    ("decode_tga_4000x3000", lambda: decode(d, "picture.tga")),
    ("encode_tga_4000x3000", lambda: picture.save(out + ".tga")),
    ("split_rgb_4000x3000", lambda: picture.split()),
    ("split_hsv_4000x3000", lambda: picture.convert("HSV").split()),
])
