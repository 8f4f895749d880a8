# A 48 x 48 game of life on a torus, 300 generations: each cell's next state
# from a neighbour-count function reading the module's grid.
grid = [[0] * 48 for _ in range(48)]


def neighbours(y, x):
    n = 0
    for dy in range(47, 50):
        for dx in range(47, 50):
            if dy != 48 or dx != 48:
                n += grid[(y + dy) % 48][(x + dx) % 48]
    return n


def main():
    nxt = [[0] * 48 for _ in range(48)]
    seed = 4242
    for y in range(48):
        for x in range(48):
            seed = (seed * 75 + 74) % 65537
            if seed % 3 == 0:
                grid[y][x] = 1
    for gen in range(300):
        for y in range(48):
            for x in range(48):
                n = neighbours(y, x)
                if n == 3:
                    nxt[y][x] = 1
                elif n == 2:
                    nxt[y][x] = grid[y][x]
                else:
                    nxt[y][x] = 0
        for y in range(48):
            for x in range(48):
                grid[y][x] = nxt[y][x]
    alive = 0
    total = 0
    for y in range(48):
        for x in range(48):
            if grid[y][x]:
                alive += 1
                total = (total * 7 + y * 48 + x) % 1000003
    print(alive, total)


main()
