#!/usr/bin/python3
"""Oracle for the cipher framework tests: answers one query per input line
with one output line (hex unless said otherwise), from Debian's Python
(hashlib, hmac, base64, the cryptography package) and the openssl command.

Queries (all byte strings in hex, "-" for empty):
  digest NAME MSG               hashlib (whirlpool through openssl dgst)
  hmac NAME KEY MSG             hmac (whirlpool: RFC 2104 over openssl dgst)
  pbkdf2 NAME PASSWORD SALT ITERATIONS LENGTH
  b64 MSG                       base64 text ("-" when empty)
  enc CIPHER KEY IV DATA        openssl enc -nopad (IV "-": none)
  dec CIPHER KEY IV DATA        openssl enc -d -nopad
  xts KEY1KEY2 UNIT DATA        XTS-AES of one data unit (cryptography)

Run: /usr/bin/python3 crypt_oracle.py < queries > answers
"""
import base64
import hashlib
import hmac
import subprocess
import sys

LEGACY = ["-provider", "legacy", "-provider", "default"]


def unhex(s):
    return b"" if s == "-" else bytes.fromhex(s)


def openssl(args, data):
    p = subprocess.run(["openssl"] + args + LEGACY, input=data, capture_output=True)
    if p.returncode != 0:
        raise RuntimeError(p.stderr.decode(errors="replace"))
    return p.stdout


def digest(name, msg):
    if name == "whirlpool":
        return openssl(["dgst", "-whirlpool", "-binary"], msg)
    return hashlib.new(name, msg).digest()


def mac(name, key, msg):
    if name == "whirlpool":  # RFC 2104 over openssl's Whirlpool (64-byte blocks)
        if len(key) > 64:
            key = digest(name, key)
        key = key.ljust(64, b"\0")
        inner = digest(name, bytes(k ^ 0x36 for k in key) + msg)
        return digest(name, bytes(k ^ 0x5C for k in key) + inner)
    return hmac.new(key, msg, name).digest()


def xts(keys, unit, data):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    tweak = int(unit).to_bytes(16, "little")
    enc = Cipher(algorithms.AES(keys), modes.XTS(tweak)).encryptor()
    return enc.update(data) + enc.finalize()


def answer(words):
    op = words[0]
    if op == "digest":
        return digest(words[1], unhex(words[2])).hex()
    if op == "hmac":
        return mac(words[1], unhex(words[2]), unhex(words[3])).hex()
    if op == "pbkdf2":
        return hashlib.pbkdf2_hmac(words[1], unhex(words[2]), unhex(words[3]), int(words[4]), int(words[5])).hex()
    if op == "b64":
        return base64.b64encode(unhex(words[1])).decode() or "-"
    if op in ("enc", "dec"):
        args = ["enc", "-" + words[1], "-nopad", "-K", words[2]]
        if words[3] != "-":
            args += ["-iv", words[3]]
        if op == "dec":
            args.append("-d")
        return openssl(args, unhex(words[4])).hex() or "-"
    if op == "xts":
        return xts(unhex(words[1]), words[2], unhex(words[3])).hex()
    raise ValueError("unknown query " + op)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            print(answer(words))
        except Exception as e:  # one bad query must not shift the answers
            print("error:" + str(e).replace("\n", " "))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
