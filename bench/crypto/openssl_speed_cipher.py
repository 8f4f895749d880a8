#!/usr/bin/python3
"""Peer figures for bench_crypto_cipher: `openssl speed -evp` for AES-128 ECB
and CBC, in MiB/s (the unit of Google Benchmark's bytes_per_second), for the
buffer sizes of the benchmark.

OpenSSL uses AES-NI where the CPU has it; the software-only figures mask
AES-NI and PCLMULQDQ with OPENSSL_ia32cap="~0x200000200000000", for a fair
comparison with our table-driven AES.

Usage:
  python3 bench/crypto/openssl_speed_cipher.py [--seconds N] [--bench PATH]

With --bench (the bench_crypto_cipher binary) the AES rows of our benchmark
run in the same invocation and one table sets them beside openssl's.
"""

import argparse
import json
import os
import subprocess

SOFTWARE_ONLY = "~0x200000200000000"
# (label, openssl cipher, extra openssl args, our benchmark name)
CASES = [
    ("ECB encrypt", "aes-128-ecb", [], "BM_Aes128EcbEncrypt"),
    ("ECB decrypt", "aes-128-ecb", ["-decrypt"], "BM_Aes128EcbDecrypt"),
    ("CBC encrypt", "aes-128-cbc", [], "BM_Aes128CbcEncrypt"),
    ("CBC decrypt", "aes-128-cbc", ["-decrypt"], "BM_Aes128CbcDecrypt"),
]
MIB = 1024.0 * 1024.0


def openssl_speed(cipher, extra, seconds, software_only):
    env = dict(os.environ)
    env.pop("OPENSSL_ia32cap", None)
    if software_only:
        env["OPENSSL_ia32cap"] = SOFTWARE_ONLY
    cmd = ["openssl", "speed", "-mr", "-seconds", str(seconds), "-evp", cipher] + extra
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True, check=True).stdout
    sizes, rates = [], []
    for line in out.splitlines():
        if line.startswith("+H:"):
            sizes = [int(x) for x in line.split(":")[1:] if x]
        elif line.startswith("+F:"):
            rates = [float(x) for x in line.split(":")[3:] if x]  # bytes per second per size
    return {size: rate / MIB for size, rate in zip(sizes, rates)}


def our_figures(bench):
    cmd = [bench, "--benchmark_filter=BM_Aes128(Ecb|Cbc)", "--benchmark_format=json", "--benchmark_min_time=0.3"]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if "bytes_per_second" not in b:
            continue  # skipped (no AES-NI)
        name, *args = b["name"].split("/")
        params = dict(a.split(":") for a in args)
        figures[(name, int(params["bytes"]), int(params["aesni"]))] = b["bytes_per_second"] / MIB
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=int, default=1)
    parser.add_argument("--bench", help="path of bench_crypto_cipher, to measure ours in the same run")
    args = parser.parse_args()

    ours = our_figures(args.bench) if args.bench else None
    print("AES-128 throughput, MiB/s")
    header = "%-12s %6s %12s %12s" % ("operation", "bytes", "openssl", "openssl-sw")
    if ours is not None:
        header += " %12s %12s" % ("ours-tables", "ours-aesni")
    print(header)
    for label, cipher, extra, bench_name in CASES:
        hw = openssl_speed(cipher, extra, args.seconds, False)
        sw = openssl_speed(cipher, extra, args.seconds, True)
        for size in sorted(hw):
            row = "%-12s %6d %12.1f %12.1f" % (label, size, hw[size], sw.get(size, float("nan")))
            if ours is not None:
                cells = [ours.get((bench_name, size, path)) for path in (0, 1)]
                row += "".join(" %12s" % ("%.1f" % c if c is not None else "-") for c in cells)
            print(row)
    print("\nopenssl: AES-NI where available; openssl-sw: OPENSSL_ia32cap=%s (software only)" % SOFTWARE_ONLY)


if __name__ == "__main__":
    main()
