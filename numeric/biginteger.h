// BigInteger: the working type of every script integer.  It is the BigFloat record
// holding integral values:
//   +, -, *            BigFloat arithmetic, result truncated toward zero
//   /                  BigFloat quotient, fraction kept (a BigFloat result)
//   %, &, |, ^, ~, <<, >>   on Int1024 magnitudes (integer part, sign dropped); the
//                      result is never negative
// Comparisons are BigFloat's after the right operand is made integral.
//
// Every integral right operand type is accepted through the templates below: 8- to
// 64-bit operands enter exactly with their sign (they are read as their decimal
// text), except in the remainder and the bitwise operators, where 8- to 32-bit
// operands keep their 32-bit pattern (char -3 is the divisor 4294967293) and 64-bit
// operands their magnitude.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "numeric/bigfloat.h"

struct BigInteger : BigFloat {};

// ---- construction ------------------------------------------------------------

void BigInteger_Init(BigInteger& x);
BigInteger BigInteger_FromInt(int32_t v);
BigInteger BigInteger_FromUInt(uint32_t v);
BigInteger BigInteger_FromInt64(int64_t v);
BigInteger BigInteger_FromUInt64(uint64_t v);
// Float: truncated to a 32-bit int (out of range, inf, NaN: -2147483648).
BigInteger BigInteger_FromFloat(float v);
// Double: truncated to a 64-bit int (out of range, inf, NaN: INT64_MIN).
BigInteger BigInteger_FromDouble(double v);
BigInteger BigInteger_FromInt1024(const Int1024& v);       // non-negative
BigInteger BigInteger_FromBigFloat(const BigFloat& v);     // truncated toward zero
BigInteger BigInteger_FromText(const char* text);          // radix 10, fraction KEPT
BigInteger BigInteger_Parse(const char* text, int radix);  // truncated

template <std::integral T> BigInteger BigInteger_From(T v) {
    if constexpr (std::is_signed_v<T>) return BigInteger_FromInt64(static_cast<int64_t>(v));
    else return BigInteger_FromUInt64(static_cast<uint64_t>(v));
}

BigInteger& BigInteger_AssignChar(BigInteger& x, signed char v);
BigInteger& BigInteger_AssignUChar(BigInteger& x, unsigned char v);
BigInteger& BigInteger_AssignShort(BigInteger& x, short v);
BigInteger& BigInteger_AssignUShort(BigInteger& x, unsigned short v);
BigInteger& BigInteger_AssignInt(BigInteger& x, int32_t v);
BigInteger& BigInteger_AssignUInt(BigInteger& x, uint32_t v);
BigInteger& BigInteger_AssignInt64(BigInteger& x, int64_t v);
BigInteger& BigInteger_AssignUInt64(BigInteger& x, uint64_t v);
BigInteger& BigInteger_AssignFloat(BigInteger& x, float v);
BigInteger& BigInteger_AssignDouble(BigInteger& x, double v);
BigInteger& BigInteger_AssignInt1024(BigInteger& x, const Int1024& v);
BigInteger& BigInteger_AssignBigFloat(BigInteger& x, const BigFloat& v);

// ---- conversions out -----------------------------------------------------------

signed char BigInteger_ToChar(const BigInteger& x);
unsigned char BigInteger_ToUChar(const BigInteger& x);
short BigInteger_ToShort(const BigInteger& x);
unsigned short BigInteger_ToUShort(const BigInteger& x);
int32_t BigInteger_ToInt(const BigInteger& x);
uint32_t BigInteger_ToUInt(const BigInteger& x);
int64_t BigInteger_ToInt64(const BigInteger& x);
uint64_t BigInteger_ToUInt64(const BigInteger& x);
float BigInteger_ToFloat(const BigInteger& x);      // the int conversion, as float
double BigInteger_ToDouble(const BigInteger& x);    // the int64 conversion, as double
Int1024 BigInteger_ToInt1024(const BigInteger& x);  // |integer part|

// ---- arithmetic ------------------------------------------------------------------

