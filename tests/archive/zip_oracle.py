"""Reads a zip with Python's zipfile and compares every entry with its source.

usage: zip_oracle.py ZIP [-p PASSWORD] NAME=SOURCE ...

The archive must list exactly the given names, in that order, and each entry
must read back byte for byte as its source file (read in pieces, so sources
of several GiB need no memory). One line per entry goes to standard output:

  name|method|flags|size|compressed size|mode (octal, from the external
  attributes)|yyyy-mm-dd hh:mm:ss|extra length|creating system

then "ok". Any difference prints "FAIL ..." and exits with status 1.
"""
import sys
import zipfile

PIECE = 1 << 20


def main(argv):
    path = argv[1]
    rest = argv[2:]
    password = None
    if rest[:1] == ["-p"]:
        password = rest[1].encode()
        rest = rest[2:]
    expected = [item.split("=", 1) for item in rest]
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        want = [name for name, _ in expected]
        if names != want:
            print("FAIL names %r, expected %r" % (names, want))
            return 1
        for info, (name, source) in zip(infos, expected):
            with z.open(info, pwd=password) as entry, open(source, "rb") as src:
                offset = 0
                while True:
                    a = entry.read(PIECE)
                    b = src.read(PIECE)
                    if a != b:
                        print("FAIL %s differs near offset %d" % (name, offset))
                        return 1
                    if not a:
                        break
                    offset += len(a)
            t = info.date_time
            print("%s|%d|%d|%d|%d|%o|%04d-%02d-%02d %02d:%02d:%02d|%d|%d" % (
                name, info.compress_type, info.flag_bits, info.file_size, info.compress_size,
                info.external_attr >> 16, t[0], t[1], t[2], t[3], t[4], t[5], len(info.extra),
                info.create_system))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
