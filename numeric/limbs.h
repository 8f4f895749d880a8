// Limb kernels shared by the numeric sources (not part of the engine's interface).
//
// An Int1024 magnitude seen as 16 little-endian 64-bit limbs, worked on in place
// with its used length n (limbs n..15 are zero).  Keeping a value in one limb array
// from the first step of an operation to the last saves the 128-byte copies between
// the Int1024 functions and the stalls of reading back a record just written in
// narrower pieces.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "numeric/int1024.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace limbs {

using u64 = uint64_t;
using u128 = unsigned __int128;

inline constexpr int kLimbs = 16;

// clang-format off
inline constexpr u64 kP10[20] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
    10000000ull, 100000000ull, 1000000000ull, 10000000000ull, 100000000000ull,
    1000000000000ull, 10000000000000ull, 100000000000000ull, 1000000000000000ull,
    10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};
// clang-format on

inline void load(const Int1024& a, u64* o) { std::memcpy(o, a.words, sizeof a.words); }
inline void store(Int1024& a, const u64* o) { std::memcpy(a.words, o, sizeof a.words); }
inline u64 limb(const Int1024& a, int i) {
    u64 v;
    std::memcpy(&v, a.words + 2 * i, sizeof v);
    return v;
}

inline int usedLimbs(const u64* l, int n = kLimbs) {
    while (n > 0 && l[n - 1] == 0) --n;
    return n;
}

inline int bitLength(const u64* l, int n) { return n == 0 ? 0 : 64 * n - std::countl_zero(l[n - 1]); }

// (hi:lo) = a x b + (c1:c0), which cannot overflow 128 bits.  GCC keeps 128-bit
// temporaries of such chains in memory; the x86-64 form keeps them in registers.
inline u64 mulAdd(u64 a, u64 b, u64 c1, u64 c0, u64* hi) {
#if defined(__x86_64__)
    u64 lo = a, h;
    asm("mulq %[b]\n\taddq %[c0], %[lo]\n\tadcq %[c1], %[h]"
        : [lo] "+&a"(lo), [h] "=&d"(h)
        : [b] "r"(b), [c0] "r"(c0), [c1] "r"(c1)
        : "cc");
    *hi = h;
    return lo;
#else
    const u128 t = static_cast<u128>(a) * b + ((static_cast<u128>(c1) << 64) | c0);
    *hi = static_cast<u64>(t >> 64);
    return static_cast<u64>(t);
#endif
}

// 2-by-1 division with a precomputed reciprocal (Moller & Granlund, "Improved
// division by invariant integers"): d normalised (top bit set), u1 < d.
// The reciprocal v = floor((2^128 - 1) / d) - 2^64 is the quotient of (~d : ~0) by d,
// which is below 2^64: computed so for the tables made at compile time
// (reciprocalOf below computes it at run time).
inline constexpr u64 reciprocal(u64 d) { return static_cast<u64>(~static_cast<u128>(0) / d); }

// floor((2^19 - 3 x 2^8) / d9) for the top nine bits d9 (256..511) of a
// normalised divisor: the first approximation of its reciprocal.
struct ReciprocalSeeds {
    uint16_t v[256];
    constexpr ReciprocalSeeds() : v{} {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<uint16_t>(((1 << 19) - 3 * (1 << 8)) / (256 + i));
    }
};
inline constexpr ReciprocalSeeds kReciprocalSeeds;

// reciprocal(d) for a normalised d at run time, without a hardware division
// (on x86-64 a 128-by-64 one takes up to a hundred cycles): a table seed
// refined by Newton steps on multiplications (Moller & Granlund, algorithm
// 2), exact for every normalised d.
inline constexpr u64 reciprocalOf(u64 d) {
    const u64 d0 = d & 1;
    const u64 d40 = (d >> 24) + 1;
    const u64 d63 = (d >> 1) + d0;  // ceil(d / 2)
    const u64 v0 = kReciprocalSeeds.v[(d >> 55) - 256];
    const u64 v1 = (v0 << 11) - ((v0 * v0 * d40) >> 40) - 1;
    const u64 v2 = (v1 << 13) + ((v1 * ((u64(1) << 60) - v1 * d40)) >> 47);
    const u64 e = ((v2 >> 1) & (0 - d0)) - v2 * d63;
    const u64 v3 = (v2 << 31) + static_cast<u64>((static_cast<u128>(v2) * e) >> 65);
    const u128 p = static_cast<u128>(v3) * d + d;
    return v3 - (static_cast<u64>(p >> 64) + d);
}

