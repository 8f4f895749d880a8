#!/usr/bin/env python3
"""Independent reader for the compressed block chain and the layered script file.

    layered_reader.py blocks  IN OUT          a chain of compressed blocks from offset 0
    layered_reader.py layered IN OUT [KEYHEX] a layered script file ("eivq" header)

Writes the plain bytes to OUT. Exits with 1 (and a message) on anything that
does not follow the format: the tests use it as an oracle for what the C++
writer produces. Uses only Python's zlib (raw deflate, decompressobj(-15)).
"""
import struct
import sys
import zlib

# The built-in layer key (28 bytes), the default when no key is configured.
DEFAULT_KEY = bytes.fromhex("5a3c96e1b4277d0f8ec3519a62f4d80b3ba7e65c1d7249f0a58e13c6")


def fail(msg):
    print("layered_reader: " + msg, file=sys.stderr)
    sys.exit(1)


def read_blocks(data):
    out = bytearray()
    pos = 0
    count = 0
    while pos < len(data):
        if pos + 8 > len(data):
            fail("truncated block header at %d" % pos)
        raw, packed, magic, zero = struct.unpack_from("<HHHH", data, pos)
        if magic != 0x636B or zero != 0:
            fail("bad block header at %d" % pos)
        if not 1 <= raw <= 4096:
            fail("bad raw length %d" % raw)
        body = data[pos + 8:pos + 8 + packed]
        if len(body) != packed:
            fail("truncated block data at %d" % pos)
        d = zlib.decompressobj(-15)
        plain = d.decompress(body)
        if d.eof:
            fail("block %d ends the deflate stream" % count)
        if len(plain) != raw:
            fail("block %d inflates to %d bytes, header says %d" % (count, len(plain), raw))
        if not body.endswith(b"\x00\x00\xff\xff"):
            fail("block %d does not end with a full flush" % count)
        out += plain
        pos += 8 + packed
        count += 1
    return bytes(out), count


def read_layered(data, key):
    if len(data) < 24 or data[:4] != b"eivq":
        return data  # a plain file
    flags, size, r1, r2 = struct.unpack_from("<IQII", data, 4)
    if flags & ~3:
        fail("unknown flags %#x" % flags)
    if r1 > 32767 or r2 > 32767:
        fail("random words out of range")
    if not flags & 1:
        body = data[24:24 + size]
        if len(body) != size:
            fail("plain body shorter than its size")
        return body
    body = bytes(b ^ key[i % len(key)] for i, b in enumerate(data[24:]))
    table = body[:256]
    if len(table) != 256 or sorted(table) != list(range(256)):
        fail("substitution table is not a permutation")
    inverse = bytearray(256)
    for i, v in enumerate(table):
        inverse[v] = i
    blocks = bytes(inverse[b] for b in body[256:])
    plain, _ = read_blocks(blocks)
    if len(plain) != size:
        fail("plain size %d, header says %d" % (len(plain), size))
    return plain


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("blocks", "layered"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    if sys.argv[1] == "blocks":
        plain, _ = read_blocks(data)
    else:
        key = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else DEFAULT_KEY
        if len(key) != 28:
            fail("key must be 28 bytes")
        plain = read_layered(data, key)
    with open(sys.argv[3], "wb") as f:
        f.write(plain)


if __name__ == "__main__":
    main()
