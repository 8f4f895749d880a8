def main():
    parts = []
    for i in range(10000):
        parts.append("line " + str(i) + ": the quick brown fox jumps over the lazy dog\n")
    text = "".join(parts)
    pos = 0
    lines = 0
    words = 0
    letters = 0
    nl = text.find("\n", pos)
    while nl >= 0:
        line = text[pos:nl]
        lines += 1
        p = 0
        sp = line.find(" ", p)
        while sp >= 0:
            word = line[p:sp]
            words += 1
            letters += len(word)
            p = sp + 1
            sp = line.find(" ", p)
        pos = nl + 1
        nl = text.find("\n", pos)
    print(len(text), lines, words, letters)


main()
