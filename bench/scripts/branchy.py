def main():
    total = 0
    longest = 0
    for n in range(1, 10000):
        x = n
        steps = 0
        while x != 1:
            if x % 2 == 0:
                x = x // 2
            else:
                x = 3 * x + 1
            steps += 1
        total += steps
        if steps > longest:
            longest = steps
    print(total, longest)


main()
