#!/usr/bin/env python3
"""Oracle vectors for Int1024, computed with Python's int modulo 2^1024.

Writes data/int1024_vectors.txt.  Each line is an operation name followed by
hexadecimal fields (values without 0x; texts as the hex of their bytes):

  add|sub|mul|and|or|xor  a b r
  divmod                  a b q r
  not|neg|sqrt            a r
  shl|shr                 a n r          (n signed decimal)
  cmp                     a b c          (c = -1, 0, 1)
  totext                  a text measure (measure decimal)
  parse                   radix text r   (radix decimal)
  low64                   a u64          (value mod 2^64, hex)

Run:  python3 tests/numeric/gen_int1024_vectors.py   (deterministic: fixed seed)
"""
import os
import random

M = 1 << 1024
MASK = M - 1


def h(x):
    return format(x, 'x')


def th(s):
    return s.encode('latin-1').hex() or '-'


def sqrt_model(n):
    """The engine's Newton iteration, step by step, modulo 2^1024."""
    if n == 0:
        return 0
    b = n.bit_length()
    x = n >> (b // 2)
    half = n >> 1
    not_one = MASK ^ 1
    for _ in range(4096):
        delta = (half // x - (x >> 1)) % M
        x = (x + delta) % M
        if delta & not_one == 0:
            break
    return x


def parse_model(text, radix):
    """Right-to-left place-value parse of the run of digits that ends the text."""
    def val(c):
        if '0' <= c <= '9':
            return ord(c) - 48
        if 'A' <= c <= 'F':
            return ord(c) - 55
        if 'a' <= c <= 'f':
            return ord(c) - 87
        return 9999
    r, place = 0, 1
    dot = text.rfind('.')
    i = (dot if dot >= 0 else len(text)) - 1
    while i >= 0:
        v = val(text[i])
        if v >= radix:
            break
        r = (r + place * v) % M
        place = (place * radix) % M
        i -= 1
    return r


def measure(a):
    if a == 0:
        return 1
    chunks = 0
    while a:
        a //= 10 ** 9
        chunks += 1
    return 9 * chunks


def main():
    rnd = random.Random(1024)
    special = [0, 1, 2, 3, 5, 7, 9, 10, 100, 10 ** 9 - 1, 10 ** 9, 10 ** 9 + 1,
               (1 << 32) - 1, 1 << 32, (1 << 64) - 1, 1 << 64, (1 << 64) + 5,
               1 << 63, 1 << 512, (1 << 512) - 1, 1 << 1023, M - 1, M - 5,
               10 ** 200 + 7, 10 ** 180 + 3, 10 ** 300, 10 ** 308, 3 ** 600 % M]

    def rand_val():
        kind = rnd.randrange(6)
        if kind == 0:
            return rnd.choice(special)
        if kind == 1:
            return rnd.getrandbits(rnd.randrange(1, 65))
        if kind == 2:
            return rnd.getrandbits(rnd.randrange(1, 1025))
        if kind == 3:  # long runs of ones / zeros stress carries and Knuth's corrections
            bits = rnd.randrange(1, 1025)
            lo = rnd.randrange(0, bits)
            return ((1 << bits) - 1) ^ ((1 << lo) - 1)
        if kind == 4:
            return rnd.getrandbits(1024)
        return (rnd.getrandbits(32) << rnd.randrange(0, 992)) | rnd.getrandbits(32)

    pairs = [(10 ** 200 + 7, 10 ** 180 + 3), (1 << 1023, 3), (M - 1, M - 1), (7, 2),
             (M - 1, 1), (1 << 1023, 2), (0, 5), (5, 0), (10 ** 300, 10 ** 150 + 1),
             ((1 << 1024) - 1, (1 << 512) + 1), ((1 << 64) + 5, (1 << 32) + 1)]
    for _ in range(250):
        pairs.append((rand_val(), rand_val()))

    out = []
    for a, b in pairs:
        out.append(f'add {h(a)} {h(b)} {h((a + b) % M)}')
        out.append(f'sub {h(a)} {h(b)} {h((a - b) % M)}')
        out.append(f'mul {h(a)} {h(b)} {h((a * b) % M)}')
        out.append(f'and {h(a)} {h(b)} {h(a & b)}')
        out.append(f'or {h(a)} {h(b)} {h(a | b)}')
        out.append(f'xor {h(a)} {h(b)} {h(a ^ b)}')
        c = (a > b) - (a < b)
        out.append(f'cmp {h(a)} {h(b)} {c}')
        if b:
            out.append(f'divmod {h(a)} {h(b)} {h(a // b)} {h(a % b)}')
        # Divisor cut to a few words to exercise the short and Knuth paths alike.
        bs = b >> rnd.randrange(0, 1024)
        if bs:
            out.append(f'divmod {h(a)} {h(bs)} {h(a // bs)} {h(a % bs)}')

    singles = special + [rand_val() for _ in range(120)]
    for a in singles:
        out.append(f'not {h(a)} {h(MASK ^ a)}')
        out.append(f'neg {h(a)} {h((-a) % M)}')
        out.append(f'sqrt {h(a)} {h(sqrt_model(a))}')
        out.append(f'totext {h(a)} {th(str(a))} {measure(a)}')
        out.append(f'low64 {h(a)} {h(a % (1 << 64))}')
        for n in rnd.sample((-5, 0, 1, 31, 32, 33, 63, 64, 500, 1023, 1024, 5000), 4) + [rnd.randrange(1, 1024)]:
            out.append(f'shl {h(a)} {n} {h((a << n) % M if n > 0 else a)}')
            out.append(f'shr {h(a)} {n} {h(a >> n if n > 0 else a)}')

    texts = ['123', '-123', 'x12', '12 ', '123.9', '.5', '12a', 'FF', 'ff', '', '0', '007',
             '1.2.3', '99999999999999999999', '1' * 400, '9' * 309, '9' * 310,
             str(M - 1), str(M), str(M + 12345), '  42', 'abc123', '12.', '1e5']
    for _ in range(150):
        n = rnd.randrange(1, 330)
        s = ''.join(rnd.choice('0123456789') for _ in range(n))
        if rnd.random() < 0.3:
            pos = rnd.randrange(0, len(s) + 1)
            s = s[:pos] + rnd.choice(['.', '-', ' ', 'z', 'F']) + s[pos:]
        texts.append(s)
    hex_texts = ['ff', 'FF', 'dead.beef', 'xFFFF', '0x1f', 'F' * 256, 'f' * 300, 'g12', '']
    for _ in range(60):
        hex_texts.append(''.join(rnd.choice('0123456789abcdefABCDEF') for _ in range(rnd.randrange(1, 300))))
    for t in texts:
        out.append(f'parse 10 {th(t)} {h(parse_model(t, 10))}')
    for t in hex_texts:
        out.append(f'parse 16 {th(t)} {h(parse_model(t, 16))}')
    for t in ['101', '777', '19', '12', '1' * 1100]:
        for radix in (2, 8):
            out.append(f'parse {radix} {th(t)} {h(parse_model(t, radix))}')

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data', 'int1024_vectors.txt')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print(f'{len(out)} vectors -> {path}')


if __name__ == '__main__':
    main()
