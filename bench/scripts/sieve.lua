local function main()
    local n = 2000000
    local f = {}
    for i = 0, n do f[i] = 0 end
    local count = 0
    for i = 2, n do
        if f[i] == 0 then
            count = count + 1
            local j = i * i
            while j <= n do
                f[j] = 1
                j = j + i
            end
        end
    end
    print(count)
end

main()
