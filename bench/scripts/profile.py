#!/usr/bin/python3
"""Profiles each script workload of run.py in the Release qvscript under
callgrind, on both routes (the compiled form, and the text with
QV_NO_CACHES=1), and prints a markdown section per workload: the millions of
instructions and the top five entries by self cost of each route and, given
the output of a run.py run (--times), the workload's CPU time and its ratios
to CPython and Lua 5.4 from that run.

    bench/scripts/profile.py [-j 2] [--limit 30] [--times run.txt]
                             [--write bench/interp/README.md] [workload ...]

The workloads and their arguments are run.py's own (its list and its
defaults); without names, the ones run.py runs without --heavy.  A run that
on the text route that takes longer than --limit seconds under callgrind
(most do) is stopped there: its row gives the instructions counted up to then,
marked "cut", and the top entries of that part.  The compiled form runs whole.  --write replaces the
sections of the workloads profiled between the two marker lines of the file
and keeps the others.  A "load average:" line in the --times file (from
`uptime` before run.py) is quoted beside the times.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import run  # noqa: E402  (bench/scripts/run.py: the workloads and their arguments)

BEGIN = "<!-- profile.py: begin -->"
END = "<!-- profile.py: end -->"
# (route, environment, whether --limit cuts it): the compiled form runs whole.
ROUTES = (("compiled form", {}, False), ("text (`QV_NO_CACHES=1`)", {"QV_NO_CACHES": "1"}, True))
PEERS = (("python3", "CPython"), ("lua5.4", "Lua 5.4"))


class _Defaults(Exception):
    def __init__(self, opts):
        self.opts = opts


def run_defaults():
    """run.py's options as its parser sets them with no arguments: its main()
    is stopped at its parse_args, before it runs anything."""
    parse = argparse.ArgumentParser.parse_args

    def capture(parser, args=None, namespace=None):
        raise _Defaults(parse(parser, [], namespace))

    saved = argparse.ArgumentParser.parse_args
    argparse.ArgumentParser.parse_args = capture
    try:
        run.main()
    except _Defaults as d:
        return d.opts
    finally:
        argparse.ArgumentParser.parse_args = saved
    raise RuntimeError("run.py's main() did not read its options")


def short_name(entry):
    """`Runner::FlatRun` from '???:int funcplan::Runner::FlatRun<(...)0>(int, long*) [/path]'."""
    entry = re.sub(r" \[[^\]]*\]$", "", entry.strip())
    entry = re.sub(r"^[^\s:]*:(?!:)", "", entry)      # the file, '???' when unknown
    entry = entry.replace("(anonymous namespace)::", "")
    out, depth = [], 0
    for c in entry:               # drop template arguments and parameter lists
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth = max(depth - 1, 0)
        elif depth == 0:
            out.append(c)
    name = re.sub(r"( const| volatile|&|\*)+$", "", "".join(out).split(" [clone")[0].strip()).split(" ")[-1]
    parts = name.split("::")
    return "::".join(parts[-2:]) if len(parts) > 2 else name


def annotate(path):
    """(total instructions, [(name, percent)] of the top five by self cost)."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True).stdout
    total, entries = None, {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(.*)$", line)
        if not m:
            continue
        if m.group(3).startswith("PROGRAM TOTALS"):
            total = int(m.group(1).replace(",", ""))
        elif total is not None:
            # one entry per name: a function's recursion levels ('2) and its
            # lines from several files together
            name = re.sub(r"'\d+$", "", short_name(m.group(3)))
            entries[name] = entries.get(name, 0.0) + float(m.group(2))
    return total, sorted(entries.items(), key=lambda e: -e[1])[:5]


def profile(qvscript, cmd_args, env_extra, limit, scratch):
    """One callgrind run: (instructions, top five, cut short, exit status)."""
    fd, out = tempfile.mkstemp(prefix="callgrind.", dir=scratch)
    os.close(fd)
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, qvscript, *cmd_args]
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         env=dict(os.environ, BC_LINE_LENGTH="0", **env_extra))
    cut = False
    try:
        p.wait(timeout=limit)  # None: the whole run
    except subprocess.TimeoutExpired:
        p.terminate()             # callgrind writes what it counted so far
        p.wait()
        cut = True
    total, top = annotate(out)
    os.unlink(out)
    return total, top, cut, p.returncode


def read_times(path):
    """workload -> {kind: (cpu seconds, ratio qvscript / kind or None)}, the
    run's "times:" line and its load average, from a run.py output file."""
    times, how, load = {}, "", ""
    with open(path) as f:
        for line in f:
            if line.startswith("times:"):
                how = line.split(":", 1)[1].strip()
            m = re.search(r"load average:\s*(.*)$", line)
            if m:
                load = m.group(1).strip()
            fields = line.split()
            if len(fields) < 3 or fields[0] not in run.BY_NAME:
                continue
            try:
                cpu = float(fields[2])
            except ValueError:
                continue
            ratio = None
            if fields[1] != "qvscript" and len(fields) > 3:
                try:
                    ratio = float(fields[3])
                except ValueError:
                    pass
            times.setdefault(fields[0], {})[fields[1]] = (cpu, ratio)
    return times, how, load


