def main():
    text = "the quick brown fox jumps over the lazy dog"
    word = "lazy"
    n = 0
    total = 0
    for i in range(200000):
        k = i % 43
        total += text.find("o", k)
        total += ord(text[k])
        if text > word:
            n += 1
        if text[:3] == word[:3]:
            n += 1
        c = 97 + i % 26
        d = 40 + i % 20
        total += ord(chr(c).upper())
        if chr(d).isdigit():
            n += 1
        total += len(text.split(" "))
    print(total, n)


main()
