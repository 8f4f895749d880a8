-- A 48 x 48 game of life on a torus, 300 generations: each cell's next state
-- from a neighbour-count function reading the chunk's grid.
local grid = {}
for y = 0, 47 do
    grid[y] = {}
    for x = 0, 47 do grid[y][x] = 0 end
end

local function neighbours(y, x)
    local n = 0
    for dy = 47, 49 do
        for dx = 47, 49 do
            if dy ~= 48 or dx ~= 48 then n = n + grid[(y + dy) % 48][(x + dx) % 48] end
        end
    end
    return n
end

local function main()
    local nxt = {}
    for y = 0, 47 do
        nxt[y] = {}
        for x = 0, 47 do nxt[y][x] = 0 end
    end
    local seed = 4242
    for y = 0, 47 do
        for x = 0, 47 do
            seed = (seed * 75 + 74) % 65537
            if seed % 3 == 0 then grid[y][x] = 1 end
        end
    end
    for gen = 1, 300 do
        for y = 0, 47 do
            for x = 0, 47 do
                local n = neighbours(y, x)
                if n == 3 then
                    nxt[y][x] = 1
                elseif n == 2 then
                    nxt[y][x] = grid[y][x]
                else
                    nxt[y][x] = 0
                end
            end
        end
        for y = 0, 47 do
            for x = 0, 47 do grid[y][x] = nxt[y][x] end
        end
    end
    local alive, total = 0, 0
    for y = 0, 47 do
        for x = 0, 47 do
            if grid[y][x] ~= 0 then
                alive = alive + 1
                total = (total * 7 + y * 48 + x) % 1000003
            end
        end
    end
    print(alive .. " " .. total)
end

main()
