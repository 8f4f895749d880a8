#!/usr/bin/python3
"""Peer figures for bench_image: PIL decodes the same PNG and JPEG files and
encodes the same pixels with the same settings (zlib level 6, JPEG quality
90). Best of several runs, in milliseconds."""
import os
import sys

from PIL import Image

from peer_common import decode, report

d = sys.argv[1]
picture = Image.open(os.path.join(d, "picture.png"))
picture.load()
report([
    ("decode_png_4000x3000", lambda: decode(d, "picture.png")),
    ("decode_jpeg_4000x3000", lambda: decode(d, "picture.jpg")),
    ("encode_png_4000x3000", lambda: picture.save(os.path.join(d, "peer.png"), compress_level=6)),
    ("encode_jpeg_4000x3000", lambda: picture.save(os.path.join(d, "peer.jpg"), quality=90)),
])
