-- Longest common subsequence of two 400-character texts: a 401 x 401 table
-- filled in nested loops (the texts are the decimal byte values the script's
-- string + byte appends, its int k the truncated exact (22i/3) % 4).
local function main()
    local n = 400
    local pa, pb = {}, {}
    for i = 0, n - 1 do
        local k = (22 * i % 12) // 3
        pa[#pa + 1] = tostring(string.byte("acgt", k + 1))
        k = (i * 5 + 1) % 4
        pb[#pb + 1] = tostring(string.byte("acgt", k + 1))
    end
    local a, b = table.concat(pa), table.concat(pb)
    local dp = {}
    for i = 0, n do
        dp[i] = {}
        for j = 0, n do dp[i][j] = 0 end
    end
    for i = 1, n do
        local ai = string.byte(a, i)
        for j = 1, n do
            if ai == string.byte(b, j) then
                dp[i][j] = dp[i - 1][j - 1] + 1
            elseif dp[i - 1][j] >= dp[i][j - 1] then
                dp[i][j] = dp[i - 1][j]
            else
                dp[i][j] = dp[i][j - 1]
            end
        end
    end
    print(dp[n][n] .. " " .. #a)
end

main()
