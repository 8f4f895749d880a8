// BigFloat: the decimal floating-point number of the numeric engine.
//
//   value = sign x mantissa x 10^exponent
//
// The mantissa is an Int1024 magnitude of at most 308 decimal digits, the exponent a
// signed 16-bit power of ten and the sign +1 or -1.  All arithmetic truncates: digits
// dropped by a rescale are cut off and every quotient is truncated toward zero.
//
// Canonical form (BigFloat_Normalize): the mantissa has no trailing decimal zero and
// a zero mantissa has exponent 0.  A zero may carry sign -1; it is equal to zero in
// every comparison.
//
// Exponent range: results whose exponent would leave -32768..32767 do not wrap.  Too
// small a value is truncated toward zero (its low digits, then all of it, are cut,
// the sign kept); too large a value saturates at the largest magnitude,
// (10^307 - 1) x 10^32767, with its sign -- the behaviour of round-toward-zero.
//
// Division and remainder by zero are refused: the functions return false and leave
// their outputs untouched.
#pragma once

#include <cstdint>

#include "numeric/int1024.h"

struct BigInteger;

struct BigFloat {
    Int1024 mantissa;
    int16_t exponent = 0;
    int32_t sign = 1;
};

// Digit limits: MaxDigits is one less than the digits of 2^1024-1 (309), HalfDigits
// one less than the digits of 2^512-1 (155).
inline constexpr int MaxDigits = 308;
inline constexpr int HalfDigits = 154;
// Digits kept by the text reader, counted from the first non-zero digit.
inline constexpr int BigFloatInputDigits = 128;

// ---- construction and rescaling ------------------------------------------------

void BigFloat_Init(BigFloat& x);  // zero, sign +1
void BigFloat_CopyConstruct(BigFloat& dst, const BigFloat& src);
void BigFloat_Copy(BigFloat& dst, const BigFloat& src);
void BigFloat_CopyFromBigInteger(BigFloat& dst, const BigInteger& src);

int BigFloat_CountDigits(const Int1024& x);  // decimal digits, 0 for zero
Int1024 BigFloat_PowerOfTen(int n);          // 10^n mod 2^1024, 0 <= n < 2048 (bits above ignored)
void BigFloat_Normalize(BigFloat& x);
void BigFloat_ScaleUp(BigFloat& x);       // mantissa widened to 307 digits
void BigFloat_ReduceToHalf(BigFloat& x);  // normalised, then cut to <= 153 digits
void BigFloat_AlignExponents(BigFloat& a, BigFloat& b);
void BigFloat_PrepareMul(BigFloat& a, BigFloat& b);

bool BigFloat_IsZero(const BigFloat& x);  // true for a zero of either sign

// ---- arithmetic between two BigFloat values ------------------------------------
// The right operand never changes.  Multiplication takes its left operand by
// reference and leaves it as cut for the product (it may lose low digits when both
// factors are long); use the operators below to work on a copy.

BigFloat BigFloat_Add(const BigFloat& a, const BigFloat& b);
BigFloat BigFloat_Sub(const BigFloat& a, const BigFloat& b);
BigFloat BigFloat_Mul(BigFloat& a, const BigFloat& b);
bool BigFloat_Div(const BigFloat& a, const BigFloat& b, BigFloat* out);
// Remainder x - n*y, n the quotient truncated toward zero (the sign of x); exact.
bool BigFloat_Mod(const BigFloat& a, const BigFloat& b, BigFloat* out);

// The same sum, difference and product written into *out, which may be either
// operand (the product's left operand is not cut here).
void BigFloat_AddInto(const BigFloat& a, const BigFloat& b, BigFloat* out);
void BigFloat_SubInto(const BigFloat& a, const BigFloat& b, BigFloat* out);
void BigFloat_MulInto(const BigFloat& a, const BigFloat& b, BigFloat* out);

BigFloat& BigFloat_AddAssign(BigFloat& a, const BigFloat& b);
BigFloat& BigFloat_SubAssign(BigFloat& a, const BigFloat& b);
BigFloat& BigFloat_MulAssign(BigFloat& a, const BigFloat& b);
bool BigFloat_DivAssign(BigFloat& a, const BigFloat& b);
bool BigFloat_ModAssign(BigFloat& a, const BigFloat& b);
BigFloat& BigFloat_AddAssignBigInteger(BigFloat& a, const BigInteger& b);
BigFloat& BigFloat_SubAssignBigInteger(BigFloat& a, const BigInteger& b);
BigFloat& BigFloat_MulAssignBigInteger(BigFloat& a, const BigInteger& b);
bool BigFloat_DivAssignBigInteger(BigFloat& a, const BigInteger& b);
bool BigFloat_ModBigInteger(const BigFloat& a, const BigInteger& b, BigFloat* out);

