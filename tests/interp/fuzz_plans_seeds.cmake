file(WRITE ${CORPUS}/seed1
  "int f(int n) { return n + 1; } int g(int a, int b) { return a * 10 + b; }\n"
  "main() { int k; int s = 0; for (k = 0; k < 4; k++) { s += (k * 3) % 7; puts(f(k - 1) + f(k - 2));"
  " puts(g(k, k + 1) - g(1, 2) < 3 ? s : -s); puts(zz++ + 1); puts(cos(k) + 1); } }")
file(WRITE ${CORPUS}/seed_frames
  "int g = 3; int id(int v) { return v; } byte b(byte v) { if (v > 9) { return v; } else { return v + 250; } }\n"
  "int64 w(int64 v) { v = v * v; return v; } int t(int v) { v = \"4x\"; return v; } string s(string v) { return v; }\n"
  "int f(int n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); } int q(int a, int a) { return a; } int o(int v) { return g; }\n"
  "main() { int i; for (i = 0; i < 4; i++) { puts(id(i) + id(-i)); puts(b(i * 5)); puts(w(3037 * 1000 * 1000 + 500 + i)); puts(t(i));"
  " puts(s(\"a\") + f(i + 5) + q(i, 2) + o(i)); if (id(i) > 1) { puts(id(id(i))); } } }")
file(WRITE ${CORPUS}/seed_call_results
  "int n(int v) { return v; } byte b(int v) { return v; } float r(float v) { return v; } string s(string v) { return v; }\n"
  "main() { int i; for (i = 0; i < 4; i++) { puts(n(i) * n(i - 2) / n(2) % n(3)); puts(b(250) + b(i * 3) - n(i));"
  " puts(n(i) < n(2) == n(1)); puts(r(i) + r(0.5) * n(i)); puts(s(\"1\") + n(i) - n(0)); puts(n(1) << n(61 + i)); } }")
file(WRITE ${CORPUS}/seed_compiled_functions
  "int f(int n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); } int64 p(int64 k) { if (k <= 0) { return 1; } return p(k - 1) * 3; }\n"
  "int d(int a, int b) { return a / b + a % b; } byte nb(byte v) { return v; } int c(int v) { if (v < 0) { return -v; } else if (v == 0) { return !v; } }\n"
  "int e(int v) { if (v == 0) { return 1; } return o(v - 1); } int o(int v) { if (v == 0) { return 0; } return e(v - 1); }\n"
  "main() { int i; for (i = 0; i < 4; i++) { puts(f(i + 8) + p(i * 13)); puts(d(7 * i, i - 2)); puts(nb(i * 130) + c(i - 1));"
  " puts(e(i) << o(i + 40) | (i >= 2) && i != 3); puts(f(2.5 * i) + f(i, 1) + c()); } }")
file(WRITE ${CORPUS}/seed_compiled_params
  "int g[3] = {5, 6, 7}; int w(string s, int a[], int i) { if (strlen(s) > 2) { return strlen(s) * a[i % 4]; } return a[i * 2 - 3] + sq(a[i % 3]); }\n"
  "int sq(int x) { return x * x; } int b(byte a[], int i) { return a[a[0] % 3] - a[i / 2]; } int r(int a[], int n) { if (n == 0) { return w(\"r\", a[], 1); } return r(a[], n - 1) + w(\"abc\", a[], n); }\n"
  "main() { int a[4] = {1, 20, -3, 2147}; a[3] = 2147 * 1000 * 1000 + 483 * 1000 + 647; byte y[3] = {1, 255, 9}; int h[4]; h[1] = 4; string s = \"a\\x00bc\"; int k; for (k = 0; k < 6; k++) {"
  " puts(w(s, a[], k)); puts(w(\"\", h[], k)); puts(w(s, g[], k) + b(y[], k)); puts(b(a[], k)); puts(r(a[], 2)); s = s + k; a[k % 4] = a[k % 4] * 10 - k; if (k == 3) { a.length = 6; } h[k % 4] = k; } }")
