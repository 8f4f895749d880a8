def main():
    w = 160
    h = 120
    total = 0
    s = 0
    for y in range(h):
        cy = int(y * 2 * 4096 / h - 4096)
        for x in range(w):
            cx = int(x * 3 * 4096 / w - 2 * 4096)
            zx = 0
            zy = 0
            zx2 = 0
            zy2 = 0
            it = 0
            while it < 200 and zx2 + zy2 <= 16384:
                zy = int(2 * zx * zy / 4096 + cy)
                zx = zx2 - zy2 + cx
                zx2 = int(zx * zx / 4096)
                zy2 = int(zy * zy / 4096)
                it += 1
            total += it
            s = (s * 31 + it) % 1000003
    print(total, s)


main()
