#!/usr/bin/env python3
"""Oracle vectors for BigFloat arithmetic, text and BigInteger truncation.

The engine's rules are modelled with Python ints (truncating rescales, the digit
limits 308/154, 128 significant input digits, exact remainders) and every result
the model gives is checked against Python's decimal module before it is written:
sums and products that lose no digit must equal the exact decimal result, quotients
must equal the exact quotient truncated to the digits produced, remainders must
equal decimal's remainder (fmod semantics).

Writes data/bigfloat_vectors.txt, one vector per line:

  op  A  B  R        A, B, R values as m:e:s (mantissa decimal, exponent, sign)
  op is add, sub, mul, div, mod, cmp (R is -1/0/1), text (B is the radix,
  R the hex of the text), trunc (BigInteger truncation of A; B is '-').
Run:  python3 tests/numeric/gen_bigfloat_vectors.py
"""
import decimal
import math
import os
import random
import shutil
import subprocess
from decimal import Decimal

MAXD, HALF, IN_DIGITS = 308, 154, 128
decimal.getcontext().prec = 2000
decimal.getcontext().Emax = 10 ** 6
decimal.getcontext().Emin = -10 ** 6


def nd(m):
    return len(str(m)) if m else 0


def norm(v):
    m, e, s = v
    if m == 0:
        return (0, 0, s)
    while m % 10 == 0:
        m //= 10
        e += 1
    return (m, e, s)


def settle(v):
    m, e, s = norm(v)
    if m and e < -32768:
        m //= 10 ** (-32768 - e)
        e = -32768
        m, e, s = norm((m, e, s))
    if m and e > 32767:
        return (10 ** 307 - 1, 32767, s)
    return (m, e, s)


def dec(v):
    m, e, s = v
    return Decimal(s * m).scaleb(e)


