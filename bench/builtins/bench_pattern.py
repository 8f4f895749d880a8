#!/usr/bin/python3
"""Peer figures for bench_builtins_pattern: the same expressions with Python's re."""
import re
import timeit

try:  # the uncached compiler behind re.compile
    from re import _compiler as sre_compiler
except ImportError:  # Python < 3.11
    import sre_compile as sre_compiler

URL_EXPR = r"^(\w+)://(?:([^:@/]*)(?::([^@/]*))?@)?([^:/?#]+)(?::(\d+))?([^?#]*)(\?[^#]*)?"
URL = b"http://user:secret@www.example.com:8080/path/to/file.html?q=1&r=2"
HEADER_EXPR = rb"^([^:]+):\s*(.*)$"
HEADER = b"Content-Type: text/html; charset=UTF-8"

text = b""
while len(text) < 65536:
    text += b"lorem ipsum dolor sit amet, consectetur adipiscing elit "
text += b"ERROR 1234: disk full"

url_re = re.compile(URL_EXPR.encode())
header_re = re.compile(HEADER_EXPR)
search_re = re.compile(rb"ERROR (\d+): (.*)")
search_ci = re.compile(rb"error (\d+): (.*)", re.IGNORECASE)


def header_groups():
    m = header_re.search(HEADER)
    return m.group(1), m.group(2)


def bench(name, fn, bytes_per_call=0):
    t = timeit.Timer(fn)
    n, _ = t.autorange()
    best = min(t.repeat(repeat=3, number=n)) / n
    extra = f"  {bytes_per_call / best / 2**20:.1f} MiB/s" if bytes_per_call else ""
    print(f"{name:28s} {best * 1e9:12.0f} ns{extra}")


bench("BM_CompileUrl", lambda: sre_compiler.compile(URL_EXPR.encode(), 0))
bench("BM_ExecUrl", lambda: url_re.search(URL))
bench("BM_ExecHeaderAndGroups", header_groups)
bench("BM_Search64K", lambda: search_re.search(text), len(text))
bench("BM_Search64KCaseless", lambda: search_ci.search(text), len(text))
