local function main()
    local known = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"}
    local counts = {}
    for k = 0, 8 do counts[k] = 0 end
    local parts = {}
    local seed = 7
    for i = 1, 40000 do
        seed = (seed * 1103 + 12345) % 65536
        local k = seed % 9
        if k < 8 then parts[#parts + 1] = known[k + 1] else parts[#parts + 1] = "india" end
        parts[#parts + 1] = " "
    end
    local text = table.concat(parts)
    local p = 1
    local sp = string.find(text, " ", p, true)
    while sp do
        local word = string.sub(text, p, sp - 1)
        local found = 8
        for k = 0, 7 do
            if word == known[k + 1] then
                found = k
                break
            end
        end
        counts[found] = counts[found] + 1
        p = sp + 1
        sp = string.find(text, " ", p, true)
    end
    local out = {}
    for k = 0, 8 do out[#out + 1] = counts[k] .. " " end
    print(table.concat(out))
end

main()
