import sys


def main(n):
    x = 1.0
    v = 0.0
    k = 4.0
    c = 0.1
    dt = 0.001
    energy = 0.0
    for _ in range(n):
        a = 0.0 - k * x - c * v
        v = v + a * dt
        x = x + v * dt
        energy = energy + v * v * dt
    print("%.9f %.9f %.9f" % (x, v, energy))


main(int(sys.argv[1]))
