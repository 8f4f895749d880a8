// Int1024 arithmetic.  Word-wise algorithms on the used length of the operands:
// 64-bit limbs with 128-bit partial products for + - *, Knuth's algorithm D for
// general division, short division for single-word divisors, and text conversion
// nine decimal digits at a time.
#include "numeric/int1024.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "numeric/intparse.h"
#include "numeric/limbs.h"

using limbs::div2by1;
using limbs::Divisor64;
using limbs::divKnuth;
using limbs::divLimbs;
using limbs::kLimbs;
using limbs::load;
using limbs::store;
using limbs::u128;
using limbs::u64;
using limbs::usedLimbs;

const Int1024 Int1024_Const0{};
const Int1024 Int1024_Const1{1};
const Int1024 Int1024_Const2{2};
std::atomic<unsigned char> UpperCaseDigits{1};

void Int1024_InitConstants() {}
void Int1024_EnsureConstants() {}

// ---- construction -------------------------------------------------------------

Int1024 Int1024_FromInt(int v) { return Int1024(v); }
void Int1024_AssignInt(Int1024& x, int v) { x = Int1024(v); }
Int1024 Int1024_FromUInt(unsigned v) { return Int1024(v); }
void Int1024_SetLowWord(Int1024& x, unsigned v) { x = Int1024(v); }
Int1024 Int1024_FromChar(signed char v) { return Int1024(v); }
Int1024 Int1024_FromUChar(unsigned char v) { return Int1024(v); }
Int1024 Int1024_FromShort(short v) { return Int1024(v); }
Int1024 Int1024_FromUShort(unsigned short v) { return Int1024(v); }
void Int1024_Copy(Int1024& dst, const Int1024& src) { dst = src; }

// ---- add / subtract ---------------------------------------------------------------

Int1024 Int1024_Add(const Int1024& a, const Int1024& b) {
    u64 A[kLimbs], B[kLimbs];
    load(a, A);
    load(b, B);
    limbs::addLimbs(A, B, A, kLimbs);
    Int1024 r;
    store(r, A);
    return r;
}

Int1024 Int1024_Sub(const Int1024& a, const Int1024& b) {
    u64 A[kLimbs], B[kLimbs];
    load(a, A);
    load(b, B);
    limbs::subLimbs(A, B, A, kLimbs);
    Int1024 r;
    store(r, A);
    return r;
}

Int1024& Int1024_AddAssign(Int1024& a, const Int1024& b) { return a = Int1024_Add(a, b); }
Int1024& Int1024_SubAssign(Int1024& a, const Int1024& b) { return a = Int1024_Sub(a, b); }

// ---- multiply ---------------------------------------------------------------------

Int1024 Int1024_Mul(const Int1024& a, const Int1024& b) {
    u64 A[kLimbs], B[kLimbs], R[kLimbs];
    load(a, A);
    load(b, B);
    limbs::mulLimbs(A, usedLimbs(A), B, usedLimbs(B), R);
    Int1024 r;
    store(r, R);
    return r;
}

Int1024& Int1024_MulAssign(Int1024& a, const Int1024& b) { return a = Int1024_Mul(a, b); }

// ---- divide -----------------------------------------------------------------------

namespace limbs {

u64 divLimbs(u64* u, int n, u64 d) {
    if (n == 0) return 0;
    // Normalise: divide u << s by d << s (same quotient, remainder shifted).
    const int s = std::countl_zero(d);
    const Divisor64 D(d << s);
    return divNormalised(u, n, s, D.d, D.v);
}

}  // namespace limbs

uint32_t Int1024_DivSmall(const Int1024& a, uint32_t d, Int1024* quotient) {
    u64 A[kLimbs];
    load(a, A);
    const u64 r = divLimbs(A, usedLimbs(A), d);
    if (quotient) store(*quotient, A);
    return static_cast<uint32_t>(r);
}

