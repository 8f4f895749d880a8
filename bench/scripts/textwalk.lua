local function main()
    local parts = {}
    for i = 0, 9999 do
        parts[#parts + 1] = "line " .. i .. ": the quick brown fox jumps over the lazy dog\n"
    end
    local text = table.concat(parts)
    local pos, lines, words, letters = 1, 0, 0, 0
    local nl = string.find(text, "\n", pos, true)
    while nl do
        local line = string.sub(text, pos, nl - 1)
        lines = lines + 1
        local p = 1
        local sp = string.find(line, " ", p, true)
        while sp do
            local word = string.sub(line, p, sp - 1)
            words = words + 1
            letters = letters + #word
            p = sp + 1
            sp = string.find(line, " ", p, true)
        end
        pos = nl + 1
        nl = string.find(text, "\n", pos, true)
    end
    print(#text .. " " .. lines .. " " .. words .. " " .. letters)
end

main()
