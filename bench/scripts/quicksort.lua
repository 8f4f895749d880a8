local a = {}

local function sort(lo, hi)
    local i, j = lo, hi
    local p = a[(lo + hi) // 2]
    while i <= j do
        while a[i] < p do i = i + 1 end
        while a[j] > p do j = j - 1 end
        if i <= j then
            a[i], a[j] = a[j], a[i]
            i = i + 1
            j = j - 1
        end
    end
    if lo < j then sort(lo, j) end
    if i < hi then sort(i, hi) end
end

local function main()
    local n = 200000
    local x = 12345
    local bad = 0
    for i = 0, n - 1 do
        x = (x * 1103515245 + 12345) % 2147483648
        a[i] = x % 1000000
    end
    sort(0, n - 1)
    for i = 1, n - 1 do
        if a[i - 1] > a[i] then bad = bad + 1 end
    end
    print(a[0] .. " " .. a[n // 2] .. " " .. a[n - 1] .. " " .. bad)
end

main()
