threes, fives, others = 0, 0, 0

local function tally(x)
    if x % 3 == 0 then
        threes = threes + 1
    elseif x % 5 == 0 then
        fives = fives + 1
    else
        others = others + x
    end
end

local function main()
    for i = 0, 199999 do tally(i) end
    print(threes .. " " .. fives .. " " .. others)
end

main()
