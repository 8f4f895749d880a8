file(WRITE ${CORPUS}/seed1
  "int g = 1; int a[] = {1,2};\nint f(int n) { if (n) { return f(n - 1) + 1; } while (g < 3) { g++; continue; }"
  " for (g = 0; g < 2; g++) { a[] = 2; } return a[1]; }\nmain() { int m[2][3]; m[1][] = f(3);"
  " puts(m[1][2] ? \"y\" : 2 * 3); }")
file(WRITE ${CORPUS}/seed2
  "int mk() { int r[] = {7, 8, 9}; return r[]; } main() { int a[3]; a[] = mk(); string s = \"x\" + a[0];"
  " if (0) for (i = 0; i < 3; i++) x = 1; else { void; } }")
file(WRITE ${CORPUS}/seed_calls
  "int g(int x) { return x * 10; } int f(int a, int b) { return a + b; } void v(void) { puts(1); }\n"
  "int e(int v[]) { return v[1] + 1; } main() { int a[] = {-1, 2, +3,}; puts(f(g(1), f(a[0] * 2, e(a[]))));"
  " v(); if (0) for (i = g(1); i < 2; i++) v(); puts(a[2] + a.length); main(); }")
file(WRITE ${CORPUS}/seed_compiled_empty
  "int g = 1; int a[] = {1,2};\nint f(int n) { if (n) { return f(n - f(n - 1) + 1; } while (g < 3) { g++; conti2 * 3); }")
file(WRITE ${CORPUS}/seed_compiled_unbounded
  "int g(int n) { if (n) return g(n - 0) + 1; return 0; }\n"
  "int f(int n) { return f(n - 1) + 1 } main() { int i; int t = 0; for (i = 0; i < 3; i++) t += g(i); puts(t); }")
