import sys


def main(n):
    p = "x" * 1000
    s = ""
    for _ in range(n):
        s = s + p
    print(len(s))


main(int(sys.argv[1]))
