a = [0] * 200000


def sort(lo, hi):
    i = lo
    j = hi
    p = a[(lo + hi) // 2]
    while i <= j:
        while a[i] < p:
            i += 1
        while a[j] > p:
            j -= 1
        if i <= j:
            t = a[i]
            a[i] = a[j]
            a[j] = t
            i += 1
            j -= 1
    if lo < j:
        sort(lo, j)
    if i < hi:
        sort(i, hi)


def main():
    n = 200000
    x = 12345
    bad = 0
    for i in range(n):
        x = (x * 1103515245 + 12345) % 2147483648
        a[i] = x % 1000000
    sort(0, n - 1)
    for i in range(1, n):
        if a[i - 1] > a[i]:
            bad += 1
    print(a[0], a[n // 2], a[n - 1], bad)


main()
