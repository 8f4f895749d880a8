#!/usr/bin/python3
"""BigFloat kernels beside Python's decimal (prec=308) in one run.

    bench/numeric/compare_decimal.py [--rounds 5] [--bench build/release/bench/numeric/bench_numeric]
                                     [--baseline other/bench_numeric]

Runs bench_numeric's BigFloat benchmarks and peer_decimal.py alternately,
--rounds times, and prints the median of each figure and the ratio
BigFloat / decimal (below 1: the engine is faster).  With --baseline, another
build of bench_numeric (an older engine) runs in the same rounds and gets its
own columns.  The peer runs in Debian's CPython (/usr/bin/python3) unless
--python says otherwise.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def engine(bench):
    out = subprocess.run([bench, "--benchmark_filter=BM_BigFloat_", "--benchmark_format=json"],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return {b["name"][3:]: b["real_time"] for b in json.loads(out)["benchmarks"]}


def peer(python):
    out = subprocess.run([python, os.path.join(HERE, "peer_decimal.py")], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^(\S+)\s+([\d.]+) ns$", out, re.M)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "release", "bench", "numeric", "bench_numeric"))
    ap.add_argument("--python", default="/usr/bin/python3")
    ap.add_argument("--baseline", help="another bench_numeric to measure in the same rounds")
    ap.add_argument("--rounds", type=int, default=5)
    opts = ap.parse_args()
    ours, theirs, base = {}, {}, {}
    for _ in range(opts.rounds):
        if opts.baseline:
            for k, v in engine(opts.baseline).items():
                base.setdefault(k, []).append(v)
        for k, v in engine(opts.bench).items():
            ours.setdefault(k, []).append(v)
        for k, v in peer(opts.python).items():
            theirs.setdefault(k, []).append(v)
    version = subprocess.run([opts.python, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    print("medians of %d rounds; peer: %s (%s), decimal prec=308" % (opts.rounds, opts.python, version))
    head = "%-24s %12s %12s  %6s" % ("operation", "BigFloat ns", "decimal ns", "ratio")
    print(head + ("  %12s  %6s" % ("baseline ns", "ratio") if base else ""))
    for k in ours:
        a = statistics.median(ours[k])
        b = statistics.median(theirs[k]) if k in theirs else None
        line = "%-24s %12.1f %12s  %6s" % (k, a, "%.1f" % b if b else "-", "%.2f" % (a / b) if b else "")
        if k in base:
            c = statistics.median(base[k])
            line += "  %12.1f  %6s" % (c, "%.2f" % (c / b) if b else "")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
