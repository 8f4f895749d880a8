local function lonely(n)
    local d = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
    local r = 10
    while n > 0 do
        d[n % 10 + 1] = d[n % 10 + 1] + 1
        n = n // 10
    end
    for k = 0, 9 do
        if d[k + 1] == 1 then
            r = k
            break
        end
    end
    return r
end

local function main()
    local total = 0
    for i = 1, 40000 do total = total + lonely(i) end
    print(total)
end

main()
