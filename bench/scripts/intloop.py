s = 0
for i in range(1000000):
    s += (i * 3) % 7
print(s)