namespace {

// The reciprocal of the two-limb divisor (d1:d0), d1 normalised, for div3by2
// (Moller & Granlund, "Improved division by invariant integers", algorithm 6).
u64 reciprocal3by2(u64 d1, u64 d0) {
    u64 v = limbs::reciprocalOf(d1);
    u64 p = d1 * v + d0;
    if (p < d0) {
        --v;
        const u64 mask = p >= d1 ? ~u64(0) : 0;
        p -= d1;
        v += mask;
        p -= mask & d1;
    }
    u64 t1;
    const u64 t0 = limbs::mulAdd(d0, v, 0, 0, &t1);
    p += t1;
    if (p < t1) {
        --v;
        if (p >= d1 && (p > d1 || t0 >= d0)) --v;
    }
    return v;
}

// The reciprocal costs a hardware division (tens of cycles); loops divide by
// the same few divisors again and again (a modulus, a power of ten), so each
// thread keeps the last two.
u64 cachedReciprocal3by2(u64 d1, u64 d0) {
    struct Entry {
        u64 d1 = 0, d0 = 0, v = 0;  // d1 = 0: empty (a normalised d1 is never 0)
    };
    thread_local Entry cache[2];
    thread_local unsigned next = 0;
    for (const Entry& e : cache)
        if (e.d1 == d1 && e.d0 == d0) return e.v;
    Entry& e = cache[next];
    next ^= 1u;
    e = Entry{d1, d0, reciprocal3by2(d1, d0)};
    return e.v;
}

// (n2:n1:n0) divided by (d1:d0) with (n2:n1) < (d1:d0): returns the quotient
// limb, the remainder in (*r1:*r0) (the same paper, algorithm 5).
u64 div3by2(u64 n2, u64 n1, u64 n0, u64 d1, u64 d0, u64 dinv, u64* r1, u64* r0) {
    u64 q;
    u64 q0 = limbs::mulAdd(n2, dinv, 0, 0, &q);
    // (q:q0) += (n2:n1)
    q0 += n1;
    q += n2 + (q0 < n1);
    // (a1:a0) = (n1 - d1 q : n0) - (d1:d0) - d0 q, modulo 2^128
    u128 a = (static_cast<u128>(n1 - d1 * q) << 64) | n0;
    a -= (static_cast<u128>(d1) << 64) | d0;
    a -= static_cast<u128>(d0) * q;
    ++q;
    if (static_cast<u64>(a >> 64) >= q0) {
        --q;
        a += (static_cast<u128>(d1) << 64) | d0;
    }
    const u128 d = (static_cast<u128>(d1) << 64) | d0;
    if (a >= d) [[unlikely]] {
        ++q;
        a -= d;
    }
    *r1 = static_cast<u64>(a >> 64);
    *r0 = static_cast<u64>(a);
    return q;
}

// r[0..n) -= v[0..n) x q; returns the limb borrowed out of the top.
u64 submulLimbs(u64* r, const u64* v, int n, u64 q) {
    u64 cy = 0;
    for (int i = 0; i < n; ++i) {
        const u64 pl = limbs::mulAdd(q, v[i], 0, cy, &cy);
        const u64 t = r[i] - pl;
        cy += t > r[i];
        r[i] = t;
    }
    return cy;
}

}  // namespace

