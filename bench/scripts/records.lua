local function main()
    local parts = {}
    local name = "node"
    local total = 0
    for i = 0, 59999 do
        local rec = string.format("%s%d=%X;", name, i, i * 3)
        parts[#parts + 1] = rec
        total = total + #rec
    end
    print(#table.concat(parts) .. " " .. total)
end

main()
