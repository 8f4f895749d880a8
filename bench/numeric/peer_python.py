#!/usr/bin/python3
"""CPython figures for the operands of bench_numeric (ns per operation)."""
import timeit

M = 1 << 1024
MASK = M - 1
a = 3 ** 640 % M
b = 7 ** 180
b2 = b + 12345
c = 1000000007
mx = MASK
mx_text = str(mx)


def bench(name, stmt, env):
    t = timeit.Timer(stmt, globals=env)
    n, _ = t.autorange()
    best = min(t.repeat(repeat=5, number=n)) / n
    print(f'{name:<36}{best * 1e9:10.1f} ns')


env = dict(a=a, b=b, b2=b2, c=c, mx=mx, mx_text=mx_text, MASK=MASK)
print('CPython int (same operands as bench_numeric)')
bench('Int1024_Mul_512x512', '(b * b2) & MASK', env)
bench('Int1024_Mul_1024x1024', '(a * a) & MASK', env)
bench('Int1024_DivMod_1024by512', 'divmod(a, b)', env)
bench('Int1024_DivMod_1024by30bit', 'divmod(a, c)', env)
bench('Int1024_ToText_309digits', 'str(mx)', env)
bench('Int1024_Parse_309digits', 'int(mx_text)', env)
