def label(name, sep, n):
    s = name + sep + str(n)
    return s


def main():
    total = 0
    last = ""
    for i in range(100000):
        last = label("item", "-", i)
        total += len(last)
    print(total, last)


main()
