def main():
    known = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"]
    counts = [0] * 9
    text = ""
    seed = 7
    for i in range(40000):
        seed = (seed * 1103 + 12345) % 65536
        k = seed % 9
        if k < 8:
            text += known[k]
        else:
            text += "india"
        text += " "
    p = 0
    sp = text.find(" ", p)
    while sp >= 0:
        word = text[p:sp]
        found = 8
        for k in range(8):
            if word == known[k]:
                found = k
                break
        counts[found] += 1
        p = sp + 1
        sp = text.find(" ", p)
    print(" ".join(str(c) for c in counts) + " ")


main()
