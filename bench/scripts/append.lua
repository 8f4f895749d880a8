-- arg[1] appends of 1,000 bytes by s = s .. p.
local function main(n)
    local p = string.rep("x", 1000)
    local s = ""
    for _ = 1, n do
        s = s .. p
    end
    print(#s)
end

main(tonumber(arg[1]))
