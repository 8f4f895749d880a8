local function main()
    local n = 400
    local m = {}
    for i = 0, n - 1 do
        m[i] = {}
        for j = 0, n - 1 do m[i][j] = i * j % 100 end
    end
    local s = 0
    for i = 0, n - 1 do
        for j = 0, n - 1 do s = s + m[i][j] + m[j][i] end
    end
    print(s)
end

main()
