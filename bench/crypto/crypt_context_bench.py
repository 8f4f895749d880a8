#!/usr/bin/python3
"""Script-level crypt contexts over one data file (64 MiB by default) beside
OpenSSL on the same data in the same run:

  AES-128 CBC encrypt / decrypt   qvscript mode 5   vs  openssl enc -aes-128-cbc -nopad
  AES-128 XTS encrypt / decrypt   qvscript mode 9   vs  OpenSSL's XTS-AES-128 through
                                                        Python's cryptography package, in
                                                        1 MiB data units (openssl enc has
                                                        no XTS)
  SHA-256                         qvscript mode 0   vs  openssl dgst -sha256

For each case it prints the best whole-process time of each side, the ratio,
and the marginal cost of one Crypt_DoCipher call inside the script (the
difference between runs with 1 and 1 + EXTRA calls, divided by EXTRA): the
cipher work plus the copies of the 64 MiB argument and result, without the
interpreter's start-up and its file reading and writing (the time of the
script without any call is printed first). Every qvscript
result is compared with the peer's.

  bench/crypto/crypt_context_bench.py [--qvscript build/release/app/qvscript] [--mib 64] [--repeat 3]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
KEY = b"0123456789abcdef"
IV = b"fedcba9876543210"
EXTRA = 3

XTS_PEER = r"""
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
data = open(sys.argv[1], "rb").read()
out = []
# OpenSSL takes at most 2^20 blocks per data unit: units of 1 MiB here.
for u in range(0, len(data), 1 << 20):
    c = Cipher(algorithms.AES(b"0123456789abcdef" + b"fedcba9876543210"), modes.XTS(u.to_bytes(16, "little")))
    op = c.encryptor() if sys.argv[3] == "1" else c.decryptor()
    out.append(op.update(data[u:u + (1 << 20)]) + op.finalize())
open(sys.argv[2], "wb").write(b"".join(out))
"""

XTS_CHECK = r"""
import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
data = open(sys.argv[1], "rb").read()
out = bytearray()
for u in range(len(data) // 512):
    e = Cipher(algorithms.AES(b"0123456789abcdef" + b"fedcba9876543210"), modes.XTS(u.to_bytes(16, "little"))).encryptor()
    out += e.update(data[512 * u:512 * u + 512]) + e.finalize()
sys.exit(0 if bytes(out) == open(sys.argv[2], "rb").read() else 1)
"""


def timed(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", default=os.path.join(ROOT, "build", "release", "app", "qvscript"))
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    script = os.path.join(HERE, "crypt_context.qvs")
    work = tempfile.mkdtemp(prefix="qv_crypt_bench_")
    plain = os.path.join(work, "plain")
    with open(plain, "wb") as f:
        f.write(os.urandom(args.mib << 20))
    kh, ih = KEY.hex(), IV.hex()
    cbc = os.path.join(work, "cbc")
    xts = os.path.join(work, "xts")
    subprocess.run(["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", kh, "-iv", ih, "-in", plain, "-out", cbc], check=True)
    subprocess.run([args.qvscript, script, plain, xts, "9", "6", "16", "1", "1"], check=True)
    if subprocess.run(["/usr/bin/python3", "-c", XTS_CHECK, plain, xts]).returncode != 0:
        sys.exit("XTS output differs from XTS-AES-128 of each 512-byte unit")

    # label, qvscript args (in, mode, id, block, encrypt), peer command (in, out), reference output
    cases = [
        ("AES-128 CBC encrypt", (plain, "5", "6", "16", "1"),
         lambda i, o: ["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", kh, "-iv", ih, "-in", i, "-out", o], cbc),
        ("AES-128 CBC decrypt", (cbc, "5", "6", "16", "0"),
         lambda i, o: ["openssl", "enc", "-d", "-aes-128-cbc", "-nopad", "-K", kh, "-iv", ih, "-in", i, "-out", o], plain),
        ("AES-128 XTS encrypt", (plain, "9", "6", "16", "1"),
         lambda i, o: ["/usr/bin/python3", "-c", XTS_PEER, i, o, "1"], xts),
        ("AES-128 XTS decrypt", (xts, "9", "6", "16", "0"),
         lambda i, o: ["/usr/bin/python3", "-c", XTS_PEER, i, o, "0"], plain),
        ("SHA-256", (plain, "0", "11", "32", "1"),
         lambda i, o: ["openssl", "dgst", "-sha256", "-binary", "-out", o, i], None),
    ]
    print("%d MiB, best of %d; marginal = one more Crypt_DoCipher call inside the script" % (args.mib, args.repeat))
    base = min(timed([args.qvscript, script, plain, os.path.join(work, "none"), "1", "6", "16", "1", "0"])
               for _ in range(args.repeat))
    print("the script without any Crypt_DoCipher call (start-up, reading the file): %.3f s" % base)
    print("%-22s %12s %12s %8s %14s %10s" % ("case", "qvscript (s)", "peer (s)", "ratio", "marginal (s)", "vs peer"))
    for label, (src, mode, ident, block, enc), peer, reference in cases:
        out_qv = os.path.join(work, "out_qv")
        out_peer = os.path.join(work, "out_peer")
        best = {"one": 1e9, "more": 1e9, "peer": 1e9}
        for _ in range(args.repeat):
            best["one"] = min(best["one"], timed([args.qvscript, script, src, out_qv, mode, ident, block, enc, "1"]))
            best["peer"] = min(best["peer"], timed(peer(src, out_peer)))
            best["more"] = min(best["more"], timed([args.qvscript, script, src, out_qv, mode, ident, block, enc,
                                                    str(1 + EXTRA)]))
        with open(out_qv, "rb") as f:
            ours = f.read()
        with open(reference or out_peer, "rb") as f:
            if ours != f.read():
                sys.exit("%s: qvscript's result differs from the reference" % label)
        marginal = (best["more"] - best["one"]) / EXTRA
        print("%-22s %12.3f %12.3f %8.2f %14.3f %10.2f" % (label, best["one"], best["peer"], best["one"] / best["peer"],
                                                          marginal, marginal / best["peer"]))
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)


if __name__ == "__main__":
    main()
