local function label(name, sep, n)
    local s = name .. sep .. n
    return s
end

local function main()
    local total, last = 0, ""
    for i = 0, 99999 do
        last = label("item", "-", i)
        total = total + #last
    end
    print(total .. " " .. last)
end

main()