def section(name, rows, times, how, load, limit):
    lines = ["### " + name, "", "| route | M instr. | top five (self) |", "|---|---|---|"]
    for route, (total, top, cut, rc) in rows:
        count = "—" if total is None else "%.1f" % (total / 1e6)
        if cut and total is not None:
            count += " (cut at %g s)" % limit
        if rc not in (0, None) and not cut:
            count += " (exit %d)" % rc
        lines.append("| %s | %s | %s |" % (route, count, ", ".join("`%s` %.0f%%" % e for e in top)))
    w = times.get(name, {})
    if "qvscript" in w:
        peers = ["%s %.2f" % (label, w[kind][1]) for kind, label in PEERS
                 if kind in w and w[kind][1] is not None]
        text = "CPU time %.3f s" % w["qvscript"][0]
        if peers:
            text += "; qvscript / peer: " + ", ".join(peers)
        lines += ["", text + " (run.py, %s%s)." % (how or "one run", ", load average " + load if load else "")]
    return "\n".join(lines) + "\n"


def write_sections(path, sections, order):
    """Replaces the given workloads' sections between the markers of `path`,
    keeping the others, in run.py's order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        sys.exit("%s: no %s / %s lines" % (path, BEGIN, END))
    head, rest = text.split(BEGIN, 1)
    body, tail = rest.split(END, 1)
    kept = {}
    for part in re.split(r"(?m)^(?=### )", body):
        m = re.match(r"### (\S+)", part)
        if m:
            kept[m.group(1)] = part.strip() + "\n"
    kept.update(sections)
    names = [n for n in order if n in kept] + [n for n in kept if n not in order]
    body = "\n" + "\n".join(kept[n] for n in names) + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + BEGIN + body + END + tail)


def main():
    ap = argparse.ArgumentParser(description="Callgrind profile of run.py's workloads, both routes.")
    ap.add_argument("--qvscript", default=os.path.join(ROOT, "build", "release", "app", "qvscript"))
    ap.add_argument("-j", "--jobs", type=int, default=2, help="callgrind runs at once (default 2)")
    ap.add_argument("--limit", type=float, default=30,
                    help="seconds a text route run may take under callgrind before it is cut (default 30)")
    ap.add_argument("--times", metavar="FILE", help="a run.py output: CPU times and ratios to the peers")
    ap.add_argument("--write", metavar="README", help="write the sections between the marker lines of README")
    ap.add_argument("--heavy", action="store_true", help="also the heavy workloads that are one script")
    ap.add_argument("workloads", nargs="*", metavar="workload")
    opts = ap.parse_args()
    unknown = [w for w in opts.workloads if w not in run.BY_NAME]
    if unknown:
        ap.error("unknown workload: " + ", ".join(unknown))
    chosen = [run.BY_NAME[w] for w in opts.workloads] if opts.workloads else \
        [w for w in run.WORKLOADS if opts.heavy or not w.heavy]
    skipped = [w.name for w in chosen if "qvscript" not in w.files]
    chosen = [w for w in chosen if "qvscript" in w.files]
    if skipped:
        print("not profiled (made or run whole by run.py): " + ", ".join(skipped), file=sys.stderr)
    defaults = run_defaults()
    times, how, load = read_times(opts.times) if opts.times else ({}, "", "")

    jobs = [(w, route, env, opts.limit if cut else None) for w in chosen for route, env, cut in ROUTES]
    results = {}
    with tempfile.TemporaryDirectory(prefix="qv-profile-") as scratch, \
            concurrent.futures.ThreadPoolExecutor(max(1, opts.jobs)) as pool:
        futures = {pool.submit(profile, opts.qvscript,
                               [os.path.join(run.HERE, w.files["qvscript"]), *w.args(defaults)],
                               env, limit, scratch): (w.name, route) for w, route, env, limit in jobs}
        for fut in concurrent.futures.as_completed(futures):
            results[futures[fut]] = fut.result()
            print("profiled %s, %s" % futures[fut], file=sys.stderr)

    sections = {w.name: section(w.name, [(route, results[(w.name, route)]) for route, _, _ in ROUTES],
                                times, how, load, opts.limit) for w in chosen}
    if opts.write:
        write_sections(opts.write, sections, [w.name for w in run.WORKLOADS])
    else:
        print("\n".join(sections[w.name] for w in chosen), end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
