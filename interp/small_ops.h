// The small-number shortcuts of the operators (operators.cpp), as rules
// shared with the compiled form (flat_code.h, flat_run.cpp), which keeps intermediate
// numbers without value records.
//
// A small number is an exact integer k below 2^62 in magnitude, read from a
// numeric value as Value_SmallInteger reads its record (Value_ReadSmall). An
// operator whose operands both read as small numbers takes its shortcut when
// the rule below gives an outcome: it then stores the outcome into its result
// as the canonical record of an integer (Value_SetSmall), and that record,
// with the result's tag, is the whole result (status 0, no text). The compiled
// form computes the same outcomes and makes the record only where a value is
// needed; where a rule gives none, only the operator itself can tell.
#pragma once

#include <cstdint>

#include "interp/operators.h"
#include "interp/types.h"
#include "interp/value.h"

// The small form of a binary operator.
enum SmallOp : uint8_t {
    SOP_NONE = 0,
    SOP_ADD,
    SOP_SUB,
    SOP_MUL,
    SOP_DIV,
    SOP_MOD,
    SOP_LESS,
    SOP_LESS_EQUAL,
    SOP_GREATER,
    SOP_GREATER_EQUAL,
    SOP_EQUAL,
    SOP_NOT_EQUAL,
    SOP_AND,
    SOP_OR,
    SOP_BIT_OR,
    SOP_BIT_XOR,
    SOP_BIT_AND,
    SOP_SHIFT_RIGHT,
    SOP_SHIFT_LEFT,
};

// The tag of a binary operator's result on small numbers, as the evaluator
// chooses it for numeric operands: "+" "-" the larger operand tag, "*" "/"
// "%" bigfloat, shifts the left operand's, comparisons, logic and the other
// bitwise operators bigint.
enum SmallTagRule : uint8_t { TAG_LARGER, TAG_BIGFLOAT, TAG_BIGINT, TAG_LEFT };

__attribute__((always_inline)) inline uint8_t Small_ResultTag(uint8_t rule, uint8_t left, uint8_t right) {
    switch (rule) {
        case TAG_LARGER: return left > right ? left : right;
        case TAG_BIGFLOAT: return VT_BIGFLOAT;
        case TAG_LEFT: return left;
        default: return VT_BIGINT;
    }
}

using ValueBinaryOp = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);
// The small form of an operator function (SOP_NONE for any other function).
SmallOp Value_SmallOpOf(ValueBinaryOp op);

// The value's number as a small number: false for other values and while the
// shortcuts are off (Value_SetGeneralPathOnly).
inline bool Value_ReadSmall(const ScriptValue* v, int64_t* k) {
    if (!Type_IsNumeric(v->tag) || Value_GeneralPathOnly()) return false;
    return Value_SmallNumber(v, k);
}

// Value_ReadSmall of a value whose record is the canonical one of its number
// (what a register's small number stands for).
inline bool Value_ReadSmallCanonical(const ScriptValue* v, int64_t* k) {
    return Value_ReadSmall(v, k) && Value_NumberCanonical(v);
}

