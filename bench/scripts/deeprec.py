import sys

sys.setrecursionlimit(20000)


def walk(n, path):
    here = n * 3 + 1
    tag = "L" + str(n % 10)
    cells = [0, 0]
    cells[1] = here
    if n == 0:
        return len(path)
    below = walk(n - 1, tag)
    return below + (cells[1] + len(tag)) % 7


def main():
    total = 0
    for r in range(4):
        total += walk(9000, "")
    print(total)


main()
