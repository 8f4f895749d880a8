local function main()
    local text = "the quick brown fox jumps over the lazy dog"
    local word = "lazy"
    local n, total = 0, 0
    for i = 0, 199999 do
        local k = i % 43
        total = total + ((string.find(text, "o", k + 1, true) or 0) - 1)
        total = total + string.byte(text, k + 1)
        if text > word then n = n + 1 end
        if string.sub(text, 1, 3) == string.sub(word, 1, 3) then n = n + 1 end
        local c = 97 + i % 26
        local d = 40 + i % 20
        total = total + string.byte(string.upper(string.char(c)))
        if string.find(string.char(d), "^%d$") then n = n + 1 end
        local fields = 1
        for _ in string.gmatch(text, " ") do fields = fields + 1 end
        total = total + fields
    end
    print(total .. " " .. n)
end

main()