BigInteger BigInteger_Add(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_Sub(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_Mul(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_MulInt(const BigInteger& a, int n);  // unary minus: n = -1
BigInteger BigInteger_Add(const BigInteger& a, const Int1024& b);
BigInteger BigInteger_Sub(const BigInteger& a, const Int1024& b);
BigInteger BigInteger_Mul(const BigInteger& a, const Int1024& b);
// clang-format off
template <std::integral T> BigInteger BigInteger_Add(const BigInteger& a, T b) { return BigInteger_Add(a, BigInteger_From(b)); }
template <std::integral T> BigInteger BigInteger_Sub(const BigInteger& a, T b) { return BigInteger_Sub(a, BigInteger_From(b)); }
template <std::integral T> BigInteger BigInteger_Mul(const BigInteger& a, T b) { return BigInteger_Mul(a, BigInteger_From(b)); }
// clang-format on
// Real right operands give the untruncated BigFloat result.
BigFloat BigInteger_Add(const BigInteger& a, const BigFloat& b);
BigFloat BigInteger_Sub(const BigInteger& a, const BigFloat& b);
BigFloat BigInteger_Mul(const BigInteger& a, const BigFloat& b);
BigFloat BigInteger_Add(const BigInteger& a, double b);
BigFloat BigInteger_Sub(const BigInteger& a, double b);
BigFloat BigInteger_Mul(const BigInteger& a, double b);
BigFloat BigInteger_Add(const BigInteger& a, float b);
BigFloat BigInteger_Sub(const BigInteger& a, float b);
BigFloat BigInteger_Mul(const BigInteger& a, float b);

// Quotient with its fraction; false for a zero divisor.
bool BigInteger_Div(const BigInteger& a, const BigFloat& b, BigFloat* out);
bool BigInteger_Div(const BigInteger& a, double b, BigFloat* out);
bool BigInteger_Div(const BigInteger& a, float b, BigFloat* out);
bool BigInteger_Div(const BigInteger& a, const Int1024& b, BigFloat* out);
template <std::integral T> bool BigInteger_Div(const BigInteger& a, T b, BigFloat* out) {
    return BigInteger_Div(a, static_cast<const BigFloat&>(BigInteger_From(b)), out);
}

// Remainder of the magnitudes (never negative); false for a zero divisor.
bool BigInteger_Mod(const BigInteger& a, const BigInteger& b, BigInteger* out);
bool BigInteger_ModBigFloat(const BigInteger& a, const BigFloat& b, BigInteger* out);
bool BigInteger_Mod(const BigInteger& a, const Int1024& b, BigInteger* out);
bool BigInteger_Mod(const BigInteger& a, double b, BigInteger* out);  // BigFloat remainder, truncated
bool BigInteger_Mod(const BigInteger& a, float b, BigInteger* out);
template <std::integral T> bool BigInteger_Mod(const BigInteger& a, T b, BigInteger* out) {
    return BigInteger_Mod(a, Int1024(b), out);
}

// Assigning forms: the right operand is made integral first (floats and doubles
// as in construction, a BigFloat truncated), then BigFloat's operator runs.
BigInteger& BigInteger_AddAssign(BigInteger& a, const BigInteger& b);
BigInteger& BigInteger_SubAssign(BigInteger& a, const BigInteger& b);
BigInteger& BigInteger_MulAssign(BigInteger& a, const BigInteger& b);
bool BigInteger_DivAssign(BigInteger& a, const BigInteger& b);  // keeps the fraction
bool BigInteger_ModAssign(BigInteger& a, const BigInteger& b);
bool BigInteger_ModAssign(BigInteger& a, const BigFloat& b);
bool BigInteger_ModAssign(BigInteger& a, double b);  // b through "%.13f" to an Int1024
bool BigInteger_ModAssign(BigInteger& a, float b);   // b through "%.5f"
bool BigInteger_ModAssign(BigInteger& a, const Int1024& b);
template <std::integral T> bool BigInteger_ModAssign(BigInteger& a, T b) { return BigInteger_ModAssign(a, Int1024(b)); }

// Makes any right operand integral the way the assigning forms and the
// comparisons do.
BigInteger BigInteger_Integral(const BigFloat& b);
BigInteger BigInteger_Integral(const Int1024& b);
BigInteger BigInteger_Integral(double b);
BigInteger BigInteger_Integral(float b);
template <std::integral T> BigInteger BigInteger_Integral(T b) { return BigInteger_From(b); }

// Assigning forms with any other right operand type (integral, float, double,
// Int1024, BigFloat): the operand made integral first.
template <typename T>
concept BigIntegerOperand = !std::is_same_v<std::remove_cvref_t<T>, BigInteger> && requires(const T& v) {
    BigInteger_Integral(v);
};
// clang-format off
template <BigIntegerOperand T> BigInteger& BigInteger_AddAssign(BigInteger& a, const T& b) { return BigInteger_AddAssign(a, BigInteger_Integral(b)); }
template <BigIntegerOperand T> BigInteger& BigInteger_SubAssign(BigInteger& a, const T& b) { return BigInteger_SubAssign(a, BigInteger_Integral(b)); }
template <BigIntegerOperand T> BigInteger& BigInteger_MulAssign(BigInteger& a, const T& b) { return BigInteger_MulAssign(a, BigInteger_Integral(b)); }
template <BigIntegerOperand T> bool BigInteger_DivAssign(BigInteger& a, const T& b) { return BigInteger_DivAssign(a, BigInteger_Integral(b)); }
// clang-format on

// Comparisons against a BigInteger; other right operands through
// BigInteger_Integral (3 compared with 3.7 is equal).
int BigInteger_Compare(const BigInteger& a, const BigInteger& b);  // -1, 0, 1
int BigInteger_Less(const BigInteger& a, const BigInteger& b);
int BigInteger_LessEqual(const BigInteger& a, const BigInteger& b);
int BigInteger_Greater(const BigInteger& a, const BigInteger& b);
int BigInteger_GreaterEqual(const BigInteger& a, const BigInteger& b);
int BigInteger_Equal(const BigInteger& a, const BigInteger& b);
int BigInteger_NotEqual(const BigInteger& a, const BigInteger& b);
int BigInteger_EqualInt(const BigInteger& a, int n);
// clang-format off
template <BigIntegerOperand T> int BigInteger_Compare(const BigInteger& a, const T& b) { return BigInteger_Compare(a, BigInteger_Integral(b)); }
template <BigIntegerOperand T> int BigInteger_Less(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) < 0; }
template <BigIntegerOperand T> int BigInteger_LessEqual(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) <= 0; }
template <BigIntegerOperand T> int BigInteger_Greater(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) > 0; }
template <BigIntegerOperand T> int BigInteger_GreaterEqual(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) >= 0; }
template <BigIntegerOperand T> int BigInteger_Equal(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) == 0; }
template <BigIntegerOperand T> int BigInteger_NotEqual(const BigInteger& a, const T& b) { return BigInteger_Compare(a, b) != 0; }
// clang-format on

