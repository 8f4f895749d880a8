threes = 0
fives = 0
others = 0


def tally(x):
    global threes, fives, others
    if x % 3 == 0:
        threes += 1
    elif x % 5 == 0:
        fives += 1
    else:
        others += x


def main():
    for i in range(200000):
        tally(i)
    print(threes, fives, others)


main()
