#!/usr/bin/env python3
"""Drafts and checks the builtin pages of docs/builtins/ and their index.

The builtins are the rows of the families' row tables (`const BuiltinRow
kRows[] = {{"name", handler, "pattern"}, ...}` in the source files). A comment
"// Builtin family: <title>" puts the rows after it, up to the next such
comment in the same file, in that family; every row table stands under one.
Each family has one page. The page's table lists the family's builtins, one
row each: | `name` | <a id="name"></a>arguments | result | notes |. The anchor
at the start of the arguments cell is the row's link target. The text above
the table and below it is the page's own and is kept; rows already written are
kept as they are and where they are (an anchor is added where it is missing);
a builtin without a row gets one at the end, with "?" cells to fill in by
hand, in the order of its family's row tables.

docs/builtins/index.md lists every builtin of the pages' tables in
alphabetical order, each linked to its row; it is made from the pages alone.
docs/builtins/README.md gets one row per page in its page table.

  builtin_pages.py           rewrite the tables, the page table and the index
  builtin_pages.py --check   change nothing; report missing, unknown and
                             repeated names, rows without their anchor, and a
                             page table or index that is not what the pages give

The test test_builtin_docs checks the names against the table the program
installs.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folders whose source files hold the families' row tables.
SOURCES = ("builtins", "net", "crypto", "image", "archive", "interp", "app")
PAGES = os.path.join(ROOT, "docs", "builtins")

# The families in the order of their pages in docs/builtins/README.md.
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
INDEX = os.path.join(PAGES, "index.md")
README = os.path.join(PAGES, "README.md")
PAGE_TABLE = ["| page | family |", "|---|---|"]
INDEX_TABLE = ["| builtin | family |", "|---|---|"]
INDEX_HEAD = """# Index of the builtins

