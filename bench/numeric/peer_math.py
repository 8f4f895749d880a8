#!/usr/bin/python3
"""bc -l (scale=308) and Python decimal (prec=308) figures for the inputs of the
BM_Math_* benchmarks of bench_numeric (microseconds per call)."""
import decimal
import shutil
import subprocess
import time
import timeit
from decimal import Decimal

X = '1.2345678901234567890123456789'


def bc_time(expr, n=200):
    if not shutil.which('bc'):
        return None
    prog = f'scale=308\nx={X}\nfor (i = 0; i < {n}; i++) {{ y = {expr} }}\n'
    empty = f'scale=308\nx={X}\nfor (i = 0; i < {n}; i++) {{ y = x }}\n'
    def run(p):
        t = time.perf_counter()
        subprocess.run(['bc', '-l'], input=p, capture_output=True, text=True, check=True)
        return time.perf_counter() - t
    return (run(prog) - run(empty)) / n * 1e6


def dec_sin(x):
    """Taylor series from the decimal module's documentation recipes."""
    decimal.getcontext().prec += 2
    i, lasts, s, fact, num, sign = 1, 0, x, 1, x, 1
    while s != lasts:
        lasts = s
        i += 2
        fact *= i * (i - 1)
        num *= x * x
        sign *= -1
        s += num / fact * sign
    decimal.getcontext().prec -= 2
    return +s


def dec_time(stmt, env):
    t = timeit.Timer(stmt, globals=env)
    n, _ = t.autorange()
    return min(t.repeat(repeat=3, number=n)) / n * 1e6


decimal.setcontext(decimal.Context(prec=308, Emax=10 ** 6, Emin=-10 ** 6))
x = Decimal(X)
env = dict(x=x, dec_sin=dec_sin)
rows = [('Math_Sqrt', 'sqrt(x)', 'x.sqrt()'), ('Math_Exp', 'e(x)', 'x.exp()'),
        ('Math_Ln', 'l(x)', 'x.ln()'), ('Math_Sin', 's(x)', 'dec_sin(x)')]
print(f'{"function":<12}{"bc -l (us)":>14}{"decimal (us)":>16}')
for name, bc_expr, dec_stmt in rows:
    b = bc_time(bc_expr)
    d = dec_time(dec_stmt, env)
    print(f'{name:<12}{(f"{b:.1f}" if b is not None else "n/a"):>14}{d:>16.1f}')
