#!/usr/bin/env python3
"""Runs the examples of the documentation through the real qvscript.

An example is a fenced block opened with ```qvs followed, after blank lines
only, by a fenced block opened with ```output: the script's exact console
output, shown with plain line ends (the console writes CR LF; the check adds
the CR). Words after `qvs` are the script's arguments; words after `output`:
`status=N` (the exit status, 0 unless given). An optional ```stderr block
after the output holds the standard error, with the script named
`example.qvs` and the program `qvscript`. A block of any language whose
opening words hold `file=NAME` is not run but saved as NAME beside the later
examples of the page (an #include file, a data file).

  doc_examples.py --qvscript BIN page.md...           check every example
  doc_examples.py --qvscript BIN --update page.md...  rewrite the output blocks
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)(.*)$")


def blocks(lines):
    """Yields (start, end, lang, info, text) for every fenced block."""
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        j = i + 1
        while j < len(lines) and lines[j] != "```":
            j += 1
        yield i, j, m.group(1), m.group(2).split(), "".join(l + "\n" for l in lines[i + 1:j])
        i = j + 1


def examples(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    found = list(blocks(lines))
    out = []
    for k, (s, e, lang, info, text) in enumerate(found):
        saved = [w[5:] for w in info if w.startswith("file=")]
        if saved:
            out.append({"line": s + 1, "file": saved[0], "script": text})
            continue
        if lang != "qvs":
            continue
        nxt = found[k + 1] if k + 1 < len(found) else None
        gap = lines[e + 1:nxt[0]] if nxt else []
        if not nxt or nxt[2] != "output" or any(l.strip() for l in gap):
            raise SystemExit(f"{path}:{s + 1}: a qvs block without an output block after it")
        ex = {"line": s + 1, "args": info, "script": text, "out": nxt, "err": None, "status": 0}
        for w in nxt[3]:
            if w.startswith("status="):
                ex["status"] = int(w[7:])
        after = found[k + 2] if k + 2 < len(found) else None
        if after and after[2] == "stderr" and not any(l.strip() for l in lines[nxt[1] + 1:after[0]]):
            ex["err"] = after
        out.append(ex)
    return lines, out


# AddressSanitizer's note when a run ends from deep inside a large stack (the
# limit messages): three lines of the sanitizer's own, not the program's.
ASAN_NO_RETURN = re.compile(rb"==\d+==WARNING: ASan is ignoring requested __asan_handle_no_return[^\n]*\n"
                            rb"False positive error reports may follow\n"
                            rb"For details see [^\n]*\n")


def run(qvscript, work, ex):
    script = os.path.join(work, "example.qvs")
    with open(script, "wb") as f:
        f.write(ex["script"].encode("utf-8"))
    p = subprocess.run(["qvscript", "example.qvs"] + ex["args"], executable=os.path.abspath(qvscript), cwd=work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=600)  # stops a hang only
    return p.stdout, ASAN_NO_RETURN.sub(b"", p.stderr), p.returncode


def expected(text):
    return text.replace("\n", "\r\n").encode("utf-8")


def shown(data):
    return data.decode("utf-8", "backslashreplace").replace("\r\n", "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvscript", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("pages", nargs="+")
    a = ap.parse_args()
    failures = count = 0
    for page in a.pages:
        lines, exs = examples(page)
        edits = []
        with tempfile.TemporaryDirectory() as work:
            for ex in exs:
                if "file" in ex:
                    with open(os.path.join(work, ex["file"]), "wb") as f:
                        f.write(ex["script"].encode("utf-8"))
                    continue
                count += 1
                out, err, status = run(a.qvscript, work, ex)
                o = ex["out"]
                if a.update:
                    edits.append((o[0], o[1], shown(out), status, ex["err"], shown(err)))
                    continue
                problems = []
                if out != expected(o[4]):
                    problems.append(f"output\n--- expected\n{o[4]!r}\n--- got\n{shown(out)!r}")
                if status != ex["status"]:
                    problems.append(f"exit status {status}, expected {ex['status']}")
                if ex["err"] is not None and err != ex["err"][4].encode("utf-8"):
                    problems.append(f"standard error\n--- expected\n{ex['err'][4]!r}\n--- got\n{err!r}")
                elif ex["err"] is None and err:
                    problems.append(f"unexpected standard error {err!r}")
                if problems:
                    failures += 1
                    print(f"{page}:{ex['line']}: " + "\n".join(problems))
        if a.update and edits:
            for s, e, out, status, errblock, err in reversed(edits):
                if errblock is not None:
                    lines[errblock[0] + 1:errblock[1]] = err.rstrip("\n").split("\n") if err else []
                head = "```output" + (f" status={status}" if status else "")
                body = out[:-1].split("\n") if out.endswith("\n") else out.split("\n") if out else []
                lines[s:e] = [head] + body
            with open(page, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
    print(f"{count} examples, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
