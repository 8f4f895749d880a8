local function walk(n, path)
    local here = n * 3 + 1
    local tag = "L" .. (n % 10)
    local cells = {0, 0}
    cells[2] = here
    if n == 0 then return #path end
    local below = walk(n - 1, tag)
    return below + (cells[2] + #tag) % 7
end

local function main()
    local total = 0
    for r = 1, 4 do total = total + walk(9000, "") end
    print(total)
end

main()
