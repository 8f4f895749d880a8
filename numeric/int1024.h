// Int1024: an unsigned 1024-bit integer, the bottom layer of the numeric engine.
//
// Every operation works modulo 2^1024; there is no sign (a "negative" value is an
// ordinary large number).  Values are plain 128-byte records of 32 little-endian
// 32-bit words and never allocate.
//
// Division and remainder by zero are refused: the functions that divide return
// false and leave their outputs untouched.  There are no C++ operators / and % for
// that reason; use Int1024_Div / Int1024_Mod / Int1024_DivMod.
#pragma once

#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "Int1024 assumes a little-endian host");

struct Int1024 {
    static constexpr int kWords = 32;
    uint32_t words[kWords];

    constexpr Int1024() : words{} {}

    // Integral operands follow the engine's widening rule:
    //  - 8-, 16- and 32-bit types are widened to 32 bits (signed types sign-extended,
    //    unsigned ones zero-extended) and stored in word 0; nothing further is
    //    sign-extended, so -1 becomes 4294967295;
    //  - 64-bit types enter as their magnitude (-5 becomes 5), the value their
    //    decimal text reads as.
    template <std::integral T> constexpr Int1024(T v) : words{} {
        if constexpr (sizeof(T) <= 4) {
            using W = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;
            words[0] = static_cast<uint32_t>(static_cast<W>(v));
        } else {
            uint64_t m;
            if constexpr (std::is_signed_v<T>)
                m = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            else m = static_cast<uint64_t>(v);
            words[0] = static_cast<uint32_t>(m);
            words[1] = static_cast<uint32_t>(m >> 32);
        }
    }
};

// ---- process-wide state -------------------------------------------------------

// The constants 0, 1 and 2.  They are compile-time values here; InitConstants and
// EnsureConstants exist so start-up code can call them and are cheap no-ops.
extern const Int1024 Int1024_Const0;
extern const Int1024 Int1024_Const1;
extern const Int1024 Int1024_Const2;
void Int1024_InitConstants();
void Int1024_EnsureConstants();

// Letters of digits 10..15 in text output: 1 "ABCDEF" (the default), 0 "abcdef".
// Shared with BigFloat text output.
extern std::atomic<unsigned char> UpperCaseDigits;

// ---- construction -------------------------------------------------------------

Int1024 Int1024_FromInt(int v);
void Int1024_AssignInt(Int1024& x, int v);
Int1024 Int1024_FromUInt(unsigned v);
void Int1024_SetLowWord(Int1024& x, unsigned v);
Int1024 Int1024_FromChar(signed char v);
Int1024 Int1024_FromUChar(unsigned char v);
Int1024 Int1024_FromShort(short v);
Int1024 Int1024_FromUShort(unsigned short v);
void Int1024_Copy(Int1024& dst, const Int1024& src);

// ---- arithmetic (all modulo 2^1024) --------------------------------------------

Int1024 Int1024_Add(const Int1024& a, const Int1024& b);
Int1024 Int1024_Sub(const Int1024& a, const Int1024& b);
Int1024& Int1024_AddAssign(Int1024& a, const Int1024& b);
Int1024& Int1024_SubAssign(Int1024& a, const Int1024& b);
Int1024 Int1024_Mul(const Int1024& a, const Int1024& b);
Int1024& Int1024_MulAssign(Int1024& a, const Int1024& b);

// Quotient (truncated) and remainder.  Either output may be null.  A zero divisor
// is refused before any work: the result is false and nothing is written.
bool Int1024_DivMod(const Int1024& a, const Int1024& b, Int1024* quotient, Int1024* remainder);
bool Int1024_Div(const Int1024& a, const Int1024& b, Int1024* out);
bool Int1024_Mod(const Int1024& a, const Int1024& b, Int1024* out);
bool Int1024_DivAssign(Int1024& a, const Int1024& b);
bool Int1024_ModAssign(Int1024& a, const Int1024& b);
// Short division by a single word: returns the remainder; d must not be 0.
uint32_t Int1024_DivSmall(const Int1024& a, uint32_t d, Int1024* quotient);
// Division by 10^k, 0 <= k <= 19 (precomputed reciprocals): returns the remainder.
uint64_t Int1024_DivPow10Small(const Int1024& a, int k, Int1024* quotient);
// a * m modulo 2^1024 for a single-limb m.
Int1024 Int1024_MulSmall(const Int1024& a, uint64_t m);
// (a * b) mod m with the full 2048-bit product; false when m is 0.
bool Int1024_MulMod(const Int1024& a, const Int1024& b, const Int1024& m, Int1024* out);

