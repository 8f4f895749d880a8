file(WRITE ${CORPUS}/seed1 "\n int f(int a) { string s = \"a\\x41\\0101\"; a += .5 * 0x1F; return a.length; } # c")
file(WRITE ${CORPUS}/seed2 "\n /* c */ 'ab' x?y:z a&&b strlen(\"x\") 1.2.3 <<= >>= != == // e")
