local function main()
    local s, sign, q = 0.0, 1.0, 0.0
    for k = 0, 199999 do
        s = s + sign / (2 * k + 1)
        sign = 0 - sign
        q = q + 0.5 * k
    end
    print(string.format("%d %d", math.floor(s * 4000000), math.floor(q)))
end

main()
