#!/usr/bin/python3
"""Python decimal (prec=308) figures for the BigFloat operands of bench_numeric."""
import decimal
import timeit
from decimal import Decimal

ctx = decimal.Context(prec=308, Emax=10 ** 6, Emin=-10 ** 6)
decimal.setcontext(ctx)


def digits_of(n, seed):
    s, v = [], seed
    for _ in range(n):
        v = (v * 1103515245 + 12345) & 0xFFFFFFFF
        s.append(chr(ord('1') + (v >> 16) % 9))
    return ''.join(s)


a20 = Decimal('1234567890.1234567891')
b20 = Decimal('98765.432109876543211')
a300 = Decimal(digits_of(300, 1)).scaleb(-150)
b300 = Decimal(digits_of(300, 2)).scaleb(-160)


def bench(name, stmt, env):
    t = timeit.Timer(stmt, globals=env)
    n, _ = t.autorange()
    best = min(t.repeat(repeat=5, number=n)) / n
    print(f'{name:<32}{best * 1e9:10.1f} ns')


print('Python decimal, prec=308 (same operands as bench_numeric)')
for d, a, b in ((20, a20, b20), (300, a300, b300)):
    env = dict(a=a, b=b)
    bench(f'BigFloat_Add<{d}>', 'a + b', env)
    bench(f'BigFloat_Sub<{d}>', 'a - b', env)
    bench(f'BigFloat_Mul<{d}>', 'a * b', env)
    bench(f'BigFloat_Div<{d}>', 'a / b', env)
    bench(f'BigFloat_ToText<{d}>', 'str(a)', env)
    bench(f'BigFloat_Compare<{d}>', 'a < b', env)
env = dict(a=Decimal(-19088743), b=Decimal(4096), c=Decimal(19088743), d=Decimal(120),
           t=Decimal('-4660.3376464843750'), int=int, one=Decimal(1), odd=Decimal(399999))
bench('BigFloat_DivShortExact', 'a / b', env)
bench('BigFloat_DivShortInexact', 'c / d', env)
bench('BigFloat_DivOneByOdd', 'one / odd', env)
odds = [Decimal(2 * k + 1) for k in range(200000)]
each = dict(one=Decimal(1), it=iter(odds * 1000), next=next)
bench('BigFloat_DivOneByEachOdd', 'one / next(it)', each)
bench('BigFloat_TruncShort', 'int(t)', env)
zeros = dict(a=Decimal(digits_of(298, 3) + '25').scaleb(-300), b=Decimal(digits_of(298, 4) + '75').scaleb(-300))
bench('BigFloat_AddEndsInZeros', 'a + b', zeros)
env = dict(a=a300, step=Decimal('0.001'), float=float, Decimal=Decimal)
bench('BigFloat_MulByLimb', 'a * step', env)
env = dict(a=a300, c=Decimal(digits_of(300, 2)).scaleb(-153), zero=Decimal(0))
bench('BigFloat_Square300', 'a * a', env)
bench('BigFloat_SubWidened300', 'a - c', env)
bench('BigFloat_ZeroMinus300', 'zero - a', env)
env = dict(a=a300, step=Decimal('0.001'), float=float, Decimal=Decimal)
env['a'] = Decimal(digits_of(300, 1)).scaleb(-299)
bench('BigFloat_ToDouble300', 'float(a)', env)
bench('BigFloat_NarrowFloat64', "Decimal('%.13f' % float(a))", env)
env = dict(a=Decimal('12345.5'), h=Decimal('0.000005'), one=Decimal('1.0'), x=Decimal('0.00381059980025'),
           n=Decimal(digits_of(300, 1)).scaleb(-299), half=Decimal('0.5'),
           fa=12345.5, fh=0.000005, fone=1.0, fx=0.00381059980025)
bench('BigFloat_MulShortDecimals', 'a * h', env)
bench('BigFloat_AddShortDecimals', 'one + x', env)
bench('BigFloat_AddShortToLong', 'n + half', env)
long307 = Decimal(digits_of(307, 5))
for gap in (1, 2, 7):
    env = dict(a=long307.scaleb(-306), b=Decimal(digits_of(306, 6)).scaleb(-306 - gap))
    bench(f'BigFloat_AddCut306<{gap}>', 'a + b', env)
bench('BigFloat_MulCut307', 'four * a', dict(four=Decimal(4), a=long307.scaleb(-306)))
for k in (1, 2, 7, 19):
    env = dict(a=long307, k=-k, down=decimal.ROUND_DOWN)
    bench(f'Limbs_Cut307<{k}>', 'a.scaleb(k).to_integral_value(rounding=down)', env)
# The same steps on CPython floats, which the float64 workloads run in Python.
bench('float a * h', 'fa * fh', env)
bench('float 1 + x', 'fone + fx', env)
