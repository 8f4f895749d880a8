#!/usr/bin/python3
"""Peer figures for bench_host_text: the same operations in CPython's standard
library (str.replace, urllib.parse quoting, str.split, a regular expression in
place of the scan engine, time.localtime/mktime, a deque as key queue and
fnmatch). Prints nanoseconds per operation."""
import collections
import fnmatch
import os
import re
import time
import timeit
import urllib.parse


def words(n):
    s = ""
    while len(s) < n:
        s += "alpha beta gamma delta "
    return s[:n]


def bench(name, fn, number):
    t = min(timeit.repeat(fn, number=number, repeat=5))
    print(f"{name:28s} {t / number * 1e9:12.1f} ns")


def main():
    os.environ.setdefault("TZ", "UTC")
    time.tzset()
    t1k, t64k = words(1 << 10), words(1 << 16)
    bench("ReplaceAll/1024", lambda: t1k.replace("beta", "BETA!"), 20000)
    bench("ReplaceAll/65536", lambda: t64k.replace("beta", "BETA!"), 500)
    aa = "a" * (1 << 16)

    def shrink():
        s = aa
        while "aa" in s:
            s = s.replace("aa", "a")
        return s
    bench("ReplaceAllShrinking/65536", shrink, 200)
    enc = (words(4096) + "\uac00?&=").encode("utf-8")
    bench("QueryEncode", lambda: urllib.parse.quote_plus(enc, safe="%&+="), 2000)
    dec = ""
    while len(dec) < 4096:
        dec += "alpha+beta%20gamma%EA%B0%80&"
    bench("QueryDecode", lambda: urllib.parse.unquote_to_bytes(dec.replace("+", " ")), 2000)
    fields = "".join(f"field{i}," for i in range(200))
    bench("TokenGetAll", lambda: [f for f in fields.split(",")], 20000)
    rx = re.compile(r"\s*(-?\d+)\s*(\S+)\s*([a-z]*)(-?\d+)")
    bench("ScanText", lambda: rx.match("  -1234 hello abc123").groups(), 200000)
    out = bytearray()
    t1kb = t1k.encode()
    bench("WriteText/1024", lambda: out.extend(t1kb) or out.clear(), 200000)
    bench("TimestampFromTime", lambda: time.localtime(1700000000), 200000)
    bench("TimestampToTime", lambda: time.mktime((2024, 2, 29, 12, 0, 0, 0, 0, -1)), 200000)
    q = collections.deque()

    def pushpop():
        for i in range(64):
            q.append(i)
        for _ in range(64):
            q.popleft()
    bench("KeyQueuePushPop (64 keys)", pushpop, 20000)
    pat = re.compile(fnmatch.translate("*report*2024*.txt"), re.IGNORECASE)
    bench("WildcardMatch", lambda: pat.match("annual_report_final_2024_v2.txt"), 200000)


if __name__ == "__main__":
    main()