Every builtin in alphabetical order, linked to its row on its family's page.
This page is made by `tools/builtin_pages.py` from the pages' tables; run it
again after adding a row (`--check` tells when it is out of date)."""


def anchor(name):
    return f'<a id="{name}"></a>'


def with_anchor(row, name):
    """The row with its anchor at the start of the arguments cell."""
    if anchor(name) in row:
        return row
    lead = f"| `{name}` | "
    return lead + anchor(name) + row[len(lead):] if row.startswith(lead) else row


def source_files():
    for folder in SOURCES:
        top = os.path.join(ROOT, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    yield os.path.join(base, f)


MARKER = re.compile(r"^\s*// Builtin family: (.+?)\s*$")
TABLE_START = re.compile(r"^\s*(?:static\s+)?(?:constexpr|const)\s+BuiltinRow\s+\w+\s*\[\s*\]\s*=\s*\{")
ROW_NAME = re.compile(r'\{\s*"([A-Za-z_][A-Za-z0-9_]*)"\s*,')


def families(problems):
    """[(family title, [names in the order of its row tables])], in the order
    of SLUGS, then any other family in the order found."""
    found = {}
    for path in source_files():
        rel = os.path.relpath(path, ROOT)
        family, in_table = None, False
        for number, line in enumerate(open(path, encoding="utf-8"), 1):
            m = MARKER.match(line)
            if m:
                family = m.group(1)
                found.setdefault(family, [])
                continue
            if not in_table and TABLE_START.match(line):
                in_table = True
                if family is None:
                    problems.append(f"{rel}:{number}: a row table under no '// Builtin family:' comment")
                line = line[TABLE_START.match(line).end():]
            if in_table:
                body = line.split("};")[0]
                if family is not None:
                    found[family].extend(ROW_NAME.findall(body))
                if "};" in line:
                    in_table = False
    order = [f for f in SLUGS if f in found] + [f for f in found if f not in SLUGS]
    return [(f, found[f]) for f in order]


def read_page(path):
    """(text before the table, {name: row line}, [names in page order], text after it)."""
    if not os.path.exists(path):
        return None, {}, [], ""
    lines = open(path, encoding="utf-8").read().split("\n")
    head, tail, rows, order = [], [], {}, []
    state = "head"
    for line in lines:
        m = ROW.match(line)
        # The table starts at its header line or its first row (another
        # table's separator line does not start it).
        if state == "table" and (m or line in HEADER) or state == "head" and (m or line == HEADER[0]):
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


def listed_on_pages():
    """{name: (page title, page slug)} from the tables of every page of
    docs/builtins/ (the first page that lists a name)."""
    listed = {}
    for file in sorted(os.listdir(PAGES)):
        path = os.path.join(PAGES, file)
        if not file.endswith(".md") or path in (INDEX, README):
            continue
        first = open(path, encoding="utf-8").readline().strip()
        title = first[2:] if first.startswith("# ") else file[:-3]
        for n in read_page(path)[2]:
            listed.setdefault(n, (title, file[:-3]))
    return listed


def index_text(listed):
    """docs/builtins/index.md for {name: (page title, page slug)}: the head
    kept from the file, then one row per builtin."""
    head = INDEX_HEAD
    if os.path.exists(INDEX):
        text = open(INDEX, encoding="utf-8").read()
        if INDEX_TABLE[0] in text:
            head = text[:text.index(INDEX_TABLE[0])].rstrip("\n")
    rows = [f"| [`{n}`]({slug}.md#{n}) | {title} |"
            for n, (title, slug) in sorted(listed.items(), key=lambda kv: (kv[0].lower(), kv[0]))]
    return head + "\n\n" + "\n".join(INDEX_TABLE + rows) + "\n"


def readme_text(fams):
    """docs/builtins/README.md with its page table made from the families; the
    text above the table and below it is kept."""
    text = open(README, encoding="utf-8").read()
    rows = [f"| [{SLUGS[f]}.md]({SLUGS[f]}.md) | {f} ({len(n)} builtins) |" for f, n in fams if f in SLUGS]
    if PAGE_TABLE[0] not in text:
        return text.rstrip("\n") + "\n\n" + "\n".join(PAGE_TABLE + rows) + "\n"
    head, rest = text[:text.index(PAGE_TABLE[0])], text[text.index(PAGE_TABLE[0]):].split("\n")
    while rest and rest[0].startswith("|"):
        rest.pop(0)
    tail = "\n".join(rest).strip("\n")
    return head + "\n".join(PAGE_TABLE + rows) + "\n" + ("\n" + tail + "\n" if tail else "")


def main():
    check = "--check" in sys.argv[1:]
    problems = []
    seen = {}
    fams = families(problems)
    for family, names in fams:
        slug = SLUGS.get(family)
        if not slug:
            problems.append(f"family '{family}' has no page name in tools/builtin_pages.py")
            continue
        path = os.path.join(PAGES, slug + ".md")
        head, rows, order, tail = read_page(path)
        for n in order:
            seen.setdefault(n, []).append(slug)
            if check and anchor(n) not in rows[n]:
                problems.append(f"{slug}.md: the row of {n} has no anchor {anchor(n)}")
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
        body = [with_anchor(rows[n], n) for n in order] + \
            [f"| `{n}` | {anchor(n)}? | ? | ? |" for n in names if n not in rows]
        with open(path, "w", encoding="utf-8") as f:
            f.write(head + "\n\n" + "\n".join(HEADER + body) + "\n" + ("\n" + tail + "\n" if tail else ""))
    for path, text in ((README, readme_text(fams)), (INDEX, index_text(listed_on_pages()))):
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
        if text == old:
            continue
        if check:
            problems.append(f"{os.path.relpath(path, ROOT)} is out of date: run tools/builtin_pages.py")
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    for n, where in seen.items():
        if len(where) > 1:
            problems.append(f"{n} is listed {len(where)} times ({', '.join(where)})")
    for p in problems:
        print(p)
    return 1 if check and problems else 0


if __name__ == "__main__":
    sys.exit(main())
