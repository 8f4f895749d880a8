#!/usr/bin/env python3
"""Writes data/pattern_vectors.txt: random backtracking expressions matched by
Python's re module, the oracle for test_builtins_pattern.

The grammar keeps to the part where Perl-style engines agree: literals, dot,
classes, groups with alternatives, greedy and lazy quantifiers on atoms that
cannot match the empty string, optional groups, anchors and lookarounds.

Line format (tab separated):
    expression  subject  caseless(0/1)  start offset  result  start,end ...
where result is -1 for no match or the number of the highest group set plus
one, followed by that many (start, end) pairs (-1,-1 for an unset group).
"""
import os
import random
import re

QUANTS = ["?", "*", "+", "{1,2}", "{2}", "??", "*?", "+?"]


def gen_seq(rng, depth):
    parts = []
    can_be_empty = True
    for _ in range(rng.randint(1, 4)):
        atom, empty = gen_atom(rng, depth)
        if not empty and rng.random() < 0.35:
            q = rng.choice(QUANTS)
            atom += q
            empty = q[0] in "?*"
        parts.append(atom)
        can_be_empty = can_be_empty and empty
    return "".join(parts), can_be_empty


def gen_atom(rng, depth):
    r = rng.random()
    if depth < 2 and r < 0.3:
        first, e1 = gen_seq(rng, depth + 1)
        body, empty = first, e1
        if rng.random() < 0.4:
            second, e2 = gen_seq(rng, depth + 1)
            body, empty = first + "|" + second, e1 or e2
        if not empty and rng.random() < 0.3:
            return "(" + body + ")?", True
        return "(" + body + ")", empty
    if r < 0.35:
        return rng.choice(["(?=a)", "(?!b)", "(?<=a)", "(?<!b)"]), True
    return rng.choice(["a", "b", "a", "b", ".", "[ab]", "[^b]", "\\w"]), False


def main():
    rng = random.Random(20261214)
    lines = []
    while len(lines) < 400:
        expr, _ = gen_seq(rng, 0)
        if rng.random() < 0.15:
            expr = "^" + expr
        if rng.random() < 0.15:
            expr += "$"
        caseless = 1 if rng.random() < 0.2 else 0
        subject = "".join(rng.choice("aabbA" if caseless else "aabb") for _ in range(rng.randint(0, 8)))
        start = rng.randint(0, len(subject))
        compiled = re.compile(expr, re.IGNORECASE if caseless else 0)
        m = compiled.search(subject, start)
        if m is None:
            fields = ["-1"]
        else:
            regs = list(m.regs)
            highest = max(i for i, r in enumerate(regs) if r != (-1, -1))
            fields = [str(highest + 1)] + ["%d,%d" % regs[i] for i in range(highest + 1)]
        lines.append("\t".join([expr, subject, str(caseless), str(start)] + fields))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "pattern_vectors.txt")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
