-- Each quotient divides as floats and is truncated toward zero, as the
-- CPython twin's int(a / b).
local function trunc(x)
    if x >= 0 then return math.floor(x) end
    return math.ceil(x)
end

local function main()
    local w, h = 160, 120
    local total, s = 0, 0
    for y = 0, h - 1 do
        local cy = trunc(y * 2 * 4096 / h - 4096)
        for x = 0, w - 1 do
            local cx = trunc(x * 3 * 4096 / w - 2 * 4096)
            local zx, zy, zx2, zy2, it = 0, 0, 0, 0, 0
            while it < 200 and zx2 + zy2 <= 16384 do
                zy = trunc(2 * zx * zy / 4096 + cy)
                zx = zx2 - zy2 + cx
                zx2 = trunc(zx * zx / 4096)
                zy2 = trunc(zy * zy / 4096)
                it = it + 1
            end
            total = total + it
            s = (s * 31 + it) % 1000003
        end
    end
    print(total .. " " .. s)
end

main()
