#!/usr/bin/python3
"""Peer figures for bench_comp: Python's zlib and bz2 on the same two inputs
(4 KiB and 1 MiB), the same levels, each way. Run by bench_comp itself:
peer_comp.py <small file> <large file>."""
import bz2
import sys
import timeit
import zlib


def raw_deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, min(max(level, 1), 9))
    return c.compress(data) + c.flush()


def bench(name, fn, size):
    t = timeit.Timer(fn)
    n, _ = t.autorange()
    best = min(t.repeat(repeat=3, number=n)) / n
    print(f"python {name}/{size:<8d} {best * 1e9:14.0f} ns {size / best / 2**20:10.1f} MiB/s")


def main():
    for path in sys.argv[1:3]:
        with open(path, "rb") as f:
            data = f.read()
        n = len(data)
        z, r, b = zlib.compress(data, 6), raw_deflate(data, 6), bz2.compress(data, 9)
        bench("ZlibCompress", lambda: zlib.compress(data, 6), n)
        bench("ZlibUncompress", lambda: zlib.decompress(z), n)
        bench("RawDeflate", lambda: raw_deflate(data, 6), n)
        bench("RawInflate", lambda: zlib.decompress(r, -15), n)
        bench("Bz2Compress", lambda: bz2.compress(data, 9), n)
        bench("Bz2Uncompress", lambda: bz2.decompress(b), n)


main()