struct Divisor64 {
    u64 d, v;
    constexpr Divisor64() : d(0), v(0) {}
    explicit constexpr Divisor64(u64 dn) : d(dn), v(std::is_constant_evaluated() ? reciprocal(dn) : reciprocalOf(dn)) {}
};

inline u64 div2by1(u64 u1, u64 u0, u64 d, u64 v, u64* rem) {
    u64 q1;
    const u64 q0 = mulAdd(v, u1, u1, u0, &q1);
    ++q1;
    u64 r = u0 - q1 * d;
    // Written so that the first correction is a conditional move: the remainder
    // feeds the next limb's step, so this is the latency of a long division.
    const bool over = r > q0;
    q1 -= over;
    r = over ? r + d : r;
    if (r >= d) [[unlikely]] {
        ++q1;
        r -= d;
    }
    *rem = r;
    return q1;
}
inline u64 div2by1(u64 u1, u64 u0, const Divisor64& D, u64* rem) { return div2by1(u1, u0, D.d, D.v, rem); }

// 10^k normalised for div2by1, with the shift that normalised it (0 <= k <= 19).
struct Pow10Divisors {
    Divisor64 d[20];
    int shift[20];
    constexpr Pow10Divisors() : d{}, shift{} {
        for (int k = 0; k < 20; ++k) {
            shift[k] = std::countl_zero(kP10[k]);
            d[k] = Divisor64(kP10[k] << shift[k]);
        }
    }
};
inline constexpr Pow10Divisors kPow10Div;

// (u << s) >> 64 with 0 <= s < 64: the bits of u that a left shift by s carries out.
inline u64 carriedOut(u64 u, int s) { return (u >> 1) >> (63 - s); }

// u[0..n) /= D for a divisor D = d >> s normalised to d (n >= 1), v its
// reciprocal; returns the remainder.  Divides u << s by d: the bits a limb
// gives the one above come from carriedOut, which needs no test for s = 0,
// and the last limb has none below it, so the loop holds only the division
// chain; each step reads the limb below before it writes its own.
inline u64 divNormalised(u64* u, int n, int s, u64 d, u64 v) {
    u64 cur = u[n - 1];
    u64 r = carriedOut(cur, s);
    for (int i = n - 1; i > 0; --i) {
        const u64 below = u[i - 1];
        u[i] = div2by1(r, (cur << s) | carriedOut(below, s), d, v, &r);
        cur = below;
    }
    u[0] = div2by1(r, cur << s, d, v, &r);
    return r >> s;
}

// u[0..n) /= 10^k in place, 0 <= k <= 19; returns the remainder.  n is not updated.
inline u64 divPow10(u64* u, int n, int k) {
    if (k == 0 || n == 0) return 0;
    return divNormalised(u, n, kPow10Div.shift[k], kPow10Div.d[k].d, kPow10Div.d[k].v);
}

