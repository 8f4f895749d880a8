#!/usr/bin/env python3
"""Writes a small DNG for the camera-RAW tests: an uncompressed 16-bit Bayer
CFA picture with the tags a raw decoder needs.

make_dng.py OUT WIDTH HEIGHT PATTERN [--orientation N] [--preview] [--seed S]

PATTERN is the 2 x 2 layout read left to right, top to bottom (RGGB, BGGR,
GRBG, GBRG), or MONO: a monochrome sensor (linear raw, one sample). The scene is a smooth colour field with a few flat patches, so
that interpolation has edges to work on; every sample stays below the white
level. --preview puts an 8-bit RGB thumbnail first (new subfile type 1) and
the raw picture in a sub-directory, as cameras write DNGs; --orientation
writes the TIFF orientation tag.
"""
import argparse

import numpy as np
import tifffile

COLOUR = {'R': 0, 'G': 1, 'B': 2}
BLACK, WHITE = 256, 15000
# XYZ -> camera (a plausible camera's matrix, as DNG stores it), D65.
COLOR_MATRIX = [0.6461, -0.0907, -0.0882, -0.4300, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931]
AS_SHOT_NEUTRAL = [0.4761, 1.0, 0.6289]


def scene(width, height, seed):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rgb = np.empty((height, width, 3))
    rgb[..., 0] = 0.15 + 0.7 * x / max(width - 1, 1)
    rgb[..., 1] = 0.10 + 0.6 * y / max(height - 1, 1)
    rgb[..., 2] = 0.45 + 0.35 * np.sin(x / 5.0) * np.cos(y / 7.0)
    for _ in range(4):
        w, h = rng.integers(4, max(5, width // 3)), rng.integers(4, max(5, height // 3))
        x0, y0 = rng.integers(0, width - w), rng.integers(0, height - h)
        rgb[y0:y0 + h, x0:x0 + w] = rng.uniform(0.05, 0.9, 3)
    return rgb


def mosaic(rgb, pattern):
    height, width, _ = rgb.shape
    raw = np.empty((height, width), dtype=np.uint16)
    for i, c in enumerate(pattern):
        dy, dx = divmod(i, 2)
        plane = rgb[dy::2, dx::2, COLOUR[c]]
        raw[dy::2, dx::2] = np.round(BLACK + plane * 0.85 * (WHITE - BLACK)).astype(np.uint16)
    return raw


def rationals(values):
    out = []
    for v in values:
        out += [int(round(v * 10000)), 10000]
    return out


def raw_tags(pattern):
    return [
        (33421, 'H', 2, (2, 2), True),                                  # CFARepeatPatternDim
        (33422, 'B', 4, tuple(COLOUR[c] for c in pattern), True),       # CFAPattern
        (50710, 'B', 3, (0, 1, 2), True),                               # CFAPlaneColor
        (50711, 'H', 1, 1, True),                                       # CFALayout: rectangular
        (50713, 'H', 2, (1, 1), True),                                  # BlackLevelRepeatDim
        (50714, 'H', 1, BLACK, True),                                   # BlackLevel
        (50717, 'H', 1, WHITE, True),                                   # WhiteLevel
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('width', type=int)
    ap.add_argument('height', type=int)
    ap.add_argument('pattern')
    ap.add_argument('--orientation', type=int, default=1)
    ap.add_argument('--preview', action='store_true')
    ap.add_argument('--seed', type=int, default=1)
    a = ap.parse_args()
    rgb = scene(a.width, a.height, a.seed)
    mono = a.pattern.upper() == 'MONO'
    if mono:
        raw = np.round(BLACK + rgb.mean(axis=2) * 0.85 * (WHITE - BLACK)).astype(np.uint16)
    else:
        raw = mosaic(rgb, a.pattern.upper())
    main_tags = [
        (271, 's', 0, 'QVScript', True),                                # Make
        (272, 's', 0, 'Test Camera', True),                             # Model
        (274, 'H', 1, a.orientation, True),                             # Orientation
        (50706, 'B', 4, (1, 4, 0, 0), True),                            # DNGVersion
        (50707, 'B', 4, (1, 1, 0, 0), True),                            # DNGBackwardVersion
        (50708, 's', 0, 'QVScript Test Camera', True),                  # UniqueCameraModel
        (50721, '2i', 9, rationals(COLOR_MATRIX), True),          # ColorMatrix1
        (50728, '2I', 3, rationals(AS_SHOT_NEUTRAL), True),      # AsShotNeutral
        (50778, 'H', 1, 21, True),                                      # CalibrationIlluminant1: D65
    ]
    with tifffile.TiffWriter(a.out, bigtiff=False) as tif:
        if mono:
            levels = [(50714, 'H', 1, BLACK, True), (50717, 'H', 1, WHITE, True)]
            # tifffile writes linear raw only with three samples: written as
            # grey, then marked as linear raw below.
            tif.write(raw, photometric='minisblack', extratags=main_tags[:6] + levels, metadata=None)
        elif a.preview:
            thumb = (np.clip(rgb[::4, ::4], 0, 1) * 255).astype(np.uint8)
            tif.write(thumb, photometric='rgb', subfiletype=1, subifds=1, extratags=main_tags, metadata=None)
            tif.write(raw, photometric=32803, subfiletype=0, extratags=raw_tags(a.pattern.upper()), metadata=None)
        else:
            tif.write(raw, photometric=32803, extratags=main_tags + raw_tags(a.pattern.upper()), metadata=None)
    if mono:
        with tifffile.TiffFile(a.out) as t:
            at = t.pages[0].tags[262].valueoffset
        with open(a.out, 'r+b') as f:
            f.seek(at)
            f.write((34892).to_bytes(2, 'little'))


if __name__ == '__main__':
    main()
