def sortsum(a, n):
    a = list(a)
    for i in range(1, n):
        t = a[i]
        j = i - 1
        while j >= 0:
            if a[j] <= t:
                break
            a[j + 1] = a[j]
            j -= 1
        a[j + 1] = t
    s = 0
    for i in range(n):
        s = (s * 31 + a[i]) % 1000003
    return s + a[n // 2]


def main():
    v = [0] * 24
    seed = 12345
    total = 0
    for i in range(24):
        seed = (seed * 1103 + 12345) % 65536
        v[i] = seed % 1000
    for i in range(3000):
        seed = (seed * 1103 + 12345) % 65536
        v[i % 24] = seed % 1000
        total += sortsum(v, 24)
    print(total, v[0], v[23])


main()
