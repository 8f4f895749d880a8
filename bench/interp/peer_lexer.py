#!/usr/bin/python3
"""Peer figures for bench_interp: CPython's tokenize over the same sample text
(20 copies), and a dict lookup per name for the classification benchmark."""
import io
import os
import time
import tokenize

here = os.path.dirname(os.path.abspath(__file__))
text = open(os.path.join(here, "sample.qvs"), encoding="latin-1").read() * 20
# The sample is not Python; keep it tokenizable by turning comments and
# backslashes into Python-friendly forms of the same length.
text = text.replace("//", "# ").replace("\\", "/")

def lex():
    n = 0
    for _ in tokenize.generate_tokens(io.StringIO(text).readline):
        n += 1
    return n

reps = 20
t0 = time.perf_counter()
for _ in range(reps):
    count = lex()
t1 = time.perf_counter()
per = (t1 - t0) / reps
print(f"python tokenize: {per * 1e6:.1f} us per text, {count / per / 1e6:.2f} M tokens/s, "
      f"{len(text) / per / 1e6:.1f} MB/s")

table = {n: i for i, n in enumerate(["printf", "QVNet_HTTPClient_CloseHandle", "while", "bigfloat", "fib"] + [f"b{i}" for i in range(400)])}
names = ["printf", "QVNet_HTTPClient_CloseHandle", "while", "bigfloat", "fib", "counter", "x"]
reps = 200000
t0 = time.perf_counter()
for _ in range(reps):
    for n in names:
        table.get(n)
t1 = time.perf_counter()
print(f"python dict lookups: {(t1 - t0) / (reps * len(names)) * 1e9:.1f} ns per name")