file(WRITE ${CORPUS}/seed_compound_call
  "int sq(int x) { return x * x; } int64 big(int64 x) { return x * 1000 * 1000 * 1000; } float h(int x) { return x / 2; } void v(int x) { }\n"
  "int acc(int n) { int t = 1; if (n > 0) { t += sq(acc(n - 1)); t -= (sq(n)); t *= ((sq(n))); } return t; }\n"
  "main() { int t = 3; int64 w = 5; byte b = 250; float f = 0.5; string u = \"u\"; int k; for (k = 0; k < 6; k++) { t += sq(k); t -= sq(t += sq(2)); t %= sq(k + 1);"
  " w *= big(k + 7); b += sq(k); f -= h(k); u += sq(k); t /= sq(k); t += v(k) + h(k); printf(\"%D %f %s %d\\n\", t + w + b, f, u, acc(k) * sq(5000 * 10)); } }")
file(WRITE ${CORPUS}/seed_text_in_place
  "string gs = \"gl\"; int l(string s, int i) { return strlen(s) + i; } int w(string s, int a[], int i) { return strlen(s) + a[i % 2]; }\n"
  "int setg(int i) { gs = gs + i; return i; } int r(string s, int n) { if (n == 0) { return strlen(s); } return r(s, n - 1) + 1; }\n"
  "main() { string s = \"a\\x00b\"; int a[2] = {4, 5}; int t = 0; int k; for (k = 0; k < 6; k++) { t += l(s, k); t += w(gs, a[], setg(k));"
  " t += l(s, strlen(s = s + k)) + w(s, a[], k) + l(k, k) + r(s, 2) + nosuch(s, k); printf(\"%d\\n\", t); if (k == 3) { s = \"\"; } } }")
file(WRITE ${CORPUS}/seed_passed_rows
  "int g[3] = {4, -5, 0}; int p(int v[]) { return v[0] * 3 + v[v.length - 1]; } int d(int v[][]) { return v[1][0] + v.length; }\n"
  "int sh(int k) { int g[2] = {k, -k}; return p(g[]); } int fg(int k) { return p(g[]) + k; }\n"
  "main() { int a[4] = {0, -1, 2147, -2147}; a[2] = 2147 * 1000 * 1000 + 483 * 1000 + 647; a[3] = -a[2]; int n[3] = {10, -20, 7}; int m[2][2] = {{1, -2}, {30, 4}};"
  " int h[3]; h[2] = 5; int k; for (k = 0; k < 5; k++) { printf(\"%d \", p(a[]) + p(n[]) + p(h[]) + p(m[1][]) + d(m[]));"
  " printf(\"%d\\n\", sh(k) + fg(k) + p(g[])); a[k % 4] = a[k % 4] * 10 - k; n[k % 3] = -n[k % 3]; h[k % 3] = k; } }")
file(WRITE ${CORPUS}/seed_strlen_named
  "string g = \"gl\"; int p(string s) { return strlen(s); } int q(int s) { return strlen(s) + 1; }\n"
  "main() { string s = \"ab\"; string z = \"x\\x00y\"; int k; for (k = 0; k < 5; k++) { puts(strlen(s) + strlen( z ) + p(s));"
  " puts(strlen(g) + q(k) + strlen(k)); s = s + k; if (k == 2) { int s = 7; } if (k == 3) { string z = \"\"; g = 5; } } }")
file(WRITE ${CORPUS}/seed_array_views
  "int g[3] = {5, 6, 7}; int p(int a[], int i) { return a[i % 4] * 10 + a[a[0] % 2] - a[i + 3]; }\n"
  "int s(int a[], int n) { int t = 0; int k; for (k = 0; k < n; k++) { t += a[k]; } return t; } int w(int a[], int i) { a[i] = 9; return a[i]; }\n"
  "int q(string x, int g[], int i) { return strlen(x) + g[i]; } int r(int a[], int n) { if (n == 0) { return s(a[], 4); } return r(a[], n - 1) + a[n]; }\n"
  "main() { int a[4] = {1, 20, -3, 2147}; a[3] = 2147 * 1000 * 1000 + 483 * 1000 + 647; int h[4]; h[1] = 4; int k; for (k = 0; k < 5; k++) { puts(p(a[], k) + s(h[], 4) + w(a[], k % 4));"
  " puts(q(\"ab\", g[], k % 3) + q(\"c\", a[], k % 4) + r(a[], 2) + a[0]); a[k % 4] = a[k % 4] * 10 - k; if (k == 2) { a.length = 6; } h[k % 4] = k; g[k % 3] = -k; } }")
file(WRITE ${CORPUS}/seed2
  "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
  "main() { int i = 0; string t = \"a\"; while (i < 5) { t = t + i; puts(fib(i) << 1 | 1 && !i);"
  " puts(~i ^ 3 & 5 == 5 >= 2); puts((i : 3)); puts(i++ + ++i * --i); } puts(t); }")
