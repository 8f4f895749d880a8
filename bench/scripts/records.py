def main():
    out = ""
    name = "node"
    total = 0
    for i in range(60000):
        rec = "%s%d=%X;" % (name, i, i * 3)
        out += rec
        total += len(rec)
    print(len(out), total)


main()