// Comparisons, 1 or 0.  Both operands are aligned on copies first (a digit cut by
// the alignment no longer counts); zeros are equal whatever their signs.
int BigFloat_Compare(const BigFloat& a, const BigFloat& b);  // -1, 0, 1
int BigFloat_Less(const BigFloat& a, const BigFloat& b);
int BigFloat_LessEqual(const BigFloat& a, const BigFloat& b);
int BigFloat_Greater(const BigFloat& a, const BigFloat& b);
int BigFloat_GreaterEqual(const BigFloat& a, const BigFloat& b);
int BigFloat_Equal(const BigFloat& a, const BigFloat& b);
int BigFloat_NotEqual(const BigFloat& a, const BigFloat& b);

// ---- text ----------------------------------------------------------------------

// Writes the value (reduced to 153 significant digits) in radix 2..16 without
// exponent notation; outside radix 10 only the integer part.  With buf == nullptr
// only measures; otherwise buf must hold the measured length plus one.  Returns the
// number of characters.  decimals: -1 writes all digits (the only value in use).
// A radix outside 2..16 means 10.
int BigFloat_ToText(const BigFloat& x, char* buf, int radix, int decimals = -1);
// Reads radix 2, 8, 10 or 16 text: a first "-" makes it negative, leading zeros and
// other characters are skipped, "." marks the point, 128 significant digits are
// kept.  Any other radix reads as 10.
BigFloat BigFloat_Parse(const char* text, int radix);
BigFloat BigFloat_FromText(const char* text);
// BigInteger text: the radix text cut at its point.
int BigFloat_ToIntegerText(const BigFloat& x, char* buf, int radix);

// ---- conversions to primitive types (through the radix-10 text) ------------------

signed char BigFloat_ToChar(const BigFloat& x);        // 32-bit strtol, low 8 bits
unsigned char BigFloat_ToUChar(const BigFloat& x);     // 32-bit strtoul, low 8 bits
short BigFloat_ToShort(const BigFloat& x);             // strtol, low 16 bits
unsigned short BigFloat_ToUShort(const BigFloat& x);   // strtoul, low 16 bits
int32_t BigFloat_ToInt(const BigFloat& x);             // strtol (saturates)
uint32_t BigFloat_ToUInt(const BigFloat& x);           // strtoul
int64_t BigFloat_ToInt64(const BigFloat& x);           // StrUtil_ParseInt64 (wraps)
uint64_t BigFloat_ToUInt64(const BigFloat& x);         // StrUtil_ParseUInt64 (wraps)
float BigFloat_ToFloat(const BigFloat& x);             // strtod, narrowed
double BigFloat_ToDouble(const BigFloat& x);           // strtold, narrowed
long double BigFloat_ToLongDouble(const BigFloat& x);  // strtold

// ---- conversions from primitive types (through printf text) ----------------------

BigFloat& BigFloat_AssignChar(BigFloat& x, signed char v);
BigFloat& BigFloat_AssignUChar(BigFloat& x, unsigned char v);
BigFloat& BigFloat_AssignShort(BigFloat& x, short v);
BigFloat& BigFloat_AssignUShort(BigFloat& x, unsigned short v);
BigFloat& BigFloat_AssignInt(BigFloat& x, int32_t v);
BigFloat& BigFloat_AssignUInt(BigFloat& x, uint32_t v);
BigFloat& BigFloat_AssignInt64(BigFloat& x, int64_t v);
BigFloat& BigFloat_AssignUInt64(BigFloat& x, uint64_t v);
BigFloat& BigFloat_AssignFloat(BigFloat& x, float v);             // "%.5f"
BigFloat& BigFloat_AssignDouble(BigFloat& x, double v);           // "%.13f"
BigFloat& BigFloat_AssignLongDouble(BigFloat& x, long double v);  // "%.20Lf"
BigFloat& BigFloat_AssignInt1024(BigFloat& x, const Int1024& v);  // unsigned

BigFloat BigFloat_FromInt(int32_t v);
BigFloat BigFloat_FromUInt(uint32_t v);
BigFloat BigFloat_FromInt64(int64_t v);
BigFloat BigFloat_FromUInt64(uint64_t v);
BigFloat BigFloat_FromFloat(float v);
BigFloat BigFloat_FromDouble(double v);
BigFloat BigFloat_FromLongDouble(long double v);
BigFloat BigFloat_FromInt1024(const Int1024& v);

// Reference forms that literally format and parse; the conversions above give the
// same results by direct computation.
BigFloat BigFloat_FromDoubleViaText(double v);
BigFloat BigFloat_FromFloatViaText(float v);
BigFloat BigFloat_FromLongDoubleViaText(long double v);
double BigFloat_ToDoubleViaText(const BigFloat& x);
float BigFloat_ToFloatViaText(const BigFloat& x);
long double BigFloat_ToLongDoubleViaText(const BigFloat& x);

// ---- operator families with int, Int1024 and double operands ---------------------
// Binary forms work on a copy of a; assigning forms change a and return it.