// u[0..n) /= D in place for D = 10 or 100; the remainder is dropped.  With
// 2^64 = C x D + R, a step's remainder r (below D) and limb v = t x D + c:
//   r x 2^64 + v = (r x C + t) x D + x,  x = r x R + c < (R + 1) x D,
// so the limb's quotient is r x C + t + floor(x / D) and the next remainder
// x mod D: the chain from one limb to the next is a table's load instead of
// a 2-by-1 division.  For D = 10 one table indexed by r x 10 + c holds the
// whole r x C + floor(x / 10) and, beside it, the next remainder; for D = 100
// (x below 1700) a table gives x's quotient and remainder.
struct SmallPow10Steps {
    u64 add10[100];        // r x C + (r x R + c) / 10 at r x 10 + c, for D = 10
    uint8_t next10[100];   // (r x R + c) % 10
    uint16_t by100[1700];  // (x / 100) << 8 | x % 100
    constexpr SmallPow10Steps() : add10{}, next10{}, by100{} {
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 10; ++c) {
                const int x = r * 6 + c;  // 2^64 = 6 mod 10
                add10[r * 10 + c] = static_cast<u64>(r) * (~u64(0) / 10) + static_cast<u64>(x / 10);
                next10[r * 10 + c] = static_cast<uint8_t>(x % 10);
            }
        }
        for (int x = 0; x < 1700; ++x) by100[x] = static_cast<uint16_t>(((x / 100) << 8) | (x % 100));
    }
};
inline constexpr SmallPow10Steps kSmallPow10Steps;

template <u64 D> inline void divSmallPow10(u64* u, int n) {
    static_assert(D == 10 || D == 100);
    u64 r = 0;
    if constexpr (D == 10) {
        for (int i = n - 1; i >= 0; --i) {
            const u64 v = u[i];
            const u64 t = v / 10;
            const u64 at = r * 10 + (v - t * 10);
            u[i] = t + kSmallPow10Steps.add10[at];
            r = kSmallPow10Steps.next10[at];
        }
    } else {
        constexpr u64 C = ~u64(0) / D;  // floor(2^64 / D): D does not divide 2^64
        constexpr u64 R = static_cast<u64>((static_cast<u128>(1) << 64) % D);
        for (int i = n - 1; i >= 0; --i) {
            const u64 v = u[i];
            const u64 t = v / D;
            const u64 step = kSmallPow10Steps.by100[r * R + (v - t * D)];
            u[i] = r * C + t + (step >> 8);
            r = step & 0xFF;
        }
    }
}

// 5^k (0 <= k <= 27, below 2^63) normalised for div2by1, with its shift.
struct Pow5Divisors {
    Divisor64 d[28];
    int shift[28];
    constexpr Pow5Divisors() : d{}, shift{} {
        u64 p = 1;
        for (int k = 0; k < 28; ++k) {
            shift[k] = std::countl_zero(p);
            d[k] = Divisor64(p << shift[k]);
            p *= 5;
        }
    }
};
inline constexpr Pow5Divisors kPow5Div;

// u[0..n) /= 5^k in place, 1 <= k <= 27; n is not updated and the remainder
// is dropped.
inline void divPow5(u64* u, int n, int k) {
    if (n > 0) divNormalised(u, n, kPow5Div.shift[k], kPow5Div.d[k].d, kPow5Div.d[k].v);
}

// u[0..n) >>= k in place (0 <= k < 64 x n); returns the new used length.
inline int shiftRight(u64* u, int n, int k) {
    const int w = k / 64, b = k % 64;
    const int m = n - w;
    if (m <= 0) {
        std::memset(u, 0, sizeof(u64) * static_cast<size_t>(n));
        return 0;
    }
    for (int i = 0; i < m; ++i) {
        const u64 above = i + w + 1 < n ? u[i + w + 1] : 0;
        u[i] = b ? (u[i + w] >> b) | (above << (64 - b)) : u[i + w];
    }
    std::memset(u + m, 0, sizeof(u64) * static_cast<size_t>(w));
    return usedLimbs(u, m);
}

// *r = a + b + c (c 0 or 1); returns the carry out.
inline unsigned char addWithCarry(unsigned char c, u64 a, u64 b, u64* r) {
#if defined(__x86_64__)
    unsigned long long t;
    c = _addcarry_u64(c, a, b, &t);
    *r = t;
    return c;
#else
    const u128 t = static_cast<u128>(a) + b + c;
    *r = static_cast<u64>(t);
    return static_cast<unsigned char>(t >> 64);
#endif
}