namespace small_ops {

// Whether an integer result reached through the real path (a BigFloat
// outcome stored with Value_StoreBigFloat) may be stored as an integer record
// instead: a bigfloat result keeps every integer below 2^62 exactly, and int,
// int64 and bigint results keep those of int range, so the real path's
// narrowing changes nothing. A zero is admitted only where the real path's
// zero is known to be the positive one (remainders).
__attribute__((always_inline)) inline bool ExactIntegerResult(uint8_t resTag, int64_t out,
                                                              bool zeroIsPositive = false) {
    if (out == 0 && !zeroIsPositive) return false;
    if (resTag == VT_BIGFLOAT) return true;
    return (resTag == VT_INT || resTag == VT_INT64 || resTag == VT_BIGINT) && out > -2147483648LL && out < 2147483648LL;
}

// The number a result of the tag holds once the exact integer k is stored in
// it in place (every integer tag where the narrowed value keeps that form, and
// the real tags that keep k exactly), or false when that store takes the
// general path. The outcome is a small number again (below 2^62 in
// magnitude), as the integer tags' narrowing keeps it: the compiled units
// hold it in a register and add to it in 64 bits, so a sum
// of two small numbers into a bigfloat (up to 2^63) must take the general
// path like any other number beyond the small range.
__attribute__((always_inline)) inline bool SmallExactOf(uint8_t tag, int64_t k, int64_t* v) {
    if (Type_IsReal(tag)) {
        // (Value_RealKeepsInteger's limits, a bigfloat's that of a small number.)
        int64_t limit = tag == VT_FLOAT      ? int64_t(1) << 24
                        : tag == VT_FLOAT64  ? int64_t(1) << 53
                        : tag == VT_BIGFLOAT ? (int64_t(1) << 62) - 1
                                             : 0;
        if (k < -limit || k > limit) return false;
        *v = k;
        return true;
    }
    return Type_IsInteger(tag) && Value_NarrowSmallInt64(tag, k, v);
}

enum class Arith { Add, Sub, Mul, Div };

// The outcome of an arithmetic operator on small operands (a and b read from
// integer values when lInt, rInt, else from reals), into a result of the tag:
// false when the general path must compute it. A zero sum or difference of
// small numbers is the positive zero (the engine's short addition gives it
// whatever the operands' signs); a zero product or quotient goes the general
// path (its sign is the operands' signs, which a zero operand's reading does
// not tell).
__attribute__((always_inline)) inline bool ArithOutcome(Arith op, bool lInt, int64_t a64, bool rInt, int64_t b64,
                                                        uint8_t resTag, int64_t* result) {
    int64_t out = 0;
    bool fast = true;
    switch (op) {
        case Arith::Add: out = a64 + b64; break;
        case Arith::Sub: out = a64 - b64; break;
        case Arith::Mul:
            fast = a64 > -2147483648LL && a64 < 2147483648LL && b64 > -2147483648LL && b64 < 2147483648LL;
            if (fast) out = a64 * b64;
            break;
        case Arith::Div:
            // Only an exact quotient: the general quotient is then that integer.
            fast = b64 != 0 && a64 % b64 == 0;
            if (fast) out = a64 / b64;
            break;
    }
    // Integer operands store an integer outcome (a quotient excepted); reals
    // holding small integers, and quotients, go through the real path,
    // whose narrowing the shortcut must not change.
    bool integerPath = lInt && rInt && op != Arith::Div;
    bool zeroIsPositive = op == Arith::Add || op == Arith::Sub;
    if (!fast || (out == 0 && !zeroIsPositive) || !(integerPath || ExactIntegerResult(resTag, out, zeroIsPositive)))
        return false;
    *result = out;
    return true;
}

// The outcome of an arithmetic operator on small operands into a float or
// float64 result, where ArithOutcome declines it: a non-zero integer outcome
// the type holds exactly, which the real path's narrowing stores as that
// integer's record (a zero keeps the real path: the sign it is written with).
// Only the general operators ask for it (the compiled loops, which inline
// ArithOutcome, have no float results).
__attribute__((always_inline)) inline bool RealArithOutcome(Arith op, int64_t a64, int64_t b64, uint8_t resTag,
                                                            int64_t* result) {
    if (resTag != VT_FLOAT && resTag != VT_FLOAT64) return false;
    int64_t out;
    switch (op) {
        case Arith::Add: out = a64 + b64; break;
        case Arith::Sub: out = a64 - b64; break;
        case Arith::Mul:
            if (a64 <= -2147483648LL || a64 >= 2147483648LL || b64 <= -2147483648LL || b64 >= 2147483648LL)
                return false;
            out = a64 * b64;
            break;
        case Arith::Div:
            if (b64 == 0 || a64 % b64 != 0) return false;
            out = a64 / b64;
            break;
        default: return false;
    }
    if (out == 0 || !Value_RealKeepsInteger(resTag, out)) return false;
    *result = out;
    return true;
}

// The remainder of small operands (b not 0): integer magnitudes for an integer
// dividend (a real divisor cut to its integer part, which it already is),
// never negative; for a real dividend the dividend's sign, a zero remainder
// the positive one. False when the general path must compute it.
__attribute__((always_inline)) inline bool ModOutcome(bool lInt, int64_t a64, int64_t b64, uint8_t resTag,
                                                      int64_t* result) {
    uint64_t a = uint64_t(a64 < 0 ? -a64 : a64), b = uint64_t(b64 < 0 ? -b64 : b64);
    // (A 32-bit division where both fit: the same remainder, sooner.)
    uint64_t m = (a | b) >> 32 == 0 ? uint64_t(uint32_t(a) % uint32_t(b)) : a % b;
    if (lInt) {
        *result = int64_t(m);
        return true;
    }
    int64_t signedM = a64 < 0 ? -int64_t(m) : int64_t(m);
    if (!ExactIntegerResult(resTag, signedM, true)) return false;
    *result = signedM;
    return true;
}

enum class Bit { Or, Xor, And, Shr, Shl };

// The outcome of a bitwise operator on small integer operands, or false.
inline bool BitOutcome(Bit op, int64_t a64, int64_t b64, int64_t* result) {
    // Magnitudes below 2^62: the 1024-bit outcome is the 64-bit one
    // whenever that stays below 2^62.
    uint64_t a = uint64_t(a64 < 0 ? -a64 : a64), b = uint64_t(b64 < 0 ? -b64 : b64);
    // The count is the low word of the right magnitude, read as signed.
    int32_t count = int32_t(uint32_t(b));
    uint64_t out = 0;
    switch (op) {
        case Bit::Or: out = a | b; break;
        case Bit::Xor: out = a ^ b; break;
        case Bit::And: out = a & b; break;
        case Bit::Shr: out = count <= 0 ? a : count >= 64 ? 0 : a >> count; break;
        case Bit::Shl:
            if (count <= 0 || a == 0) out = a;
            else if (count < 62 && (a >> (62 - count)) == 0) out = a << count;
            else return false;
            break;
    }
    *result = int64_t(out);
    return true;
}

}  // namespace small_ops

