#!/usr/bin/env python3
"""Oracle vectors for the math and finance builtins: each line holds a call,
its value from Python's decimal module (60 digits) or math module, and the
number of significant digits the builtin must agree to.

The long-double kernels carry about 19 digits (their 20-decimal text); the
degree conversion divides by the engine's pi; the finance formulas truncate
their quotients at 308 digits, so they agree with decimal far beyond 30.

    python3 gen_numeric_builtin_vectors.py > data/numeric_builtins.txt
"""
import math
from decimal import Decimal as D, getcontext

getcontext().prec = 60
PI = D("3.14159265358979323846264338327950288419716939937510582097494459")

rows = []


def add(call, value, digits):
    rows.append((call, value, digits))


# Trigonometry in degrees, radians and grads (long double: 18 digits).
add("asin(1)", D(90), 18)
add("asin(0.5)", D(30), 18)
add("acos(0.5)", D(60), 18)
add("atan(1)", D(45), 18)
add("asin_r(0.5)", PI / 6, 18)
add("atan_r(1)", PI / 4, 18)
add("sin(30)", D("0.5"), 18)
add("cos(60)", D("0.5"), 18)
add("sin_r(1)", D(repr(math.sin(1))), 15)
add("tan(45)", D(1), 18)
# Grads use the factor 0.015707963.
add("asin_g(1)", (PI / 2) / D("0.015707963"), 18)
add("sin_g(100)", D(repr(math.sin(1.5707963))), 15)
# Hyperbolic functions and their inverses.
add("sinh(1)", (D(1).exp() - (-D(1)).exp()) / 2, 18)
add("cosh_g(2)", (D(2).exp() + (-D(2)).exp()) / 2, 18)
add("tanh_r(0.5)", ((D(1)).exp() - 1) / ((D(1)).exp() + 1), 18)
add("asinh(2)", (D(2) + D(5).sqrt()).ln(), 18)
add("acosh(2)", (D(2) + D(3).sqrt()).ln(), 18)
add("atanh(0.5)", D(3).ln() / 2, 18)
add("atanh_r(0.25)", (D("1.25") / D("0.75")).ln() / 2, 18)
# Logarithms, roots and powers.
add("log10(2)", D(2).log10(), 18)
add("log(10)", D(10).ln(), 18)
add("logbn(2, 10)", D(10).ln() / D(2).ln(), 17)
add("sqrt(2)", D(2).sqrt(), 50)
add("sqrtn(3, 10)", D(10) ** (D(1) / 3), 17)
add("powe(2)", D(2).exp(), 18)
add("pow(2, 0.5)", D(2).sqrt(), 17)
add("pow10(0.5)", D(10).sqrt(), 17)
add("pow(1.5, 20)", D("1.5") ** 20, 50)
add("minussqr(3)", D(1) / 3, 50)
add("gete()", D(1).exp(), 50)
add("getpi()", PI, 50)
# Combinatorics.
add("fact(20)", D(math.factorial(20)), 50)
add("ncr(30, 15)", D(math.comb(30, 15)), 50)
add("npr(10, 4)", D(math.perm(10, 4)), 50)
# Finance.
add("finance_saving(100, 12, 0, 0.12, 0, 2)", D("1.01") * (D("1.01") ** 12 - 1) / D("0.01") * 100, 50)
add("finance_saving(0, 24, 5000, 0.06, 0.1, 2)",
    D(5000) / ((1 + D("0.0045")) * ((1 + D("0.0045")) ** 24 - 1) / D("0.0045")), 50)
k = D("0.05")
g = ((1 + k) ** (D(13) / 12) - (1 + k) ** (D(1) / 12)) / ((1 + k) ** (D(1) / 12) - 1)
# Fractional powers run on the long double, and the difference quotient
# (1 + K)^(1/12) - 1 cancels about three of its digits.
add("finance_saving(100, 12, 0, 0.05, 0, 1)", 100 * g, 15)
add("finance_deposit(1000, 12, 0, 0.05, 0, 4)", 1000 * (1 + D("0.05") / 12) ** 12, 50)
add("finance_deposit(1000, 18, 0, 0.05, 0.2, 2)", 1000 * (1 + D("0.02")) ** 3, 50)
add("finance_deposit(1000, 9, 0, 0.08, 0, 3)", 1000 * (1 + D("0.02")) ** 3, 50)
add("finance_deposit(1000, 0, 1102.5, 0.05, 0, 1)", D(24), 17)
add("finance_deposit(2000, 0, 2100, 0.05, 0, 0)", D(12), 50)

for call, value, digits in rows:
    print(f"{call}\t{value}\t{digits}")
