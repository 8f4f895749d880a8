#!/usr/bin/python3
"""Runs each script workload in qvscript and in its peers (CPython, Lua 5.4,
Tcl, bc) side by side, in one run, and prints the CPU time (user + system) of
each and the ratio qvscript / peer per workload (below 1: qvscript is faster).

    bench/scripts/run.py [--repeat 3] [--heavy] [--rss] [workload ...]

The CPython peer is Debian's own build (/usr/bin/python3), not whatever
python3 comes first on PATH (a version manager's build can be twice as slow);
--python picks another.  The Lua peer is Debian's lua5.4 (--lua).  The output starts with the path and version of every
interpreter it compares.

Every program is run --repeat times, interleaved with its peers so that a
change of the machine's load touches all of them alike; the best time counts.
The heavy workloads (long appends, large arrays, a large generated script) run
only when named or with --heavy, --heavy-repeat times (default once), at the
sizes set by --append, --array and --script-mb; they and --rss print the peak
resident set size of every program (from /usr/bin/time -v) beside its time.
Build qvscript in Release (-DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF).
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEBIAN_PYTHON = "/usr/bin/python3"
GNU_TIME = "/usr/bin/time"
DEBIAN_LUA = "/usr/bin/lua5.4"


class Workload:
    """A workload: the program file of each kind (qvscript, python3, lua5.4,
    tclsh, bc), the arguments they all take, and whether it is heavy."""

    def __init__(self, name, files, args=None, heavy=False, make=None, commands=None):
        self.name = name
        self.files = files            # kind -> file name under bench/scripts
        self.args = args or (lambda opts: [])
        self.heavy = heavy
        self.make = make              # writes generated programs: (opts, dir) -> files
        self.commands = commands      # whole commands: (opts, dir, kinds) -> (kind -> command, outputs)


def standard(name, kinds=("qvs", "py", "lua", "tcl", "bc")):
    ext = {"qvs": "qvscript", "py": "python3", "lua": "lua5.4", "tcl": "tclsh", "bc": "bc"}
    return Workload(name, {ext[k]: name + "." + k for k in kinds
                           if os.path.exists(os.path.join(HERE, name + "." + k))})


# A script of simple statements, about `mb` megabytes of qvscript text, and the
# same statements for CPython.
STATEMENTS = [("a = a + 1;", "a = a + 1"),
              ("b = (b + a) % 1000;", "b = (b + a) % 1000"),
              ("c = c + b;", "c = c + b")]


def make_bigscript(opts, directory):
    target = int(opts.script_mb * 1000000)
    qv = ["int main(string args[]) {", "    int a = 0;", "    int b = 0;", "    int c = 0;"]
    py = ["a = 0", "b = 0", "c = 0"]
    size = sum(len(line) + 1 for line in qv)
    i = 0
    while size < target:
        q, p = STATEMENTS[i % len(STATEMENTS)]
        qv.append("    " + q)
        py.append(p)
        size += len(q) + 5
        i += 1
    qv += ['    printf("%d %d %d\\n", a, b, c);', "    return 0;", "}"]
    py.append('print(a, b, c)')
    files = {}
    for kind, ext, lines in (("qvscript", "qvs", qv), ("python3", "py", py)):
        path = os.path.join(directory, "bigscript." + ext)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        files[kind] = path
    # The same script with the interpreter's caches off (QV_NO_CACHES=1): what
    # the caches add to the peak is the difference.  CPython only on request:
    # a module of this size takes it about 135 bytes of memory per byte of text.
    files["qv-nocache"] = files["qvscript"]
    if not opts.bigscript_python:
        del files["python3"]
    return files


# A file of `mib` MiB (a multiple of 16 bytes) for the file workloads, made
# once per run in the scratch directory.
def data_file(opts, directory):
    path = os.path.join(directory, "data.bin")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            chunk = os.urandom(1 << 20)
            for i in range(opts.file_mib):
                f.write(chunk[i % 251:] + chunk[:i % 251])
    return path


AES_KEY = b"0123456789abcdef0123456789abcdef"
AES_IV = b"fedcba9876543210"


def aes_commands(opts, directory, kinds):
    """The script's AES-256 CBC encryption of the file beside openssl enc; the
    outputs, one per program, must be the same bytes."""
    data = data_file(opts, directory)
    out = {k: os.path.join(directory, "aes." + k) for k in ("qvscript", "openssl")}
    return {
        "qvscript": [*kinds["qvscript"][0], os.path.join(HERE, "aesfile.qvs"), data, out["qvscript"]],
        "openssl": ["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", AES_KEY.hex(), "-iv", AES_IV.hex(),
                    "-in", data, "-out", out["openssl"]],
    }, out


def copy_commands(opts, directory, kinds):
    """The script's read and write of the whole file beside CPython's."""
    data = data_file(opts, directory)
    out = {k: os.path.join(directory, "copy." + k) for k in ("qvscript", "python3")}
    return {
        "qvscript": [*kinds["qvscript"][0], os.path.join(HERE, "copyfile.qvs"), data, out["qvscript"]],
        "python3": [*kinds["python3"][0], os.path.join(HERE, "copyfile.py"), data, out["python3"]],
    }, out


WORKLOADS = [
    standard("intloop"),
    standard("fib"),
    standard("strbuild"),
    standard("array"),
    standard("bignum"),
    standard("funcall"),
    standard("matrix"),
    standard("branchy"),
    standard("sieve"),
    standard("quicksort"),
    standard("fixedpoint"),
    standard("textwalk"),
    standard("tak"),
    standard("builtins"),
    standard("wordcount"),
    standard("strparams"),
    standard("globals"),
    standard("modpow"),
    standard("floatsum"),
    standard("records"),
    standard("nestedcalls"),
    standard("localarray"),
    standard("arrayrec"),
    standard("sortparam", kinds=("qvs", "py", "lua")),
    standard("lcs", kinds=("qvs", "py", "lua")),
    standard("textscan", kinds=("qvs", "py", "lua")),
    standard("life", kinds=("qvs", "py", "lua")),
    standard("strdp", kinds=("qvs", "py", "lua")),
    Workload("integrate", {"qvscript": "integrate.qvs", "python3": "integrate.py", "lua5.4": "integrate.lua"},
             args=lambda o: [str(o.reals)]),
    Workload("spring", {"qvscript": "spring.qvs", "python3": "spring.py", "lua5.4": "spring.lua"},
             args=lambda o: [str(o.reals)]),
    Workload("append", {"qvscript": "append.qvs", "python3": "append.py", "lua5.4": "append.lua",
                        "tclsh": "append.tcl"},
             args=lambda o: [str(o.append)], heavy=True),
    Workload("append_op", {"qvscript": "append_op.qvs", "python3": "append.py", "tclsh": "append.tcl"},
             args=lambda o: [str(o.append)], heavy=True),
    Workload("append_strcat", {"qvscript": "append_strcat.qvs", "python3": "append.py", "tclsh": "append.tcl"},
             args=lambda o: [str(o.append)], heavy=True),
    Workload("strpass", {"qvscript": "strpass.qvs", "python3": "strpass.py"},
             args=lambda o: [str(o.strpass)], heavy=True),
    Workload("bigarray", {"qvscript": "bigarray.qvs", "python3": "bigarray.py"},
             args=lambda o: [str(o.array)], heavy=True),
    Workload("bigscript", {}, heavy=True, make=make_bigscript),
    Workload("aesfile", {}, heavy=True, commands=aes_commands),
    Workload("copyfile", {}, heavy=True, commands=copy_commands),
    standard("deeprec", kinds=("qvs", "py", "lua")),
]
BY_NAME = {w.name: w for w in WORKLOADS}


def first_line(cmd, stdin=None):
    try:
        p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    except OSError as e:
        return "(%s)" % e.strerror
    lines = [line for line in p.stdout.splitlines() if line.strip()]
    return lines[0].strip() if lines else "(no output)"


KINDS = ("qvscript", "qv-nocache", "python3", "lua5.4", "tclsh", "bc", "openssl")


def interpreters(opts):
    """kind -> (command prefix, description, extra environment)."""
    tclsh = shutil.which("tclsh") or "tclsh"
    bc = shutil.which("bc") or "bc"
    py_version = first_line([opts.python, "-c", "import sys; print(sys.version.replace(chr(10), ' '))"])
    qv = "%s (%s)" % (opts.qvscript, first_line([opts.qvscript, "-v"]))
    return {
        "qvscript": ([opts.qvscript], qv, {}),
        "qv-nocache": ([opts.qvscript], "the same with QV_NO_CACHES=1", {"QV_NO_CACHES": "1"}),
        "python3": ([opts.python], "%s -> %s (Python %s)" % (opts.python, os.path.realpath(opts.python),
                                                            py_version), {}),
        "lua5.4": ([opts.lua], "%s -> %s (%s)" % (opts.lua, os.path.realpath(opts.lua),
                                                 first_line([opts.lua, "-v"])), {}),
        "tclsh": ([tclsh], "%s -> %s (Tcl %s)" % (tclsh, os.path.realpath(tclsh),
                                                first_line([tclsh], "puts [info patchlevel]\n")), {}),
        "bc": ([bc, "-q"], "%s (%s)" % (bc, first_line([bc, "--version"])), {}),
        "openssl": (["openssl"], "%s (%s)" % (shutil.which("openssl") or "openssl",
                                              first_line(["openssl", "version"])), {}),
    }


def run_once(cmd, env, rss):
    """(CPU seconds, exit status, output, peak RSS in KB or None).  The CPU
    time is the user and system time of the program and of the processes it
    waited for (with --rss, of /usr/bin/time around it, which adds little)."""
    stats = None
    if rss:
        fd, stats = tempfile.mkstemp(prefix="qv-bench-time-")
        os.close(fd)
        cmd = [GNU_TIME, "-v", "-o", stats] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    peak = None
    if stats:
        with open(stats) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        os.unlink(stats)
        peak = int(m.group(1)) if m else None
    return cpu, p.returncode, p.stdout.decode("utf-8", "replace").strip(), peak


def main():
    ap = argparse.ArgumentParser(description="Script workloads in qvscript beside CPython, Lua 5.4, Tcl and bc.")
    ap.add_argument("--qvscript", default=os.path.join(ROOT, "build", "release", "app", "qvscript"))
    ap.add_argument("--python", default=DEBIAN_PYTHON if os.path.exists(DEBIAN_PYTHON) else
                    shutil.which("python3"), help="the CPython peer (default: Debian's %s)" % DEBIAN_PYTHON)
    ap.add_argument("--lua", default=DEBIAN_LUA if os.path.exists(DEBIAN_LUA) else
                    shutil.which("lua5.4") or "lua5.4", help="the Lua 5.4 peer (default: Debian's %s)" % DEBIAN_LUA)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--heavy", action="store_true", help="also run the heavy workloads")
    ap.add_argument("--heavy-repeat", type=int, default=1)
    ap.add_argument("--rss", action="store_true", help="peak RSS of every program, not only the heavy ones")
    ap.add_argument("--append", type=int, default=10000, help="appends of 1,000 bytes (append, append_op, append_strcat)")
    ap.add_argument("--reals", type=int, default=200000, help="steps of the real workloads (integrate, spring)")
    ap.add_argument("--strpass", type=int, default=200, help="calls given and returning a 10 MB string (strpass)")
    ap.add_argument("--array", type=int, default=2000, help="side of the square int array (bigarray)")
    ap.add_argument("--script-mb", type=float, default=50, help="size of the generated script (bigscript)")
    ap.add_argument("--bigscript-python", action="store_true", help="also run bigscript in CPython")
    ap.add_argument("--file-mib", type=int, default=256, help="size of the file in MiB (aesfile, copyfile)")
    ap.add_argument("--median", action="store_true", help="the median of the repeats instead of the best")
    ap.add_argument("workloads", nargs="*", metavar="workload",
                    help="any of: " + ", ".join(w.name for w in WORKLOADS))
    opts = ap.parse_args()
    unknown = [w for w in opts.workloads if w not in BY_NAME]
    if unknown:
        ap.error("unknown workload: " + ", ".join(unknown))
    chosen = [BY_NAME[w] for w in opts.workloads] if opts.workloads else \
        [w for w in WORKLOADS if opts.heavy or not w.heavy]
    if any(w.heavy for w in chosen) or opts.rss:
        if not os.path.exists(GNU_TIME):
            ap.error("%s is needed for the peak RSS (Debian package time)" % GNU_TIME)

    env = dict(os.environ, BC_LINE_LENGTH="0")
    kinds = interpreters(opts)
    for kind in KINDS:
        print("%-10s %s" % (kind, kinds[kind][1]))
    print("sizes: append %d x 1,000 bytes, bigarray %d x %d, bigscript %g MB, file %d MiB" %
          (opts.append, opts.array, opts.array, opts.script_mb, opts.file_mib))
    print("times: the %s of the repeats" % ("median" if opts.median else "best"))
    print()
    print("%-10s %-10s %10s  %-8s %9s  %-8s %s" % ("workload", "program", "cpu (s)", "qv/peer",
                                                   "peak MB", "qv/peer", "output"))
    with tempfile.TemporaryDirectory(prefix="qv-bench-") as scratch:
        for w in chosen:
            made = {}
            if w.commands:
                commands, made = w.commands(opts, scratch, kinds)
                runs = [(kind, commands[kind], dict(env, **kinds[kind][2])) for kind in KINDS if kind in commands]
            else:
                files = w.make(opts, scratch) if w.make else {k: os.path.join(HERE, f) for k, f in w.files.items()}
                runs = [(kind, [*kinds[kind][0], files[kind], *w.args(opts)], dict(env, **kinds[kind][2]))
                        for kind in KINDS if kind in files]
            rss = w.heavy or opts.rss
            times, peak, outs = {}, {}, {}
            for _ in range(opts.heavy_repeat if w.heavy else opts.repeat):
                for kind, cmd, kind_env in runs:
                    t, rc, out, kb = run_once(cmd, kind_env, rss)
                    if rc != 0:
                        out = "(exit %d) %s" % (rc, out)
                    times.setdefault(kind, []).append(t)
                    if kb is not None:
                        peak[kind] = max(peak.get(kind, 0), kb)
                    outs[kind] = out
            best = {k: sorted(v)[len(v) // 2] if opts.median else min(v) for k, v in times.items()}
            if made:
                # The programs' output files hold the same bytes.
                contents = set()
                for path in made.values():
                    with open(path, "rb") as f:
                        contents.add(hash(f.read()))
                    os.unlink(path)
                for kind in outs:
                    outs[kind] += " (files %s)" % ("the same" if len(contents) == 1 else "DIFFER")
            for kind, _, _ in runs:
                is_qv = kind == "qvscript"
                ratio = "" if is_qv or "qvscript" not in best else "%.2f" % (best["qvscript"] / best[kind])
                mb = "%9.1f" % (peak[kind] / 1024) if kind in peak else "%9s" % ""
                mem_ratio = "" if is_qv or kind not in peak or "qvscript" not in peak else \
                    "%.2f" % (peak["qvscript"] / peak[kind])
                out = outs[kind]
                if len(out) > 56:
                    out = out[:53] + "..."
                print("%-10s %-10s %10.3f  %-8s %s  %-8s %s" % (w.name, kind, best[kind], ratio, mb, mem_ratio, out))
            if w.make is make_bigscript and "qvscript" in peak and "qv-nocache" in peak:
                text = os.path.getsize(files["qvscript"])
                cached = (peak["qvscript"] - peak["qv-nocache"]) * 1024
                print("%-10s caches: %.1f MB, %.2f x the %s bytes of program text" %
                      ("", cached / 2 ** 20, cached / text, format(text, ",")))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