// r = a + b, or a - b, over n limbs (r may be a or b); returns the carry or borrow out.
template <bool Subtract> inline unsigned char addOrSubLimbs(const u64* a, const u64* b, u64* r, int n) {
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
#if defined(__x86_64__)
        unsigned long long t;
        c = Subtract ? _subborrow_u64(c, a[i], b[i], &t) : _addcarry_u64(c, a[i], b[i], &t);
        r[i] = t;
#else
        const u128 t = Subtract ? static_cast<u128>(a[i]) - b[i] - c : static_cast<u128>(a[i]) + b[i] + c;
        r[i] = static_cast<u64>(t);
        c = static_cast<unsigned char>((t >> 64) & 1);
#endif
    }
    return c;
}
inline unsigned char addLimbs(const u64* a, const u64* b, u64* r, int n) { return addOrSubLimbs<false>(a, b, r, n); }
inline unsigned char subLimbs(const u64* a, const u64* b, u64* r, int n) { return addOrSubLimbs<true>(a, b, r, n); }

// u[0..n) *= m in place, modulo 2^1024; returns the new used length.
inline int mulSmall(u64* u, int n, u64 m) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) u[i] = mulAdd(u[i], m, 0, carry, &carry);
    if (n < kLimbs && carry) u[n++] = carry;
    return n;
}

// u[0..n) = u x m + w[0..n), modulo 2^1024; returns the new used length.
inline int mulAddLimbs(u64* u, u64 m, const u64* w, int n) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
        const u64 add = w[i] + carry;
        u[i] = mulAdd(u[i], m, add < carry, add, &carry);
    }
    if (n < kLimbs && carry) u[n++] = carry;
    return n;
}

// u[0..n) = u x m - w[0..n) modulo 2^(64 n), in one pass (u x m must fit n
// limbs); returns the borrow out of the top, 1 when w > u x m.
inline unsigned char mulSubLimbs(u64* u, u64 m, const u64* w, int n) {
    u64 carry = 0;
    unsigned char borrow = 0;
    for (int i = 0; i < n; ++i) {
        const u64 p = mulAdd(u[i], m, 0, carry, &carry);
#if defined(__x86_64__)
        unsigned long long t;
        borrow = _subborrow_u64(borrow, p, w[i], &t);
        u[i] = t;
#else
        const u64 t = p - w[i] - borrow;
        borrow = static_cast<unsigned char>(p < w[i] || (p == w[i] && borrow));
        u[i] = t;
#endif
    }
    return borrow;
}

// u[0..n) = 2^(64 n) - u[0..n): the magnitude of a difference that borrowed.
inline void negateLimbs(u64* u, int n) {
    unsigned char c = 1;
    for (int i = 0; i < n; ++i) {
        const u64 v = ~u[i] + c;
        c = static_cast<unsigned char>(c && v == 0);
        u[i] = v;
    }
}

// Divides the n limbs of u (in place) by a single limb d != 0; returns the remainder.
u64 divLimbs(u64* u, int n, u64 d);

// Knuth's algorithm D: u has m <= 32 limbs, v has 2 <= n <= 16 limbs, m >= n,
// v[n-1] != 0.  Writes m-n+1 quotient limbs to q and n remainder limbs to r.
void divKnuth(const u64* u, int m, const u64* v, int n, u64* q, u64* r);
// divKnuth's steps after the shift that normalises both operands: un holds the
// m limbs of the dividend shifted left by the divisor's leading zeros and, at
// un[m], the bits that shift carried out; vn the n limbs of the shifted
// divisor (top bit set, 2 <= n <= 16).  Writes the m-n+1 quotient limbs to q
// and leaves the shifted remainder in un[0..n).
void divKnuthNormalised(u64* un, int m, const u64* vn, int n, u64* q);

