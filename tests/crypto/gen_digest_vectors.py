#!/usr/bin/env python3
"""Writes the digest, HMAC and NT-hash oracle tables under data/.

Oracles: Python's hashlib/hmac where it has the digest, and `openssl dgst`
(with the legacy provider) for Whirlpool and MD4. Bit-level Whirlpool
messages come from the small Python Whirlpool below, which is itself checked
against openssl on whole-byte messages before it is used.

Run from anywhere:  python3 tests/crypto/gen_digest_vectors.py
"""
import hashlib
import hmac
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 200, 768, 1000]


def message(n):
    if n == 3:
        return b"abc"
    return bytes((i * 131 + 17 + (i >> 8)) & 0xFF for i in range(n))


def openssl(alg, data):
    out = subprocess.run(["openssl", "dgst", "-provider", "legacy", "-provider", "default",
                          "-" + alg, "-binary"], input=data, capture_output=True, check=True)
    return out.stdout


def digest(alg, data):
    if alg in ("whirlpool", "md4"):
        return openssl(alg, data)
    return hashlib.new(alg, data).digest()


BLOCK = {"sha1": 64, "ripemd160": 64, "sha224": 64, "sha256": 64,
         "sha384": 128, "sha512": 128, "whirlpool": 64}


def hmac_value(alg, key, data):
    if alg != "whirlpool":
        return hmac.new(key, data, alg).digest()
    b = BLOCK[alg]
    if len(key) > b:
        key = digest(alg, key)
    key = key.ljust(b, b"\0")
    inner = digest(alg, bytes(k ^ 0x36 for k in key) + data)
    return digest(alg, bytes(k ^ 0x5C for k in key) + inner)


# --- a plain Whirlpool over bit strings --------------------------------------
def _whirlpool_tables():
    E = [0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0]
    R = [0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0]
    Ei = [E.index(k) for k in range(16)]
    sbox = []
    for x in range(256):
        a, b = E[x >> 4], Ei[x & 15]
        r = R[a ^ b]
        sbox.append((E[a ^ r] << 4) | Ei[b ^ r])
    return sbox


SBOX = _whirlpool_tables()


def _gmul(a, b):
    p = 0
    for _ in range(8):
        if b & 1:
            p ^= a
        b >>= 1
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
    return p


def _round(state, key):
    # state/key: 8x8 byte matrices, rows.
    s = [[SBOX[state[i][j]] for j in range(8)] for i in range(8)]
    s = [[s[(i - j) % 8][j] for j in range(8)] for i in range(8)]  # column j down by j
    circ = [1, 1, 4, 1, 8, 5, 2, 9]
    out = []
    for i in range(8):
        row = []
        for j in range(8):
            v = 0
            for k in range(8):
                v ^= _gmul(s[i][k], circ[(j - k) % 8])
            row.append(v ^ key[i][j])
        out.append(row)
    return out


def _compress(h, block):
    m = [list(block[8 * i:8 * i + 8]) for i in range(8)]
    k = [row[:] for row in h]
    st = [[m[i][j] ^ k[i][j] for j in range(8)] for i in range(8)]
    for r in range(1, 11):
        rc = [SBOX[8 * (r - 1):8 * r]] + [[0] * 8 for _ in range(7)]
        k = _round(k, rc)
        st = _round(st, k)
    return [[h[i][j] ^ st[i][j] ^ m[i][j] for j in range(8)] for i in range(8)]


def whirlpool_bits(bits):
    """bits: a string of '0'/'1'."""
    n = len(bits)
    padded = bits + "1"
    while len(padded) % 512 != 256:
        padded += "0"
    padded += format(n, "0256b")
    data = int(padded, 2).to_bytes(len(padded) // 8, "big")
    h = [[0] * 8 for _ in range(8)]
    for off in range(0, len(data), 64):
        h = _compress(h, data[off:off + 64])
    return bytes(b for row in h for b in row)


def main():
    os.makedirs(DATA, exist_ok=True)
    # The Python Whirlpool must agree with openssl before it is trusted.
    for n in (0, 3, 40, 64):
        msg = message(n)
        bits = "".join(format(b, "08b") for b in msg)
        assert whirlpool_bits(bits) == openssl("whirlpool", msg), n

    with open(os.path.join(DATA, "digest_vectors.txt"), "w") as f:
        f.write("# alg length digest-hex; messages: 'abc' for 3, else byte i = (131i + 17 + (i >> 8)) mod 256\n")
        for alg in ("md5", "sha1", "sha224", "sha256", "sha384", "sha512", "ripemd160", "whirlpool"):
            for n in LENGTHS:
                f.write(f"{alg} {n} {digest(alg, message(n)).hex()}\n")

    with open(os.path.join(DATA, "hmac_vectors.txt"), "w") as f:
        f.write("# alg key-length data-length hmac-hex; key byte i = (7i + 1) mod 256, data as the digest table\n")
        for alg, b in BLOCK.items():
            for kl in sorted({0, 1, 3, b - 1, b, b + 1, 200}):
                key = bytes((7 * i + 1) & 0xFF for i in range(kl))
                for dl in (0, 3, 100):
                    f.write(f"{alg} {kl} {dl} {hmac_value(alg, key, message(dl)).hex()}\n")

    with open(os.path.join(DATA, "nthash_vectors.txt"), "w") as f:
        f.write("# length md4-of-widened-hex; input byte i = (37i + 200) mod 256 (covers 0x80..0xFF)\n")
        for n in list(range(0, 34)) + [63, 64, 65, 100, 300]:
            pw = bytes((37 * i + 200) & 0xFF for i in range(n))
            wide = b"".join(bytes([c, 0]) for c in pw)
            f.write(f"{n} {openssl('md4', wide).hex()}\n")

    with open(os.path.join(DATA, "whirlpool_bits.txt"), "w") as f:
        f.write("# bit-count source-bytes-hex digest-hex; the message is the last bit-count bits of the bytes\n")
        cases = [(3, "61"), (11, "6162"), (1, "01"), (7, "7f"), (255, "a5" * 32), (257, "03" + "5a" * 32),
                 (517, "1f" + "c3" * 64), (1001, "ff" * 126)]
        for nbits, hx in cases:
            src = bytes.fromhex(hx)
            allbits = "".join(format(b, "08b") for b in src)
            f.write(f"{nbits} {hx} {whirlpool_bits(allbits[len(allbits) - nbits:]).hex()}\n")


if __name__ == "__main__":
    main()
