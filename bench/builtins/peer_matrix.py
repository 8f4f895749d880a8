#!/usr/bin/python3
"""Peer figures for bench_builtins_matrix: decimal matrices at 308 digits and
the finance month search in floats."""
import decimal
import timeit

decimal.getcontext().prec = 308
decimal.getcontext().rounding = decimal.ROUND_DOWN
D = decimal.Decimal


def cells(n, seed):
    return [D(i * 7 + seed) / D(3) for i in range(n * n)]


def mul(a, b, n):
    out = [D(0)] * (n * n)
    for i in range(n):
        for j in range(n):
            s = D(0)
            for k in range(n):
                s += a[i * n + k] * b[k * n + j]
            out[i * n + j] = s
    return out


def search(p, amount, k):
    w = 0.0833333358168602
    g = t = 0.0
    s = 1.0
    while g < amount:
        g = p * ((1 + k) ** ((t + 1) / 12) - (1 + k) ** w) / ((1 + k) ** w - 1)
        d = amount - g
        if d < p:
            s = 0.01
        elif d < 1.5 * p:
            s = 0.2
        elif d < 2 * p:
            s = 0.5
        t += s
    return t - s


def report(name, seconds, loops, items=1):
    print(f"{name:32s} {seconds / loops * 1e9:12.1f} ns  {seconds / loops / items * 1e9:10.1f} ns/item")


for n, loops in ((4, 2000), (16, 20)):
    a, b = cells(n, 1), cells(n, 2)
    report(f"peer_matrix_mul/{n}", timeit.timeit(lambda: mul(a, b, n), number=loops), loops, n ** 3)
a, b = cells(16, 1), cells(16, 2)
report("peer_matrix_add/16", timeit.timeit(lambda: [x + y for x, y in zip(a, b)], number=2000), 2000, 256)
report("peer_finance_month_search", timeit.timeit(lambda: search(100, 100000, 0.05), number=20), 20)
