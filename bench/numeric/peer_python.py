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

# The steps of the bignum script workload, s = (s + a * (a + i)) % m, in Python
# ints (bench_biginteger.cpp has the engine's; Python keeps every digit).
w = dict(
    a=1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890,
    m=98765432109876543210987654321098765432109876543210987654321,
    s=23506894989752591493380359149338035945416960107681519568264)
w['a1'] = w['a'] + 12345 - 6
w['p'] = w['a'] * w['a1']
w['x'] = w['s'] + w['p']
print('CPython int (the bignum workload\'s steps)')
for name, stmt in [('BigInteger_Add_100digits', 'a + 12345'), ('BigInteger_Mul_100x100digits', 'a * a1'),
                   ('BigInteger_AddReal_200digits', 's + p'), ('BigInteger_RealMod_200by59digits', 'x % m'),
                   ('Int1024_DivMod_200by59digits', 'divmod(x, m)')]:
    bench(name, stmt, w)

# The steps of the modpow script workload, (r * b) % m over m = 2^61 - 1.
w = dict(m=2305843009213693951, r=1234567890123456789, b=2222222222222222227, r0=1234567890123456780)
w['p'] = w['r'] * w['b']
w['p0'] = w['r0'] * w['b']
print('CPython int (the modpow workload\'s steps)')
for name, stmt in [('BigInteger_Mul_61x61bits', 'r * b'), ('BigInteger_RealMod_122by61bits', 'p % m'),
                   ('BigInteger_RealMod_122by61bitsScaled', 'p0 % m')]:
    bench(name, stmt, w)