// ---- bitwise on magnitudes ---------------------------------------------------------

BigInteger BigInteger_And(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_Or(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_Xor(const BigInteger& a, const BigInteger& b);
BigInteger BigInteger_And(const BigInteger& a, const Int1024& b);
BigInteger BigInteger_Or(const BigInteger& a, const Int1024& b);
BigInteger BigInteger_Xor(const BigInteger& a, const Int1024& b);
template <std::integral T> BigInteger BigInteger_And(const BigInteger& a, T b) { return BigInteger_And(a, Int1024(b)); }
template <std::integral T> BigInteger BigInteger_Or(const BigInteger& a, T b) { return BigInteger_Or(a, Int1024(b)); }
template <std::integral T> BigInteger BigInteger_Xor(const BigInteger& a, T b) { return BigInteger_Xor(a, Int1024(b)); }
BigInteger& BigInteger_AndAssign(BigInteger& a, const BigInteger& b);
BigInteger& BigInteger_OrAssign(BigInteger& a, const BigInteger& b);
BigInteger& BigInteger_XorAssign(BigInteger& a, const BigInteger& b);
BigInteger BigInteger_Not(const BigInteger& a);
BigInteger BigInteger_ShiftRight(const BigInteger& a, int n);
BigInteger BigInteger_ShiftLeft(const BigInteger& a, int n);
BigInteger& BigInteger_ShiftRightInPlace(BigInteger& a, int n);
BigInteger& BigInteger_ShiftLeftInPlace(BigInteger& a, int n);

// ++ and -- change the value by 1 and return the object itself.
BigInteger& BigInteger_PreIncrement(BigInteger& a);
BigInteger& BigInteger_PostIncrement(BigInteger& a);
BigInteger& BigInteger_PreDecrement(BigInteger& a);
BigInteger& BigInteger_PostDecrement(BigInteger& a);
