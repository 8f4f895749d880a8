#!/usr/bin/python3
"""Peak resident set size of one large decode: qvscript running decode_big.qvs
(one QVComp_* call of unbounded capacity) beside Python's zlib and bz2, each
a whole process measured by /usr/bin/time -v.

    decode_rss.py --qvscript BIN [--qvscript-before BIN] [--mib 1024]
                  [--bz2-mib 256] [--work DIR]

The output is log-like text (a 1 MiB block of timestamped lines, repeated:
about 7.7:1 under deflate, 20:1 under bzip2); the compressed files are made
once in the work folder.
"""
import argparse
import bz2
import os
import re
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def block():
    lines = []
    size = 0
    i = 0
    while size < 1 << 20:
        line = b"2026-12-15 05:%02d:%02d INFO request %d served in %d ms\n" % (i // 60 % 60, i % 60, i % 1000,
                                                                             i * 7 % 97)
        lines.append(line)
        size += len(line)
        i += 1
    return b"".join(lines)[: 1 << 20]


def make(work, kind, mib):
    path = os.path.join(work, "%s-%d.%s" % (kind, mib, kind))
    if os.path.exists(path):
        return path
    one = block()
    if kind == "bz2":
        c = bz2.BZ2Compressor(9)
    elif kind == "raw":
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
    else:
        c = zlib.compressobj(6)
    with open(path + ".part", "wb") as f:
        for _ in range(mib):
            f.write(c.compress(one))
        f.write(c.flush())
    os.rename(path + ".part", path)
    return path


PEER = {
    "gzip": "import sys, zlib; d = open(sys.argv[1], 'rb').read(); print(0, len(zlib.decompress(d)))",
    "raw": "import sys, zlib; d = open(sys.argv[1], 'rb').read(); print(0, len(zlib.decompress(d, -15)))",
    "bz2": "import sys, bz2; d = open(sys.argv[1], 'rb').read(); print(0, len(bz2.decompress(d)))",
}


def measure(cmd):
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", p.stderr).group(1)
    return p.stdout.strip(), rss, wall


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", required=True)
    ap.add_argument("--qvscript-before", help="another build to measure beside it")
    ap.add_argument("--mib", type=int, default=1024, help="output size of the zlib and raw deflate decodes")
    ap.add_argument("--bz2-mib", type=int, default=256, help="output size of the bzip2 decode")
    ap.add_argument("--work", default="/tmp/qv-decode-rss")
    ap.add_argument("--make-only", action="store_true", help="make the compressed files and stop")
    ap.add_argument("kinds", nargs="*", default=["gzip", "raw", "bz2"])
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    if a.make_only:
        for kind in a.kinds:
            print(make(a.work, kind, a.bz2_mib if kind == "bz2" else a.mib))
        return
    runners = [("qvscript", [a.qvscript, os.path.join(HERE, "decode_big.qvs")])]
    if a.qvscript_before:
        runners.insert(0, ("qvscript (before)", [a.qvscript_before, os.path.join(HERE, "decode_big.qvs")]))
    print("%-6s %6s %9s  %-18s %12s %10s %7s" % ("kind", "MiB", "input MiB", "program", "peak RSS MiB",
                                               "x output", "wall"))
    for kind in a.kinds:
        mib = a.bz2_mib if kind == "bz2" else a.mib
        path = make(a.work, kind, mib)
        size_in = os.path.getsize(path) / 2**20
        rows = [(name, cmd + [path, kind]) for name, cmd in runners]
        rows.append(("python3", [PYTHON, "-c", PEER[kind], path]))
        for name, cmd in rows:
            out, rss, wall = measure(cmd)
            if out != "0 %d" % (mib << 20):
                print("%s %s: unexpected output %r" % (name, kind, out), file=sys.stderr)
            print("%-6s %6d %9.1f  %-18s %12.0f %10.2f %7s" % (kind, mib, size_in, name, rss / 1024,
                                                             rss / 1024 / mib, wall))
            sys.stdout.flush()


main()
