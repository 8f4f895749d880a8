#!/usr/bin/python3
"""Peer figures for bench_net_ftp against the same FTP server (mean times): curl and
Python's ftplib downloading the benchmark's file into memory and into a file,
ftplib uploading it, and ftplib's SIZE round trip on a logged-in connection.
Arguments: PORT PATH SIZE."""
import ftplib
import io
import os
import subprocess
import sys
import tempfile
import time

port, path, size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])


def report(name, seconds, nbytes=0):
    rate = f"{nbytes / seconds / 2**20:8.1f} MiB/s" if nbytes else ""
    unit = f"{seconds * 1e3:10.1f} ms" if seconds > 1e-3 else f"{seconds * 1e6:10.1f} us"
    print(f"{name:44s} {unit}  {rate}")


def mean(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return sum(times) / len(times)


url = f"ftp://127.0.0.1:{port}/{path}"
out = os.path.join(tempfile.gettempdir(), f"qvbench_peer_ftp_{os.getpid()}")
report("peer: curl download to file/32 MiB",
       mean(lambda: subprocess.run(["curl", "-s", "--noproxy", "*", "-o", out, url], check=True), 5), size)
report("peer: curl download to /dev/null/32 MiB",
       mean(lambda: subprocess.run(["curl", "-s", "--noproxy", "*", "-o", "/dev/null", url], check=True), 5), size)
os.remove(out)

ftp = ftplib.FTP()
ftp.connect("127.0.0.1", port)
ftp.login()


def download():
    buf = io.BytesIO()
    ftp.retrbinary(f"RETR {path}", buf.write, blocksize=65536)


def upload():
    ftp.storbinary(f"STOR {path}", io.BytesIO(data), blocksize=65536)


download()
data = b"\0" * size
report("peer: ftplib retrbinary to memory/32 MiB", mean(download, 5), size)
report("peer: ftplib storbinary from memory/32 MiB", mean(upload, 5), size)
ftp.voidcmd("TYPE I")
report("peer: ftplib SIZE/logged in", mean(lambda: ftp.size("pub/twelve.txt"), 200))
ftp.quit()
