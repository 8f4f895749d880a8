local function main(n)
    local x = 1.0
    local v = 0.0
    local k = 4.0
    local c = 0.1
    local dt = 0.001
    local energy = 0.0
    for _ = 1, n do
        local a = 0.0 - k * x - c * v
        v = v + a * dt
        x = x + v * dt
        energy = energy + v * v * dt
    end
    print(string.format("%.9f %.9f %.9f", x, v, energy))
end

main(tonumber(arg[1]))
