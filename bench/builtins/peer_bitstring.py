#!/usr/bin/python3
"""Peer figures for bench_bitstring: the same operations on 64 KiB in CPython
(big-integer shifts, bytes XOR through int.from_bytes)."""
import timeit

def buffer():
    x = 12345
    out = bytearray(64 * 1024)
    for i in range(len(out)):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)

data = buffer()
n = len(data)
mask = (b"0123456789abcdef" * (n // 16))

def shift_right3():
    v = int.from_bytes(data, "big") >> 3
    return v.to_bytes(n, "big")

def shift_left11():
    v = (int.from_bytes(data, "big") << 11) & ((1 << (8 * n)) - 1)
    return v.to_bytes(n, "big")[: n - 1]

def xor16():
    return (int.from_bytes(data, "little") ^ int.from_bytes(mask, "little")).to_bytes(n, "little")

def make3():
    acc = 0
    for b in data:
        acc = (acc << 3) | (b & 7)
    bits = 3 * n
    pad = (-bits) % 8
    return (acc << pad).to_bytes((bits + pad) // 8, "big")

for name, fn, loops in (("peer_shift_right3", shift_right3, 200), ("peer_shift_left11", shift_left11, 200),
                        ("peer_xor_mask16", xor16, 200), ("peer_make_bitstring3", make3, 5)):
    t = timeit.timeit(fn, number=loops) / loops
    print(f"{name:24s} {t * 1e6:10.1f} us  {n / t / 1e6:8.1f} MB/s")
