# Scans a text of 4,000 lines letter by letter: words of letters found by
# str.isalpha, cut by slicing, their lengths counted in a list.
def main():
    vocab = ["alpha", "Bravo", "charlie,", "delta42", "echo-foxtrot", "golf", "(hotel)", "india9juliett"]
    text = ""
    hist = [0] * 16
    words = digits = caps = length = 0
    for i in range(4000):
        for k in range(6):
            text += vocab[(i * 3 + k * 5) % 8]
            text += " "
            length += len(vocab[(i + k) % 8])
        text += "n" + str(i)
        text += "\n"
    pos = 0
    nl = text.find("\n", pos)
    while nl >= 0:
        line = text[pos:nl]
        m = len(line)
        i = 0
        while i < m:
            if line[i].isalpha():
                start = i
                while i < m and line[i].isalpha():
                    i += 1
                w = line[start:i]
                hist[len(w)] += 1
                words += 1
                if w[0].upper() == w[0]:
                    caps += 1
            else:
                if line[i].isdigit():
                    digits += 1
                i += 1
        pos = nl + 1
        nl = text.find("\n", pos)
    print("%d %d %d %d %d" % (len(text), length, words, digits, caps) + "".join(" %d" % h for h in hist))


main()
