def main():
    s = 0.0
    sign = 1.0
    q = 0.0
    for k in range(200000):
        s = s + sign / (2 * k + 1)
        sign = 0 - sign
        q = q + 0.5 * k
    a = int(s * 4000000)
    b = int(q)
    print(a, b)


main()
