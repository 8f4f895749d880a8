// Helpers shared by the BigFloat sources (not part of the engine's interface).
#pragma once

#include <array>
#include <cstdint>

#include "numeric/bigfloat.h"

namespace bfi {

// A BigFloat under construction: 32-bit exponent, not yet normalised.
struct Wide {
    Int1024 m;
    int32_t e = 0;
    int32_t s = 1;
};

inline Wide wide(const BigFloat& x) { return Wide{x.mantissa, x.exponent, x.sign < 0 ? -1 : 1}; }

// 10^0 .. 10^308 exact, 10^309 modulo 2^1024.
extern const std::array<Int1024, 310> kPow10Table;
inline const Int1024& pow10(int k) { return kPow10Table[static_cast<size_t>(k)]; }
// floor(b * log10(2)) for 0 <= b <= 2048, in integers (log10(2) x 2^32 = 1292913986.08).
inline int log10Floor(int b) { return static_cast<int>((static_cast<uint64_t>(b) * 1292913986u) >> 32); }
int digits(const Int1024& x);       // decimal digits, 0 for zero
void cutDigits(Int1024& m, int k);  // m /= 10^k (truncated); k > 308 gives 0
void mulPow10(Int1024& m, int k);   // m *= 10^k modulo 2^1024
int stripZeros(Int1024& m);         // removes trailing decimal zeros, returns the count
void normalizeWide(Wide& w);
void reduceToHalfWide(Wide& w);
void align(Wide& a, Wide& b);
Wide addAligned(Wide a, Wide b);  // sign-magnitude sum of aligned operands
void prepareMul(Wide& a, Wide& b);
bool divWide(Wide a, Wide b, Wide* out);
BigFloat settle(Wide w);  // normalised and range-limited record
// settle of sign s x m x 10^e for a magnitude below 2^128, written into *out.
void settle128(unsigned __int128 m, int32_t e, int32_t s, BigFloat* out);
int compareValues(const BigFloat& a, const BigFloat& b);
bool addSmall(const BigFloat& a, const BigFloat& b, bool subtract, BigFloat* out);
bool addLarge(const BigFloat& a, const BigFloat& b, bool subtract, BigFloat* out);
bool mulSmall(const BigFloat& a, const BigFloat& b, BigFloat* out);
// BigInteger_Mul's record for short mantissas (false: the limb route runs).
bool mulIntegersSmall(const BigFloat& a, const BigFloat& b, BigFloat* out);
// The exact remainder for short mantissas (false: the other routes run).
bool modSmall(const BigFloat& a, const BigFloat& b, BigFloat* out);
// BigFloat_Mod's step-by-step route, without its shortcuts.
bool modWide(const BigFloat& a, const BigFloat& b, BigFloat* out);
// The integer route's truncation toward zero of sign s x m x 10^e, m the n used
// limbs of a magnitude below 2^1024 (changed in place): the record that
// settling it and then BigInteger_FromBigFloat give.  False, with nothing
// written, when the exponent leaves the record's range after the trailing
// zeros go (the callers then take the step-by-step route).
bool truncateL(uint64_t* m, int n, int32_t e, int32_t s, BigFloat* out);

// Arithmetic by value, for the kernels built on the engine.
inline BigFloat mul(BigFloat a, const BigFloat& b) { return BigFloat_Mul(a, b); }

// Quotient, or 0 when the divisor is zero.
inline BigFloat quot(const BigFloat& a, const BigFloat& b) {
    BigFloat q;
    BigFloat_Div(a, b, &q);
    return q;
}

inline BigFloat quotInt(const BigFloat& a, int n) {
    BigFloat q;
    BigFloat_DivInt(a, n, &q);
    return q;
}

inline BigFloat negate(const BigFloat& x) { return BigFloat_MulInt(x, -1); }

}  // namespace bfi
