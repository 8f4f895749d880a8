// BigFloat record, rescaling and arithmetic.
//
// Intermediate results carry a 32-bit exponent (struct Wide) and are settled into
// the 16-bit record at the end of every operation (normalised, range-limited).
#include "numeric/bigfloat.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "numeric/bigfloat_internal.h"
#include "numeric/biginteger.h"
#include "numeric/limbs.h"

namespace bfi {

namespace {

constexpr std::array<Int1024, 310> makePow10() {
    std::array<Int1024, 310> t{};
    t[0].words[0] = 1;
    for (int k = 1; k < 310; ++k) {
        uint64_t carry = 0;
        for (int i = 0; i < Int1024::kWords; ++i) {
            const uint64_t v = static_cast<uint64_t>(t[k - 1].words[i]) * 10 + carry;
            t[k].words[i] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    return t;
}

}  // namespace

constexpr std::array<Int1024, 310> kPow10Table = makePow10();

namespace {

using limbs::u64;

// Decimal digits of a magnitude of `bits` bits whose limb i is limbAt(i).
template <class LimbAt> int digitCount(int bits, LimbAt limbAt) {
    if (bits == 0) return 0;
    // floor((bits - 1) * log10(2)) + 1 is the digit count or one below it.
    int d = log10Floor(bits - 1) + 1;
    if (d > 308) d = 308;
    // x >= 10^d?  10^d stays below 2^(bits+3): it uses at most one limb above x's
    // top limb.
    const Int1024& p = pow10(d);
    int i = std::min(limbs::kLimbs - 1, (bits - 1) / 64 + 1);
    while (i > 0 && limbAt(i) == limbs::limb(p, i)) --i;
    return limbAt(i) >= limbs::limb(p, i) ? d + 1 : d;
}

int digitsL(const u64* m, int n) {
    return digitCount(limbs::bitLength(m, n), [m](int i) { return m[i]; });
}

// Removes trailing decimal zeros, returns their count.
int stripZerosL(u64* m, int& n) {
    if ((m[0] & 1u) || n == 0 || limbs::mod5(m, n) != 0) return 0;
    int count = 0;
    for (;;) {
        u64 q[limbs::kLimbs];
        std::memcpy(q, m, sizeof q);
        const u64 r = limbs::divPow10(q, n, 19);
        if (r == 0) {
            std::memcpy(m, q, sizeof q);
            n = limbs::usedLimbs(m, n);
            count += 19;
            continue;
        }
        int t = 0;
        for (u64 v = r; v % 10 == 0; v /= 10) ++t;
        if (t) {
            // m / 10^t = q x 10^(19-t) + r / 10^t, exactly (10^t divides r):
            // one multiplying pass over the quotient instead of a second
            // division. It stays below m, within its n limbs.
            const u64 f = limbs::kP10[19 - t];
            u64 carry = r / limbs::kP10[t];
            for (int i = 0; i < n; ++i) q[i] = limbs::mulAdd(q[i], f, 0, carry, &carry);
            std::memcpy(m, q, sizeof q);
            n = limbs::usedLimbs(m, n);
        }
        return count + t;
    }
}

}  // namespace

int digits(const Int1024& x) {
    return digitCount(Int1024_BitLength(x), [&x](int i) { return limbs::limb(x, i); });
}

void cutDigits(Int1024& m, int k) {
    if (k <= 0) return;
    if (k > 308) {
        m = Int1024();
        return;
    }
    if (k <= 19) {
        Int1024_DivPow10Small(m, k, &m);
        return;
    }
    Int1024 q;
    Int1024_Div(m, pow10(k), &q);
    m = q;
}

void mulPow10(Int1024& m, int k) {
    if (k <= 0) return;
    if (k <= 19) {
        m = Int1024_MulSmall(m, limbs::kP10[k]);
        return;
    }
    m = Int1024_Mul(m, k <= 309 ? pow10(k) : BigFloat_PowerOfTen(k));
}

int stripZeros(Int1024& m) {
    if (m.words[0] & 1u) return 0;  // odd: no factor 10
    u64 l[limbs::kLimbs];
    limbs::load(m, l);
    int n = limbs::usedLimbs(l);
    const int count = stripZerosL(l, n);
    if (count) limbs::store(m, l);
    return count;
}

BigFloat settle(Wide w) {
    BigFloat r;
    r.sign = w.s < 0 ? -1 : 1;
    if (Int1024_IsZero(w.m)) {
        r.exponent = 0;
        return r;
    }
    w.e += stripZeros(w.m);
    if (w.e < -32768) {
        // Below the range: cut the digits that fall off (truncation toward zero).
        const int64_t cut = -32768 - static_cast<int64_t>(w.e);
        cutDigits(w.m, cut > 400 ? 400 : static_cast<int>(cut));
        w.e = -32768;
        if (Int1024_IsZero(w.m)) {
            r.exponent = 0;
            return r;
        }
        w.e += stripZeros(w.m);
    }
    if (w.e > 32767) {
        // Above the range: saturate at the largest magnitude.
        r.mantissa = Int1024_Sub(pow10(307), Int1024(1));
        r.exponent = 32767;
        return r;
    }
    r.mantissa = w.m;
    r.exponent = static_cast<int16_t>(w.e);
    return r;
}

void normalizeWide(Wide& w) {
    if (Int1024_IsZero(w.m)) {
        w.e = 0;
        return;
    }
    w.e += stripZeros(w.m);
}

void align(Wide& a, Wide& b) {
    normalizeWide(a);
    normalizeWide(b);
    if (a.e == b.e) return;
    Wide& H = a.e > b.e ? a : b;
    Wide& L = a.e > b.e ? b : a;
    if (Int1024_IsZero(H.m)) {
        H.e = L.e;
        return;
    }
    const int room = (MaxDigits - 1) - digits(H.m);
    int64_t d = static_cast<int64_t>(H.e) - L.e;
    const int64_t s = std::min<int64_t>(room, d);
    if (s > 0) {
        mulPow10(H.m, static_cast<int>(s));
        H.e -= static_cast<int32_t>(s);
        d -= s;
    }
    if (d > 0) {
        // A cut of at least the operand's digit count leaves 0 (never a power of
        // ten beyond the Int1024 range).
        if (d > 308) L.m = Int1024();
        else cutDigits(L.m, static_cast<int>(d));
        L.e += static_cast<int32_t>(d);
    }
}

void prepareMul(Wide& a, Wide& b) {
    normalizeWide(a);
    normalizeWide(b);
    const int na = digits(a.m), nb = digits(b.m);
    Wide& S = na <= nb ? a : b;
    Wide& G = na <= nb ? b : a;
    const int ns = std::min(na, nb), ng = std::max(na, nb);
    if (ns + ng < MaxDigits) return;
    const int c = ns + ng - MaxDigits + 1;
    const int diff = ng - ns;
    if (c < diff) {
        cutDigits(G.m, c);
        G.e += c;
        return;
    }
    if (diff > 0) {
        cutDigits(G.m, diff);
        G.e += diff;
    }
    int k = (2 * ns - MaxDigits + 1) / 2;
    if (k < 1) k = 1;
    cutDigits(S.m, k);
    S.e += k;
    cutDigits(G.m, k);
    G.e += k;
}

// Sign-magnitude sum of two aligned operands (b.s already flipped for subtraction).
Wide addAligned(Wide a, Wide b) {
    Wide r;
    r.e = a.e;
    if (a.s == b.s) {
        // Two 308-digit magnitudes can pass 2^1024: drop one digit of each first.
        if ((Int1024_BitLength(a.m) >= 1020 && digits(a.m) >= MaxDigits) ||
            (Int1024_BitLength(b.m) >= 1020 && digits(b.m) >= MaxDigits)) {
            cutDigits(a.m, 1);
            cutDigits(b.m, 1);
            r.e += 1;
        }
        r.m = Int1024_Add(a.m, b.m);
        r.s = a.s;
    } else {
        const int c = Int1024_Compare(a.m, b.m);
        if (c >= 0) {
            r.m = Int1024_Sub(a.m, b.m);
            r.s = a.s;
        } else {
            r.m = Int1024_Sub(b.m, a.m);
            r.s = b.s;
        }
    }
    if (Int1024_IsZero(r.m)) r.s = 1;
    return r;
}

// Magnitude order of ma x 10^ea and mb x 10^eb (neither mantissa zero).
bool compareSmall(const Int1024& ma, int32_t ea, const Int1024& mb, int32_t eb, int* out);

int compareMagnitude(const Int1024& ma, int32_t ea, const Int1024& mb, int32_t eb) {
    if (ea == eb) return Int1024_Compare(ma, mb);
    int quick;
    if (compareSmall(ma, ea, mb, eb, &quick)) return quick;
    const int da = digits(ma), db = digits(mb);
    const int64_t la = static_cast<int64_t>(da) + ea, lb = static_cast<int64_t>(db) + eb;
    if (la != lb) return la < lb ? -1 : 1;
    // Same leading position: bring the higher-exponent mantissa to the other's
    // exponent; it then has the other's digit count.
    const bool aHigh = ea > eb;
    const Int1024& hi = aHigh ? ma : mb;
    const Int1024& lo = aHigh ? mb : ma;
    const int d = static_cast<int>(aHigh ? ea - eb : eb - ea);
    int c;
    if ((aHigh ? db : da) < 309) {
        Int1024 t = hi;
        mulPow10(t, d);
        c = Int1024_Compare(t, lo);
    } else {  // a 309-digit mantissa: compare by division instead
        Int1024 q, r;
        Int1024_DivMod(lo, pow10(d), &q, &r);
        c = Int1024_Compare(hi, q);
        if (c == 0 && !Int1024_IsZero(r)) c = -1;
    }
    return aHigh ? c : -c;
}

int compareValues(const BigFloat& a, const BigFloat& b) {
    const bool za = Int1024_IsZero(a.mantissa), zb = Int1024_IsZero(b.mantissa);
    const int sa = za ? 0 : (a.sign < 0 ? -1 : 1);
    const int sb = zb ? 0 : (b.sign < 0 ? -1 : 1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    const int c = compareMagnitude(a.mantissa, a.exponent, b.mantissa, b.exponent);
    return sa > 0 ? c : -c;
}

// ---- limb paths ------------------------------------------------------------------
// The steps of align, addAligned and settle on limb arrays (limbs.h), with the same
// results: every step is the exact integer operation of its Int1024 counterpart.

namespace {

// 5^k for 0 <= k <= 308 (below 2^716: 12 limbs), with its used length, and
// shifted left by its top limb's leading zeros s (the form a division by it
// works on).
struct Pow5Limbs {
    u64 v[MaxDigits + 1][12];
    int n[MaxDigits + 1];
    u64 vn[MaxDigits + 1][12];
    int s[MaxDigits + 1];
    constexpr Pow5Limbs() : v{}, n{}, vn{}, s{} {
        v[0][0] = 1;
        n[0] = 1;
        for (int k = 1; k <= MaxDigits; ++k) {
            u64 carry = 0;
            for (int i = 0; i < 12; ++i) {
                const limbs::u128 t = static_cast<limbs::u128>(v[k - 1][i]) * 5 + carry;
                v[k][i] = static_cast<u64>(t);
                carry = static_cast<u64>(t >> 64);
            }
            n[k] = n[k - 1] < 12 && v[k][n[k - 1]] != 0 ? n[k - 1] + 1 : n[k - 1];
        }
        for (int k = 0; k <= MaxDigits; ++k) {
            const int sh = std::countl_zero(v[k][n[k] - 1]);
            s[k] = sh;
            for (int i = n[k] - 1; i > 0; --i) vn[k][i] = sh ? (v[k][i] << sh) | (v[k][i - 1] >> (64 - sh)) : v[k][i];
            vn[k][0] = v[k][0] << sh;
        }
    }
};
constexpr Pow5Limbs kPow5Limbs;

// m /= 10^k (truncated), k > 0; returns the new used length.
int compareL(const u64* a, int na, const u64* b, int nb);

// m /= 10^k for k > 19: floor(m / 10^k) = floor(floor(m / 2^k) / 5^k), a
// shift, then a division by 5^k, which has about a third fewer bits than
// 10^k (one limb up to k = 27).  Kept out of line: the short cuts of
// cutDigitsL need none of its buffers.
[[gnu::noinline]] int cutManyDigitsL(u64* m, int n, int k) {
    if (k > MaxDigits) {  // 10^309 passes every magnitude below 2^1024
        std::memset(m, 0, sizeof(u64) * limbs::kLimbs);
        return 0;
    }
    if (k <= 27) {
        n = limbs::shiftRight(m, n, k);
        if (n == 0) return 0;
        limbs::divPow5(m, n, k);
        return limbs::usedLimbs(m, n);
    }
    // 5^k has two limbs or more: Knuth's division of floor(m / 2^(k - s)) by
    // 5^k x 2^s, s the divisor's normalising shift, which has the quotient
    // floor(m / 10^k) (floor(floor(x / p) / q) is floor(x / pq)).  The
    // dividend is read from m in one pass (m's bits from k - s up, or m
    // shifted left when k < s) and the divisor comes normalised from the
    // table; the remainder is not formed.
    const int bits = limbs::bitLength(m, n) - k;  // floor(m / 2^k)'s
    const int nx = bits <= 0 ? 0 : (bits + 63) / 64;
    const int nv = kPow5Limbs.n[k];
    if (nx < nv) {  // below 5^k
        std::memset(m, 0, sizeof(u64) * limbs::kLimbs);
        return 0;
    }
    const int s = kPow5Limbs.s[k];
    u64 un[limbs::kLimbs + 1];
    if (k >= s) {
        // m's limbs from w on, shifted right by b (m and two zero limbs above
        // it: the last limb read is at most w + nx + 1 <= 17).
        u64 mp[limbs::kLimbs + 2];
        std::memcpy(mp, m, sizeof(u64) * limbs::kLimbs);
        mp[limbs::kLimbs] = mp[limbs::kLimbs + 1] = 0;
        const int w = (k - s) / 64, b = (k - s) % 64;
        for (int i = 0; i <= nx; ++i) un[i] = (mp[w + i] >> b) | ((mp[w + i + 1] << 1) << (63 - b));
    } else {
        // m shifted left by b = s - k (1 to 63 bits).
        const int b = s - k;
        un[0] = m[0] << b;
        for (int i = 1; i <= nx; ++i) un[i] = (i < limbs::kLimbs ? m[i] << b : 0) | (m[i - 1] >> (64 - b));
    }
    u64 q[limbs::kLimbs];
    const int nq = nx - nv + 1;
    limbs::divKnuthNormalised(un, nx, kPow5Limbs.vn[k], nv, q);
    std::memcpy(m, q, sizeof(u64) * static_cast<size_t>(nq));
    std::memset(m + nq, 0, sizeof(u64) * static_cast<size_t>(limbs::kLimbs - nq));
    return limbs::usedLimbs(m, nq);
}

int cutDigitsL(u64* m, int n, int k) {
    if (k == 1) {
        limbs::divSmallPow10<10>(m, n);
    } else if (k == 2) {
        limbs::divSmallPow10<100>(m, n);
    } else if (k <= 19) {
        limbs::divPow10(m, n, k);
    } else {
        return cutManyDigitsL(m, n, k);
    }
    return limbs::usedLimbs(m, n);
}

// settle on limbs: the canonical record of sign x m x 10^e.
void settleL(u64* m, int n, int32_t e, int32_t s, BigFloat* out) {
    if (n == 0) {
        *out = BigFloat();
        out->sign = s < 0 ? -1 : 1;
        return;
    }
    e += stripZerosL(m, n);
    if (e < -32768 || e > 32767) {
        Wide w{Int1024(), e, s};
        limbs::store(w.m, m);
        *out = settle(w);
        return;
    }
    limbs::store(out->mantissa, m);
    out->exponent = static_cast<int16_t>(e);
    out->sign = s < 0 ? -1 : 1;
}

int compareL(const u64* a, int na, const u64* b, int nb) {
    if (na != nb) return na < nb ? -1 : 1;
    for (int i = na - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// r = a - b for a >= b (r may be a); returns r's used length.
int subL(const u64* a, int na, const u64* b, u64* r) {
    limbs::subLimbs(a, b, r, na);
    return limbs::usedLimbs(r, na);
}

}  // namespace

bool addLarge(const BigFloat& a, const BigFloat& b, bool subtract, BigFloat* out) {
    u64 A[limbs::kLimbs], B[limbs::kLimbs];
    limbs::load(a.mantissa, A);
    limbs::load(b.mantissa, B);
    int na = limbs::usedLimbs(A), nb = limbs::usedLimbs(B);
    if (na == 0 && nb == 0) return false;  // two zeros take the general path
    if (na == 0 || nb == 0) {
        // A zero beside a value: the alignment widens the value exactly (or
        // gives the zero its exponent) and the sum is the value, settled with
        // its own sign (negated when it is subtracted).  A value of 308 digits
        // or more takes the general path, which cuts a digit before adding.
        if (na == 0 ? limbs::bitLength(B, nb) >= 1020 : limbs::bitLength(A, na) >= 1020) return false;
        if (na == 0) {
            settleL(B, nb, b.exponent, (b.sign < 0) != subtract ? -1 : 1, out);
        } else {
            settleL(A, na, a.exponent, a.sign < 0 ? -1 : 1, out);
        }
        return true;
    }
    const int32_t ea = a.exponent + stripZerosL(A, na);
    const int32_t eb = b.exponent + stripZerosL(B, nb);
    const int32_t sa = a.sign < 0 ? -1 : 1;
    int32_t sb = b.sign < 0 ? -1 : 1;
    if (subtract) sb = -sb;

    // Alignment: H, the operand of the higher exponent, is widened by 10^s, the
    // factor kept in `scale` (at most 10^19) for the pass that adds; L loses the
    // digits below the common exponent.
    const bool aHigh = ea >= eb;
    u64* H = aHigh ? A : B;
    u64* L = aHigh ? B : A;
    int nh = aHigh ? na : nb;
    int nl = aHigh ? nb : na;
    int32_t e = aHigh ? ea : eb;
    u64 scale = 1;
    if (ea != eb) {
        const int room = (MaxDigits - 1) - digitsL(H, nh);
        int64_t d = static_cast<int64_t>(aHigh ? ea - eb : eb - ea);
        int64_t s = std::min<int64_t>(room, d);
        if (s > 0) {
            // Exact: the product keeps at most 307 digits.
            d -= s;
            e -= static_cast<int32_t>(s);
            for (; s > 19; s -= 19) nh = limbs::mulSmall(H, nh, limbs::kP10[19]);
            scale = limbs::kP10[s];
        }
        if (d > 308) {
            std::memset(L, 0, sizeof A);
            nl = 0;
        } else if (d > 0) {
            nl = cutDigitsL(L, nl, static_cast<int>(d));
        }
    }
    const int32_t sh = aHigh ? sa : sb, sl = aHigh ? sb : sa;

    if (sh == sl) {
        // Two 308-digit magnitudes can pass 2^1024: drop one digit of each first.
        // A widened H has at most 307 digits; 308 digits need 1020 bits.
        const auto long308 = [](const u64* m, int n) {
            return limbs::bitLength(m, n) >= 1020 && digitsL(m, n) >= MaxDigits;
        };
        if ((scale == 1 && long308(H, nh)) || long308(L, nl)) {
            nh = limbs::mulSmall(H, nh, scale);
            scale = 1;
            nh = cutDigitsL(H, nh, 1);
            nl = cutDigitsL(L, nl, 1);
            e += 1;
        }
        // H x scale + L in one pass, modulo 2^1024.
        const int n = std::max(nh, nl);
        if (scale == 1) {
            nh = n;
            if (limbs::addLimbs(H, L, H, n) && n < limbs::kLimbs) H[nh++] = 1;
        } else {
            nh = limbs::mulAddLimbs(H, scale, L, n);
        }
        settleL(H, nh, e, nh ? sh : 1, out);
        return true;
    }
    if (scale == 1) {
        if (compareL(H, nh, L, nl) >= 0) {
            nh = subL(H, nh, L, H);
            settleL(H, nh, e, nh ? sh : 1, out);
        } else {
            nl = subL(L, nl, H, L);
            settleL(L, nl, e, nl ? sl : 1, out);
        }
        return true;
    }
    // H x scale - L in one pass (H x scale keeps at most 307 digits, within
    // one limb above H's); a borrow out of the top means L was the larger,
    // and the two's complement of the difference is its magnitude.
    const int n = std::min(limbs::kLimbs, std::max(nh + 1, nl));
    const bool lLarger = limbs::mulSubLimbs(H, scale, L, n) != 0;
    if (lLarger) limbs::negateLimbs(H, n);
    nh = limbs::usedLimbs(H, n);
    settleL(H, nh, e, nh ? (lLarger ? sl : sh) : 1, out);
    return true;
}

// ---- the integer route's truncation on limbs ----------------------------------------

// The route's three cuts (to the text writer's 153 digits, at the point, to the
// parser's 128 digits) are truncating divisions by powers of ten, and
// floor(floor(x / p) / q) is floor(x / pq): they are made as one.  Cutting c
// digits from a d-digit magnitude leaves d - c digits (none when c >= d), which
// gives each step's digit count without measuring again.
bool truncateL(u64* m, int n, int32_t e, int32_t s, BigFloat* out) {
    if (n == 0) {
        *out = BigFloat();
        out->sign = s < 0 ? -1 : 1;
        return true;
    }
    if (n == 1) {
        // One limb (fewer than 20 digits): the cuts are one division in 64 bits.
        u64 v = m[0];
        while (v % 10 == 0) {
            v /= 10;
            ++e;
        }
        if (e > 32767) return false;
        if (e < 0) {
            v = e < -19 ? 0 : v / limbs::kP10[-e];
            e = 0;
            while (v != 0 && v % 10 == 0) {
                v /= 10;
                ++e;
            }
        }
        *out = BigFloat();
        out->mantissa.words[0] = static_cast<uint32_t>(v);
        out->mantissa.words[1] = static_cast<uint32_t>(v >> 32);
        out->exponent = static_cast<int16_t>(v ? e : 0);
        out->sign = s < 0 ? -1 : 1;
        return true;
    }
    e += stripZerosL(m, n);
    if (e < -32768 || e > 32767) return false;
    // Below 2^425 (< 10^128) with no fraction: nothing to cut, no digits to count.
    const bool whole = e >= 0 && limbs::bitLength(m, n) <= 425;
    int d = whole ? 0 : digitsL(m, n);
    int cut = 0;
    if (d >= HalfDigits) {
        cut = d - (HalfDigits - 1);
        d = HalfDigits - 1;
        e += cut;
    }
    if (e < 0) {
        const int c = -e > 400 ? 400 : -e;
        cut += c;
        d = c >= d ? 0 : d - c;
        e = 0;
    }
    if (d > BigFloatInputDigits) {
        cut += d - BigFloatInputDigits;
        e += d - BigFloatInputDigits;
    }
    if (cut == 0) {  // m is stripped and e in range: the record as it stands
        limbs::store(out->mantissa, m);
        out->exponent = static_cast<int16_t>(e);
        out->sign = s < 0 ? -1 : 1;
        return true;
    }
    n = cutDigitsL(m, n, cut);
    settleL(m, n, e, s, out);
    return true;
}

// ---- small-mantissa fast paths ---------------------------------------------------

using u128 = unsigned __int128;

namespace {

// Whether a magnitude of more than 64 bits is divisible by 10: even, and
// 5 | hi + lo (2^64 = 1 mod 5).
inline bool longTens128(u128 m) {
    return (m >> 64) && (m & 1) == 0 &&
           (static_cast<uint64_t>(m >> 64) % 5 + static_cast<uint64_t>(m) % 5) % 5 == 0;
}

// The trailing decimal zeros of such a magnitude, moved into *e while it
// stays that long (a 128-bit division each: kept out of settle128's frame).
__attribute__((noinline)) u128 stripTens128(u128 m, int32_t* e) {
    do {
        m /= 10;
        ++*e;
    } while (longTens128(m));
    return m;
}

// settle128's record for an exponent outside the record's range.
__attribute__((noinline, cold)) void settleOutOfRange(int32_t e, int32_t s, BigFloat* out) {
    *out = settle(Wide{out->mantissa, e, s});
}

}  // namespace

// Canonical record from a 128-bit magnitude.
void settle128(u128 m, int32_t e, int32_t s, BigFloat* out) {
    BigFloat& r = *out;
    r.mantissa = Int1024();
    r.sign = s < 0 ? -1 : 1;
    if (m == 0) {
        r.exponent = 0;
        return;
    }
    if (longTens128(m)) m = stripTens128(m, &e);
    if (!(m >> 64)) {
        uint64_t v = static_cast<uint64_t>(m);
        if ((v & 1) == 0 && v % 10 == 0) {
            do {
                v /= 10;
                ++e;
            } while (v % 10 == 0);
            m = v;
        }
    }
    r.mantissa.words[0] = static_cast<uint32_t>(m);
    r.mantissa.words[1] = static_cast<uint32_t>(m >> 32);
    r.mantissa.words[2] = static_cast<uint32_t>(m >> 64);
    r.mantissa.words[3] = static_cast<uint32_t>(m >> 96);
    if (e >= -32768 && e <= 32767) {
        r.exponent = static_cast<int16_t>(e);
        return;
    }
    settleOutOfRange(e, s, out);
}

namespace {

// Whether both mantissas are below 2^128: their words above the low 128 bits
// read in 16-byte pieces, both at once.
inline bool bothFitU128(const Int1024& a, const Int1024& b) {
#if defined(__SSE2__)
    const auto* pa = reinterpret_cast<const __m128i*>(a.words);
    const auto* pb = reinterpret_cast<const __m128i*>(b.words);
    const auto zero = [](__m128i x) { return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xffff; };
    // (A long mantissa has bits next above the low 128: it is turned away there.)
    if (!zero(_mm_or_si128(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1)))) return false;
    __m128i acc = _mm_or_si128(_mm_loadu_si128(pa + 2), _mm_loadu_si128(pb + 2));
    for (int i = 3; i < 8; ++i) acc = _mm_or_si128(acc, _mm_or_si128(_mm_loadu_si128(pa + i), _mm_loadu_si128(pb + i)));
    return zero(acc);
#else
    uint64_t la[16], lb[16];
    std::memcpy(la, a.words, sizeof la);
    std::memcpy(lb, b.words, sizeof lb);
    uint64_t o = 0;
    for (int i = 2; i < 16; ++i) o |= la[i] | lb[i];
    return o == 0;
#endif
}

// Whether a mantissa is below 2^64: its limbs above the lowest all zero,
// read in place (in 16-byte pieces where SSE2 is there).
inline bool fitsOneLimb(const Int1024& x) {
#if defined(__SSE2__)
    const auto* p = reinterpret_cast<const __m128i*>(x.words);
    __m128i acc = _mm_unpackhi_epi64(_mm_loadu_si128(p), _mm_setzero_si128());  // limb 1
    for (int i = 1; i < 8; ++i) acc = _mm_or_si128(acc, _mm_loadu_si128(p + i));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xffff;
#else
    uint64_t l[limbs::kLimbs];
    std::memcpy(l, x.words, sizeof l);
    uint64_t o = 0;
    for (int i = 1; i < limbs::kLimbs; ++i) o |= l[i];
    return o == 0;
#endif
}

// m mod 5 (2^32 = 1 mod 5).
inline unsigned mod5(u128 m) {
    const uint64_t lo = static_cast<uint64_t>(m), hi = static_cast<uint64_t>(m >> 64);
    return static_cast<unsigned>(((lo & 0xFFFFFFFFu) + (lo >> 32) + (hi & 0xFFFFFFFFu) + (hi >> 32)) % 5);
}

inline u128 low128(const Int1024& m) {
    uint64_t l[2];
    std::memcpy(l, m.words, sizeof l);
    return (static_cast<u128>(l[1]) << 64) | l[0];
}

inline int bitLength128(u128 v) {
    const uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi) return 128 - std::countl_zero(hi);
    return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// 2^126 / 10^d: a mantissa below it times 10^d stays below 2^126, so sums of two
// such values fit 127 bits.
struct ScaleLimits {
    u128 v[19];
    constexpr ScaleLimits() : v{} {
        u128 p = 1;
        for (int d = 0; d < 19; ++d) {
            v[d] = (static_cast<u128>(1) << 126) / p;
            p *= 10;
        }
    }
};
constexpr ScaleLimits kScaleLimits;

}  // namespace

bool addSmall(const BigFloat& a, const BigFloat& b, bool subtract, BigFloat* out) {
    if (!bothFitU128(a.mantissa, b.mantissa)) return false;
    const int32_t d = static_cast<int32_t>(a.exponent) - b.exponent;
    if (d > 18 || d < -18) return false;
    u128 ma = low128(a.mantissa), mb = low128(b.mantissa);
    const int ad = d >= 0 ? d : -d;
    if (ma >= kScaleLimits.v[d >= 0 ? ad : 0] || mb >= kScaleLimits.v[d < 0 ? ad : 0]) return false;
    int32_t e;
    if (d >= 0) {
        ma *= limbs::kP10[d];
        e = b.exponent;
    } else {
        mb *= limbs::kP10[-d];
        e = a.exponent;
    }
    const int32_t sa = a.sign < 0 ? -1 : 1;
    int32_t sb = b.sign < 0 ? -1 : 1;
    if (subtract) sb = -sb;
    u128 m;
    int32_t s;
    if (sa == sb) {
        m = ma + mb;
        s = sa;
    } else if (ma >= mb) {
        m = ma - mb;
        s = sa;
    } else {
        m = mb - ma;
        s = sb;
    }
    if (m == 0) s = 1;
    settle128(m, e, s, out);
    return true;
}

bool compareSmall(const Int1024& ma, int32_t ea, const Int1024& mb, int32_t eb, int* out) {
    if (!bothFitU128(ma, mb)) return false;
    const int32_t d = ea - eb;
    if (d > 18 || d < -18) return false;
    u128 a = low128(ma), b = low128(mb);
    if (d > 0) {
        if (a >= kScaleLimits.v[d]) return false;
        a *= limbs::kP10[d];
    } else if (d < 0) {
        if (b >= kScaleLimits.v[-d]) return false;
        b *= limbs::kP10[-d];
    }
    *out = a < b ? -1 : (a > b ? 1 : 0);
    return true;
}

bool mulSmall(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (!bothFitU128(a.mantissa, b.mantissa)) return false;
    const u128 ma = low128(a.mantissa), mb = low128(b.mantissa);
    // The left operand must already be canonical (the general path normalises it).
    if (ma == 0 ? a.exponent != 0 : (static_cast<uint64_t>(ma) & 1) == 0 && mod5(ma) == 0) return false;
    const int32_t e = static_cast<int32_t>(a.exponent) + b.exponent;
    const int32_t s = (a.sign < 0) != (b.sign < 0) ? -1 : 1;
    if (bitLength128(ma) + bitLength128(mb) <= 128) {
        settle128(ma * mb, e, s, out);
        return true;
    }
    // 256-bit product of two 128-bit mantissas (no digit is cut below 308 digits).
    const uint64_t a0 = static_cast<uint64_t>(ma), a1 = static_cast<uint64_t>(ma >> 64);
    const uint64_t b0 = static_cast<uint64_t>(mb), b1 = static_cast<uint64_t>(mb >> 64);
    const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
    const u128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    const u128 high = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    const uint64_t m[4] = {static_cast<uint64_t>(p00), static_cast<uint64_t>(mid), static_cast<uint64_t>(high),
                           static_cast<uint64_t>(high >> 64)};
    if (((m[0] & 1) || limbs::mod5(m, 4) != 0) && e >= -32768 && e <= 32767) {
        // Already canonical: no trailing zero to strip, the exponent in range.
        out->mantissa = Int1024();
        std::memcpy(out->mantissa.words, m, sizeof m);
        out->exponent = static_cast<int16_t>(e);
        out->sign = s;
        return true;
    }
    uint64_t w[limbs::kLimbs] = {m[0], m[1], m[2], m[3]};
    settleL(w, limbs::usedLimbs(w, 4), e, s, out);
    return true;
}

// A product of a long mantissa and one below 2^64, the step of prepareMul on
// limbs: with a short factor of ns <= 20 digits only the long one (ng digits)
// is cut, by ns + ng - 307 digits when that is above 0, and the product of the
// mantissas is then exact.  Both records must be canonical (prepareMul
// normalises them first); zeros take the general route (the sign of a zero
// product).  *cutLeft receives the left operand as cut, when it is the long
// factor and was cut.
bool mulLongByLimb(const BigFloat& a, const BigFloat& b, BigFloat* out, BigFloat* cutLeft) {
    // The short factor is read in place (its fifteen zero limbs are not
    // copied and counted one by one); a zero one ends in 0 and goes.
    const bool aShort = fitsOneLimb(a.mantissa);
    const BigFloat& L = aShort ? b : a;
    const BigFloat& S = aShort ? a : b;
    if (!aShort && !fitsOneLimb(S.mantissa)) return false;
    const uint64_t ms = limbs::limb(S.mantissa, 0);
    if (ms % 10 == 0) return false;
    int ns = 1;
    while (ns < 20 && ms >= limbs::kP10[ns]) ++ns;
    uint64_t w[limbs::kLimbs];
    limbs::load(L.mantissa, w);
    int n = limbs::usedLimbs(w);
    if (n < 2 || ((w[0] & 1) == 0 && limbs::mod5(w, n) == 0)) return false;
    const int cut = ns + digitsL(w, n) - (MaxDigits - 1);
    int32_t e = static_cast<int32_t>(L.exponent);
    if (cut > 0) {
        n = cutDigitsL(w, n, cut);
        e += cut;
        if (cutLeft && !aShort && e <= 32767) {
            limbs::store(cutLeft->mantissa, w);
            cutLeft->exponent = static_cast<int16_t>(e);
        }
    }
    if (ms != 1) n = limbs::mulSmall(w, n, ms);  // a factor 1, 0.1, 0.001, ... leaves the cut as it is
    settleL(w, n, e + S.exponent, (a.sign < 0) != (b.sign < 0) ? -1 : 1, out);
    return true;
}

// The general product on limbs, prepareMul's steps: both records without
// their trailing zeros; when the digit counts sum to 308 or more, the longer
// factor is cut toward the shorter one's count (only it, while that suffices)
// and then both by k digits (the two cuts of the longer one made as one:
// floor(floor(x / p) / q) is floor(x / pq)); the exact product of what is
// left, settled.  *cutLeft receives the left operand as normalised and cut
// when its exponent stays in range.  Zeros take the general route (the sign
// of a zero product).
bool mulLong(const BigFloat& a, const BigFloat& b, BigFloat* out, BigFloat* cutLeft) {
    u64 A[limbs::kLimbs], B[limbs::kLimbs];
    limbs::load(a.mantissa, A);
    limbs::load(b.mantissa, B);
    int na = limbs::usedLimbs(A), nb = limbs::usedLimbs(B);
    if (na == 0 || nb == 0) return false;
    int32_t ea = a.exponent + stripZerosL(A, na);
    int32_t eb = b.exponent + stripZerosL(B, nb);
    const int da = digitsL(A, na), db = digitsL(B, nb);
    const bool aShort = da <= db;
    u64* S = aShort ? A : B;
    u64* G = aShort ? B : A;
    int& nS = aShort ? na : nb;
    int& nG = aShort ? nb : na;
    int32_t& eS = aShort ? ea : eb;
    int32_t& eG = aShort ? eb : ea;
    const int ns = std::min(da, db), ng = std::max(da, db);
    bool square = false;
    if (ns + ng >= MaxDigits) {
        const int c = ns + ng - MaxDigits + 1;
        const int diff = ng - ns;
        if (c < diff) {
            nG = cutDigitsL(G, nG, c);
            eG += c;
        } else {
            const int k = std::max(1, (2 * ns - MaxDigits + 1) / 2);
            // A square (x * x) cuts one mantissa and copies it.
            square = diff == 0 && nS == nG && std::memcmp(S, G, sizeof(u64) * static_cast<size_t>(nS)) == 0;
            nS = cutDigitsL(S, nS, k);
            eS += k;
            if (square) {
                std::memcpy(G, S, sizeof A);
                nG = nS;
            } else {
                nG = cutDigitsL(G, nG, diff + k);
            }
            eG += diff + k;
        }
    }
    u64 P[limbs::kLimbs];
    if (square && na <= limbs::kLimbs / 2) limbs::sqrLimbs(A, na, P);
    else limbs::mulLimbs(A, na, B, nb, P);
    settleL(P, limbs::usedLimbs(P), ea + eb, (a.sign < 0) != (b.sign < 0) ? -1 : 1, out);
    if (cutLeft && ea >= -32768 && ea <= 32767) {
        limbs::store(cutLeft->mantissa, A);
        cutLeft->exponent = static_cast<int16_t>(ea);
    }
    return true;
}

// The integer route's product of two records of short mantissas (BigInteger_Mul
// then truncates the settled product): sign x ma x mb x 10^(ea + eb) with both
// exponents at least 0 and a product below 2^128, which has at most 39 digits
// and no fraction, so the route cuts nothing and the record is the product with
// its trailing zeros gone.  The exponent bound keeps every result in range (at
// most 38 zeros go), where truncateL would also have taken it.
bool mulIntegersSmall(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (a.exponent < 0 || b.exponent < 0 || !bothFitU128(a.mantissa, b.mantissa)) return false;
    const int32_t e = static_cast<int32_t>(a.exponent) + b.exponent;
    if (e > 32767 - 39) return false;
    const u128 ma = low128(a.mantissa), mb = low128(b.mantissa);
    if (bitLength128(ma) + bitLength128(mb) > 128) return false;
    settle128(ma * mb, e, (a.sign < 0) == (b.sign < 0) ? 1 : -1, out);
    return true;
}

// The exact remainder of a by b (b not zero) when a's mantissa is below 2^128,
// b's below 2^64 and the divisor at a's exponent fits 128 bits; false
// otherwise.  With a = ma x 10^ea and b = mb x 10^eb (their records as they
// stand: trailing zeros change neither value):
//   ea >= eb:  a mod b = ((ma mod mb) x (10^(ea-eb) mod mb) mod mb) x 10^eb
//   ea < eb:   a mod b = (ma mod (mb x 10^(eb-ea))) x 10^ea
// the sign a's (the positive zero for a zero remainder).  The step-by-step
// route computes the same exact value on these operands (no product there
// can pass 2^1024: a has at most 39 digits), and a record is settled from its
// value alone, so the records are the same.
bool modSmall(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (!bothFitU128(a.mantissa, b.mantissa)) return false;
    const u128 ma = low128(a.mantissa), mbw = low128(b.mantissa);
    if (mbw == 0 || (mbw >> 64)) return false;
    const uint64_t mb = static_cast<uint64_t>(mbw);
    u128 r;
    int32_t e;
    if (a.exponent >= b.exponent) {
        int32_t k = static_cast<int32_t>(a.exponent) - b.exponent;
        // 10^k mod mb by square and multiply on residues below 2^64.
        uint64_t p = 1 % mb, base = 10 % mb;
        if (k <= 19) {
            p = limbs::kP10[k] % mb;
        } else {
            for (; k > 0; k >>= 1) {
                if (k & 1) p = static_cast<uint64_t>(static_cast<u128>(p) * base % mb);
                base = static_cast<uint64_t>(static_cast<u128>(base) * base % mb);
            }
        }
        const uint64_t x = (ma >> 64) ? static_cast<uint64_t>(ma % mb) : static_cast<uint64_t>(ma) % mb;
        r = p == 1 ? x : static_cast<u128>(x) * p % mb;
        e = b.exponent;
    } else {
        const int32_t k = static_cast<int32_t>(b.exponent) - a.exponent;
        if (k >= 39) {
            r = ma;  // |a| < 10^39 <= |b|
        } else if (k <= 19) {
            r = ma % (static_cast<u128>(mb) * limbs::kP10[k]);
        } else {
            return false;
        }
        e = a.exponent;
    }
    if (r == 0) {
        *out = BigFloat();
        return true;
    }
    settle128(r, e, a.sign < 0 ? -1 : 1, out);
    return true;
}

}  // namespace bfi

using namespace bfi;

// ---- construction and rescaling ------------------------------------------------

void BigFloat_Init(BigFloat& x) { x = BigFloat(); }
void BigFloat_CopyConstruct(BigFloat& dst, const BigFloat& src) { dst = src; }
void BigFloat_Copy(BigFloat& dst, const BigFloat& src) { dst = src; }
void BigFloat_CopyFromBigInteger(BigFloat& dst, const BigInteger& src) { dst = static_cast<const BigFloat&>(src); }

int BigFloat_CountDigits(const Int1024& x) { return digits(x); }

Int1024 BigFloat_PowerOfTen(int n) {
    n &= 2047;
    if (n <= 309) return pow10(n);
    // 10^n = 2^n * 5^n: zero modulo 2^1024 from n = 1024 on.
    if (n >= 1024) return Int1024();
    Int1024 r = pow10(309);
    for (int k = 309; k < n; ++k) r = Int1024_MulSmall(r, 10);
    return r;
}

void BigFloat_Normalize(BigFloat& x) { x = settle(wide(x)); }

void BigFloat_ScaleUp(BigFloat& x) {
    if (Int1024_IsZero(x.mantissa)) {
        x.exponent = static_cast<int16_t>(std::max(-32768, x.exponent - (MaxDigits - 1)));
        return;
    }
    int s = (MaxDigits - 1) - digits(x.mantissa);
    s = std::min(s, x.exponent + 32768);  // stay within the exponent's range
    if (s > 0) {
        mulPow10(x.mantissa, s);
        x.exponent = static_cast<int16_t>(x.exponent - s);
    }
}

void BigFloat_ReduceToHalf(BigFloat& x) {
    Wide w = wide(x);
    reduceToHalfWide(w);
    x = settle(w);
}

void bfi::reduceToHalfWide(Wide& w) {
    normalizeWide(w);
    const int n = digits(w.m);
    if (n >= HalfDigits) {
        const int c = n - HalfDigits + 1;
        cutDigits(w.m, c);
        w.e += c;
    }
}

void BigFloat_AlignExponents(BigFloat& a, BigFloat& b) {
    Wide wa = wide(a), wb = wide(b);
    align(wa, wb);
    // The common exponent lies between the two original ones: it fits 16 bits.
    a.mantissa = wa.m;
    a.exponent = static_cast<int16_t>(wa.e);
    b.mantissa = wb.m;
    b.exponent = static_cast<int16_t>(wb.e);
}

void BigFloat_PrepareMul(BigFloat& a, BigFloat& b) {
    Wide wa = wide(a), wb = wide(b);
    prepareMul(wa, wb);
    a = settle(wa);
    b = settle(wb);
}

bool BigFloat_IsZero(const BigFloat& x) { return Int1024_IsZero(x.mantissa); }

// ---- arithmetic ------------------------------------------------------------------

// The shortcuts read both operands whole before they write *out, and the
// general route works on copies: out may be either operand.
void BigFloat_AddInto(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (addSmall(a, b, false, out) || addLarge(a, b, false, out)) return;
    Wide wa = wide(a), wb = wide(b);
    align(wa, wb);
    *out = settle(addAligned(wa, wb));
}

void BigFloat_SubInto(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (addSmall(a, b, true, out) || addLarge(a, b, true, out)) return;
    Wide wa = wide(a), wb = wide(b);
    align(wa, wb);
    wb.s = -wb.s;
    *out = settle(addAligned(wa, wb));
}

void BigFloat_MulInto(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    // (The limb products read both records before they write *out; the left
    // operand's cut is not kept.)
    if (mulSmall(a, b, out) || mulLongByLimb(a, b, out, nullptr) || mulLong(a, b, out, nullptr)) return;
    BigFloat left = a;  // the general product cuts its left operand
    *out = BigFloat_Mul(left, b);
}

BigFloat BigFloat_Add(const BigFloat& a, const BigFloat& b) {
    BigFloat r;
    BigFloat_AddInto(a, b, &r);
    return r;
}

BigFloat BigFloat_Sub(const BigFloat& a, const BigFloat& b) {
    BigFloat r;
    BigFloat_SubInto(a, b, &r);
    return r;
}

BigFloat BigFloat_Mul(BigFloat& a, const BigFloat& b) {
    BigFloat r;
    if (mulSmall(a, b, &r) || mulLongByLimb(a, b, &r, &a) || mulLong(a, b, &r, &a)) return r;
    Wide wa = wide(a), wb = wide(b);
    prepareMul(wa, wb);
    const Wide p{Int1024_Mul(wa.m, wb.m), wa.e + wb.e, wa.s * wb.s};
    // The left operand keeps the cut it received (its value only loses low digits);
    // should the cut carry its exponent out of range it is left as it was.
    if (wa.e >= -32768 && wa.e <= 32767) {
        a.mantissa = wa.m;
        a.exponent = static_cast<int16_t>(wa.e);
    }
    r = settle(p);
    return r;
}

bool bfi::divWide(Wide a, Wide b, Wide* out) {
    reduceToHalfWide(b);
    if (Int1024_IsZero(b.m)) return false;
    // Widen the dividend to 307 digits (a zero stays zero).
    if (!Int1024_IsZero(a.m)) {
        const int s = (MaxDigits - 1) - digits(a.m);
        if (s > 0) {
            mulPow10(a.m, s);
            a.e -= s;
        }
    }
    Int1024 q;
    Int1024_Div(a.m, b.m, &q);
    *out = Wide{q, a.e - b.e, a.s * b.s};
    return true;
}

namespace {

// 5^k for 0 <= k <= 55 (the powers below 2^128).
struct Pow5 {
    u128 v[56];
    constexpr Pow5() : v{} {
        v[0] = 1;
        for (int k = 1; k < 56; ++k) v[k] = v[k - 1] * 5;
    }
};
constexpr Pow5 kPow5;

// The quotient of divWide and settle for a dividend below 2^128 and a divisor
// below 2^64 (its trailing zeros gone).  The divisor keeps all its digits and the
// dividend is widened to 307 digits, so the quotient is exact whenever the
// divisor is 2^i x 5^j x d with d dividing the dividend (the widening gives far
// more than 64 factors of ten): the record is then the exact value's canonical
// one, A/d x 2^(k-i) x 5^(k-j) x 10^-k with k = max(i, j), made without the
// 307-digit quotient and the passes that strip its zeros.
// Any other quotient is the truncated long division of the widened dividend by
// one limb.  False when a mantissa is longer (or the divisor zero, or M
// outgrows 128 bits): the general route then runs.
bool divSmall(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (!bothFitU128(a.mantissa, b.mantissa)) return false;
    const u128 A = low128(a.mantissa), Bw = low128(b.mantissa);
    if (Bw == 0 || (Bw >> 64)) return false;
    uint64_t B = static_cast<uint64_t>(Bw);
    int32_t eb = b.exponent;
    while (B % 10 == 0) {
        B /= 10;
        ++eb;
    }
    const int32_t s = (a.sign < 0) != (b.sign < 0) ? -1 : 1;
    if (A == 0) {
        *out = BigFloat();
        out->sign = s;
        return true;
    }
    // B = 2^i x 5^j x d with d prime to 10: exact when d divides A.
    int i = std::countr_zero(B);
    uint64_t d = B >> i;
    int j = 0;
    while (d % 5 == 0) {
        d /= 5;
        ++j;
    }
    const bool wideA = (A >> 64) != 0;
    // (A 32-bit division where both fit: the same remainder, sooner.)
    const auto divides = [wideA, A, d] {
        const uint64_t a = static_cast<uint64_t>(A);
        if (wideA) return A % d == 0;
        return (((a | d) >> 32) == 0 ? static_cast<uint32_t>(a) % static_cast<uint32_t>(d) : a % d) == 0;
    };
    if (d == 1 || divides()) {
        u128 M = d == 1 ? A : wideA ? A / d : static_cast<uint64_t>(A) / d;
        // The twos and fives M shares with 2^i x 5^j go (M stays short).
        const uint64_t lo = static_cast<uint64_t>(M);
        const int t = std::min(i, lo ? std::countr_zero(lo) : 64);
        M >>= t;
        i -= t;
        for (; j > 0 && (M >> 64 ? M % 5 : static_cast<uint64_t>(M) % 5) == 0; --j)
            M = M >> 64 ? M / 5 : static_cast<uint64_t>(M) / 5;
        // M / (2^i x 5^j) = M x 2^(k-i) x 5^(k-j) / 10^k.
        const int k = std::max(i, j);
        if (i - j >= 56) return false;
        const u128 f = i >= j ? kPow5.v[i - j] : static_cast<u128>(1) << (j - i);
        if (bitLength128(M) + bitLength128(f) > 128) return false;
        settle128(M * f, static_cast<int32_t>(a.exponent) - eb - k, s, out);
        return true;
    }
    // Inexact: floor(A x 10^w / B) with w = 307 - digits(A), on limbs.  The
    // product stays below 10^307: a one-limb A scales the power in one pass.
    // (digitsL may read one limb above the top one: Al[2] is that limb.)
    const u64 Al[3] = {static_cast<u64>(A), static_cast<u64>(A >> 64), 0};
    const int w = (MaxDigits - 1) - digitsL(Al, Al[1] ? 2 : 1);
    u64 N[limbs::kLimbs];
    int n;
    limbs::load(pow10(w), N);
    if (Al[1]) {
        u64 P[limbs::kLimbs];
        std::memcpy(P, N, sizeof P);
        limbs::mulLimbs(Al, 2, P, limbs::usedLimbs(P), N);
        n = limbs::usedLimbs(N);
    } else {
        n = limbs::usedLimbs(N);
        if (Al[0] != 1) n = limbs::mulSmall(N, n, Al[0]);
    }
    limbs::divLimbs(N, n, B);
    settleL(N, limbs::usedLimbs(N, n), static_cast<int32_t>(a.exponent) - w - eb, s, out);
    return true;
}

}  // namespace

bool BigFloat_Div(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (divSmall(a, b, out)) return true;
    Wide r;
    if (!divWide(wide(a), wide(b), &r)) return false;
    *out = settle(r);
    return true;
}

namespace {

// The remainder on limbs when both mantissas, their trailing zeros gone, stand
// at one exponent (an integer by an integer, the common case), or the
// dividend's exponent is the higher one and its mantissa brought down to the
// divisor's exponent still has at most 308 digits (an integer product with
// trailing zeros by an integer): the integer remainder of the mantissas at the
// divisor's exponent.  That widening is exact (below 10^308, so below 2^1024),
// and X x 10^k mod Y is the value the step-by-step route reaches by reducing
// X and 10^k separately.  False for the other cases.
bool modAtEqualExponents(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    u64 X[limbs::kLimbs], Y[limbs::kLimbs];
    limbs::load(a.mantissa, X);
    limbs::load(b.mantissa, Y);
    int nx = limbs::usedLimbs(X), ny = limbs::usedLimbs(Y);
    if (nx == 0 || ny == 0) return false;
    const int32_t ex = a.exponent + stripZerosL(X, nx);
    const int32_t e = b.exponent + stripZerosL(Y, ny);
    if (ex != e) {
        if (ex < e || digitsL(X, nx) + (ex - e) > MaxDigits) return false;
        int k = ex - e;
        for (; k > 19; k -= 19) nx = limbs::mulSmall(X, nx, limbs::kP10[19]);
        nx = limbs::mulSmall(X, nx, limbs::kP10[k]);
    }
    u64 R[limbs::kLimbs];
    int nr;
    if (compareL(X, nx, Y, ny) < 0) {
        std::memcpy(R, X, sizeof R);
        nr = nx;
    } else if (ny == 1) {
        std::memset(R, 0, sizeof R);
        R[0] = limbs::divLimbs(X, nx, Y[0]);
        nr = R[0] ? 1 : 0;
    } else {
        u64 Q[limbs::kLimbs];
        std::memset(R + ny, 0, sizeof(u64) * static_cast<size_t>(limbs::kLimbs - ny));
        limbs::divKnuth(X, nx, Y, ny, Q, R);
        nr = limbs::usedLimbs(R, ny);
    }
    settleL(R, nr, e, nr ? (a.sign < 0 ? -1 : 1) : 1, out);
    return true;
}

// 10^k mod m, m not zero: from the table while 10^k is exact there, else by
// square and multiply.
Int1024 pow10Modulo(int64_t k, const Int1024& m) {
    Int1024 p;
    if (k <= MaxDigits) {
        Int1024_Mod(pow10(static_cast<int>(k)), m, &p);
        return p;
    }
    Int1024_Mod(Int1024(1), m, &p);
    Int1024 base;
    Int1024_Mod(Int1024(10), m, &base);
    while (k > 0) {
        if (k & 1) Int1024_MulMod(p, base, m, &p);
        k >>= 1;
        if (k) Int1024_MulMod(base, base, m, &base);
    }
    return p;
}

}  // namespace

bool BigFloat_Mod(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (BigFloat_IsZero(b)) return false;
    if (modSmall(a, b, out) || modAtEqualExponents(a, b, out)) return true;
    return modWide(a, b, out);
}

bool bfi::modWide(const BigFloat& a, const BigFloat& b, BigFloat* out) {
    if (BigFloat_IsZero(b)) return false;
    Wide x = wide(a), y = wide(b);
    normalizeWide(x);
    normalizeWide(y);
    if (Int1024_IsZero(x.m)) {
        *out = BigFloat();
        return true;
    }
    Int1024 r;
    int32_t e;
    if (y.e > x.e) {
        // |y| has a lower digit count at x's exponent than |x|?  Otherwise |x| < |y|.
        const int64_t k = static_cast<int64_t>(y.e) - x.e;
        if (digits(y.m) + k > digits(x.m)) {
            *out = settle(x);  // |x| < |y|: the remainder is x
            if (Int1024_IsZero(out->mantissa)) out->sign = 1;
            return true;
        }
        Int1024 Y = y.m;
        mulPow10(Y, static_cast<int>(k));
        Int1024_Mod(x.m, Y, &r);
        e = x.e;
    } else {
        // x = mx * 10^k * 10^ey: reduce mx and 10^k modulo my separately.
        const int64_t k = static_cast<int64_t>(x.e) - y.e;
        Int1024_Mod(x.m, y.m, &r);
        if (k > 0) Int1024_MulMod(r, pow10Modulo(k, y.m), y.m, &r);
        e = y.e;
    }
    Wide w{r, e, Int1024_IsZero(r) ? 1 : x.s};
    *out = settle(w);
    return true;
}

BigFloat& BigFloat_AddAssign(BigFloat& a, const BigFloat& b) {
    BigFloat_AddInto(a, b, &a);
    return a;
}
BigFloat& BigFloat_SubAssign(BigFloat& a, const BigFloat& b) {
    BigFloat_SubInto(a, b, &a);
    return a;
}
BigFloat& BigFloat_MulAssign(BigFloat& a, const BigFloat& b) {
    BigFloat_MulInto(a, b, &a);
    return a;
}
bool BigFloat_DivAssign(BigFloat& a, const BigFloat& b) { return BigFloat_Div(a, b, &a); }
bool BigFloat_ModAssign(BigFloat& a, const BigFloat& b) { return BigFloat_Mod(a, b, &a); }
BigFloat& BigFloat_AddAssignBigInteger(BigFloat& a, const BigInteger& b) { return BigFloat_AddAssign(a, b); }
BigFloat& BigFloat_SubAssignBigInteger(BigFloat& a, const BigInteger& b) { return BigFloat_SubAssign(a, b); }
BigFloat& BigFloat_MulAssignBigInteger(BigFloat& a, const BigInteger& b) { return BigFloat_MulAssign(a, b); }
bool BigFloat_DivAssignBigInteger(BigFloat& a, const BigInteger& b) { return BigFloat_DivAssign(a, b); }
bool BigFloat_ModBigInteger(const BigFloat& a, const BigInteger& b, BigFloat* out) { return BigFloat_Mod(a, b, out); }

// ---- comparisons -------------------------------------------------------------------

int BigFloat_Compare(const BigFloat& a, const BigFloat& b) { return compareValues(a, b); }
int BigFloat_Less(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) < 0; }
int BigFloat_LessEqual(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) <= 0; }
int BigFloat_Greater(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) > 0; }
int BigFloat_GreaterEqual(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) >= 0; }
int BigFloat_Equal(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) == 0; }
int BigFloat_NotEqual(const BigFloat& a, const BigFloat& b) { return compareValues(a, b) != 0; }
