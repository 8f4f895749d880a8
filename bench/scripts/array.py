a = [0] * 100000
for i in range(100000):
    a[i] = i
s = 0
for i in range(100000):
    s += a[i]
print(s)