Int1024 Int1024_And(const Int1024& a, const Int1024& b);
Int1024 Int1024_Or(const Int1024& a, const Int1024& b);
Int1024 Int1024_Xor(const Int1024& a, const Int1024& b);
Int1024& Int1024_AndAssign(Int1024& a, const Int1024& b);
Int1024& Int1024_OrAssign(Int1024& a, const Int1024& b);
Int1024& Int1024_XorAssign(Int1024& a, const Int1024& b);
Int1024 Int1024_Not(const Int1024& a);
Int1024 Int1024_Negate(const Int1024& a);

// ++ and -- change the object and return the object itself (also the postfix forms).
Int1024& Int1024_PreIncrement(Int1024& a);
Int1024& Int1024_Increment(Int1024& a);
Int1024& Int1024_PreDecrement(Int1024& a);
Int1024& Int1024_PostDecrement(Int1024& a);

// Shifts by a signed count: n <= 0 leaves the value unchanged, n >= 1024 gives 0.
Int1024 Int1024_ShiftRight(const Int1024& a, int n);
Int1024 Int1024_ShiftLeft(const Int1024& a, int n);
Int1024& Int1024_ShiftRightInPlace(Int1024& a, int n);
Int1024& Int1024_ShiftLeftInPlace(Int1024& a, int n);

// Unsigned comparisons, 1 or 0.
namespace int1024_detail {
// Bit i set when 64-bit limb i of a differs from b's (the limbs are copied out).
inline uint32_t diffMask(const Int1024& a, const Int1024& b, uint64_t* la, uint64_t* lb) {
    __builtin_memcpy(la, a.words, 128);
    __builtin_memcpy(lb, b.words, 128);
    uint32_t m = 0;
    for (int i = 0; i < 16; ++i) m |= static_cast<uint32_t>(la[i] != lb[i]) << i;
    return m;
}
}  // namespace int1024_detail

inline int Int1024_Compare(const Int1024& a, const Int1024& b) {
    uint64_t la[16], lb[16];
    const uint32_t m = int1024_detail::diffMask(a, b, la, lb);
    if (m == 0) return 0;
    const int top = 31 - std::countl_zero(m);
    return la[top] < lb[top] ? -1 : 1;
}
int Int1024_Less(const Int1024& a, const Int1024& b);
int Int1024_LessEqual(const Int1024& a, const Int1024& b);
int Int1024_Greater(const Int1024& a, const Int1024& b);
int Int1024_GreaterEqual(const Int1024& a, const Int1024& b);
int Int1024_Equal(const Int1024& a, const Int1024& b);
int Int1024_NotEqual(const Int1024& a, const Int1024& b);
int Int1024_EqualInt(const Int1024& a, int v);

inline bool Int1024_IsZero(const Int1024& a) {
    uint64_t l[16];
    __builtin_memcpy(l, a.words, sizeof l);
    uint64_t o = 0;
    for (int i = 0; i < 16; ++i) o |= l[i];
    return o == 0;
}
inline int Int1024_BitLength(const Int1024& a) {  // 0 for zero
    for (int i = 15; i >= 0; --i) {
        uint64_t t;
        __builtin_memcpy(&t, a.words + 2 * i, sizeof t);
        if (t) return 64 * i + (64 - std::countl_zero(t));
    }
    return 0;
}

// Newton integer square root: floor(sqrt(n)) or floor(sqrt(n)) + 1, exactly as the
// engine's iteration produces it (2 and 3 give 2, 8 gives 3, 2^1024-1 gives 2^512).
Int1024 Int1024_Sqrt(const Int1024& n);

// ---- narrowing ----------------------------------------------------------------

int Int1024_LowWord(const Int1024& a);
signed char Int1024_ToChar(const Int1024& a);
unsigned char Int1024_ToUChar(const Int1024& a);
short Int1024_ToShort(const Int1024& a);
unsigned short Int1024_ToUShort(const Int1024& a);
int Int1024_ToInt(const Int1024& a);

// ---- text ---------------------------------------------------------------------

// Decimal text without sign or separators.  With buf == nullptr only measures and
// returns an upper bound: 9 x the number of base-10^9 chunks (1 for zero); callers
// allocate that many bytes plus one.  With a buffer, writes the digits and a NUL and
// returns the number of digits.  Radix 2..16 other than 10 writes the value in that
// radix (the measure is then the exact digit count); any other radix means 10.
int Int1024_ToText(const Int1024& a, char* buf, int radix);

