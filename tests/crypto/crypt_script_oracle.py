#!/usr/bin/python3
"""Runs the Crypt_* builtins through the real qvscript binary and checks what
they compute against hashlib, base64 and openssl:

  - digests and Base64 through algorithm handles (Crypt_AlgSetInput in two
    pieces, Crypt_AlgDoIt) and through crypt contexts (mode 0), over binary
    messages holding NUL bytes;
  - examples/crypt_file.qvs on a binary file: the decrypted copy equals the
    file, and openssl deciphers the .enc file with the key derived here.

    crypt_script_oracle.py QVSCRIPT SOURCE_DIR WORK_DIR
"""
import base64
import hashlib
import os
import shutil
import subprocess
import sys

# id, block size option (0: keep), name
DIGESTS = [
    (3, 0, "sha1"), (5, 0, "md5"), (8, 0, "ripemd160"), (9, 0, "sha224"), (9, 48, "sha384"),
    (10, 0, "sha224"), (11, 0, "sha256"), (12, 0, "sha384"), (13, 0, "sha512"), (20, 0, "whirlpool"),
    (7, 0, "base64"),
]
LENGTHS = [0, 1, 3, 55, 56, 63, 64, 65, 127, 1000]


def message(n):
    return bytes((37 * i + 5) & 0xFF for i in range(n))  # holds NUL bytes


def expected(name, msg):
    if name == "base64":
        return base64.b64encode(msg)
    if name == "whirlpool":
        return subprocess.run(["openssl", "dgst", "-whirlpool", "-binary", "-provider", "legacy", "-provider",
                               "default"], input=msg, capture_output=True, check=True).stdout
    return hashlib.new(name, msg).digest()


def build_script(lengths):
    lines = [
        "string hex(string s, int n) {",
        "    string h = \"\";",
        "    QVStr_BytesToHexString(h, s, n, 0);",
        "    return h;",
        "}",
        "string unhex(string h) {",
        "    string b = \"\";",
        "    QVStr_HexStringToBytes(b, h, strlen(h));",
        "    return b;",
        "}",
        "main() {",
        "    handle a;",
        "    handle c;",
        "    string msg;",
        "    string out;",
        "    int n;",
        "    int r;",
    ]
    for index, n in enumerate(lengths):
        lines.append('    msg = unhex("%s");' % message(n).hex())
        for ident, block, _ in DIGESTS:
            # Through an algorithm handle: the message in two pieces where
            # the class keeps feeding (digests), whole for Base64.
            lines.append("    a = Crypt_AlgGetHandle(%d);" % ident)
            if block:
                lines.append("    Crypt_AlgSetOption(a, 2, %d);" % block)
            lines.append("    Crypt_AlgSetEncryptMode(a, 1);")
            if ident == 7 or n < 2:
                lines.append("    Crypt_AlgSetInput(a, msg, %d);" % n)
            else:
                # The second piece starts inside the message: a suffix text.
                cut = n // 3
                lines.append("    Crypt_AlgSetInput(a, msg, %d);" % cut)
                lines.append('    Crypt_AlgSetInput(a, unhex("%s"), %d);' % (message(n)[cut:].hex(), n - cut))
            lines.append("    r = Crypt_AlgDoIt(a, out);")
            lines.append('    printf("A %d %d %%d %%s\\n", r, hex(out, sizeof(out)));' % (ident * 100 + block, index))
            lines.append("    Crypt_AlgFree(a);")
            if n > 0:
                size = block or {9: 28, 10: 28, 11: 32, 12: 48, 13: 64}.get(ident, 16)
                lines.append('    c = Crypt_Init(%d, "", 0, %d, "");' % (ident, size))
                lines.append("    r = Crypt_DoCipher(c, 0, 1, msg, %d, out, n);" % n)
                lines.append('    printf("C %d %d %%d %%s\\n", r, hex(out, n));' % (ident * 100 + block, index))
                lines.append("    Crypt_Free(c);")
    lines.append("}")
    return "\n".join(lines) + "\n"


def check_digests(qvscript, work):
    path = os.path.join(work, "digests.qvs")
    with open(path, "w") as f:
        f.write(build_script(LENGTHS))
    out = subprocess.run([qvscript, path], capture_output=True, check=True).stdout.decode()
    got = {}
    for line in out.splitlines():
        words = line.split()
        if len(words) >= 4 and words[0] in ("A", "C"):
            got[(words[0], int(words[1]), int(words[2]))] = (words[3], words[4] if len(words) > 4 else "")
    failures = 0
    checked = 0
    for index, n in enumerate(LENGTHS):
        for ident, block, name in DIGESTS:
            want = expected(name, message(n)).hex()
            for path_kind in ("A", "C"):
                if path_kind == "C" and n == 0:
                    continue  # a context runs nothing over an empty input
                key = (path_kind, ident * 100 + block, index)
                result = got.get(key)
                checked += 1
                if name == "base64" and n == 0:
                    ok = result is not None and result[0] == "0"  # nothing to encode: output size 0
                else:
                    ok = result == ("1", want)
                if not ok:
                    failures += 1
                    print("MISMATCH %s id %d block %d length %d: got %s want %s" % (path_kind, ident, block, n, result, want))
    print("digests and Base64: %d checks, %d failures" % (checked, failures))
    return failures == 0 and checked == len(DIGESTS) * (2 * len(LENGTHS) - 1)


def derive_key(password, iv):
    key = hashlib.sha256(iv + password).digest()
    for _ in range(999):
        key = hashlib.sha256(key + password).digest()
    return key


def check_example(qvscript, source, work):
    data = bytes((i * 7919 + (i >> 7)) & 0xFF for i in range(100003))
    return check_example_on(qvscript, source, work, "sample.bin", data) and \
        check_example_on(qvscript, source, work, "empty.bin", b"")


def check_example_on(qvscript, source, work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    password = b"open sesame"
    p = subprocess.run([qvscript, os.path.join(source, "examples", "crypt_file.qvs"), path, password.decode()],
                       capture_output=True, cwd=work)
    print(p.stdout.decode(errors="replace"), end="")
    if p.returncode != 0 or not os.path.exists(path + ".dec"):
        print("the example failed on %s (status %d)" % (name, p.returncode))
        return False
    with open(path + ".dec", "rb") as f:
        if f.read() != data:
            print("the decrypted copy differs")
            return False
    with open(path + ".enc", "rb") as f:
        sealed = f.read()
    header, rest = sealed.split(b"\n", 1)
    if header != b"QVC1 %d" % len(data):
        print("bad header", header)
        return False
    iv, body = rest[:16], rest[16:]
    plain = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", derive_key(password, iv).hex(),
                            "-iv", iv.hex()], input=body, capture_output=True, check=True).stdout
    padded = data + bytes(-len(data) % 16)
    if plain != padded:
        print("openssl does not decipher the .enc file to the data")
        return False
    print("example: openssl deciphers the .enc file")
    return True


def main():
    qvscript, source, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ok = check_digests(qvscript, work)
    ok = check_example(qvscript, source, work) and ok
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
