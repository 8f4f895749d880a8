#!/usr/bin/python3
"""Whole-process figures of one large download: qvscript (bench/net/fetch.qvs)
into a file and into memory, beside curl -o into a file, over http and https
from the peers of tests/peers (Python servers on 127.0.0.1, started here and
stopped by pid). Each run goes through /usr/bin/time -v; the table gives the
client's CPU time (user + system), wall time and peak RSS, the best of
--runs runs (by CPU).

  fetch_bench.py --qvscript build/release/app/qvscript [--mb 500] [--runs 3]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "..", "tests", "peers", "peers.py")


def start(kind):
    p = subprocess.Popen(["/usr/bin/python3", PEERS, "serve", kind], stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline().split()
    info = dict(w.split("=", 1) for w in line[1:] if "=" in w)
    return p, info


def timed(argv, env):
    r = subprocess.run(["/usr/bin/time", "-v"] + argv, capture_output=True, text=True, env=env)
    t = r.stderr

    def field(name):
        return re.search(re.escape(name) + r": (.*)", t).group(1).strip()

    wall = field("Elapsed (wall clock) time (h:mm:ss or m:ss)").split(":")
    seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
    cpu = float(field("User time (seconds)")) + float(field("System time (seconds)"))
    return {"cpu": cpu, "wall": seconds, "rss": int(field("Maximum resident set size (kbytes)")) / 1024,
            "out": r.stdout.strip(), "status": r.returncode}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", required=True)
    ap.add_argument("--mb", type=int, default=500)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="", help="comma-separated row names to run")
    a = ap.parse_args()
    n = a.mb * 1000 * 1000
    script = os.path.join(HERE, "fetch.qvs")
    plain, pinfo = start("http")
    tls, tinfo = start("https")
    work = tempfile.mkdtemp(prefix="qv_fetch_bench_")
    out = os.path.join(work, "body.bin")
    env = dict(os.environ, QVSCRIPT_CA_FILE=tinfo["ca"])
    rows = []
    try:
        for scheme, port in (("http", pinfo["port"]), ("https", tinfo["port"])):
            host = "localhost" if scheme == "https" else "127.0.0.1"
            url = f"{scheme}://{host}:{port}/bytes?n={n}"
            # The peer makes the body once per size: not inside a timed run.
            subprocess.run(["/usr/bin/curl", "-s", "--cacert", tinfo["ca"], "-o", "/dev/null", url], check=False)
            cases = [
                (f"{scheme} qvscript GetContents (file)", [a.qvscript, script, url, "file", out]),
                (f"{scheme} qvscript GetContentsToBuffer (memory)", [a.qvscript, script, url, "memory"]),
                (f"{scheme} curl -o (file)", ["/usr/bin/curl", "-s", "--cacert", tinfo["ca"], "-o", out, url]),
            ]
            for name, argv in cases:
                if a.only and not any(o in name for o in a.only.split(",")):
                    continue
                best = None
                for _ in range(a.runs):
                    r = timed(argv, env)
                    if r["status"] != 0 or (r["out"] and r["out"] != str(n)):
                        print(f"{name}: failed ({r['status']}, {r['out']!r})", file=sys.stderr)
                    if best is None or r["cpu"] < best["cpu"]:
                        best = r
                rows.append((name, best))
                print(f"{name:48s} CPU {best['cpu']:6.2f} s  wall {best['wall']:6.2f} s  "
                      f"peak RSS {best['rss']:7.1f} MB", flush=True)
    finally:
        for p in (plain, tls):
            os.kill(p.pid, signal.SIGTERM)
            p.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
