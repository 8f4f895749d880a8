# The edit distance of two texts of about 1,350 characters built from a list
# of words: two rows of the table, each cell the least of three moves.
def main():
    words = ["kitten ", "sitting ", "mitten ", "fitting ", "bitten ", "knitting "]
    a = ""
    b = ""
    for i in range(170):
        a = a + words[(i * i + 3 * i) % 6]
        b = b + words[(i * 7 + 3) % 6]
    n = len(a)
    m = len(b)
    prev = list(range(m + 1))
    cur = [0] * (m + 1)
    for i in range(1, n + 1):
        cur[0] = i
        for j in range(1, m + 1):
            cost = 1
            if a[i - 1] == b[j - 1]:
                cost = 0
            best = prev[j - 1] + cost
            if prev[j] + 1 < best:
                best = prev[j] + 1
            if cur[j - 1] + 1 < best:
                best = cur[j - 1] + 1
            cur[j] = best
        for j in range(m + 1):
            prev[j] = cur[j]
    print(n, m, prev[m])


main()
