file(WRITE ${CORPUS}/seed1
  "int g = 1; int a[] = {1,2};\nint f(int n) { if (n) { return f(n - 1) + 1; } while (g < 3) { g++; continue; }"
  " for (g = 0; g < 2; g++) { a[] = 2; } return a[1]; }\nmain() { int m[2][3]; m[1][] = f(3);"
  " puts(m[1][2] ? \"y\" : 2 * 3); }")
file(WRITE ${CORPUS}/seed2
  "int mk() { int r[] = {7, 8, 9}; return r[]; } main() { int a[3]; a[] = mk(); string s = \"x\" + a[0];"
  " if (0) for (i = 0; i < 3; i++) x = 1; else { void; } }")
