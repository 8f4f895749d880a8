def lonely(n):
    d = [0] * 10
    r = 10
    while n > 0:
        d[n % 10] += 1
        n = n // 10
    for k in range(10):
        if d[k] != 1:
            continue
        r = k
        break
    return r


def main():
    total = 0
    for i in range(1, 40001):
        total += lonely(i)
    print(total)


main()
