file(WRITE ${CORPUS}/seed1
  "int f(int n) { return n + 1; } int g(int a, int b) { return a * 10 + b; }\n"
  "main() { int k; int s = 0; for (k = 0; k < 4; k++) { s += (k * 3) % 7; puts(f(k - 1) + f(k - 2));"
  " puts(g(k, k + 1) - g(1, 2) < 3 ? s : -s); puts(zz++ + 1); puts(cos(k) + 1); } }")
file(WRITE ${CORPUS}/seed2
  "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
  "main() { int i = 0; string t = \"a\"; while (i < 5) { t = t + i; puts(fib(i) << 1 | 1 && !i);"
  " puts(~i ^ 3 & 5 == 5 >= 2); puts((i : 3)); puts(i++ + ++i * --i); } puts(t); }")
file(WRITE ${CORPUS}/seed3
  "int v(int a) { puts(a); } main() { int j; bigfloat b = 1.5; for (j = 0; j < 3; j++) {"
  " b = b * j / 3 + .25; puts(b); puts(v(j) + 1); puts(((j)) * ((2 + (3)))); puts(cos(j + 6) * 2); } }")
