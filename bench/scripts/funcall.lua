local function weigh(s, a, i)
    return #s + a[i % 10]
end

local function main()
    local a = {}
    for i = 0, 9 do a[i] = i * i end
    local s = "a string argument"
    local t = 0
    for i = 0, 299999 do t = t + weigh(s, a, i) end
    print(t)
end

main()
