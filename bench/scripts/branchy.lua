local function main()
    local total, longest = 0, 0
    for n = 1, 9999 do
        local x = n
        local steps = 0
        while x ~= 1 do
            if x % 2 == 0 then
                x = x // 2
            else
                x = 3 * x + 1
            end
            steps = steps + 1
        end
        total = total + steps
        if steps > longest then longest = steps end
    end
    print(total .. " " .. longest)
end

main()
