def main():
    n = 400
    m = [[0] * n for _ in range(n)]
    for i in range(n):
        for j in range(n):
            m[i][j] = i * j % 100
    s = 0
    for i in range(n):
        for j in range(n):
            s += m[i][j] + m[j][i]
    print(s)


main()