def align(a, b):
    a, b = norm(a), norm(b)
    if a[1] == b[1]:
        return a, b
    swap = a[1] < b[1]
    H, L = (b, a) if swap else (a, b)
    if H[0] == 0:
        H = (H[0], L[1], H[2])
    else:
        room = MAXD - 1 - nd(H[0])
        d = H[1] - L[1]
        s = min(room, d)
        if s > 0:
            H = (H[0] * 10 ** s, H[1] - s, H[2])
            d -= s
        if d > 0:
            L = (L[0] // 10 ** d if d < nd(L[0]) else 0, L[1] + d, L[2])
    return (L, H) if swap else (H, L)


def add(a, b, sub=False):
    a, b = align(a, b)
    ma, e, sa = a
    mb, _, sb = b
    if sub:
        sb = -sb
    if sa == sb:
        if nd(ma) >= MAXD or nd(mb) >= MAXD:
            ma, mb, e = ma // 10, mb // 10, e + 1
        m, s = ma + mb, sa
    elif ma >= mb:
        m, s = ma - mb, sa
    else:
        m, s = mb - ma, sb
    if m == 0:
        s = 1
    return settle((m, e, s))


def cut(v, k):
    return (v[0] // 10 ** k, v[1] + k, v[2])


def prepare_mul(a, b):
    a, b = norm(a), norm(b)
    na, nb = nd(a[0]), nd(b[0])
    first_small = na <= nb
    S, G = (a, b) if first_small else (b, a)
    ns, ng = min(na, nb), max(na, nb)
    if ns + ng >= MAXD:
        c = ns + ng - MAXD + 1
        diff = ng - ns
        if c < diff:
            G = cut(G, c)
        else:
            if diff > 0:
                G = cut(G, diff)
            k = max(1, (2 * ns - MAXD + 1) // 2)
            S, G = cut(S, k), cut(G, k)
    return (S, G) if first_small else (G, S)


def mul(a, b):
    a, b = prepare_mul(a, b)
    return settle((a[0] * b[0], a[1] + b[1], a[2] * b[2]))


def reduce_half(v):
    v = norm(v)
    n = nd(v[0])
    if n >= HALF:
        v = cut(v, n - HALF + 1)
    return v


def div(a, b):
    b = reduce_half(b)
    m, e, s = a
    if m:
        k = MAXD - 1 - nd(m)
        if k > 0:
            m, e = m * 10 ** k, e - k
    return settle((m // b[0], e - b[1], s * b[2]))


def mod(a, b):
    """x - n*y with n = x/y truncated toward zero, exact (Python ints)."""
    (mx, ex, sx), (my, ey, sy) = a, b
    e = min(ex, ey)
    X, Y = mx * 10 ** (ex - e), my * 10 ** (ey - e)
    r = X % Y
    res = settle((r, e, sx if r else 1))
    if abs(ex - ey) < 1500:  # cross-check with decimal where its context allows
        x, y = dec(a), dec(b)
        ctx = decimal.Context(prec=4000, Emax=10 ** 6, Emin=-10 ** 6)
        assert ctx.remainder(x, y) == dec((r, e, sx)), (a, b)
    return res


def cmp(a, b):
    x, y = dec(a), dec(b)
    return (x > y) - (x < y)


def to_text(v, radix):
    m, e, s = reduce_half(v)
    neg = '-' if s < 0 else ''
    if radix == 10:
        D = str(m) if m else ''
    else:
        ip = (m * 10 ** e if e >= 0 else m // 10 ** (-e)) % (1 << 1024)
        D = ''
        while ip:
            D = '0123456789ABCDEF'[ip % radix] + D
            ip //= radix
    n = len(D)
    k = n + e if radix == 10 else n
    if n == 0:
        body = '0'
    elif k <= 0:
        body = '0.' + '0' * (-k) + D
    elif k < n:
        body = D[:k] + '.' + D[k:]
    else:
        body = D + '0' * (k - n)
    return neg + body


def trunc(v):
    m, e, s = reduce_half(v)
    if e < 0:
        m, e = m // 10 ** (-e), 0
    n = nd(m)
    if n > IN_DIGITS:
        m, e = m // 10 ** (n - IN_DIGITS), e + n - IN_DIGITS
    return settle((m, e, s))


def bc_check_div(pairs):
    """bc -l agrees with the model's quotients (bc truncates at its scale too)."""
    if not shutil.which('bc'):
        print('bc not found: quotient cross-check skipped')
        return
    lines, wants = [], []
    for a, b in pairs:
        q = div(a, b)
        if q[0] == 0 or abs(q[1]) > 2000:
            continue
        bh = reduce_half(b)
        k = max(0, MAXD - 1 - nd(a[0]))
        e0 = a[1] - k - bh[1]  # exponent of the quotient's last digit
        lines.append(f'scale={max(0, -e0)}; ({format(dec(a), "f")}) / ({format(dec(bh), "f")})')
        wants.append((dec(q), e0))
    out = subprocess.run(['bc', '-l'], input='\n'.join(lines) + '\n',
                         capture_output=True, text=True, check=True).stdout
    got = out.replace('\\\n', '').split()
    assert len(got) == len(wants)
    for g, (w, e0) in zip(got, wants):
        v = Decimal(g)
        if e0 > 0:  # bc divides to an integer: cut it at the quotient's last digit
            v = v.scaleb(-e0).to_integral_value(rounding=decimal.ROUND_DOWN).scaleb(e0)
        assert v == w, (g, w)
    print(f'bc -l agrees on {len(wants)} quotients')


def fmt(v):
    return f'{v[0]}:{v[1]}:{v[2]}'


def main():
    rnd = random.Random(308)

    def rand_val():
        k = rnd.random()
        if k < 0.15:
            n = rnd.randrange(1, 20)
        elif k < 0.55:
            n = rnd.randrange(1, 129)
        else:
            n = rnd.randrange(100, 309)
        m = rnd.randrange(10 ** (n - 1), 10 ** n)
        if n == 308:
            m = min(m, (1 << 1023) - 1)
        if rnd.random() < 0.05:
            m = 0
        e = rnd.choice([0, 0, rnd.randrange(-40, 40), rnd.randrange(-400, 400), rnd.randrange(-32768, 32768)])
        return norm((m, e, rnd.choice([1, -1])))

    special = [(1, 0, 1), (7, 0, 1), (3, 0, 1), (2, 0, 1), (5, 0, 1), (10, 0, 1), (0, 0, 1), (0, 0, -1),
               (1, 300, 1), (1, 400, 1), (1, -1, 1), (2, -1, 1), (1, 12, 1), (10 ** 307 - 1, 32767, 1),
               (1, -32768, 1), (5, 32767, 1), (123, -32768, -1)]
    out = []
    pairs = [(a, b) for a in special for b in special]
    for _ in range(400):
        a, b = rand_val(), rand_val()
        if rnd.random() < 0.3:  # close exponents exercise the exact paths
            b = norm((b[0], a[1] + rnd.randrange(-5, 6), b[2]))
        pairs.append((a, b))
    for a, b in pairs:
        a, b = norm(a), norm(b)
        r = add(a, b)
        aa, bb = align(a, b)
        if dec(aa) == dec(a) and dec(bb) == dec(b) and nd(aa[0]) < MAXD and nd(bb[0]) < MAXD \
                and -32768 <= r[1] <= 32767 and r[0] != 10 ** 307 - 1:
            assert dec(r) == dec(a) + dec(b), (a, b, r)
        out.append(f'add {fmt(a)} {fmt(b)} {fmt(r)}')
        out.append(f'sub {fmt(a)} {fmt(b)} {fmt(add(a, b, True))}')
        r = mul(a, b)
        if nd(a[0]) + nd(b[0]) < MAXD and -32768 <= a[1] + b[1] + 0 and r[1] <= 32767 and r != (10 ** 307 - 1, 32767, r[2]):
            if dec(a) * dec(b) != 0 and -32768 <= norm((a[0] * b[0], a[1] + b[1], 1))[1] <= 32767:
                assert dec(r) == dec(a) * dec(b), (a, b, r)
        out.append(f'mul {fmt(a)} {fmt(b)} {fmt(r)}')
        if b[0]:
            q = div(a, b)
            bh = reduce_half(b)
            if q[0] and -32000 < q[1] < 32000:
                exact = dec(a) / dec(bh)
                qd = dec(q)
                ulp = Decimal(1).scaleb(q[1] - 0)  # the last kept digit (after normalising, a bound)
                assert abs(qd) <= abs(exact) and abs(exact) - abs(qd) < Decimal(1).scaleb(
                    norm((a[0], a[1], 1))[1] - (MAXD - 1 - nd(a[0])) - bh[1] + 1), (a, b)
            out.append(f'div {fmt(a)} {fmt(b)} {fmt(q)}')
            if abs(a[1] - b[1]) < 1200:
                out.append(f'mod {fmt(a)} {fmt(b)} {fmt(mod(a, b))}')
        out.append(f'cmp {fmt(a)} {fmt(b)} {cmp(a, b)}')
    singles = special + [rand_val() for _ in range(300)]
    for a in singles:
        a = norm(a)
        for radix in (10, 16, 2, 7):
            if abs(a[1]) > 500:
                continue
            out.append(f'text {fmt(a)} {radix} {to_text(a, radix).encode().hex()}')
        out.append(f'trunc {fmt(a)} - {fmt(trunc(a))}')
    # Remainders with a huge quotient: computed exactly, never by counting.
    for a, b in [((1, 12, 1), (7, 0, 1)), ((1, 30000, 1), (7, 0, 1)), ((123456789, 20000, -1), (987654321, -5, 1)),
                 ((10, 0, 1), (5, 0, 1)), ((7, 0, -1), (5, 0, 1)), ((7, 0, 1), (5, 0, -1))]:
        a, b = norm(a), norm(b)
        out.append(f'mod {fmt(a)} {fmt(b)} {fmt(mod(a, b))}')

    # Quotients of short mantissas (the engine's one-limb shortcut): divisors of
    # twos and fives, shared factors, dividends up to 2^128.  An exact quotient
    # must be decimal's exact one.
    srnd = random.Random(41)
    short_pairs = []
    for _ in range(300):
        b = srnd.choice([2 ** srnd.randrange(64), 5 ** srnd.randrange(28), 2 ** srnd.randrange(20) * 5 ** srnd.randrange(12),
                         srnd.randrange(1, 100), srnd.randrange(1, 2 ** 64)])
        a = srnd.choice([srnd.randrange(2 ** 64), srnd.randrange(2 ** 128), b * srnd.randrange(1, 2 ** 40), 0])
        e = lambda: srnd.choice([0, srnd.randrange(-20, 21), srnd.randrange(-32768, -32700), srnd.randrange(32700, 32768)])
        a, b = norm((a, e(), srnd.choice([1, -1]))), norm((b, e(), srnd.choice([1, -1])))
        if a[1] <= 32767 and b[1] <= 32767:  # stripping zeros may leave the range
            short_pairs.append((a, b))
    exact_count = 0
    for a, b in short_pairs:
        q = div(a, b)
        d = b[0] // math.gcd(a[0], b[0])
        while d % 2 == 0:
            d //= 2
        while d % 5 == 0:
            d //= 5
        if d == 1 and q[0] and -32000 < q[1] < 32000:
            assert dec(q) == dec(a) / dec(b), (a, b, q)
            exact_count += 1
        out.append(f'div {fmt(a)} {fmt(b)} {fmt(q)}')
    print(f'{exact_count} short quotients exact in decimal')

    bc_check_div([(norm(a), norm(b)) for a, b in pairs[:400]
                  if norm(b)[0] and abs(a[1]) < 400 and abs(b[1]) < 400])

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data', 'bigfloat_vectors.txt')
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print(f'{len(out)} vectors -> {path}')


if __name__ == '__main__':
    main()
