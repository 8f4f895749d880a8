-- Scans a text of 4,000 lines letter by letter: words of letters found by a
-- byte test, cut with string.sub, their lengths counted in a table.
local function isalpha(c)
    return c and ((c >= 65 and c <= 90) or (c >= 97 and c <= 122))
end

local function main()
    local vocab = {"alpha", "Bravo", "charlie,", "delta42", "echo-foxtrot", "golf", "(hotel)", "india9juliett"}
    local parts = {}
    local hist = {}
    for k = 0, 15 do hist[k] = 0 end
    local words, digits, caps, length = 0, 0, 0, 0
    for i = 0, 3999 do
        for k = 0, 5 do
            parts[#parts + 1] = vocab[(i * 3 + k * 5) % 8 + 1]
            parts[#parts + 1] = " "
            length = length + #vocab[(i + k) % 8 + 1]
        end
        parts[#parts + 1] = "n" .. i
        parts[#parts + 1] = "\n"
    end
    local text = table.concat(parts)
    local pos = 1
    local nl = string.find(text, "\n", pos, true)
    while nl do
        local line = string.sub(text, pos, nl - 1)
        local m = #line
        local i = 1
        while i <= m do
            if isalpha(string.byte(line, i)) then
                local start = i
                while i <= m and isalpha(string.byte(line, i)) do i = i + 1 end
                local w = string.sub(line, start, i - 1)
                hist[#w] = hist[#w] + 1
                words = words + 1
                if string.upper(string.sub(w, 1, 1)) == string.sub(w, 1, 1) then caps = caps + 1 end
            else
                local c = string.byte(line, i)
                if c >= 48 and c <= 57 then digits = digits + 1 end
                i = i + 1
            end
        end
        pos = nl + 1
        nl = string.find(text, "\n", pos, true)
    end
    local out = {string.format("%d %d %d %d %d", #text, length, words, digits, caps)}
    for k = 0, 15 do out[#out + 1] = " " .. hist[k] end
    print(table.concat(out))
end

main()