// The operator on small operands a (read from a value of tag lt) and b (tag
// rt) into a result of tag rest: true when the operator's shortcut gives the
// result, which is then the value of tag rest with the canonical record of
// *out; false when only the operator itself can tell. The caller has read the
// operands with Value_ReadSmall (so the shortcuts are on).
__attribute__((always_inline)) inline bool Value_SmallBinary(SmallOp op, uint8_t lt, int64_t a, uint8_t rt, int64_t b,
                                                             uint8_t rest, int64_t* out) {
    using namespace small_ops;
    bool lInt = Type_IsInteger(lt), rInt = Type_IsInteger(rt);
    int64_t k = 0;
    switch (op) {
        case SOP_ADD:
            if (!ArithOutcome(Arith::Add, lInt, a, rInt, b, rest, &k)) return false;
            break;
        case SOP_SUB:
            if (!ArithOutcome(Arith::Sub, lInt, a, rInt, b, rest, &k)) return false;
            break;
        case SOP_MUL:
            if (!ArithOutcome(Arith::Mul, lInt, a, rInt, b, rest, &k)) return false;
            break;
        case SOP_DIV:
            if (!ArithOutcome(Arith::Div, lInt, a, rInt, b, rest, &k)) return false;
            break;
        case SOP_MOD:
            if (b == 0 || !ModOutcome(lInt, a, b, rest, &k)) return false;
            break;
        // Comparisons and the logical operators store their truth.
        case SOP_LESS: k = a < b; break;
        case SOP_LESS_EQUAL: k = a <= b; break;
        case SOP_GREATER: k = a > b; break;
        case SOP_GREATER_EQUAL: k = a >= b; break;
        case SOP_EQUAL: k = a == b; break;
        case SOP_NOT_EQUAL: k = a != b; break;
        case SOP_AND: k = a != 0 && b != 0; break;
        case SOP_OR: k = a != 0 || b != 0; break;
        case SOP_BIT_OR:
            if (!lInt || !rInt || !BitOutcome(Bit::Or, a, b, &k)) return false;
            break;
        case SOP_BIT_XOR:
            if (!lInt || !rInt || !BitOutcome(Bit::Xor, a, b, &k)) return false;
            break;
        case SOP_BIT_AND:
            if (!lInt || !rInt || !BitOutcome(Bit::And, a, b, &k)) return false;
            break;
        case SOP_SHIFT_RIGHT:
            if (!lInt || !rInt || !BitOutcome(Bit::Shr, a, b, &k)) return false;
            break;
        case SOP_SHIFT_LEFT:
            if (!lInt || !rInt || !BitOutcome(Bit::Shl, a, b, &k)) return false;
            break;
        default: return false;
    }
    return SmallExactOf(rest, k, out);
}