namespace limbs {

void divKnuth(const u64* u, int m, const u64* v, int n, u64* q, u64* r) {
    u64 un[2 * kLimbs + 1], vn[kLimbs];
    const int s = std::countl_zero(v[n - 1]);
    for (int i = n - 1; i > 0; --i) vn[i] = s ? (v[i] << s) | (v[i - 1] >> (64 - s)) : v[i];
    vn[0] = v[0] << s;
    un[m] = s ? u[m - 1] >> (64 - s) : 0;
    for (int i = m - 1; i > 0; --i) un[i] = s ? (u[i] << s) | (u[i - 1] >> (64 - s)) : u[i];
    un[0] = u[0] << s;
    divKnuthNormalised(un, m, vn, n, q);
    for (int i = 0; i < n - 1; ++i) r[i] = s ? (un[i] >> s) | (un[i + 1] << (64 - s)) : un[i];
    r[n - 1] = un[n - 1] >> s;
}

void divKnuthNormalised(u64* un, int m, const u64* vn, int n, u64* q) {
    // Each quotient limb comes from the top three limbs by a 3-by-2 division,
    // which also gives the top two limbs of the new remainder; only the n - 2
    // limbs below are multiplied and subtracted.  un[m] < d1, so the top two
    // limbs stay below the divisor's throughout.
    const u64 d1 = vn[n - 1], d0 = vn[n - 2];
    const u64 dinv = cachedReciprocal3by2(d1, d0);
    u64 n1 = un[m];
    for (int j = m - n; j >= 0; --j) {
        const u64 n0 = un[j + n - 1], nl = un[j + n - 2];
        u64 qhat;
        if (n1 == d1 && n0 == d0) [[unlikely]] {
            // The quotient limb is B - 1; the limb above goes to zero.
            qhat = ~u64(0);
            submulLimbs(un + j, vn, n, qhat);
            n1 = un[j + n - 1];
        } else {
            u64 r1, r0;
            qhat = div3by2(n1, n0, nl, d1, d0, dinv, &r1, &r0);
            u64 cy = submulLimbs(un + j, vn, n - 2, qhat);
            const u64 cy1 = r0 < cy;
            r0 -= cy;
            cy = r1 < cy1;
            r1 -= cy1;
            un[j + n - 2] = r0;
            if (cy) [[unlikely]] {  // one too large: add the divisor back
                r1 += d1 + limbs::addLimbs(un + j, vn, un + j, n - 1);
                --qhat;
            }
            n1 = r1;
        }
        un[j + n - 1] = n1;
        q[j] = qhat;
    }
}

}  // namespace limbs

bool Int1024_DivMod(const Int1024& a, const Int1024& b, Int1024* quotient, Int1024* remainder) {
    u64 A[kLimbs], B[kLimbs], Q[kLimbs], R[kLimbs];
    load(b, B);
    const int n = usedLimbs(B);
    if (n == 0) return false;  // zero divisor refused
    load(a, A);
    const int m = usedLimbs(A);
    // Only the limbs an outcome can use are written; the rest are zeroed once.
    if (m < n || (m == n && Int1024_Compare(a, b) < 0)) {
        std::memset(Q, 0, sizeof Q);
        std::memcpy(R, A, sizeof R);
    } else if (n == 1) {
        std::memcpy(Q, A, sizeof Q);
        std::memset(R, 0, sizeof R);
        R[0] = divLimbs(Q, m, B[0]);
    } else {
        std::memset(Q + (m - n + 1), 0, sizeof(u64) * static_cast<size_t>(kLimbs - (m - n + 1)));
        std::memset(R + n, 0, sizeof(u64) * static_cast<size_t>(kLimbs - n));
        divKnuth(A, m, B, n, Q, R);
    }
    if (quotient) store(*quotient, Q);
    if (remainder) store(*remainder, R);
    return true;
}

uint64_t Int1024_DivPow10Small(const Int1024& a, int k, Int1024* quotient) {
    u64 u[kLimbs];
    load(a, u);
    const u64 r = limbs::divPow10(u, usedLimbs(u), k);
    if (quotient) store(*quotient, u);
    return r;
}

Int1024 Int1024_MulSmall(const Int1024& a, uint64_t m) {
    u64 u[kLimbs];
    load(a, u);
    limbs::mulSmall(u, usedLimbs(u), m);
    Int1024 r;
    store(r, u);
    return r;
}

