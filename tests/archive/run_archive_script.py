#!/usr/bin/python3
"""Runs one archive script case through the real qvscript binary against
archives made here and now by Info-ZIP zip, split, GNU tar and 7z.

    run_archive_script.py --qvscript BIN --case DIR/NAME --work DIR [--script FILE]

Files of a case NAME (beside NAME.qvs, which --script may replace):
    NAME.out    the expected standard output, byte for byte
    NAME.args   the script's words, one per line (@WORK@ is the work folder)
    NAME.check  lines "written source": a file the script wrote into the work
                folder and the source file (under src/) it must equal

Every process runs with TZ=UTC in the work folder, so tar times read the
same everywhere; zip keeps wall-clock times, set by touch below.
"""
import argparse
import hashlib
import os
import random
import shutil
import subprocess
import sys

STAMP = "202103040506.08"  # every source file's modification time


def run(cmd, cwd, env):
    subprocess.run(cmd, cwd=cwd, env=env, check=True, shell=True, stdout=subprocess.DEVNULL)


def make_fixtures(work, env):
    src = os.path.join(work, "src")
    os.makedirs(os.path.join(src, "docs"))
    files = {
        "hello.txt": b"hello, archive\n",
        "big.bin": random.Random(5).randbytes(300000),
        "empty.txt": b"",
        "docs/readme.txt": b"read me\n",
    }
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    run("touch -t %s hello.txt big.bin empty.txt docs docs/readme.txt" % STAMP, src, env)
    run("zip -q -X ../plain.zip hello.txt big.bin empty.txt docs docs/readme.txt", src, env)
    run("zip -q -X -e -P secret -Z bzip2 ../enc.zip hello.txt big.bin empty.txt", src, env)
    run("zip -q -X -s 64k ../split.zip hello.txt big.bin docs/readme.txt", src, env)
    run("split -b 100000 -d -a 3 --numeric-suffixes=1 plain.zip cut.zip.", work, env)
    # docs exists only as a part of docs/readme.txt's path.
    run("tar --format=ustar --owner=1000 --group=100 --numeric-owner --mode=0640 "
        "-cf ../a.tar hello.txt docs/readme.txt", src, env)
    run("7z a -tzip -mem=AES256 -psecret ../aes.zip hello.txt", src, env)
    # A tar of a tree: its entries are named by their last path component.
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "sub", "inner"))
    for name, data in {"sub/b.txt": b"bee\n", "sub/inner/c.txt": b"sea\n", "a.txt": b"a\n"}.items():
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    run("touch -t %s sub sub/b.txt sub/inner sub/inner/c.txt a.txt" % STAMP, tree, env)
    run("tar --format=ustar --sort=name -cf ../tree.tar sub a.txt", tree, env)
    with open(os.path.join(work, "notes.txt"), "wb") as f:
        f.write(b"not an archive\n" * 100)
    # Opening it waits until a writer comes.
    os.mkfifo(os.path.join(work, "fifo.zip"))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--script")
    a = ap.parse_args()
    work = os.path.abspath(a.work)
    qvscript = os.path.abspath(a.qvscript)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, TZ="UTC")
    make_fixtures(work, env)

    script = os.path.abspath(a.script or a.case + ".qvs")
    words = []
    if os.path.exists(a.case + ".args"):
        with open(a.case + ".args") as f:
            words = [w.replace("@WORK@", work) for w in f.read().splitlines()]
    p = subprocess.run([qvscript, script] + words, cwd=work, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=900)
    with open(a.case + ".out", "rb") as f:
        expected = f.read()
    failed = False
    if p.stdout != expected:
        sys.stderr.write("standard output differs; got:\n%s\n" % p.stdout.decode("utf-8", "replace"))
        failed = True
    if p.returncode != 0 or p.stderr:
        sys.stderr.write("exit %d, stderr: %s\n" % (p.returncode, p.stderr.decode("utf-8", "replace")))
        failed = True
    if os.path.exists(a.case + ".check"):
        with open(a.case + ".check") as f:
            for line in f.read().splitlines():
                written, source = line.split()
                w = os.path.join(work, written)
                if not os.path.exists(w) or sha256(w) != sha256(os.path.join(work, "src", source)):
                    sys.stderr.write("%s does not equal src/%s\n" % (written, source))
                    failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
