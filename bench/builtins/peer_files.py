#!/usr/bin/python3
"""Peer figures for bench_files: CPython's buffered file writes, a 1 MiB fill
and copy (copyfileobj with 4096-byte chunks) and readline of short lines."""
import os
import shutil
import tempfile
import timeit

def report(name, seconds, loops):
    print(f"{name:28s} {seconds / loops * 1e9:12.1f} ns")

d = tempfile.mkdtemp()
try:
    with open(os.path.join(d, "out.txt"), "wb") as f:
        n = 200000
        def line():
            f.write(b"record %d: name=%s value=%X and some plain text after it\n" % (123456, b"text", 123456))
        report("peer_fprintf_line", timeit.timeit(line, number=n), n)
    block = b"A" * 4096
    with open(os.path.join(d, "fill.bin"), "wb", buffering=0) as f:
        def fill():
            f.seek(0)
            for _ in range(256):
                f.write(block)
        report("peer_ffill_1MiB", timeit.timeit(fill, number=200), 200)
    with open(os.path.join(d, "src.bin"), "wb") as f:
        f.write(b"A" * 1048576)
    with open(os.path.join(d, "src.bin"), "rb", buffering=0) as src, \
         open(os.path.join(d, "dst.bin"), "wb", buffering=0) as dst:
        def copy():
            src.seek(1)
            dst.seek(0)
            shutil.copyfileobj(src, dst, 4096)
        report("peer_fcopy_1MiB", timeit.timeit(copy, number=200), 200)
    with open(os.path.join(d, "lines.txt"), "wb") as f:
        f.write(b"a short line of text\r\n" * 1000)
    with open(os.path.join(d, "lines.txt"), "rb") as f:
        def lines():
            f.seek(0)
            for _ in range(1000):
                f.readline()
        report("peer_freadline_1000_lines", timeit.timeit(lines, number=200), 200)
finally:
    shutil.rmtree(d)