bool Int1024_MulMod(const Int1024& a, const Int1024& b, const Int1024& m, Int1024* out) {
    u64 M[kLimbs];
    load(m, M);
    const int n = usedLimbs(M);
    if (n == 0) return false;
    u64 A[kLimbs], B[kLimbs], P[2 * kLimbs] = {};
    load(a, A);
    load(b, B);
    const int la = usedLimbs(A), lb = usedLimbs(B);
    for (int i = 0; i < la; ++i) {
        u64 carry = 0;
        for (int j = 0; j < lb; ++j) {
            const u128 t = static_cast<u128>(A[i]) * B[j] + P[i + j] + carry;
            P[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        P[i + lb] = carry;
    }
    int lp = 2 * kLimbs;
    while (lp > 0 && P[lp - 1] == 0) --lp;
    u64 R[kLimbs] = {};
    if (lp < n) {
        std::memcpy(R, P, sizeof(u64) * static_cast<size_t>(lp));
    } else if (n == 1) {
        R[0] = divLimbs(P, lp, M[0]);
    } else {
        u64 Q[2 * kLimbs];
        divKnuth(P, lp, M, n, Q, R);
    }
    Int1024 r;
    store(r, R);
    *out = r;
    return true;
}

bool Int1024_Div(const Int1024& a, const Int1024& b, Int1024* out) { return Int1024_DivMod(a, b, out, nullptr); }
bool Int1024_Mod(const Int1024& a, const Int1024& b, Int1024* out) { return Int1024_DivMod(a, b, nullptr, out); }
bool Int1024_DivAssign(Int1024& a, const Int1024& b) {
    Int1024 q;
    if (!Int1024_DivMod(a, b, &q, nullptr)) return false;
    a = q;
    return true;
}
bool Int1024_ModAssign(Int1024& a, const Int1024& b) {
    Int1024 r;
    if (!Int1024_DivMod(a, b, nullptr, &r)) return false;
    a = r;
    return true;
}

// ---- bitwise ----------------------------------------------------------------------

Int1024 Int1024_And(const Int1024& a, const Int1024& b) {
    Int1024 r;
    for (int i = 0; i < Int1024::kWords; ++i) r.words[i] = a.words[i] & b.words[i];
    return r;
}
Int1024 Int1024_Or(const Int1024& a, const Int1024& b) {
    Int1024 r;
    for (int i = 0; i < Int1024::kWords; ++i) r.words[i] = a.words[i] | b.words[i];
    return r;
}
Int1024 Int1024_Xor(const Int1024& a, const Int1024& b) {
    Int1024 r;
    for (int i = 0; i < Int1024::kWords; ++i) r.words[i] = a.words[i] ^ b.words[i];
    return r;
}
Int1024& Int1024_AndAssign(Int1024& a, const Int1024& b) { return a = Int1024_And(a, b); }
Int1024& Int1024_OrAssign(Int1024& a, const Int1024& b) { return a = Int1024_Or(a, b); }
Int1024& Int1024_XorAssign(Int1024& a, const Int1024& b) { return a = Int1024_Xor(a, b); }

Int1024 Int1024_Not(const Int1024& a) {
    Int1024 r;
    for (int i = 0; i < Int1024::kWords; ++i) r.words[i] = ~a.words[i];
    return r;
}

Int1024 Int1024_Negate(const Int1024& a) { return Int1024_Add(Int1024_Not(a), Int1024_Const1); }

Int1024& Int1024_PreIncrement(Int1024& a) {
    for (int i = 0; i < Int1024::kWords; ++i)
        if (++a.words[i] != 0) break;
    return a;
}
Int1024& Int1024_Increment(Int1024& a) { return Int1024_PreIncrement(a); }
Int1024& Int1024_PreDecrement(Int1024& a) {
    for (int i = 0; i < Int1024::kWords; ++i)
        if (a.words[i]-- != 0) break;
    return a;
}
Int1024& Int1024_PostDecrement(Int1024& a) { return Int1024_PreDecrement(a); }

// ---- shifts -----------------------------------------------------------------------

Int1024 Int1024_ShiftLeft(const Int1024& a, int n) {
    if (n <= 0) return a;
    Int1024 r;
    if (n >= 1024) return r;
    const int ws = n / 32, bs = n % 32;
    for (int i = Int1024::kWords - 1; i >= ws; --i) {
        uint32_t v = a.words[i - ws] << bs;
        if (bs && i - ws - 1 >= 0) v |= a.words[i - ws - 1] >> (32 - bs);
        r.words[i] = v;
    }
    return r;
}

Int1024 Int1024_ShiftRight(const Int1024& a, int n) {
    if (n <= 0) return a;
    Int1024 r;
    if (n >= 1024) return r;
    const int ws = n / 32, bs = n % 32;
    for (int i = 0; i + ws < Int1024::kWords; ++i) {
        uint32_t v = a.words[i + ws] >> bs;
        if (bs && i + ws + 1 < Int1024::kWords) v |= a.words[i + ws + 1] << (32 - bs);
        r.words[i] = v;
    }
    return r;
}

Int1024& Int1024_ShiftRightInPlace(Int1024& a, int n) { return a = Int1024_ShiftRight(a, n); }
Int1024& Int1024_ShiftLeftInPlace(Int1024& a, int n) { return a = Int1024_ShiftLeft(a, n); }

// ---- compare ----------------------------------------------------------------------

int Int1024_Less(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) < 0; }
int Int1024_LessEqual(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) <= 0; }
int Int1024_Greater(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) > 0; }
int Int1024_GreaterEqual(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) >= 0; }
int Int1024_Equal(const Int1024& a, const Int1024& b) { return std::memcmp(a.words, b.words, sizeof a.words) == 0; }
int Int1024_NotEqual(const Int1024& a, const Int1024& b) { return !Int1024_Equal(a, b); }
int Int1024_EqualInt(const Int1024& a, int v) { return Int1024_Equal(a, Int1024_FromInt(v)); }