// The number a value of the tag holds after the operators store the exact
// integer k into it (as the small outcomes are stored), or false when that
// store takes the general path.
inline bool Value_SmallStore(uint8_t tag, int64_t k, int64_t* out) { return small_ops::SmallExactOf(tag, k, out); }

// ---- small quotients ----
//
// "/" of small numbers a and b whose quotient is not an integer gives a
// bigfloat y of up to 307 significant digits: a widened to 307 digits,
// divided by b, truncated toward zero. The small forms keep such an outcome as
// the exact fraction x = n / d (d > 1, n not a multiple of d, |n| and d below
// 2^62) under the tag VT_QUOTIENT, which no value has, and let it go only
// where the outcome is provably the one y gives:
//
// - y is x cut toward zero at its 288th significant digit or further down
//   (the divisor has at most 19 digits), so |x - y| < 2^62 x 10^-287; a sum
//   or difference with a small integer c aligns the two (which cuts y toward
//   zero again, no higher than 306 digits below c's first digit) and adds
//   them exactly (a 308-digit sum near 2^1024 loses one more digit, toward
//   zero), and a negation by -1 loses at most one digit. Each step moves the number by less than 10^-260, and the steps of
//   one expression are few, so the number stays within 10^-250 of the exact
//   fraction n / d it stands for.
// - A fraction with d < 2^62 is at least 1/d > 2 x 10^-19 away from every
//   integer, and two unequal ones at least 1/(d1 d2) > 4 x 10^-38 apart: the
//   number lies in the same open interval between two integers as x, so its
//   integer part (truncation, the 32-bit and 64-bit readers, the int32 truth)
//   is x's; it equals no integer and compares with one, or with a fraction
//   other than x, as x does. Two equal fractions reached in different ways
//   may differ in their last digits: their comparison goes the general path.
// - A truncation to 0 of a negative fraction is the zero with sign -1 where
//   the integer part is written as a record (an assignment, a bigint result):
//   that goes the general path too. The int32 readers give the positive 0.
//
// Everything else (a product, a remainder or a quotient of a fraction, a
// fraction stored in a real variable, passed, returned or used as an index)
// has no small outcome: the general path makes the bigfloat.
constexpr uint8_t VT_QUOTIENT = 0x80;

