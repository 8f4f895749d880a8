local function curve(x)
    return 4.0 / (1.0 + x * x)
end

local function main(n)
    local h = 1.0 / n
    local sum = 0.0
    for i = 0, n - 1 do
        local x = (i + 0.5) * h
        sum = sum + curve(x)
    end
    print(string.format("%.12f", sum * h))
end

main(tonumber(arg[1]))
