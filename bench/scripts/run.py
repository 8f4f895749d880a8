#!/usr/bin/env python3
"""Runs each script workload in qvscript and in its peers (CPython, Tcl, bc)
side by side, in one run, and prints the time of each and the ratio
qvscript / peer per workload (below 1: qvscript is faster).

    bench/scripts/run.py [--qvscript build/release/app/qvscript] [--repeat 3] [workload ...]

Every program is run --repeat times, interleaved with its peers so that a
change of the machine's load touches all of them alike; the best time counts.
Build qvscript in Release (-DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WORKLOADS = ["intloop", "fib", "strbuild", "array", "bignum"]


def peers(qvscript):
    return [
        ("qvscript", ".qvs", [qvscript]),
        ("python3", ".py", [sys.executable]),
        ("tclsh", ".tcl", [shutil.which("tclsh") or "tclsh"]),
        ("bc", ".bc", [shutil.which("bc") or "bc", "-q"]),
    ]


def run_once(cmd, env):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    t1 = time.perf_counter()
    return t1 - t0, p.returncode, p.stdout.decode("utf-8", "replace").strip()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", default=os.path.join(ROOT, "build", "release", "app", "qvscript"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("workloads", nargs="*", default=WORKLOADS)
    args = ap.parse_args()
    env = dict(os.environ, BC_LINE_LENGTH="0")
    sides = peers(args.qvscript)
    print("%-9s %-9s %10s  %-8s %s" % ("workload", "program", "best (s)", "qv/peer", "output"))
    for w in args.workloads:
        runs = [(name, [*cmd, os.path.join(HERE, w + ext)]) for name, ext, cmd in sides
                if os.path.exists(os.path.join(HERE, w + ext))]
        best = {}
        outs = {}
        for _ in range(args.repeat):
            for name, cmd in runs:
                t, rc, out = run_once(cmd, env)
                if rc != 0:
                    out = "(exit %d) %s" % (rc, out)
                best[name] = min(best.get(name, t), t)
                outs[name] = out
        qv = best.get("qvscript")
        for name, _ in runs:
            ratio = "" if name == "qvscript" or not qv else "%.2f" % (qv / best[name])
            out = outs[name]
            if len(out) > 40:
                out = out[:37] + "..."
            print("%-9s %-9s %10.3f  %-8s %s" % (w, name, best[name], ratio, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