// ---- square root ------------------------------------------------------------------

Int1024 Int1024_Sqrt(const Int1024& n) {
    if (Int1024_IsZero(n)) return n;
    const int b = Int1024_BitLength(n);
    Int1024 x = Int1024_ShiftRight(n, b / 2);
    const Int1024 half = Int1024_ShiftRight(n, 1);
    const Int1024 notOne = Int1024_Not(Int1024_Const1);
    // The Newton correction converges in well under 2 * 1024 steps; the bound only
    // guarantees termination whatever the arithmetic does.
    for (int iter = 0; iter < 4096; ++iter) {
        Int1024 q;
        if (!Int1024_Div(half, x, &q)) break;  // x never reaches 0 for n > 0
        Int1024 delta = Int1024_Sub(q, Int1024_ShiftRight(x, 1));
        x = Int1024_Add(x, delta);
        if (Int1024_IsZero(Int1024_And(delta, notOne))) break;
    }
    return x;
}

// ---- narrowing --------------------------------------------------------------------

int Int1024_LowWord(const Int1024& a) { return static_cast<int>(a.words[0]); }
signed char Int1024_ToChar(const Int1024& a) { return static_cast<signed char>(a.words[0]); }
unsigned char Int1024_ToUChar(const Int1024& a) { return static_cast<unsigned char>(a.words[0]); }
short Int1024_ToShort(const Int1024& a) { return static_cast<short>(a.words[0]); }
unsigned short Int1024_ToUShort(const Int1024& a) { return static_cast<unsigned short>(a.words[0]); }
int Int1024_ToInt(const Int1024& a) { return static_cast<int>(a.words[0]); }

// ---- text out ---------------------------------------------------------------------

