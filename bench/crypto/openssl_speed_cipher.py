#!/usr/bin/env python3
"""Peer figures for bench_crypto_cipher: `openssl speed -evp` for AES-128 ECB
and CBC, printed in MiB/s (the unit Google Benchmark's bytes_per_second uses)
for the buffer sizes of the benchmark.

OpenSSL uses AES-NI where the CPU has it; the second table masks AES-NI and
PCLMULQDQ with OPENSSL_ia32cap="~0x200000200000000" for a software-only
comparison with our table-driven AES.

Usage: python3 bench/crypto/openssl_speed_cipher.py [seconds per size, default 1]
"""

import os
import subprocess
import sys

CASES = [
    ("aes-128-ecb", []),
    ("aes-128-cbc", []),
    ("aes-128-cbc", ["-decrypt"]),
]
SOFTWARE_ONLY = "~0x200000200000000"


def speed(cipher, extra, seconds, env):
    cmd = ["openssl", "speed", "-mr", "-seconds", str(seconds), "-evp", cipher] + extra
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True, check=True).stdout
    sizes, rates = [], []
    for line in out.splitlines():
        if line.startswith("+H:"):
            sizes = [int(x) for x in line.split(":")[1:] if x]
        elif line.startswith("+F:"):
            # +F:<index>:<name>:<bytes per second for each size>...
            rates = [float(x) for x in line.split(":")[3:] if x]
    return list(zip(sizes, rates))


def table(title, env, seconds):
    print(title)
    print("%-22s %8s %12s" % ("operation", "bytes", "MiB/s"))
    for cipher, extra in CASES:
        name = cipher + (" decrypt" if extra else " encrypt")
        for size, rate in speed(cipher, extra, seconds, env):
            print("%-22s %8d %12.1f" % (name, size, rate / (1024.0 * 1024.0)))
    print()


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    env = dict(os.environ)
    env.pop("OPENSSL_ia32cap", None)
    table("openssl speed -evp (AES-NI where available)", env, seconds)
    env["OPENSSL_ia32cap"] = SOFTWARE_ONLY
    table("openssl speed -evp, OPENSSL_ia32cap=%s (software only)" % SOFTWARE_ONLY, env, seconds)


if __name__ == "__main__":
    main()
