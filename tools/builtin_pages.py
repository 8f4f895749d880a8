#!/usr/bin/env python3
"""Drafts and checks the builtin pages of docs/builtins/ from the builtin table.

Each family of interp/builtin_table.cpp (a "// Family (from row N)" comment)
has one page. The page's table lists the family's builtins in table order, one
row each: | `name` | arguments | result | notes |. The text above the table
and below it is the page's own and is kept; rows already written are kept as they are; a
builtin without a row gets one with "?" cells to fill in by hand.

  builtin_pages.py           rewrite the tables (new names added, order fixed)
  builtin_pages.py --check   report missing, unknown and repeated names only

The index docs/builtins/README.md gets one row per page. The test
test_builtin_docs checks the same against the table the program
installs.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "interp", "builtin_table.cpp")
PAGES = os.path.join(ROOT, "docs", "builtins")

SLUGS = {
    "Mathematics": "math",
    "Matrices": "matrix",
    "Polynomial equations": "equations",
    "Finance": "finance",
    "Formatted output, console and runtime library": "console",
    "Timestamps and the lunar calendar": "timestamps",
    "Files and directories": "files",
    "Strings": "strings",
    "Regular expressions": "patterns",
    "Memory buffers": "memory",
    "Processes, commands and threads": "processes",
    "Networking": "network",
    "Bit strings": "bitstrings",
    "Cryptography": "crypto",
    "Image tools": "images",
    "Archives and compression": "archives",
    "Native plug-in libraries": "plugins",
}
HEADER = ["| builtin | arguments | result | notes |", "|---|---|---|---|"]
ROW = re.compile(r"^\| `([A-Za-z_][A-Za-z0-9_]*)` \|")


def families():
    fams, current = [], None
    for line in open(TABLE, encoding="utf-8"):
        m = re.match(r"\s*// (.*) \(from row \d+\)", line)
        if m:
            current = (m.group(1), [])
            fams.append(current)
            continue
        m = re.match(r'\s*\{"([^"]+)", nullptr\},', line)
        if m and current:
            current[1].append(m.group(1))
    return fams


def read_page(path):
    """(text before the table, {name: row line}, [names in page order], text after it)."""
    if not os.path.exists(path):
        return None, {}, [], ""
    lines = open(path, encoding="utf-8").read().split("\n")
    head, tail, rows, order = [], [], {}, []
    state = "head"
    for line in lines:
        m = ROW.match(line)
        if state != "tail" and (m or line in HEADER):
            state = "table"
            if m:
                rows.setdefault(m.group(1), line)
                order.append(m.group(1))
        elif state == "head":
            head.append(line)
        else:
            state = "tail"
            tail.append(line)
    while head and not head[-1].strip():
        head.pop()
    return "\n".join(head), rows, order, "\n".join(tail).strip("\n")


def main():
    check = "--check" in sys.argv[1:]
    problems = []
    seen = {}
    for family, names in families():
        slug = SLUGS.get(family)
        if not slug:
            problems.append(f"family '{family}' has no page name in tools/builtin_pages.py")
            continue
        path = os.path.join(PAGES, slug + ".md")
        head, rows, order, tail = read_page(path)
        for n in order:
            seen.setdefault(n, []).append(slug)
        for n in names:
            if n not in rows:
                problems.append(f"{slug}.md: {n} is not listed")
        for n in order:
            if n not in names:
                problems.append(f"{slug}.md: {n} is not a builtin of this family")
        if check:
            continue
        if head is None:
            head = f"# {family}\n\nEvery builtin gives no value when an argument is missing or of the wrong class."
        body = [rows.get(n, f"| `{n}` | ? | ? | ? |") for n in names]
        extra = [rows[n] for n in order if n not in names]
        with open(path, "w", encoding="utf-8") as f:
            f.write(head + "\n\n" + "\n".join(HEADER + body + extra) + "\n" + ("\n" + tail + "\n" if tail else ""))
    if not check:
        index = os.path.join(PAGES, "README.md")
        text = open(index, encoding="utf-8").read()
        head = text[:text.index("| page | family |")] if "| page | family |" in text else text + "\n"
        rows = [f"| [{SLUGS[f]}.md]({SLUGS[f]}.md) | {f} ({len(n)} builtins) |" for f, n in families() if f in SLUGS]
        with open(index, "w", encoding="utf-8") as f:
            f.write(head + "\n".join(["| page | family |", "|---|---|"] + rows) + "\n")
    for n, where in seen.items():
        if len(where) > 1:
            problems.append(f"{n} is listed {len(where)} times ({', '.join(where)})")
    for p in problems:
        print(p)
    return 1 if check and problems else 0


if __name__ == "__main__":
    sys.exit(main())