namespace {

constexpr uint32_t kChunk = 1000000000u;  // 10^9

// 10^(9k) for k = 0..35 (10^315 exceeds 2^1024, so index 35 is never reached).
struct ChunkPowers {
    Int1024 p[36];
    ChunkPowers() {
        p[0] = Int1024(1);
        for (int k = 1; k < 36; ++k) p[k] = Int1024_Mul(p[k - 1], Int1024(kChunk));
    }
};
const ChunkPowers& chunkPowers() {
    static const ChunkPowers t;
    return t;
}

// Number of base-10^9 chunks of a non-zero value.
int chunkCount(const Int1024& a) {
    const int bits = Int1024_BitLength(a);
    // log10(2) * bits / 9 gives a close lower estimate; correct by comparison.
    int c = static_cast<int>(bits * 0.30102999566398 / 9.0);
    if (c < 1) c = 1;
    const ChunkPowers& t = chunkPowers();
    while (c > 1 && Int1024_Compare(a, t.p[c - 1]) < 0) --c;
    while (c < 35 && Int1024_Compare(a, t.p[c]) >= 0) ++c;
    return c;
}

const char* digitTable() {
    return UpperCaseDigits.load(std::memory_order_relaxed) ? "0123456789ABCDEF" : "0123456789abcdef";
}

int writeRadix(const Int1024& a, char* buf, int radix) {
    // Generic radix: repeated short division, one digit at a time.
    char tmp[1025];
    int n = 0;
    const char* digits = digitTable();
    Int1024 v = a;
    while (!Int1024_IsZero(v)) {
        uint32_t r = Int1024_DivSmall(v, static_cast<uint32_t>(radix), &v);
        tmp[n++] = digits[r];
    }
    if (n == 0) tmp[n++] = '0';
    if (buf) {
        for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
        buf[n] = '\0';
    }
    return n;
}

}  // namespace

int Int1024_ToText(const Int1024& a, char* buf, int radix) {
    if (radix >= 2 && radix <= 16 && radix != 10) return writeRadix(a, buf, radix);
    if (Int1024_IsZero(a)) {
        if (buf) {
            buf[0] = '0';
            buf[1] = '\0';
        }
        return 1;
    }
    if (!buf) return 9 * chunkCount(a);

    // Peel off 19 decimal digits at a time (10^19 is a normalised 64-bit divisor).
    static constexpr Divisor64 kTen19(10000000000000000000ull);
    u64 L[kLimbs];
    load(a, L);
    int used = usedLimbs(L);
    u64 chunks[18];
    int nc = 0;
    while (used > 0) {
        u64 r = 0;
        for (int i = used - 1; i >= 0; --i) L[i] = div2by1(r, L[i], kTen19, &r);
        chunks[nc++] = r;
        while (used > 0 && L[used - 1] == 0) --used;
    }
    char* p = buf;
    char top[20];
    int tl = 0;
    for (u64 t = chunks[nc - 1]; t; t /= 10) top[tl++] = static_cast<char>('0' + t % 10);
    while (tl) *p++ = top[--tl];
    for (int c = nc - 2; c >= 0; --c) {
        u64 t = chunks[c];
        uint32_t lo = static_cast<uint32_t>(t % 1000000000u);
        u64 hi = t / 1000000000u;  // 10 digits
        for (int i = 18; i >= 9; --i) {
            p[i] = static_cast<char>('0' + lo % 10);
            lo /= 10;
        }
        for (int i = 9; i >= 0; --i) {
            p[i] = static_cast<char>('0' + hi % 10);
            hi /= 10;
        }
        p += 19;
    }
    *p = '\0';
    return static_cast<int>(p - buf);
}

// ---- text in ----------------------------------------------------------------------

namespace {

// Digit value of a character: 0-9, 10-15 for A-F/a-f, 9999 for anything else.
inline int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 9999;
}