// r = a x b modulo 2^1024: a has la limbs, b lb limbs (r is neither); writes all
// 16 limbs of r.  Rows go two at a time: row i adds a[i] x b at limb i, row i + 1
// adds a[i + 1] x b at limb i + 1, in two carry chains that overlap.  Every step
// adds a limb, a carry and a product, below 2^128; limbs above the rows written
// so far are zero.
inline void mulLimbs(const u64* a, int la, const u64* b, int lb, u64* r) {
    std::memset(r, 0, sizeof(u64) * kLimbs);
    int i = 0;
    for (; i + 1 < la; i += 2) {
        const u64 a0 = a[i], a1 = a[i + 1];
        const int lim0 = lb < kLimbs - i ? lb : kLimbs - i;          // row i's limbs
        const int lim1 = lb < kLimbs - i - 1 ? lb : kLimbs - i - 1;  // row i + 1's
        u64* row = r + i;
        u64 c0 = 0, c1 = 0;
        for (int j = 0; j < lim1; ++j) {
            u64 add = row[j] + c0;
            row[j] = mulAdd(a0, b[j], add < c0, add, &c0);
            add = row[j + 1] + c1;
            row[j + 1] = mulAdd(a1, b[j], add < c1, add, &c1);
        }
        if (lim0 > lim1) {
            // Row i reaches limb 15 (the second row stopped at it): both carries
            // fall beyond 2^1024.
            const u64 add = row[lim1] + c0;
            row[lim1] = mulAdd(a0, b[lim1], add < c0, add, &c0);
        } else {
            // Row i's carry joins limb i + lb, which row i + 1 wrote last; row
            // i + 1's carry and that sum's carry go above (the two rows' total has
            // no more limbs, so they cannot overflow).
            const u64 t = row[lb] + c0;
            row[lb] = t;
            if (i + lb + 1 < kLimbs) row[lb + 1] = c1 + (t < c0);
        }
    }
    for (; i < la; ++i) {
        const u64 ai = a[i];
        const int lim = lb < kLimbs - i ? lb : kLimbs - i;
        u64* row = r + i;
        u64 carry = 0;
        for (int j = 0; j < lim; ++j) {
            const u64 add = row[j] + carry;
            row[j] = mulAdd(ai, b[j], add < carry, add, &carry);
        }
        if (i + lim < kLimbs) row[lim] = carry;
    }
}

// r = a x a for a of n <= 8 limbs, whose square fits the 16 limbs of r (r is
// not a); writes all 16.  Each product of two different limbs is made once,
// the rows of them summed and doubled, and the squares of the limbs added on
// the diagonal in one pass: n (n - 1) / 2 + n products where mulLimbs makes
// n^2.  Row i adds a[i] x a[j] (j > i) at limb i + j and leaves its carry at
// limb i + n, which no row before it reached.
inline void sqrLimbs(const u64* a, int n, u64* r) {
    std::memset(r, 0, sizeof(u64) * kLimbs);
    for (int i = 0; i + 1 < n; ++i) {
        const u64 ai = a[i];
        u64 carry = 0;
        for (int j = i + 1; j < n; ++j) {
            const u64 add = r[i + j] + carry;
            r[i + j] = mulAdd(ai, a[j], add < carry, add, &carry);
        }
        r[i + n] = carry;
    }
    // The doubled sum is below a^2: it keeps to the 2n limbs.
    u64 out = 0;
    for (int i = 0; i < 2 * n; ++i) {
        const u64 v = r[i];
        r[i] = (v << 1) | out;
        out = v >> 63;
    }
    unsigned char c = 0;
    for (int i = 0; i < n; ++i) {
        u64 hi;
        const u64 lo = mulAdd(a[i], a[i], 0, 0, &hi);
        c = addWithCarry(c, r[2 * i], lo, &r[2 * i]);
        c = addWithCarry(c, r[2 * i + 1], hi, &r[2 * i + 1]);
    }
}

// x mod 5 from the limbs (2^32 = 1 mod 5); no limb sum can overflow.
inline unsigned mod5(const u64* u, int n) {
    u64 s = 0;
    for (int i = 0; i < n; ++i) s += (u[i] & 0xFFFFFFFFu) + (u[i] >> 32);
    return static_cast<unsigned>(s % 5);
}

}  // namespace limbs
