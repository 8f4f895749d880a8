# First byte: radix and options; the next three pick the tags of left, right
# and result (byte % 17 + 26); the rest holds the two texts, split by a byte 1.
file(WRITE ${CORPUS}/seed1 "@((/12345 7")
file(WRITE ${CORPUS}/seed2 "@//3-3.5 2.25")
