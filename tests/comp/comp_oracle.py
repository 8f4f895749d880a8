#!/usr/bin/env python3
"""Python's zlib and bz2 as the oracle of test_comp_buffers.

  comp_oracle.py make <dir>   writes the inputs and Python's compressed forms
                              of each, and <dir>/manifest: one line per form,
                              "<input> <codec> <level> <file>"
  comp_oracle.py check <dir>  decompresses every <dir>/ours.* file named in
                              <dir>/ours.manifest ("<input> <codec> <file>")
                              and prints one line per file that does not give
                              its input back; exit status 1 when any failed
"""
import bz2
import os
import sys
import zlib

LEVELS = {"zlib": [-1, 0, 1, 6, 9], "raw": [-1, 0, 1, 6, 9], "bz2": [1, 5, 9]}


def inputs():
    x = 12345
    noise = bytearray()
    for _ in range(40000):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(x >> 16 & 0xFF)
    words = [b"deflate ", b"block ", b"stream ", b"window ", b"huffman ", b"\n", b"\x00\x01"]
    text = bytearray()
    x = 7
    while len(text) < 300000:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        text += words[(x >> 8) % len(words)]
    return {
        "one": b"A",
        "abc": b"abc",
        "noise": bytes(noise),
        "text": bytes(text),
        "zeros": bytes(1 << 20),
        # bzip2's run-length stage at its limits, and more than one block
        "runs": b"".join(bytes([i % 256]) * (i % 300 + 1) for i in range(4000)),
    }


def compress(codec, level, data):
    if codec == "zlib":
        return zlib.compress(data, level)
    if codec == "raw":
        c = zlib.compressobj(level, zlib.DEFLATED, -15, min(max(level, 1), 9))
        return c.compress(data) + c.flush()
    return bz2.compress(data, level)


def decompress(codec, data):
    if codec == "zlib":
        return zlib.decompress(data)
    if codec == "raw":
        return zlib.decompress(data, -15)
    return bz2.decompress(data)


def make(folder):
    lines = []
    for name, data in inputs().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        for codec, levels in LEVELS.items():
            for level in levels:
                file = f"{name}.{codec}{level}"
                with open(os.path.join(folder, file), "wb") as f:
                    f.write(compress(codec, level, data))
                lines.append(f"{name} {codec} {level} {file}\n")
    with open(os.path.join(folder, "manifest"), "w") as f:
        f.writelines(lines)


def check(folder):
    bad = 0
    with open(os.path.join(folder, "ours.manifest")) as f:
        for line in f:
            name, codec, file = line.split()
            with open(os.path.join(folder, name), "rb") as g:
                want = g.read()
            with open(os.path.join(folder, file), "rb") as g:
                got = g.read()
            try:
                ok = decompress(codec, got) == want
            except Exception as e:  # noqa: BLE001 - any failure is a mismatch
                ok = False
                print(f"{file}: {e}")
            if not ok:
                bad += 1
                print(f"{file}: does not give {name} back")
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