file(WRITE ${CORPUS}/seed3
  "int v(int a) { puts(a); } main() { int j; bigfloat b = 1.5; for (j = 0; j < 3; j++) {"
  " b = b * j / 3 + .25; puts(b); puts(v(j) + 1); puts(((j)) * ((2 + (3)))); puts(cos(j + 6) * 2); } }")
file(WRITE ${CORPUS}/seed4
  "int g(int x) { return x * 10; } int f(int a, int b) { return a + b; } int h(void) { return 3; }\n"
  "int s(int v[]) { return v[0] + v[1]; } main() { int a[3] = {1, -2, +3}; puts(f(1, g(2)));"
  " puts(f(g(1), g(h()))); puts(f(a[1] + 10, s(a[]))); puts(g(a[2]) * 2); if (0) while (g(1)) puts(9);"
  " else if (0) for (k = g(1); k < 3; k++) puts(8); puts(h()); }")
file(WRITE ${CORPUS}/seed5
  "int n; void r(int d) { n++; if (d < 30) { r(d + 1); r(d + 1); } }\nint deep(int d) { return deep(d + 1) + 1; }\n"
  "main() { r(25); puts(n); puts(((((((((1)))))))) + cos(2)); int b[] = {1, x, 3, {4}, -5,}; puts(b.length); deep(0); }")
file(WRITE ${CORPUS}/seed6
  "int g[3][2]; int f(int n) { g[n % 3][1] += n; return n; }\n"
  "main() { int a[4]; int m[3][3]; int i; int j; for (i = 0; i < 6; i++) { a[i % 4] = i * 2; m[i % 3][i % 2] += a[i % 4];"
  " puts(a[i - 2]); puts(m[i][1]++ + m[1][i]--); puts(a[f(i) % 4] = m[1][1]); a[i] = a[i - 1]; m[2][j++] = \"7\";"
  " puts(a[cos(i)] + a.length + m[1].length); puts(a[-i] + 1); a[-1] = 5; puts(g[2][1]); } }")
file(WRITE ${CORPUS}/seed7
  "int t[2]; main() { string s[3] = \"x\"; float x[2]; int k = 0; int a[] = {1, 2, 3}; while (k < 5) {"
  " s[k % 3] = s[k % 3] + k; x[k % 2] *= 1.5; x[k % 2] = k / 4; puts(s[k] + x[0] + a[k]++); a[k % 3] = a[k++ % 3];"
  " a[1].length = k; t[k % 2] = a[k % 3]; puts(a[k][0] + a[k % 3] * t[1]); int a[2]; } puts(a.length); }")
file(WRITE ${CORPUS}/seed8
  "string g = \"g\"; string f(string t) { t = t + t; t += 1; g = \"<\" + g; return t; }\n"
  "main() { string s = \"\"; string p = \"a\\x00b\"; handle h; int k; for (k = 0; k < 4; k++) { s = s + p + k;"
  " s += s; s = p + s; s = s + \"-\" + s; g = g + f(s); g += f(p); s = s + h + \"z\"; s += 2.5 * k;"
  " puts(s = s + \"!\"); puts(s += q); puts(f(s) + s); string a[2]; a[k % 2] = a[k % 2] + k;"
  " s = s + a[k - 1] + a[k % 2] + (a[0]); s = s + f(p) + k + f(g); } puts(g + s); }")
file(WRITE ${CORPUS}/seed9
  "int s(int v[]) { int t = 0; int i; for (i = 0; i < v.length; i++) t += v[i]; v[0] = 9; return t; }\n"
  "int b(byte v[], string w) { int v[3]; return v.length + strlen(w); } int m(int q[][], int k) { return q[1][k] + q.length; }\n"
  "int r(int v[], int d) { if (d > 0) { v[d % v.length] += d; return r(v[], d - 1) + s(v[]); } return s(v[]); }\n"
  "main() { int a[4] = {1, 300, -2, 4611}; a[3] = 4 * 4096 * 4096 * 4096 * 4096 * 4096 + 1; int g[2][3]; int k; string w = \"ab\";"
  " for (k = 0; k < 4; k++) { g[k % 2][k % 3] = k; puts(s(a[]) + s(g[1][]) + b(a[], w) + m(g[][], k % 3));"
  " puts(m(a[], 1) + s(k) + s() + b(w, a[]) + r(a[], k)); a.length = k + 2; puts(s(a[], s(a[]))); } }")
