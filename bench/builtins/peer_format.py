#!/usr/bin/python3
"""Peer figures for bench_format: CPython's % formatting and buffered writes."""
import io
import os
import timeit

def report(name, seconds, loops):
    print(f"{name:28s} {seconds / loops * 1e9:10.1f} ns")

n = 200000
report("peer_sprintf_mixed", timeit.timeit(
    lambda: "value=%d name=%s real=%s\n" % (123456, "text", "3.14159"), number=n), n)
plain = "x" * 4096
report("peer_sprintf_long_plain", timeit.timeit(lambda: "%s" % plain, number=n), n)
out = io.BufferedWriter(io.FileIO(os.open(os.devnull, os.O_WRONLY), "w"), 8192)
line = b"a line of console output\r\n"
def hundred():
    for _ in range(100):
        out.write(line)
report("peer_console_out_100_lines", timeit.timeit(hundred, number=20000), 20000)
