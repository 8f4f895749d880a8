#!/usr/bin/python3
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
    ("ModuloRealInt", "a % b", "a = 123456.0; b = 7"),
    ("ModuloRealIntZero", "a % b", "a = 123459.0; b = 7"),
    ("AddIntRealIntoInt", "int(a + b)", "a = 2999990; b = 5.0"),
    ("LessRealInt", "a < b", "a = 999.0; b = 1000000"),
    ("DivideExact", "a / b", "a = 123456; b = 64"),
    ("IncrementInt", "a += 1", "a = 0"),
    ("TruthInt", "bool(a)", "a = 1"),
    ("StoreIntegerIntoFloat64", "float(n)", "n = 123456"),
    ("MultiplyFloat64", "a * b", "a = 12345.5; b = 0.000005"),
    ("ShortRealParameter", "f(x)", "f = lambda v: v; x = 0.6172825"),
    ("CopyAndFreeInt", "b = a", "a = 123456"),
    ("NewAndFree", "object()", ""),
    ("LocalLookupAndAssign", "d['local/main:v500']; d['local/main:v501'] = 5",
     "d = {'local/main:v%d' % i: 1 for i in range(1000)}"),
    # y = a * b / 4096 + c into an int: CPython's float quotient, and the
    # exact one of fractions.Fraction.
    ("FixedPointStepFloat", "y = int(p / 4096 + c)", "p = 1234 * -2345; c = 77"),
    ("FixedPointStepFraction", "y = int(Fraction(p, 4096) + c)",
     "from fractions import Fraction; p = 1234 * -2345; c = 77"),
]
for name, stmt, setup in cases:
    print("%-24s %8.1f ns" % (name, ns(stmt, setup)))
