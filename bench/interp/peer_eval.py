#!/usr/bin/python3
"""The peer's figures (CPython) for the workloads of bench_eval."""
import timeit


def integer_loop():
    s = 0
    for i in range(100000):
        s += (i * 3) % 7


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def add3(a, b, c):
    return a + b + c


def calls_in_a_loop():
    s = 0
    for i in range(20000):
        s = s + add3(i, 7, 1) % 5


def array_fill_sum():
    a = [0] * 10000
    for i in range(10000):
        a[i] = i
    s = 0
    for i in range(10000):
        s += a[i]


def string_build():
    s = ""
    for _ in range(2000):
        s = s + "x"


for name, fn in [("IntegerLoop", integer_loop), ("Fib", lambda: fib(18)),
                 ("CallsInALoop", calls_in_a_loop),
                 ("ArrayFillSum", array_fill_sum), ("StringBuild", string_build)]:
    n = 5
    t = timeit.timeit(fn, number=n) / n
    print(f"{name:14s} {t * 1000:10.3f} ms")
