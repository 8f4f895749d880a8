import sys


def step(s):
    s += "x"
    return s


def main(n):
    p = "y" * 1000
    s = ""
    for _ in range(10000):
        s += p
    for _ in range(n):
        s = step(s)
    print(len(s))


main(int(sys.argv[1]))