// result = result * m + add, modulo 2^1024 (m, add single limbs).
inline void mulAddSmall(u64* w, int& used, u64 m, u64 add) {
    u64 carry = add;
    for (int i = 0; i < used; ++i) {
        const u128 t = static_cast<u128>(w[i]) * m + carry;
        w[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    if (carry && used < kLimbs) w[used++] = carry;
    while (used > 0 && w[used - 1] == 0) --used;
}

}  // namespace

Int1024 Int1024_Parse(const char* text, int radix) {
    Int1024 r;
    if (!text || radix <= 1) return r;  // radix 1 reads only zeros; <= 0 reads nothing
    const size_t len = std::strlen(text);
    if (len == 0) return r;
    const char* dot = std::strrchr(text, '.');
    size_t end = dot ? static_cast<size_t>(dot - text) : len;  // one past the last digit
    if (end == 0) return r;
    size_t start = end;
    while (start > 0 && digitValue(static_cast<unsigned char>(text[start - 1])) < radix) --start;
    if (start == end) return r;

    // A digit k places from the right weighs radix^k, which is 0 modulo 2^1024 once
    // k times the radix's power of two reaches 1024: such digits can be skipped.
    const int twos = std::countr_zero(static_cast<unsigned>(radix));
    if (twos > 0) {
        const size_t keep = (1024 + twos - 1) / twos;
        if (end - start > keep) start = end - keep;
    }

    // Left-to-right accumulation equals the right-to-left place-value sum modulo
    // 2^1024; digits are taken in chunks whose place value fits one limb.
    u64 chunkMul = static_cast<u64>(radix);
    int chunkLen = 1;
    while (static_cast<u128>(chunkMul) * static_cast<u64>(radix) <= ~u64(0)) {
        chunkMul *= static_cast<u64>(radix);
        ++chunkLen;
    }
    u64 L[kLimbs] = {};
    int used = 0;
    size_t i = start;
    // The first chunk takes the leftover so that the rest are full.
    size_t first = (end - start) % static_cast<size_t>(chunkLen);
    if (first == 0) first = static_cast<size_t>(chunkLen);
    if (radix == 10) {
        while (i < end) {
            const size_t take = (i == start) ? first : static_cast<size_t>(chunkLen);
            u64 v = 0;
            for (size_t k = 0; k < take; ++k) v = v * 10 + static_cast<u64>(text[i + k] - '0');
            mulAddSmall(L, used, take == 19 ? chunkMul : limbs::kP10[take], v);
            i += take;
        }
    } else {
        while (i < end) {
            const size_t take = (i == start) ? first : static_cast<size_t>(chunkLen);
            u64 m = 1, v = 0;
            for (size_t k = 0; k < take; ++k) {
                v = v * static_cast<u64>(radix) + static_cast<u64>(digitValue(static_cast<unsigned char>(text[i + k])));
                m *= static_cast<u64>(radix);
            }
            mulAddSmall(L, used, m, v);
            i += take;
        }
    }
    store(r, L);
    return r;
}

Int1024 Int1024_FromText(const char* text) { return Int1024_Parse(text, 10); }

// ---- 64-bit and floating conversions ------------------------------------------------

Int1024 Int1024_FromInt64(int64_t v) { return Int1024(v); }
Int1024 Int1024_FromUInt64(uint64_t v) { return Int1024(v); }
void Int1024_AssignInt64(Int1024& x, int64_t v) { x = Int1024(v); }
void Int1024_AssignUInt64(Int1024& x, uint64_t v) { x = Int1024(v); }

namespace {

// Magnitude of the integer part of the value printed with the given number of
// decimals.  At 2^53 and above a double is an integer and its text is exact, so the
// integer is taken straight from the bits; below, printf decides the rounding.
Int1024 fromFixedText(double v, int decimals) {
    if (!std::isfinite(v)) return Int1024();
    double m = std::fabs(v);
    if (m >= 9007199254740992.0) {  // 2^53
        int e;
        double f = std::frexp(m, &e);  // m = f * 2^e, 0.5 <= f < 1
        u64 mant = static_cast<u64>(std::ldexp(f, 53));
        return Int1024_ShiftLeft(Int1024(mant), e - 53);
    }
    if (m == std::floor(m)) return Int1024(static_cast<u64>(m));
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, m);
    return Int1024_Parse(buf, 10);
}

// The top 64 bits of a non-zero value whose bit length L exceeds 64, and whether any
// bit below them is set.
u64 topBits(const Int1024& a, int L, bool* sticky) {
    const int lo = L - 64;
    Int1024 s = Int1024_ShiftRight(a, lo);
    u64 m = static_cast<u64>(s.words[0]) | (static_cast<u64>(s.words[1]) << 32);
    bool st = false;
    const int fullWords = lo / 32;
    for (int i = 0; i < fullWords && !st; ++i) st = a.words[i] != 0;
    if (!st && (lo % 32)) st = (a.words[fullWords] & ((1u << (lo % 32)) - 1)) != 0;
    *sticky = st;
    return m;
}

// Correctly rounded double (what strtod gives for the decimal text).
double toDoubleNearest(const Int1024& a) {
    const int L = Int1024_BitLength(a);
    if (L <= 64) return static_cast<double>(static_cast<u64>(a.words[0]) | (static_cast<u64>(a.words[1]) << 32));
    bool sticky;
    u64 m = topBits(a, L, &sticky);
    // The rounding point lies 11 bits into m, so folding the sticky bit into bit 0
    // keeps the hardware's round-to-nearest-even exact.
    return std::ldexp(static_cast<double>(m | (sticky ? 1u : 0u)), L - 64);
}

}  // namespace

