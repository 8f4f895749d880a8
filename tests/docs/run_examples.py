#!/usr/bin/env python3
"""The example scripts of examples/ under the tests.

  run_examples.py run --qvscript BIN --script examples/NAME.qvs --case DIR/NAME --work WORKDIR
      runs the script in WORKDIR with the words of NAME.args (one argument a
      line; none when the file is missing) and checks that the console output
      is exactly NAME.out (written there with plain line ends; the console
      writes CR LF) and that the exit status is 0 (or the number in NAME.status).

  run_examples.py check --source ROOT
      checks that every examples/*.qvs has a case in tests/docs/examples/ or a
      line in tests/docs/examples/elsewhere.txt naming the test file that runs
      it, and that each such file still names the example.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys


def read(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as f:
        return f.read()


def run(a):
    args = [l for l in read(a.case + ".args", "").split("\n") if l]
    want = read(a.case + ".out").replace("\n", "\r\n").encode("utf-8")
    want_status = int(read(a.case + ".status", "0").strip())
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    p = subprocess.run([os.path.abspath(a.qvscript), os.path.abspath(a.script)] + args, cwd=a.work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=600)  # stops a hang only
    problems = []
    if p.stdout != want:
        problems.append("output\n--- expected\n%s\n--- got\n%s" % (want.decode("utf-8", "replace"),
                                                                 p.stdout.decode("utf-8", "backslashreplace")))
    if p.returncode != want_status:
        problems.append("exit status %d, expected %d" % (p.returncode, want_status))
    if p.stderr:
        problems.append("unexpected standard error %r" % p.stderr)
    for problem in problems:
        print("%s: %s" % (a.script, problem))
    return 1 if problems else 0


def check(a):
    cases = os.path.join(a.source, "tests", "docs", "examples")
    elsewhere = {}
    for line in read(os.path.join(cases, "elsewhere.txt"), "").split("\n"):
        words = line.split()
        if words and not words[0].startswith("#"):
            elsewhere[words[0]] = words[1:]
    problems = []
    for path in sorted(glob.glob(os.path.join(a.source, "examples", "*.qvs"))):
        name = os.path.basename(path)
        stem = name[:-4]
        if os.path.exists(os.path.join(cases, stem + ".out")):
            continue
        if name not in elsewhere:
            problems.append("%s: no test runs it (add tests/docs/examples/%s.out or a line in elsewhere.txt)"
                            % (name, stem))
            continue
        where = elsewhere.pop(name)
        if len(where) != 2:
            problems.append("%s: elsewhere.txt wants: example, test file, the text that names it there" % name)
            continue
        text = read(os.path.join(a.source, where[0]))
        if text is None or where[1] not in text:
            problems.append("%s: %s does not name it (%s)" % (name, where[0], where[1]))
    for name in elsewhere:
        problems.append("%s: named in elsewhere.txt but not in examples/" % name)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--qvscript", required=True)
    r.add_argument("--script", required=True)
    r.add_argument("--case", required=True)
    r.add_argument("--work", required=True)
    c = sub.add_parser("check")
    c.add_argument("--source", required=True)
    a = ap.parse_args()
    return run(a) if a.command == "run" else check(a)


if __name__ == "__main__":
    sys.exit(main())
