def weigh(s, a, i):
    return len(s) + a[i % 10]


def main():
    a = [i * i for i in range(10)]
    s = "a string argument"
    t = 0
    for i in range(300000):
        t += weigh(s, a, i)
    print(t)


main()
