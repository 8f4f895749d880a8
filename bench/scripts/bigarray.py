import sys


def main(n):
    m = [[0] * n for _ in range(n)]
    m[n - 1][n - 1] = n
    print(m[n - 1][n - 1] + m[0][0])


main(int(sys.argv[1]))
