def modpow(b, e, m):
    r = 1
    b = b % m
    while e > 0:
        if e % 2 == 1:
            r = (r * b) % m
        b = (b * b) % m
        e = e // 2
    return r


def main():
    m = 2305843009213693951
    total = 0
    for i in range(1, 1501):
        total = (total + modpow(i, 1000003, m)) % m
    print(total)


main()
