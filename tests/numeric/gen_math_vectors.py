#!/usr/bin/env python3
"""Oracle values for the constants, series functions and math kernels, from bc -l
(and Python's int for the exact combinatorics).

Writes data/math_vectors.txt:
  trunc153 NAME TEXT   bc's value truncated to 153 significant digits (the text
                       the engine writes for its ~305-digit results)
  approx FN X VALUE    bc's value to 40 digits, for the long-double path
  exact NAME TEXT      exact integers
Run:  python3 tests/numeric/gen_math_vectors.py
"""
import math
import os
import subprocess


def bc(expr, scale=400):
    out = subprocess.run(['bc', '-l'], input=f'scale={scale}\n{expr}\n', capture_output=True,
                         text=True, check=True, env={'BC_LINE_LENGTH': '0'}).stdout.strip()
    return out


def trunc_sig(text, n):
    """Truncate a positive decimal text to n significant digits, as the engine writes it."""
    neg = text.startswith('-')
    if neg:
        text = text[1:]
    if text.startswith('.'):
        text = '0' + text
    ip, _, fp = text.partition('.')
    digits = (ip + fp).lstrip('0')
    lead = len(ip + fp) - len(digits)  # zeros before the first significant digit
    kept = digits[:n]
    k = len(ip) - lead  # integer digits of the significant part
    if k <= 0:
        body = '0.' + '0' * (-k) + kept
    elif k < len(kept):
        body = kept[:k] + '.' + kept[k:]
    else:
        body = kept + '0' * (k - len(kept))
    body = body.rstrip('0').rstrip('.') if '.' in body else body
    return ('-' if neg else '') + body


def main():
    out = []
    for name, expr in [('sqrt2', 'sqrt(2)'), ('sin1', 's(1)'), ('cos1', 'c(1)'), ('sqrt3', 'sqrt(3)'),
                       ('sin0.5', 's(0.5)'), ('cos3', 'c(3)'), ('sin3', 's(3)')]:
        out.append(f'trunc153 {name} {trunc_sig(bc(expr), 153)}')
    out.append(f'exact fact100 {math.factorial(100)}')
    out.append(f'exact comb50_25 {math.comb(50, 25)}')
    out.append(f'exact perm5_2 {math.perm(5, 2)}')
    fns = {
        'sin': 's({x})', 'cos': 'c({x})', 'tan': 's({x})/c({x})', 'atan': 'a({x})',
        'sinh': '(e({x})-e(-({x})))/2', 'cosh': '(e({x})+e(-({x})))/2',
        'tanh': '(e({x})-e(-({x})))/(e({x})+e(-({x})))',
        'ln': 'l({x})', 'log10': 'l({x})/l(10)',
    }
    xs = ['0.5', '1', '2', '-3', '10', '0.001', '100000.5', '12345678.9']
    for fn, expr in fns.items():
        for x in xs:
            if fn in ('ln', 'log10') and x.startswith('-'):
                continue
            if fn in ('sinh', 'cosh', 'tanh') and abs(float(x)) > 50:
                continue
            v = bc(expr.format(x=x), 60)
            out.append(f'approx {fn} {x} {v}')
    for x in ['0.5', '-0.25', '0.9', '1', '-1']:
        v = bc(f'a({x}/sqrt(1-({x})^2))', 60) if x not in ('1', '-1') else bc(f'{x}*2*a(1)', 60)
        out.append(f'approx asin {x} {v}')
        out.append(f'approx acos {x} {bc(f"2*a(1) - ({v})", 60)}')
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data', 'math_vectors.txt')
    with open(path, 'w') as f:
        f.write('\n'.join(out) + '\n')
    print(f'{len(out)} values -> {path}')


if __name__ == '__main__':
    main()
