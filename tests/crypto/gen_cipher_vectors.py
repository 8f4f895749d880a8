#!/usr/bin/env python3
"""Writes the block-cipher oracle vectors of tests/crypto/data/ with `openssl enc`.

Each output line is: <case> <key hex> <iv hex or -> <plaintext hex> <ciphertext hex>
Blowfish, CAST-128 and DES need OpenSSL's legacy provider.

Run from anywhere: python3 tests/crypto/gen_cipher_vectors.py
"""

import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
LEGACY = ["-provider", "legacy", "-provider", "default"]

SP800_38A_PLAIN = bytes.fromhex(
    "6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710")
SP800_38A_IV = bytes.fromhex("000102030405060708090a0b0c0d0e0f")
SP800_38A_KEYS = {
    16: bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c"),
    24: bytes.fromhex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
    32: bytes.fromhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
}


def openssl_enc(cipher, key, iv, plain, extra=()):
    cmd = ["openssl", "enc", "-" + cipher, "-e", "-nopad", "-K", key.hex()]
    if iv is not None:
        cmd += ["-iv", iv.hex()]
    cmd += list(extra)
    out = subprocess.run(cmd, input=plain, stdout=subprocess.PIPE, check=True).stdout
    assert len(out) == len(plain), (cipher, len(out), len(plain))
    return out


def line(case, key, iv, plain, cipher):
    return "%s %s %s %s %s\n" % (case, key.hex(), iv.hex() if iv is not None else "-", plain.hex(), cipher.hex())


def write(name, lines):
    with open(os.path.join(DATA, name), "w") as f:
        f.writelines(lines)


def main():
    rng = random.Random(20261214)
    rb = lambda n: bytes(rng.getrandbits(8) for _ in range(n))
    os.makedirs(DATA, exist_ok=True)

    # AES: ECB, CBC and CFB-128 with 128-, 192- and 256-bit keys.
    lines = []
    for ks, key in SP800_38A_KEYS.items():
        bits = ks * 8
        lines.append(line("sp800-38a-ecb", key, None, SP800_38A_PLAIN,
                          openssl_enc("aes-%d-ecb" % bits, key, None, SP800_38A_PLAIN)))
        for mode in ("cbc", "cfb"):
            lines.append(line("sp800-38a-" + mode, key, SP800_38A_IV, SP800_38A_PLAIN,
                              openssl_enc("aes-%d-%s" % (bits, mode), key, SP800_38A_IV, SP800_38A_PLAIN)))
    for ks in (16, 24, 32):
        bits = ks * 8
        for _ in range(12):
            key, iv = rb(ks), rb(16)
            plain = rb(16 * rng.randint(1, 5))
            lines.append(line("ecb", key, None, plain, openssl_enc("aes-%d-ecb" % bits, key, None, plain)))
            lines.append(line("cbc", key, iv, plain, openssl_enc("aes-%d-cbc" % bits, key, iv, plain)))
            plain = rb(rng.randint(1, 70))
            lines.append(line("cfb", key, iv, plain, openssl_enc("aes-%d-cfb" % bits, key, iv, plain)))
    write("aes_openssl.txt", lines)

    # AES with 1-bit feedback, for the Rijndael interface (whole blocks).
    lines = []
    for ks in (16, 24, 32):
        for _ in range(4):
            key, iv = rb(ks), rb(16)
            plain = rb(16 * rng.randint(1, 3))
            lines.append(line("cfb1", key, iv, plain, openssl_enc("aes-%d-cfb1" % (ks * 8), key, iv, plain)))
    write("rijndael_cfb1_openssl.txt", lines)

    # DES: the 7-byte key form and the 8-byte key with random parity bits.
    lines = []
    for _ in range(40):
        key7 = rb(7)
        bits = int.from_bytes(key7, "big")
        key8 = bytes(((bits >> (49 - 7 * i)) & 0x7F) << 1 | rng.getrandbits(1) for i in range(8))
        plain = rb(8 * rng.randint(1, 4))
        lines.append(line("ecb", key7, None, plain, openssl_enc("des-ecb", key8, None, plain, LEGACY)))
    write("des_openssl.txt", lines)

    # Blowfish and CAST-128 with 16-byte keys (the key length of `openssl enc`).
    for name, cipher in (("blowfish_openssl.txt", "bf-ecb"), ("cast128_openssl.txt", "cast5-ecb")):
        lines = []
        for _ in range(40):
            key = rb(16)
            plain = rb(8 * rng.randint(1, 4))
            lines.append(line("ecb", key, None, plain, openssl_enc(cipher, key, None, plain, LEGACY)))
        write(name, lines)


if __name__ == "__main__":
    main()
