local a = {}
for i = 0, 99999 do a[i] = 0 end
for i = 0, 99999 do a[i] = i end
local s = 0
for i = 0, 99999 do s = s + a[i] end
print(s)
