-- The edit distance of two texts of about 1,350 characters built from a table
-- of words: two rows of the table, each cell the least of three moves.
local function main()
    local words = {"kitten ", "sitting ", "mitten ", "fitting ", "bitten ", "knitting "}
    local a, b = "", ""
    for i = 0, 169 do
        a = a .. words[(i * i + 3 * i) % 6 + 1]
        b = b .. words[(i * 7 + 3) % 6 + 1]
    end
    local n, m = #a, #b
    local prev, cur = {}, {}
    for j = 0, m do prev[j] = j end
    for i = 1, n do
        cur[0] = i
        for j = 1, m do
            local cost = 1
            if string.byte(a, i) == string.byte(b, j) then cost = 0 end
            local best = prev[j - 1] + cost
            if prev[j] + 1 < best then best = prev[j] + 1 end
            if cur[j - 1] + 1 < best then best = cur[j - 1] + 1 end
            cur[j] = best
        end
        for j = 0, m do prev[j] = cur[j] end
    end
    print(n .. " " .. m .. " " .. prev[m])
end

main()