// Reads the run of radix digits that ends the text, or that ends just before the
// text's last ".": "-123" gives 123, "x12" gives 12, "12 " gives 0, "123.9" gives 123.
// Overflow wraps modulo 2^1024.  A null text gives 0.
Int1024 Int1024_Parse(const char* text, int radix);
Int1024 Int1024_FromText(const char* text);

// ---- 64-bit and floating conversions --------------------------------------------

Int1024 Int1024_FromInt64(int64_t v);  // magnitude: -5 gives 5
Int1024 Int1024_FromUInt64(uint64_t v);
void Int1024_AssignInt64(Int1024& x, int64_t v);
void Int1024_AssignUInt64(Int1024& x, uint64_t v);
// Magnitude of the integer part of the "%.5f" (float) or "%.13f" (double) text;
// so 2.9999999999999996 gives 3.  Infinities and NaN give 0.
Int1024 Int1024_FromFloat(float v);
Int1024 Int1024_FromDouble(double v);
void Int1024_AssignFloat(Int1024& x, float v);
void Int1024_AssignDouble(Int1024& x, double v);

int64_t Int1024_ToInt64(const Int1024& a);    // value mod 2^64, read as signed
uint64_t Int1024_ToUInt64(const Int1024& a);  // value mod 2^64
float Int1024_ToFloat(const Int1024& a);      // as strtod of the text, narrowed
double Int1024_ToDouble(const Int1024& a);    // as strtold of the text, narrowed
long double Int1024_ToLongDouble(const Int1024& a);

// ---- mixed-operand families -----------------------------------------------------
// Right operands of integral types convert by the widening rule of the constructor
// above (8-32 bit: the 32-bit pattern; 64-bit: magnitude).

bool Int1024_ModInt(const Int1024& a, int n, Int1024* out);
bool Int1024_ModAssignInt(Int1024& a, int n);
bool Int1024_ModInt64(const Int1024& a, int64_t n, Int1024* out);
bool Int1024_ModUInt64(const Int1024& a, uint64_t n, Int1024* out);

// ---- C++ operators (thin wrappers) ---------------------------------------------

inline Int1024 operator+(const Int1024& a, const Int1024& b) { return Int1024_Add(a, b); }
inline Int1024 operator-(const Int1024& a, const Int1024& b) { return Int1024_Sub(a, b); }
inline Int1024 operator*(const Int1024& a, const Int1024& b) { return Int1024_Mul(a, b); }
inline Int1024 operator&(const Int1024& a, const Int1024& b) { return Int1024_And(a, b); }
inline Int1024 operator|(const Int1024& a, const Int1024& b) { return Int1024_Or(a, b); }
inline Int1024 operator^(const Int1024& a, const Int1024& b) { return Int1024_Xor(a, b); }
inline Int1024 operator~(const Int1024& a) { return Int1024_Not(a); }
inline Int1024 operator-(const Int1024& a) { return Int1024_Negate(a); }
inline Int1024 operator<<(const Int1024& a, int n) { return Int1024_ShiftLeft(a, n); }
inline Int1024 operator>>(const Int1024& a, int n) { return Int1024_ShiftRight(a, n); }
inline Int1024& operator+=(Int1024& a, const Int1024& b) { return Int1024_AddAssign(a, b); }
inline Int1024& operator-=(Int1024& a, const Int1024& b) { return Int1024_SubAssign(a, b); }
inline Int1024& operator*=(Int1024& a, const Int1024& b) { return Int1024_MulAssign(a, b); }
inline Int1024& operator&=(Int1024& a, const Int1024& b) { return Int1024_AndAssign(a, b); }
inline Int1024& operator|=(Int1024& a, const Int1024& b) { return Int1024_OrAssign(a, b); }
inline Int1024& operator^=(Int1024& a, const Int1024& b) { return Int1024_XorAssign(a, b); }
inline Int1024& operator<<=(Int1024& a, int n) { return Int1024_ShiftLeftInPlace(a, n); }
inline Int1024& operator>>=(Int1024& a, int n) { return Int1024_ShiftRightInPlace(a, n); }
inline Int1024& operator++(Int1024& a) { return Int1024_PreIncrement(a); }
inline Int1024& operator--(Int1024& a) { return Int1024_PreDecrement(a); }
inline bool operator==(const Int1024& a, const Int1024& b) { return Int1024_Equal(a, b) != 0; }
inline bool operator<(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) < 0; }
inline bool operator<=(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) <= 0; }
inline bool operator>(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) > 0; }
inline bool operator>=(const Int1024& a, const Int1024& b) { return Int1024_Compare(a, b) >= 0; }
