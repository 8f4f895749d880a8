local function f(i) return (i * 7) % 11 end

local function h(i) return (i + 5) // 4 end

local function g(a, b)
    if a > b then return a - b end
    return b - a + 1
end

local function main()
    local total = 0
    for i = 0, 99999 do
        total = total + g(f(i), h(i))
    end
    print(total)
end

main()
