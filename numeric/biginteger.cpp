// BigInteger: BigFloat records kept integral.
#include "numeric/biginteger.h"

#include <cmath>

#include "numeric/bigfloat_internal.h"
#include "numeric/limbs.h"

using namespace bfi;

namespace {

// Copies f's whole record (mantissa, exponent and sign) into the BigFloat base of a fresh
// BigInteger. It does no truncation and no digit limiting, so any fraction in f survives;
// BigInteger_FromBigFloat is the path that cuts fractions.
BigInteger asBigInteger(const BigFloat& f) {
    BigInteger r;
    static_cast<BigFloat&>(r) = f;
    return r;
}

// 32-bit truncation as the processor does it: out of range and NaN give INT32_MIN.
int32_t truncToInt32(float v) {
    // The test is negated so that NaN, which fails every comparison, takes the INT32_MIN branch
    // along with out-of-range values. The upper bound is exclusive because 2147483648 is one past
    // INT32_MAX. Example: 3e9f gives INT32_MIN, while -2.7f passes and the cast truncates it
    // toward zero to -2.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// BigInteger_FromBigFloat of v on its limbs; false for the records whose
// exponent leaves the range once their trailing zeros go.
bool truncated(const BigFloat& v, BigInteger* out) {
    // load expands the mantissa into a stack buffer of limbs::kLimbs words, and usedLimbs counts
    // the significant words so that truncateL reads only those. Both the result and the false case
    // come from truncateL.
    uint64_t m[limbs::kLimbs];
    limbs::load(v.mantissa, m);
    return truncateL(m, limbs::usedLimbs(m), v.exponent, v.sign, out);
}

int64_t truncToInt64(double v) {
    // Works like truncToInt32 for double. NaN and anything outside [-2^63, 2^63) give INT64_MIN.
    // 2^63 is exactly representable, so the exclusive bound rejects it, and in-range values are
    // truncated toward zero.
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(v);
}

}  // namespace

// ---- construction ------------------------------------------------------------------

void BigInteger_Init(BigInteger& x) { x = BigInteger(); }
// Integer sources go through BigFloat's constructors and are wrapped by asBigInteger with no
// truncation pass.
BigInteger BigInteger_FromInt(int32_t v) { return asBigInteger(BigFloat_FromInt(v)); }
BigInteger BigInteger_FromUInt(uint32_t v) { return asBigInteger(BigFloat_FromUInt(v)); }
BigInteger BigInteger_FromInt64(int64_t v) { return asBigInteger(BigFloat_FromInt64(v)); }
BigInteger BigInteger_FromUInt64(uint64_t v) { return asBigInteger(BigFloat_FromUInt64(v)); }
// A real value is first truncated into 32 or 64 bits, so its fraction is dropped and out-of-range
// or NaN input becomes that width's minimum. For example, 1e20f yields INT32_MIN.
BigInteger BigInteger_FromFloat(float v) { return BigInteger_FromInt(truncToInt32(v)); }
BigInteger BigInteger_FromDouble(double v) { return BigInteger_FromInt64(truncToInt64(v)); }
BigInteger BigInteger_FromInt1024(const Int1024& v) { return asBigInteger(BigFloat_FromInt1024(v)); }

// Truncation toward zero, as the text route does it: the value's radix-10 text
// (153 significant digits) cut at its point and read back (128 significant digits).
BigInteger BigInteger_FromBigFloat(const BigFloat& v) {
    // Fast path: when truncated succeeds, r already holds the final record, and the wide route
    // below is skipped.
    BigInteger r;
    if (truncated(v, &r)) return r;
    // Works on a widened copy. After reduceToHalfWide, a negative exponent means the low digits
    // are fractional. Those digits are cut, at most 400 of them, and the exponent is reset to 0 so
    // only the integer part remains. Example: w.m = 12345 with w.e = -2 loses two digits and
    // becomes 123 with w.e = 0.
    Wide w = wide(v);
    reduceToHalfWide(w);
    if (w.e < 0) {
        cutDigits(w.m, -w.e > 400 ? 400 : -w.e);
        w.e = 0;
    }
    // At most BigFloatInputDigits significant digits are kept. The excess low digits are cut and
    // the exponent grows by the same count, so the magnitude is kept. For instance, d =
    // BigFloatInputDigits + 3 drops three digits and adds 3 to w.e.
    const int d = digits(w.m);
    if (d > BigFloatInputDigits) {
        cutDigits(w.m, d - BigFloatInputDigits);
        w.e += d - BigFloatInputDigits;
    }
    // settle turns the wide value back into a BigFloat record, which is stored into r's base.
    static_cast<BigFloat&>(r) = settle(w);
    return r;  // one object for every path: written in the caller's place
}

// FromText wraps the parsed value as it stands. Parse instead goes through
// BigInteger_FromBigFloat, which truncates any fraction and limits the digits.
BigInteger BigInteger_FromText(const char* text) { return asBigInteger(BigFloat_Parse(text, 10)); }
BigInteger BigInteger_Parse(const char* text, int radix) {
    return BigInteger_FromBigFloat(BigFloat_Parse(text, radix));
}

// Narrow signed types widen to int32_t and unsigned ones to uint32_t before construction. Each
// Assign replaces x entirely and returns x for chaining.
BigInteger& BigInteger_AssignChar(BigInteger& x, signed char v) { return x = BigInteger_FromInt(v); }
BigInteger& BigInteger_AssignUChar(BigInteger& x, unsigned char v) { return x = BigInteger_FromUInt(v); }
BigInteger& BigInteger_AssignShort(BigInteger& x, short v) { return x = BigInteger_FromInt(v); }
BigInteger& BigInteger_AssignUShort(BigInteger& x, unsigned short v) { return x = BigInteger_FromUInt(v); }
BigInteger& BigInteger_AssignInt(BigInteger& x, int32_t v) { return x = BigInteger_FromInt(v); }
BigInteger& BigInteger_AssignUInt(BigInteger& x, uint32_t v) { return x = BigInteger_FromUInt(v); }
BigInteger& BigInteger_AssignInt64(BigInteger& x, int64_t v) { return x = BigInteger_FromInt64(v); }
BigInteger& BigInteger_AssignUInt64(BigInteger& x, uint64_t v) { return x = BigInteger_FromUInt64(v); }
BigInteger& BigInteger_AssignFloat(BigInteger& x, float v) { return x = BigInteger_FromFloat(v); }
BigInteger& BigInteger_AssignDouble(BigInteger& x, double v) { return x = BigInteger_FromDouble(v); }
BigInteger& BigInteger_AssignInt1024(BigInteger& x, const Int1024& v) { return x = BigInteger_FromInt1024(v); }
BigInteger& BigInteger_AssignBigFloat(BigInteger& x, const BigFloat& v) { return x = BigInteger_FromBigFloat(v); }

// ---- conversions out -----------------------------------------------------------------

signed char BigInteger_ToChar(const BigInteger& x) { return BigFloat_ToChar(x); }
// These narrowing conversions pass x through its BigFloat base, so their range handling is
// BigFloat's.
unsigned char BigInteger_ToUChar(const BigInteger& x) { return BigFloat_ToUChar(x); }
short BigInteger_ToShort(const BigInteger& x) { return BigFloat_ToShort(x); }
unsigned short BigInteger_ToUShort(const BigInteger& x) { return BigFloat_ToUShort(x); }
int32_t BigInteger_ToInt(const BigInteger& x) { return BigFloat_ToInt(x); }
uint32_t BigInteger_ToUInt(const BigInteger& x) { return BigFloat_ToUInt(x); }
int64_t BigInteger_ToInt64(const BigInteger& x) { return BigFloat_ToInt64(x); }
uint64_t BigInteger_ToUInt64(const BigInteger& x) { return BigFloat_ToUInt64(x); }
// Float and double are taken from the int32 and int64 conversions, so the result is that integer
// converted, not a rounding of the full BigInteger.
float BigInteger_ToFloat(const BigInteger& x) { return static_cast<float>(BigFloat_ToInt(x)); }
double BigInteger_ToDouble(const BigInteger& x) { return static_cast<double>(BigFloat_ToInt64(x)); }
// The Int1024 form is the bridge that the remainder and bitwise operations below are built on.
Int1024 BigInteger_ToInt1024(const BigInteger& x) { return Int1024_FromBigFloat(x); }

// ---- arithmetic ------------------------------------------------------------------------

BigInteger BigInteger_Add(const BigInteger& a, const BigInteger& b) {
    // The sum or difference is computed in BigFloat and then passed through
    // BigInteger_FromBigFloat, which truncates again and limits the digits.
    return BigInteger_FromBigFloat(BigFloat_Add(a, b));
}
BigInteger BigInteger_Sub(const BigInteger& a, const BigInteger& b) {
    return BigInteger_FromBigFloat(BigFloat_Sub(a, b));
}
BigInteger BigInteger_Mul(const BigInteger& a, const BigInteger& b) {
    // A product of fewer than 308 digits is exact (no operand is cut first): its
    // record, settled and truncated, comes straight from the limbs.
    // Factors of at most 1015 bits together have at most 307 digits.
    BigInteger r;
    // mulIntegersSmall handles its cases first, and it fills r only when it returns true.
    if (mulIntegersSmall(a, b, &r)) return r;
    // Next, the product is formed exactly on limbs when the bit lengths sum to at most 1015 or the
    // digit counts sum below MaxDigits. Example: -3 times 4 has differing signs, so s = -1. The
    // exponents are added as int32_t.
    uint64_t A[limbs::kLimbs], B[limbs::kLimbs];
    limbs::load(a.mantissa, A);
    limbs::load(b.mantissa, B);
    const int la = limbs::usedLimbs(A), lb = limbs::usedLimbs(B);
    if (limbs::bitLength(A, la) + limbs::bitLength(B, lb) <= 1015 ||
        digits(a.mantissa) + digits(b.mantissa) < MaxDigits) {
        uint64_t p[limbs::kLimbs];
        limbs::mulLimbs(A, la, B, lb, p);
        const int32_t s = (a.sign < 0) == (b.sign < 0) ? 1 : -1;
        // If truncateL declines, or neither size test held, control falls through to the BigFloat
        // product below.
        if (truncateL(p, limbs::usedLimbs(p), int32_t(a.exponent) + b.exponent, s, &r)) return r;
    }
    // a is copied into c, and the copy is what BigFloat_Mul receives. The product is then
    // truncated by BigInteger_FromBigFloat.
    BigFloat c = a;
    return BigInteger_FromBigFloat(BigFloat_Mul(c, b));
}
// The product with any int n is formed in BigFloat and truncated afterwards.
BigInteger BigInteger_MulInt(const BigInteger& a, int n) { return BigInteger_FromBigFloat(BigFloat_MulInt(a, n)); }
// clang-format off
BigInteger BigInteger_Add(const BigInteger& a, const Int1024& b) { return BigInteger_Add(a, BigInteger_FromInt1024(b)); }
// Int1024 operands are converted to BigInteger first, so they take the integer paths above,
// including the limb fast path in Mul.
BigInteger BigInteger_Sub(const BigInteger& a, const Int1024& b) { return BigInteger_Sub(a, BigInteger_FromInt1024(b)); }
BigInteger BigInteger_Mul(const BigInteger& a, const Int1024& b) { return BigInteger_Mul(a, BigInteger_FromInt1024(b)); }
// clang-format on

BigFloat BigInteger_Add(const BigInteger& a, const BigFloat& b) { return BigFloat_Add(a, b); }
// When mixed with a BigFloat, double or float, the result stays a BigFloat with no truncation.
// Double and float operands are first converted with BigFloat_FromDouble or BigFloat_FromFloat.
BigFloat BigInteger_Sub(const BigInteger& a, const BigFloat& b) { return BigFloat_Sub(a, b); }
BigFloat BigInteger_Mul(const BigInteger& a, const BigFloat& b) {
    BigFloat c = a;
    return BigFloat_Mul(c, b);
}
BigFloat BigInteger_Add(const BigInteger& a, double b) { return BigInteger_Add(a, BigFloat_FromDouble(b)); }
BigFloat BigInteger_Sub(const BigInteger& a, double b) { return BigInteger_Sub(a, BigFloat_FromDouble(b)); }
BigFloat BigInteger_Mul(const BigInteger& a, double b) { return BigInteger_Mul(a, BigFloat_FromDouble(b)); }
BigFloat BigInteger_Add(const BigInteger& a, float b) { return BigInteger_Add(a, BigFloat_FromFloat(b)); }
BigFloat BigInteger_Sub(const BigInteger& a, float b) { return BigInteger_Sub(a, BigFloat_FromFloat(b)); }
BigFloat BigInteger_Mul(const BigInteger& a, float b) { return BigInteger_Mul(a, BigFloat_FromFloat(b)); }

// Division always gives a BigFloat through out. The bool is the status from BigFloat_Div, so
// callers check it before reading out.
bool BigInteger_Div(const BigInteger& a, const BigFloat& b, BigFloat* out) { return BigFloat_Div(a, b, out); }
bool BigInteger_Div(const BigInteger& a, double b, BigFloat* out) {
    return BigFloat_Div(a, BigFloat_FromDouble(b), out);
}
bool BigInteger_Div(const BigInteger& a, float b, BigFloat* out) { return BigFloat_Div(a, BigFloat_FromFloat(b), out); }
bool BigInteger_Div(const BigInteger& a, const Int1024& b, BigFloat* out) {
    return BigFloat_Div(a, BigFloat_FromInt1024(b), out);
}

// ---- remainder ---------------------------------------------------------------------------

bool BigInteger_Mod(const BigInteger& a, const Int1024& b, BigInteger* out) {
    // Remainder is computed entirely in Int1024, and out is written only when Int1024_Mod
    // succeeds. Because a is converted before out is written, ModAssign can pass a as out.
    Int1024 r;
    if (!Int1024_Mod(Int1024_FromBigFloat(a), b, &r)) return false;
    *out = BigInteger_FromInt1024(r);
    return true;
}
bool BigInteger_Mod(const BigInteger& a, const BigInteger& b, BigInteger* out) {
    // BigInteger and BigFloat divisors become Int1024 first, so a BigFloat divisor is reduced by
    // Int1024_FromBigFloat before the remainder is taken.
    return BigInteger_Mod(a, Int1024_FromBigFloat(b), out);
}
bool BigInteger_ModBigFloat(const BigInteger& a, const BigFloat& b, BigInteger* out) {
    return BigInteger_Mod(a, Int1024_FromBigFloat(b), out);
}
namespace {
// For a real divisor, a goes to Int1024 and back to BigFloat, the remainder is taken in BigFloat,
// and BigInteger_FromBigFloat truncates it toward zero. out is untouched when BigFloat_Mod fails.
bool modReal(const BigInteger& a, const BigFloat& b, BigInteger* out) {
    BigFloat r;
    if (!BigFloat_Mod(BigFloat_FromInt1024(Int1024_FromBigFloat(a)), b, &r)) return false;
    *out = BigInteger_FromBigFloat(r);
    return true;
}
}  // namespace
bool BigInteger_Mod(const BigInteger& a, double b, BigInteger* out) { return modReal(a, BigFloat_FromDouble(b), out); }
bool BigInteger_Mod(const BigInteger& a, float b, BigInteger* out) { return modReal(a, BigFloat_FromFloat(b), out); }

// ---- assigning forms -----------------------------------------------------------------------

BigInteger BigInteger_Integral(const BigFloat& b) { return BigInteger_FromBigFloat(b); }
BigInteger BigInteger_Integral(const Int1024& b) { return BigInteger_FromInt1024(b); }
BigInteger BigInteger_Integral(double b) { return BigInteger_FromDouble(b); }
BigInteger BigInteger_Integral(float b) { return BigInteger_FromFloat(b); }

BigInteger& BigInteger_AddAssign(BigInteger& a, const BigInteger& b) {
    // BigFloat_AddAssign updates a's base in place, and unlike BigInteger_Add no
    // BigInteger_FromBigFloat pass follows.
    BigFloat_AddAssign(a, b);
    return a;
}
BigInteger& BigInteger_SubAssign(BigInteger& a, const BigInteger& b) {
    BigFloat_SubAssign(a, b);
    return a;
}
BigInteger& BigInteger_MulAssign(BigInteger& a, const BigInteger& b) {
    BigFloat_MulAssign(a, b);
    return a;
}
// Returns the status of BigFloat_DivAssign, which updates a through its base with no truncation
// step here.
bool BigInteger_DivAssign(BigInteger& a, const BigInteger& b) { return BigFloat_DivAssign(a, b); }
bool BigInteger_ModAssign(BigInteger& a, const Int1024& b) { return BigInteger_Mod(a, b, &a); }
bool BigInteger_ModAssign(BigInteger& a, const BigInteger& b) {
    return BigInteger_ModAssign(a, Int1024_FromBigFloat(b));
}
bool BigInteger_ModAssign(BigInteger& a, const BigFloat& b) { return BigInteger_ModAssign(a, Int1024_FromBigFloat(b)); }
// Real divisors in the assigning forms go straight through Int1024_FromDouble or
// Int1024_FromFloat, not through modReal as BigInteger_Mod with a double or float does.
bool BigInteger_ModAssign(BigInteger& a, double b) { return BigInteger_ModAssign(a, Int1024_FromDouble(b)); }
bool BigInteger_ModAssign(BigInteger& a, float b) { return BigInteger_ModAssign(a, Int1024_FromFloat(b)); }

// ---- comparisons -----------------------------------------------------------------------------

int BigInteger_Compare(const BigInteger& a, const BigInteger& b) { return BigFloat_Compare(a, b); }
// Comparisons delegate to BigFloat and return its int results unchanged.
int BigInteger_Less(const BigInteger& a, const BigInteger& b) { return BigFloat_Less(a, b); }
int BigInteger_LessEqual(const BigInteger& a, const BigInteger& b) { return BigFloat_LessEqual(a, b); }
int BigInteger_Greater(const BigInteger& a, const BigInteger& b) { return BigFloat_Greater(a, b); }
int BigInteger_GreaterEqual(const BigInteger& a, const BigInteger& b) { return BigFloat_GreaterEqual(a, b); }
int BigInteger_Equal(const BigInteger& a, const BigInteger& b) { return BigFloat_Equal(a, b); }
int BigInteger_NotEqual(const BigInteger& a, const BigInteger& b) { return BigFloat_NotEqual(a, b); }
int BigInteger_EqualInt(const BigInteger& a, int n) { return BigFloat_EqualInt(a, n); }

// ---- bitwise ------------------------------------------------------------------------------------

// clang-format off
BigInteger BigInteger_And(const BigInteger& a, const Int1024& b) { return BigInteger_FromInt1024(Int1024_And(Int1024_FromBigFloat(a), b)); }
// Both operands are converted to Int1024, the bit operation runs there, and the result is
// converted back, so results are bounded by Int1024's width.
BigInteger BigInteger_Or(const BigInteger& a, const Int1024& b) { return BigInteger_FromInt1024(Int1024_Or(Int1024_FromBigFloat(a), b)); }
BigInteger BigInteger_Xor(const BigInteger& a, const Int1024& b) { return BigInteger_FromInt1024(Int1024_Xor(Int1024_FromBigFloat(a), b)); }
BigInteger BigInteger_And(const BigInteger& a, const BigInteger& b) { return BigInteger_And(a, Int1024_FromBigFloat(b)); }
BigInteger BigInteger_Or(const BigInteger& a, const BigInteger& b) { return BigInteger_Or(a, Int1024_FromBigFloat(b)); }
BigInteger BigInteger_Xor(const BigInteger& a, const BigInteger& b) { return BigInteger_Xor(a, Int1024_FromBigFloat(b)); }
// clang-format on
BigInteger& BigInteger_AndAssign(BigInteger& a, const BigInteger& b) { return a = BigInteger_And(a, b); }
BigInteger& BigInteger_OrAssign(BigInteger& a, const BigInteger& b) { return a = BigInteger_Or(a, b); }
BigInteger& BigInteger_XorAssign(BigInteger& a, const BigInteger& b) { return a = BigInteger_Xor(a, b); }
// Not and the shifts follow the same Int1024 round trip, with n passed unchanged to the Int1024
// shift.
BigInteger BigInteger_Not(const BigInteger& a) { return BigInteger_FromInt1024(Int1024_Not(Int1024_FromBigFloat(a))); }
BigInteger BigInteger_ShiftRight(const BigInteger& a, int n) {
    return BigInteger_FromInt1024(Int1024_ShiftRight(Int1024_FromBigFloat(a), n));
}
BigInteger BigInteger_ShiftLeft(const BigInteger& a, int n) {
    return BigInteger_FromInt1024(Int1024_ShiftLeft(Int1024_FromBigFloat(a), n));
}
// The in-place shifts compute into a temporary and then assign it to a.
BigInteger& BigInteger_ShiftRightInPlace(BigInteger& a, int n) { return a = BigInteger_ShiftRight(a, n); }
BigInteger& BigInteger_ShiftLeftInPlace(BigInteger& a, int n) { return a = BigInteger_ShiftLeft(a, n); }

// Adds one through BigFloat_PostIncrement on a's base and returns a itself. The Post form forwards
// here, so both forms return a reference to the updated a.
BigInteger& BigInteger_PreIncrement(BigInteger& a) {
    BigFloat_PostIncrement(a);
    return a;
}
BigInteger& BigInteger_PostIncrement(BigInteger& a) { return BigInteger_PreIncrement(a); }
// Decrement mirrors increment: both forms subtract one in place and return the updated a.
BigInteger& BigInteger_PreDecrement(BigInteger& a) {
    BigFloat_PostDecrement(a);
    return a;
}
BigInteger& BigInteger_PostDecrement(BigInteger& a) { return BigInteger_PreDecrement(a); }
