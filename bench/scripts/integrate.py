import sys


def curve(x):
    return 4.0 / (1.0 + x * x)


def main(n):
    h = 1.0 / n
    total = 0.0
    for i in range(n):
        x = (i + 0.5) * h
        total = total + curve(x)
    print("%.12f" % (total * h))


main(int(sys.argv[1]))
