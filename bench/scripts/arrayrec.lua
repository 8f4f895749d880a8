local function best(a, lo, hi)
    if lo == hi then return a[lo] end
    local mid = (lo + hi) // 2
    local left = best(a, lo, mid)
    local right = best(a, mid + 1, hi)
    local s, lmax = 0, -1000000
    for i = mid, lo, -1 do
        s = s + a[i]
        if s > lmax then lmax = s end
    end
    local rmax = -1000000
    s = 0
    for i = mid + 1, hi do
        s = s + a[i]
        if s > rmax then rmax = s end
    end
    local m = lmax + rmax
    if left > m then m = left end
    if right > m then m = right end
    return m
end

local function main()
    local a = {}
    local total = 0
    for r = 0, 299 do
        for i = 0, 63 do a[i] = ((i * 37 + r * 11) % 23) - 11 end
        total = total + best(a, 0, 63)
    end
    print(total)
end

main()
