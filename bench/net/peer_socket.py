#!/usr/bin/python3
"""Peer figures for bench_net_socket: CPython reading 200 short protocol lines
with a buffered readline, and 1 MiB with recv_into, over a TCP connection on
127.0.0.1."""
import socket
import threading
import timeit

lines = b"".join(b"250-Some protocol reply line number %d\r\n" % i for i in range(200))

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(5)
client = socket.create_connection(listener.getsockname())
server, _ = listener.accept()
reader = client.makefile("rb")


def read_lines():
    server.sendall(lines)
    for _ in range(200):
        reader.readline()


n = 2000
t = timeit.timeit(read_lines, number=n)
print(f"{'peer_python_readline/200 lines':36s} {t / n * 1e9:12.0f} ns  {len(lines) * n / t / 1e6:8.1f} MB/s")

block = b"b" * (1 << 20)
buf = bytearray(1 << 20)


def bulk():
    w = threading.Thread(target=server.sendall, args=(block,))
    w.start()
    view = memoryview(buf)
    got = 0
    while got < len(block):
        got += client.recv_into(view[got:])
    w.join()


n = 200
t = timeit.timeit(bulk, number=n)
print(f"{'peer_python_recv_into/1 MiB':36s} {t / n * 1e9:12.0f} ns  {len(block) * n / t / 1e6:8.1f} MB/s")