namespace small_ops {

constexpr int64_t kSmallLimit = int64_t(1) << 62;

// The integer part of n / d (d > 0) as a record holds it: false for the
// zero of a negative fraction when the record keeps its sign.
inline bool QuotientTruncated(int64_t n, int64_t d, bool signedZero, int64_t* t) {
    *t = n / d;  // (toward zero)
    return !(signedZero && *t == 0 && n < 0);
}

// The fraction n / d stored into an integer tag: its integer part narrowed to
// the tag (a bigint keeps it as it is, the others read it as their text
// readers do).
inline bool QuotientIntoInteger(uint8_t tag, int64_t n, int64_t d, int64_t* out) {
    int64_t t;
    return QuotientTruncated(n, d, tag == VT_BIGINT, &t) && Value_NarrowSmallInt64(tag, t, out);
}

// The outcome of a binary operator where an operand is a fraction (its tag
// VT_QUOTIENT, its denominator ad or bd), or of "/" on small numbers that do
// not divide: into a result of tag rest (VT_QUOTIENT: bigfloat, the larger
// of a fraction's tag and another), *tag the outcome's tag and *d its
// denominator when that is VT_QUOTIENT. False: the general path computes it.
// (operators.cpp)
bool QuotientOutcome(SmallOp op, uint8_t lt, int64_t a, const int64_t& ad, uint8_t rt, int64_t b, const int64_t& bd,
                     uint8_t rest, uint8_t* tag, int64_t* k, int64_t* d);

}  // namespace small_ops

// The fraction rules are out of line (operators.cpp): the small forms call
// them only where an operand is a fraction or a quotient is not an integer,
// and the code of the common paths stays as it was.

// Value_SmallBinary where an operand may be a fraction (tag VT_QUOTIENT, with
// its denominator ad or bd, read only then) and the outcome may be one: true
// with the outcome's number (or numerator) in *k, its tag in *tag and, for a
// fraction, its denominator in *d. rest is the result's tag as
// Small_ResultTag gives it.
bool Value_SmallBinaryOrQuotient(SmallOp op, uint8_t lt, int64_t a, const int64_t& ad, uint8_t rt, int64_t b,
                                 const int64_t& bd, uint8_t rest, uint8_t* tag, int64_t* k, int64_t* d);

// "/" of small numbers a and b where Value_SmallBinary gives no outcome: the
// fraction, or for an integer result tag its integer part.
bool Value_SmallQuotient(uint8_t lt, int64_t a, uint8_t rt, int64_t b, uint8_t rest, uint8_t* tag, int64_t* k,
                         int64_t* d);

// "x op= r" on a small x of the tag, r a small number or a fraction: the
// variable's new number (never a fraction: a bigfloat variable's fraction
// outcome goes the general path).
bool Value_SmallCompound(SmallOp op, uint8_t tag, int64_t x, uint8_t rt, int64_t r, const int64_t& rd, int64_t* out);

// Value_SmallStore, out of line.
bool Value_SmallStoreOutOfLine(uint8_t tag, int64_t k, int64_t* out);

// The truth of a fraction as a test takes it: by the numeric rule it is not
// 0; by the int32 rule (Value_ToInt32 reads its integer part) when that is
// not 0.
inline bool Value_QuotientTruth(int64_t n, int64_t d, bool int32Rule) { return !int32Rule || n / d != 0; }

// The integer a plain assignment stores for the fraction n / d in an integer
// variable (its integer part), or false when that is the zero with sign -1.
inline bool Value_QuotientAssigned(int64_t n, int64_t d, int64_t* k) {
    return small_ops::QuotientTruncated(n, d, true, k);
}

// The arithmetic operator op (SOP_ADD to SOP_DIV; "+" of numbers only) on two
// numbers given by their tags and records, an integer tag's record being its
// integer field and a real tag's its real field: what the operator function
// stores into res, whose tag is the result's. The operands are read in place
// (no value holds them); res may hold either of them. smallTried: the caller
// has read both as small numbers and found no small outcome for them (or
// the shortcuts are off), so that step is not taken again.
void Value_ArithmeticOf(const Interpreter* ip, SmallOp op, uint8_t lt, const BigFloat& a, uint8_t rt, const BigFloat& b,
                        ScriptValue* res, bool smallTried);
// The same into a `bigfloat` result, whose record is written into *out once
// the operands have been read (out may be either operand's record): false
// when the operator fails (a zero divisor), *out then unchanged.
bool Value_ArithmeticBigFloat(SmallOp op, uint8_t lt, const BigFloat& a, uint8_t rt, const BigFloat& b, BigFloat* out,
                              bool smallTried);
