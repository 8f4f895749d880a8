def f(i):
    return (i * 7) % 11


def h(i):
    return (i + 5) // 4


def g(a, b):
    if a > b:
        return a - b
    return b - a + 1


def main():
    total = 0
    for i in range(100000):
        x = g(f(i), h(i))
        total += x
    print(total)


main()
