import sys

data = open(sys.argv[1], "rb").read()
n = len(data)
m = open(sys.argv[2], "wb").write(data)
print(n, m)
