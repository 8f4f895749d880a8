#!/usr/bin/python3
"""CPython's figures for the operations of bench_host (zlib, base64, codecs).

Prints one line per operation: name, time per operation and throughput.
"""
import base64
import time
import zlib


class Lcg:
    """The generator of bench_host.cpp, so both sides time the same data."""

    def __init__(self, seed):
        self.x = seed

    def __call__(self):
        self.x = (self.x * 1103515245 + 12345) & 0x7FFFFFFF
        return self.x >> 8


def script_text(n):
    words = ["int ", "string ", "for ", "(i = 0; i < n; i++) ", "{\n", "}\n",
             'printf("%d\\n", x);\n', "return ", "x ", "+ ", "1;\n", "    "]
    gen = Lcg(1)
    out = bytearray()
    while len(out) < n:
        out += words[gen() % 12].encode()
    return bytes(out[:n])


def euckr_text(n):
    gen = Lcg(2)
    out = bytearray()
    while len(out) < n:
        if gen() % 3 == 0:
            out += bytes([0xB0 + gen() % 25, 0xA1 + gen() % 94])
        else:
            out.append(ord("a") + gen() % 26)
    return bytes(out)


def bench(name, fn, nbytes=None, min_time=0.3):
    n = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        dt = time.perf_counter() - t0
        if dt >= min_time:
            break
        n *= 2
    per = dt / n
    rate = "" if nbytes is None else "  %8.1f MB/s" % (nbytes / per / 1e6)
    print("%-28s %12.0f ns%s" % (name, per * 1e9, rate))


def deflate_block(data):
    c = zlib.compressobj(-1, zlib.DEFLATED, -15, 1)
    return c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)


def main():
    block = script_text(4096)
    packed = deflate_block(block)
    bench("DeflateBlock", lambda: deflate_block(block), 4096)
    bench("InflateBlock", lambda: zlib.decompressobj(-15).decompress(packed), 4096)

    plain = script_text(1 << 20)
    blocks = [deflate_block(plain[i:i + 4096]) for i in range(0, len(plain), 4096)]
    bench("LayeredStackRead (inflate)", lambda: [zlib.decompressobj(-15).decompress(b) for b in blocks],
          len(plain))

    data = script_text(65536)
    code = base64.b64encode(data)
    bench("Base64Encode", lambda: base64.b64encode(data), 65536)
    bench("Base64Decode", lambda: base64.b64decode(code), 65536)

    euckr = euckr_text(65536)
    utf8 = euckr.decode("euc-kr").encode("utf-8")
    bench("IsUtf8 (decode utf-8)", lambda: utf8.decode("utf-8"), len(utf8))
    bench("Utf8ToUtf16", lambda: utf8.decode("utf-8").encode("utf-16-le"), len(utf8))
    pair = b"\xb0\xa1"
    bench("ConvertOneCharacter", lambda: pair.decode("euc-kr").encode("utf-8"))
    bench("ConvertText", lambda: euckr.decode("euc-kr").encode("utf-8"), len(euckr))


if __name__ == "__main__":
    main()