Int1024 Int1024_FromFloat(float v) { return fromFixedText(static_cast<double>(v), 5); }
Int1024 Int1024_FromDouble(double v) { return fromFixedText(v, 13); }
void Int1024_AssignFloat(Int1024& x, float v) { x = Int1024_FromFloat(v); }
void Int1024_AssignDouble(Int1024& x, double v) { x = Int1024_FromDouble(v); }

int64_t Int1024_ToInt64(const Int1024& a) { return static_cast<int64_t>(Int1024_ToUInt64(a)); }
uint64_t Int1024_ToUInt64(const Int1024& a) {
    return static_cast<u64>(a.words[0]) | (static_cast<u64>(a.words[1]) << 32);
}

float Int1024_ToFloat(const Int1024& a) { return static_cast<float>(toDoubleNearest(a)); }

long double Int1024_ToLongDouble(const Int1024& a) {
    const int L = Int1024_BitLength(a);
    if (L <= 64) return static_cast<long double>(Int1024_ToUInt64(a));
    // Round the top 64 bits to nearest, ties to even, using the next bit and the
    // bits below it.
    bool sticky;
    u64 m = topBits(a, L, &sticky);
    const int hb = L - 65;  // position of the first dropped bit
    const bool half = (a.words[hb / 32] >> (hb % 32)) & 1u;
    bool rest = false;
    for (int i = 0; i < hb / 32 && !rest; ++i) rest = a.words[i] != 0;
    if (!rest && (hb % 32)) rest = (a.words[hb / 32] & ((1u << (hb % 32)) - 1)) != 0;
    int e = L - 64;
    if (half && (rest || (m & 1))) {
        if (++m == 0) {
            m = u64(1) << 63;
            ++e;
        }
    }
    return std::ldexp(static_cast<long double>(m), e);
}

double Int1024_ToDouble(const Int1024& a) { return static_cast<double>(Int1024_ToLongDouble(a)); }

// ---- mixed-operand remainders -------------------------------------------------------

bool Int1024_ModInt(const Int1024& a, int n, Int1024* out) { return Int1024_Mod(a, Int1024(n), out); }
bool Int1024_ModAssignInt(Int1024& a, int n) { return Int1024_ModAssign(a, Int1024(n)); }
bool Int1024_ModInt64(const Int1024& a, int64_t n, Int1024* out) { return Int1024_Mod(a, Int1024(n), out); }
bool Int1024_ModUInt64(const Int1024& a, uint64_t n, Int1024* out) { return Int1024_Mod(a, Int1024(n), out); }