BigFloat BigFloat_AddInt(const BigFloat& a, int n);
BigFloat BigFloat_SubInt(const BigFloat& a, int n);
BigFloat BigFloat_MulInt(const BigFloat& a, int n);
bool BigFloat_DivInt(const BigFloat& a, int n, BigFloat* out);
BigFloat& BigFloat_PostIncrement(BigFloat& a);  // returns a itself
BigFloat& BigFloat_PostDecrement(BigFloat& a);
BigFloat& BigFloat_AddAssignInt(BigFloat& a, int n);
BigFloat& BigFloat_SubAssignInt(BigFloat& a, int n);
BigFloat& BigFloat_MulAssignInt(BigFloat& a, int n);
bool BigFloat_DivAssignInt(BigFloat& a, int n);
bool BigFloat_ModAssignInt(BigFloat& a, int n);
int BigFloat_GreaterEqualInt(const BigFloat& a, int n);
int BigFloat_LessInt(const BigFloat& a, int n);
int BigFloat_GreaterInt(const BigFloat& a, int n);
int BigFloat_EqualInt(const BigFloat& a, int n);

BigFloat BigFloat_SubInt1024(const BigFloat& a, const Int1024& m);
BigFloat& BigFloat_AddAssignInt1024(BigFloat& a, const Int1024& m);
BigFloat& BigFloat_SubAssignInt1024(BigFloat& a, const Int1024& m);
int BigFloat_EqualInt1024(const BigFloat& a, const Int1024& m);

BigFloat BigFloat_MulDouble(const BigFloat& a, double x);
bool BigFloat_DivAssignDouble(BigFloat& a, double x);
int BigFloat_LessDouble(const BigFloat& a, double x);
int BigFloat_GreaterDouble(const BigFloat& a, double x);

// ---- Int1024 with float, double and BigFloat operands ------------------------------
// The Int1024 enters as an unsigned decimal value; the arithmetic runs in BigFloat.
// The assigning forms store the magnitude of the integer part of the result.

Int1024 Int1024_FromBigFloat(const BigFloat& x);  // |integer part| mod 2^1024
void Int1024_AssignBigFloat(Int1024& dst, const BigFloat& x);
Int1024 Int1024_FromBigInteger(const BigInteger& x);

BigFloat Int1024_AddBigFloat(const Int1024& a, const BigFloat& b);
BigFloat Int1024_SubBigFloat(const Int1024& a, const BigFloat& b);
BigFloat Int1024_MulBigFloat(const Int1024& a, const BigFloat& b);
bool Int1024_DivBigFloat(const Int1024& a, const BigFloat& b, BigFloat* out);
bool Int1024_ModBigFloat(const Int1024& a, const BigFloat& b, BigFloat* out);
Int1024& Int1024_AddAssignBigFloat(Int1024& a, const BigFloat& b);
Int1024& Int1024_SubAssignBigFloat(Int1024& a, const BigFloat& b);
Int1024& Int1024_MulAssignBigFloat(Int1024& a, const BigFloat& b);
bool Int1024_DivAssignBigFloat(Int1024& a, const BigFloat& b);
bool Int1024_ModAssignBigFloat(Int1024& a, const BigFloat& b);
int Int1024_CompareBigFloat(const Int1024& a, const BigFloat& b);  // -1, 0, 1
int Int1024_LessBigFloat(const Int1024& a, const BigFloat& b);
int Int1024_LessEqualBigFloat(const Int1024& a, const BigFloat& b);
int Int1024_GreaterBigFloat(const Int1024& a, const BigFloat& b);
int Int1024_GreaterEqualBigFloat(const Int1024& a, const BigFloat& b);
int Int1024_EqualBigFloat(const Int1024& a, const BigFloat& b);
int Int1024_NotEqualBigFloat(const Int1024& a, const BigFloat& b);
// Float and double operands enter as their "%.5f" / "%.13f" value:
// e.g. Int1024_DivBigFloat(x, BigFloat_FromDouble(2.0), &q).

// ---- C++ operators (on copies; / and % are deliberately absent) --------------------

inline BigFloat operator+(const BigFloat& a, const BigFloat& b) { return BigFloat_Add(a, b); }
inline BigFloat operator-(const BigFloat& a, const BigFloat& b) { return BigFloat_Sub(a, b); }
inline BigFloat operator*(const BigFloat& a, const BigFloat& b) {
    BigFloat c = a;
    return BigFloat_Mul(c, b);
}
inline bool operator==(const BigFloat& a, const BigFloat& b) { return BigFloat_Equal(a, b) != 0; }
inline bool operator<(const BigFloat& a, const BigFloat& b) { return BigFloat_Compare(a, b) < 0; }
inline bool operator<=(const BigFloat& a, const BigFloat& b) { return BigFloat_Compare(a, b) <= 0; }
inline bool operator>(const BigFloat& a, const BigFloat& b) { return BigFloat_Compare(a, b) > 0; }
inline bool operator>=(const BigFloat& a, const BigFloat& b) { return BigFloat_Compare(a, b) >= 0; }
