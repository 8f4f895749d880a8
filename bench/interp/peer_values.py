#!/usr/bin/env python3
"""Peer figures for bench_interp's value benchmarks: the same operations on
CPython ints, strings and a dict of 1,000 locals."""
import timeit

def ns(stmt, setup="", number=2_000_000):
    t = timeit.timeit(stmt, setup=setup, number=number)
    return t / number * 1e9

cases = [
    ("AddIntInt", "a + b", "a = 12345; b = 678"),
    ("ModuloIntInt", "a % b", "a = 123456; b = 7"),
    ("LessIntInt", "a < b", "a = 999; b = 1000000"),
    ("ConcatStrings", "a + b", "a = 'hello, '; b = 'world'"),
    ("ToInt32", "int(a)", "a = -123456"),
    ("LocalLookupAndAssign", "d['local/main:v500']; d['local/main:v501'] = 5",
     "d = {'local/main:v%d' % i: 1 for i in range(1000)}"),
]
for name, stmt, setup in cases:
    print("%-22s %8.1f ns" % (name, ns(stmt, setup)))
