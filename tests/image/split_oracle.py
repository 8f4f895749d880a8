"""The channel-split formulas, computed independently: exact rational
arithmetic over the single-precision values of the coefficients, then the
fraction dropped toward zero and the result limited to 0..255.

usage: split_oracle.py <picture> <output directory>
       split_oracle.py --make <picture>   (a test picture: every grey, the
       corners of the colour cube and random colours)
Writes <kind>.bin for rgb, cmyk, hsl, xyz, yiq, yuv: for each channel in turn
its byte per pixel, bottom row first (the order of the image's rows).
"""
import struct
import sys
from fractions import Fraction

from PIL import Image


def f32(x):
    return Fraction(struct.unpack("f", struct.pack("f", x))[0])


def t(v):
    n = int(v)  # int() of a Fraction drops the fraction toward zero
    return max(0, min(255, n))


def lin(a, b, c):
    a, b, c = f32(a), f32(b), f32(c)
    return lambda r, g, bl: a * r + b * g + c * bl


YUV_Y = lin(0.299, 0.587, 0.114)
YIQ = [lin(0.2992, 0.5868, 0.114), lin(0.596, -0.2742, -0.3219), lin(0.2109, -0.5229, 0.312)]
XYZ = [lin(0.412453, 0.35758, 0.180423), lin(0.212671, 0.71516, 0.072169), lin(0.019334, 0.119193, 0.950227)]


def hsl(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    d, s = mx - mn, mx + mn
    light = (s + 1) >> 1
    if d == 0:
        return 170, 0, light
    sat = (d * 255 + s // 2) // s if light <= 127 else (d * 255 + (510 - s) // 2) // (510 - s)
    rd, gd, bd = (((mx - v) * 42 + d // 2) // d for v in (r, g, b))
    if r == mx:
        hue = bd - gd
    elif g == mx:
        hue = 85 + rd - bd
    else:
        hue = 170 + gd - rd
    return hue % 256, sat, light


def channels(kind, r, g, b):
    if kind == "rgb":
        return r, g, b
    if kind == "cmyk":
        return 255 - r, 255 - g, 255 - b, (117 * b + 601 * g + 306 * r) >> 10
    if kind == "hsl":
        return hsl(r, g, b)
    if kind == "xyz":
        return t(XYZ[0](r, g, b)), t(XYZ[1](r, g, b)), t(XYZ[2](r, g, b) * f32(0.9184837))
    if kind == "yiq":
        return t(YIQ[0](r, g, b)), t(YIQ[1](r, g, b) + 128), t(YIQ[2](r, g, b) + 128)
    y = t(YUV_Y(r, g, b))
    return y, t((b - y) * f32(0.565) + 128), t((r - y) * f32(0.713) + 128)


def make(path):
    import random
    rnd = random.Random(30)
    w, h = 256, 40
    image = Image.new("RGB", (w, h))
    px = image.load()
    corners = [(r, g, b) for r in (0, 255) for g in (0, 255) for b in (0, 255)]
    for x in range(w):
        px[x, 0] = (x, x, x)
        px[x, 1] = corners[x % 8]
        px[x, 2] = (255, 0, x)
        for y in range(3, h):
            px[x, y] = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
    image.save(path)


def main():
    if sys.argv[1] == "--make":
        make(sys.argv[2])
        return
    image = Image.open(sys.argv[1]).convert("RGB")
    w, h = image.size
    pixels = image.load()
    for kind in ("rgb", "cmyk", "hsl", "xyz", "yiq", "yuv"):
        n = 4 if kind == "cmyk" else 3
        planes = [bytearray() for _ in range(n)]
        cache = {}
        for y in range(h - 1, -1, -1):
            for x in range(w):
                rgb = pixels[x, y]
                if rgb not in cache:
                    cache[rgb] = channels(kind, *rgb)
                for i, v in enumerate(cache[rgb]):
                    planes[i].append(v)
        with open(f"{sys.argv[2]}/{kind}.bin", "wb") as out:
            for p in planes:
                out.write(p)


if __name__ == "__main__":
    main()
