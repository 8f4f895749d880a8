#!/usr/bin/env python3
"""Writes PNG files of every colour type and bit depth the decoder meets,
with a small deterministic picture each, into the directory given:

    <name>.png   for each name of CASES

The encoder here is a plain one (zlib, filter 0, optional tRNS), so the
fixtures do not depend on the program under test nor on the oracle that
reads them back. 16-bit samples are 8-bit levels times 257, so that every
correct narrowing gives the same 8-bit level."""
import struct
import sys
import zlib

W, H = 11, 7


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def level(x, y, k):
    return (x * 23 + y * 37 + k * 71) % 256


def pack(samples, depth):
    """One row of samples (each < 2**depth) packed from the high bit."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def png(color_type, depth, rows, palette=None, trns=None):
    ihdr = struct.pack(">IIBBBBB", W, H, depth, color_type, 0, 0, 0)
    raw = b"".join(b"\x00" + pack(r, depth) for r in rows)
    body = chunk(b"IHDR", ihdr)
    if palette:
        body += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        body += chunk(b"tRNS", trns)
    body += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def grey(depth, wide=False):
    if wide:
        return [[level(x, y, 0) * 257 for x in range(W)] for y in range(H)]
    return [[level(x, y, 0) >> (8 - depth) for x in range(W)] for y in range(H)]


def channels(n, wide=False):
    f = 257 if wide else 1
    return [[c for x in range(W) for c in (level(x, y, k) * f for k in range(n))] for y in range(H)]


def palette_case(depth, with_trns=False):
    count = 1 << depth
    pal = [((i * 97) % 256, (i * 57 + 30) % 256, (i * 13 + 200) % 256) for i in range(count)]
    rows = [[(x + 3 * y) % count for x in range(W)] for y in range(H)]
    trns = bytes((i * 85) % 256 for i in range(min(count, 5))) if with_trns else None
    return png(3, depth, rows, pal, trns)


CASES = {
    "grey1": lambda: png(0, 1, grey(1)),
    "grey2": lambda: png(0, 2, grey(2)),
    "grey4": lambda: png(0, 4, grey(4)),
    "grey8": lambda: png(0, 8, grey(8)),
    "grey16": lambda: png(0, 16, grey(16, True)),
    "grey8_trns": lambda: png(0, 8, grey(8), trns=struct.pack(">H", level(2, 1, 0))),
    "pal1": lambda: palette_case(1),
    "pal2": lambda: palette_case(2),
    "pal4": lambda: palette_case(4),
    "pal8": lambda: palette_case(8),
    "pal4_trns": lambda: palette_case(4, True),
    "greyalpha8": lambda: png(4, 8, channels(2)),
    "greyalpha16": lambda: png(4, 16, channels(2, True)),
    "rgb8": lambda: png(2, 8, channels(3)),
    "rgb16": lambda: png(2, 16, channels(3, True)),
    "rgb8_trns": lambda: png(2, 8, channels(3), trns=struct.pack(">HHH", level(4, 2, 0), level(4, 2, 1), level(4, 2, 2))),
    "rgba8": lambda: png(6, 8, channels(4)),
    "rgba16": lambda: png(6, 16, channels(4, True)),
}

if __name__ == "__main__":
    for name, make in CASES.items():
        with open(f"{sys.argv[1]}/{name}.png", "wb") as f:
            f.write(make())
