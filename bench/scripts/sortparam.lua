-- The function sorts a copy of its table parameter, as the script's call
-- sorts its own copy of the array.
local function sortsum(v, n)
    local a = {}
    for i = 0, n - 1 do a[i] = v[i] end
    for i = 1, n - 1 do
        local t = a[i]
        local j = i - 1
        while j >= 0 do
            if a[j] <= t then break end
            a[j + 1] = a[j]
            j = j - 1
        end
        a[j + 1] = t
    end
    local s = 0
    for i = 0, n - 1 do s = (s * 31 + a[i]) % 1000003 end
    return s + a[n // 2]
end

local function main()
    local v = {}
    local seed, total = 12345, 0
    for i = 0, 23 do
        seed = (seed * 1103 + 12345) % 65536
        v[i] = seed % 1000
    end
    for i = 0, 2999 do
        seed = (seed * 1103 + 12345) % 65536
        v[i % 24] = seed % 1000
        total = total + sortsum(v, 24)
    end
    print(total .. " " .. v[0] .. " " .. v[23])
end

main()
