def main():
    n = 2000000
    f = bytearray(n + 1)
    count = 0
    for i in range(2, n + 1):
        if f[i] == 0:
            count += 1
            j = i * i
            while j <= n:
                f[j] = 1
                j += i
    print(count)


main()
