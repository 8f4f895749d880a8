def best(a, lo, hi):
    if lo == hi:
        return a[lo]
    mid = (lo + hi) // 2
    left = best(a, lo, mid)
    right = best(a, mid + 1, hi)
    s = 0
    lmax = -1000000
    for i in range(mid, lo - 1, -1):
        s += a[i]
        if s > lmax:
            lmax = s
    s = 0
    rmax = -1000000
    for i in range(mid + 1, hi + 1):
        s += a[i]
        if s > rmax:
            rmax = s
    m = lmax + rmax
    if left > m:
        m = left
    if right > m:
        m = right
    return m


def main():
    a = [0] * 64
    total = 0
    for r in range(300):
        for i in range(64):
            a[i] = ((i * 37 + r * 11) % 23) - 11
        total += best(a, 0, 63)
    print(total)


main()