file(WRITE ${CORPUS}/seed10
  "main() { int m[3][3]; int64 s = 4 * 4096 * 4096 * 4096 * 4096 * 4096 - 904; char c[3]; uint32 u[2]; bigfloat f[2]; int i; int j;"
  " for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { m[i][j] = i * j % 2 - 1; c[j] = 120 + i * j; f[j % 2] = j / 2; }"
  " u[i % 2] = i - 1; } for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { s += m[i][j] + m[j][i] * 1000;"
  " s += c[j] + u[j % 2] + m[m[1][1] + 1][j - i]; puts(f[j] + m[i][2 - j]); } m[i][i] = 7; int c[2]; } puts(s); }")
file(WRITE ${CORPUS}/seed11
  "char c(char v) { return v; } int16 h(int16 v) { return v; } int64 d(int64 v) { return v + v; }\n"
  "bigint q(bigint v) { return v * v; } string l(string s) { return s + strlen(s); } int w(int a, int b) { return a - b; }\n"
  "main() { int a[5] = {4, 3, 2, 1, 0}; string s = \"ab\"; string z = \"\"; float f = 1.0; bigfloat g = 2.5; int k;"
  " for (k = 0; k < 4; k++) { puts(c(k * 100) + h(k * 3000 * 10) + d((4 * 4096 * 4096 * 4096 * 4096 * 4096 - 1) * k)); puts(q(d(k - 3)) + l(s));"
  " puts(w(k) + w(k, 1, 2) + a[k % 5] + a[f * k] + a[g] + a[k / 2]); puts(strlen(s) + strlen(z) + strlen( s ) + strlen(k));"
  " s = s + k; } }")
file(WRITE ${CORPUS}/seed12
  "int g = 5; int p(int n, int k) { int i; int t = 0; for (i = 0; i < n; i++) { t += i * k + g; k++; } return t; }\n"
  "main() { int r; int i; int t = 0; bigint b = 4 * 4096 * 4096 * 4096 * 4096 * 4096 - 4; byte y = 250; int k = 2; for (r = 0; r < 3; r++) {"
  " for (i = 0; i < 5; i++) { t += g * i; b++; y++; k--; t += b % 7 + y + k; b = b + 4096 * 4096 * 4096 * 4096 * 4096 * 16 * (i == 3); }"
  " int g = r + 7; puts(t); puts(b); } puts(p(4, 3)); string z = \"1\"; for (i = 0; i < 3; i++) { z = z + i; t += i; } puts(z); }")
file(WRITE ${CORPUS}/seed_passed_arrays
  "int p(int v[], int i) { return v[i % v.length]; } int q(int64 v[], int i) { return v[i % 3] + v.length; }\n"
  "int b(bigint v[], int i) { return v[i % 3] * 2; } int c(char v[], int i) { int v[2]; return v.length + i; }\n"
  "main() { int a[3] = {7, -8, 2147}; a[2] = 2147 * 1000 * 1000 + 483 * 1000 + 647; int z[3] = {10, 0, -100}; int64 w[3] = {5000, -1, 3}; w[0] = 5000 * 1000 * 1000; int s[4]; int k;"
  " s[2] = 9; for (k = 0; k < 5; k++) { puts(p(a[], k) + p(z[], k) + p(w[], k) + p(s[], k)); puts(q(a[], k) + q(w[], k));"
  " puts(b(a[], k) + b(z[], k) + c(a[], k) + p(a[], k)); a[k % 3] = a[k % 3] * 10; } }")
file(WRITE ${CORPUS}/seed13
  "int m[3][4]; int w(int n) { int m[2][2]; int i; int j; int t = 0; for (i = 0; i < 2; i++) { for (j = 0; j < 2; j++) { m[i][j] = i + j + n; } }"
  " for (i = 0; i < 3; i++) { for (j = 0; j < 4; j++) { t += m[i][j] + m[j % 2][i % 2]; } } return t; }\n"
  "main() { int i; int j; int k; int64 s = 0; byte y; for (i = 0; i < 3; i++) { for (j = 0; j < 4; j++) { m[i][j] = i * j % 3 - 1; } }"
  " for (k = 1; k < 4; k++) { int q[k][k]; for (i = 0; i < k; i++) { for (j = 0; j <= k; j++) { q[i][j] = i - j; } }"
  " for (i = 0; i < 3; i++) { for (j = 3; j > -2; j--) { s += q[i][j] + m[i][j] + m[j][i]; } } puts(\"\" + (s + w(k))); }"
  " for (y = 250; k < 40; y++) { k += y % 3; } for (j = 0; j < 2.5; j++) { s += m[1][j]; } puts(\"\" + (s + y + k + j)); }")
file(WRITE ${CORPUS}/seed_compiled_loops
  "int w(string s, int a[], int i) { if (strlen(s) > 2) { return a[i % 4] * 2; } return a[i] + strlen(s); } int sq(int x) { return x * x; }\n"
  "int d(int v, int c) { if (v == 0) { return c; } return d(v - 1, c + 1); }\n"
  "main() { string s = \"a\\x00bc\"; int a[3] = {5, -6, 7}; int t = 0; int64 q = 3; byte b = 250; char c = 9; uint32 u = 7; bigint g = 1;"
  " bigfloat h = 1.5; float f = 1000; float64 e = 0.5; int k; for (k = -4; k < 40; k++) { t += w(s, a[], k) + sq(k * 9000); q = q * 3 + k;"
  " b += k; c -= 7; u *= 3; g = g * 5 + k; h /= 2; f += 1.5; e = e * 3 % 7; u--; } puts(t); puts(q); puts(b); puts(c); puts(u); puts(g);"
  " puts(h); puts(f); puts(e); for (k = 0; k < 9; k += 2) { t %= k; q /= k - 4; b = b * 100; t = d(k * 3, t); } puts(t); puts(q); puts(b); }")
file(WRITE ${CORPUS}/seed_loop_types
  "int g = 3; int p(int n, int k) { int t = 0; int i; for (i = 0; i < n; i++) { t += i * k + g; k++; g--; } return t * 100 + k; }\n"
  "main() { int r; int i; int j; int v = 1; for (r = 0; r < 4; r++) { for (i = 0; i < 6; i++) { for (j = i; j < 9; j += 3) { v += j - i;"
  " v = v * 2 % 1000; } } puts(v); puts(p(r * 5, r - 2)); if (r == 0) { string v = \"t\"; } else if (r == 1) { bigfloat v = 0.5; }"
  " else { int16 v = 3; } } }")
file(WRITE ${CORPUS}/seed_call_value_none
  "string (s = s + \"!\"); puts(s += q); puts(f(s) + s); string a[2]; a[k % 2] gs = \"gl\"; int l(string s, int i) { return strlen(s) + i; } int w(string s, int a[], int i) { return strlen(s) + a[i % 2]; }\n"
  "int setg(int i) { gs = gs + i; return i; } int r(string s, int n) { if (n == 0) { return strlen(s); } return r(s, n - 1) + 1; }\n"
  "main() { string s = \"a\\x00b\"; int a[2] = {4, 5}; int t = 0; int k; for (k = 0; k < 6; k++) { t += l(s, k); t += w(gs, a[], setg(k)); t += l(s, strlen(s = s + k)) + w(s, a[], k) + l(k, k) + r(s, 2) + nosuch(s, k); printf(\"%d\\n\", t); if (k == 3) { s = \"\"; } } }")
file(WRITE ${CORPUS}/seed_lengths_beside_listed_calls
  "int g[3] = {5, 6, 7}; int w(string s, int a[], int i) { if (strlen(s) > 2) { return strlen(s) * a[i % 4]; } return a[i * 2 - 3] + sq(a[i % 3]); }\n"
  "int sq(int x) { return x * x; } int b(byte a[], int i) { return a[a[0] % 3] - a[i / 2]; } int r(int a[], int n) { if (n == 0) { return w(\"r\", a[], 1); } return r(a[], n - 1) + w(\"abc\", a[], n); }\n"
  "main() { int a[4] = {1, 20, -3, 2147}; a[3] = 2147 * 1000 * 1000 + 483 * 1000 + 647; byte y[3] = {1, 255, 9}; int h[4]; h[1] = 4; string s = \"a\\x00bc\"; int k; for (k = 0; k < 6; k++) { puts(w(s, a[], k)); puts(w(\"\", h[], k)); puts(w(s, g[], k) + b(y[], k)); puts(b(a[], k)); puts(r(a[], 2)); s = s + k; a[k % 4] = a[k % 4] * 10 - k; if (k == 3) { a.length = 6; } h[k % 4] = k; } }")
