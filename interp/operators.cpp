#include "interp/operators.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "interp/interpreter.h"
#include "interp/small_ops.h"

using namespace small_ops;

namespace {

inline bool IsInt(const ScriptValue* v) { return v && Type_IsInteger(v->tag); }
inline bool IsReal(const ScriptValue* v) { return v && Type_IsReal(v->tag); }
inline bool IsNum(const ScriptValue* v) { return v && Type_IsNumeric(v->tag); }
inline bool IsStr(const ScriptValue* v) { return v && v->tag == VT_STRING; }
inline bool IsHandle(const ScriptValue* v) { return v && v->tag == VT_HANDLE; }

inline const BigFloat& AsFloat(const BigInteger& n) { return static_cast<const BigFloat&>(n); }

// Small integers: an integer value whose record has an exponent of 0 to 18 and a
// magnitude below 2^62 is read directly. Sums, differences, products of factors below
// 2^31, remainders and comparisons of such values are exact in 64 bits, and a
// non-zero result built with Value_IntegerFromInt64 is the same canonical record
// the general path produces. Zero sums, differences and products go the
// general path (the sign of such a zero depends on how it was reached); a
// remainder is never signed, so a zero remainder is taken directly.
inline bool GeneralOnly() { return Value_GeneralPathOnly(); }

bool SmallInt(const ScriptValue* v, int64_t* out) {
    if (!IsInt(v) || GeneralOnly()) return false;
    return Value_SmallNumber(v, out);
}

// A real operand whose value is a small integer (exponent 0 to 18, magnitude
// below 2^62), read like a small integer record.
bool SmallRealInteger(const ScriptValue* v, int64_t* out) {
    if (!IsReal(v) || GeneralOnly()) return false;
    return Value_SmallNumber(v, out);
}

// Either kind of small integer operand.
inline bool SmallNumber(const ScriptValue* v, int64_t* out) { return SmallInt(v, out) || SmallRealInteger(v, out); }

// Stores an exact integer k (|k| < 2^63) into a numeric result as
// Value_StoreBigInteger of its canonical record does, writing the record in
// place: every integer tag (where the narrowed value keeps that form) and the
// real tags whose conversion keeps k exactly (float within 2^24, float64
// within 2^53). False, with nothing stored, for any other case.

bool StoreSmallExact(ScriptValue* res, int64_t k) {
    int64_t v;
    if (!SmallExactOf(res->tag, k, &v)) return false;
    Value_SetSmall(res, v);
    return true;
}

void StoreSmall(const Interpreter* ip, ScriptValue* res, int64_t k) {
    if (!StoreSmallExact(res, k)) Value_StoreBigInteger(ip, res, Value_IntegerFromInt64(k));
}

const BigInteger& ConstInteger(bool one) {
    static const BigInteger zero = BigInteger_FromInt(0);
    static const BigInteger unit = BigInteger_FromInt(1);
    return one ? unit : zero;
}

// A number as a BigFloat, read in place: an integer value as the same number, a
// real as itself.
inline const BigFloat& NumberRef(const ScriptValue* v) { return IsInt(v) ? AsFloat(Value_Integer(v)) : Value_Real(v); }

void StoreText(ScriptValue* res, char* text, int32_t len) {
    std::free(res->text);
    res->text = nullptr;
    res->length = 0;
    Value_ForgetNul(res);
    if (text && len > 0) {
        res->text = text;
        res->length = len;
    } else {
        std::free(text);
    }
}

bool RealOperandsAdmitted(const Interpreter* ip) { return ip && (ip->bigfloatLiterals || ip->realBitwise); }

// Magnitude of a bitwise operand: an integer's integer part, any other present
// operand through its real field (a string or handle thus counts as 0).
Int1024 Magnitude(const ScriptValue* v) {
    if (IsInt(v)) return Int1024_FromBigInteger(Value_Integer(v));
    Int1024 m;
    Int1024_AssignBigFloat(m, Value_Real(v));
    return m;
}

bool BitwiseAdmitted(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r) {
    if (IsInt(l) && IsInt(r)) return true;
    if (!RealOperandsAdmitted(ip) || !l || !r) return false;
    return IsReal(l) || IsReal(r);
}

void StoreTruth(const Interpreter* ip, ScriptValue* res, bool t) {
    if (!GeneralOnly()) return StoreSmall(ip, res, t ? 1 : 0);
    Value_StoreBigInteger(ip, res, ConstInteger(t));
}

// The arithmetic of two numbers given by their tags and records (an integer
// tag's record its integer field, a real tag's its real field). Where the
// caller has already tried the small outcome of the two numbers (small: both
// read as small numbers and no small outcome found, or the shortcuts off) it
// is not tried again.
//
// Into a `bigfloat` result: its record, written into *n once the operands
// have been read (n may be either operand's record); false when the
// operator fails (a zero divisor), *n then unchanged.
__attribute__((always_inline)) inline bool ArithmeticBigFloat(Arith op, uint8_t lt, const BigFloat& a, uint8_t rt,
                                                              const BigFloat& b, BigFloat* n, bool small) {
    const bool lInt = Type_IsInteger(lt), rInt = Type_IsInteger(rt);
    const BigInteger& ai = static_cast<const BigInteger&>(a);
    const BigInteger& bi = static_cast<const BigInteger&>(b);
    int64_t a64, b64, out;
    if (!small && !GeneralOnly() && Value_SmallInteger(ai, &a64) && Value_SmallInteger(bi, &b64) &&
        ArithOutcome(op, lInt, a64, rInt, b64, VT_BIGFLOAT, &out)) {
        // (The record StoreSmall writes, whichever way it takes.)
        Value_SetInt64Record(*n, out);
        return true;
    }
    if (lInt && rInt) {
        switch (op) {
            case Arith::Add: *n = AsFloat(BigInteger_Add(ai, bi)); return true;
            case Arith::Sub: *n = AsFloat(BigInteger_Sub(ai, bi)); return true;
            case Arith::Mul: *n = AsFloat(BigInteger_Mul(ai, bi)); return true;
            case Arith::Div: break;
        }
    }
    // (The kernels read their operands whole before they write the record.)
    switch (op) {
        case Arith::Add: BigFloat_AddInto(a, b, n); return true;
        case Arith::Sub: BigFloat_SubInto(a, b, n); return true;
        case Arith::Mul: BigFloat_MulInto(a, b, n); return true;
        case Arith::Div: return BigFloat_Div(a, b, n);
    }
    return false;
}

// Into a result of any numeric or string tag: what the operator stores into
// it (res may hold either operand).
void ArithmeticOf(const Interpreter* ip, Arith op, uint8_t lt, const BigFloat& a, uint8_t rt, const BigFloat& b,
                  ScriptValue* res, bool small) {
    if (res->tag == VT_BIGFLOAT) {
        if (!ArithmeticBigFloat(op, lt, a, rt, b, &Value_Real(res), small)) Value_Fail(res);
        return;
    }
    const bool lInt = Type_IsInteger(lt), rInt = Type_IsInteger(rt);
    const BigInteger& ai = static_cast<const BigInteger&>(a);
    const BigInteger& bi = static_cast<const BigInteger&>(b);
    int64_t a64, b64, out;
    if (!small && !GeneralOnly() && Value_SmallInteger(ai, &a64) && Value_SmallInteger(bi, &b64) &&
        (ArithOutcome(op, lInt, a64, rInt, b64, res->tag, &out) || RealArithOutcome(op, a64, b64, res->tag, &out))) {
        StoreSmall(ip, res, out);
        return;
    }
    if (lInt && rInt) {
        switch (op) {
            case Arith::Add: Value_StoreBigInteger(ip, res, BigInteger_Add(ai, bi)); return;
            case Arith::Sub: Value_StoreBigInteger(ip, res, BigInteger_Sub(ai, bi)); return;
            case Arith::Mul: Value_StoreBigInteger(ip, res, BigInteger_Mul(ai, bi)); return;
            case Arith::Div: {  // a quotient of integers into another tag
                BigFloat q;
                if (!BigInteger_Div(ai, b, &q)) {
                    Value_Fail(res);
                    return;
                }
                Value_StoreBigFloat(ip, res, q);
                return;
            }
        }
    }
    // BigFloat operations on the two numbers (an integer operand is the same
    // number as a BigFloat), into a record that is then stored: a real
    // result's own record, narrowed there (the kernels read their operands
    // whole before they write it; a failed quotient leaves it as it was),
    // else one the kernel writes whole, not zeroed first.
    union Room {
        Room() {}
        BigFloat n;
    } room;
    const bool real = Type_IsReal(res->tag);
    BigFloat& n = real ? Value_Real(res) : room.n;
    bool done = false;
    switch (op) {
        case Arith::Add:
            BigFloat_AddInto(a, b, &n);
            done = true;
            break;
        case Arith::Sub:
            BigFloat_SubInto(a, b, &n);
            done = true;
            break;
        case Arith::Mul:
            BigFloat_MulInto(a, b, &n);
            done = true;
            break;
        case Arith::Div: done = BigFloat_Div(a, b, &n); break;
    }
    if (!done) return Value_Fail(res);
    if (real) BigFloat_NarrowInto(res->tag, n, &n);
    else Value_StoreBigFloat(ip, res, n);
}

void Arithmetic(const Interpreter* ip, Arith op, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!IsNum(l) || !IsNum(r)) {
        Value_Fail(res);
        return;
    }
    ArithmeticOf(ip, op, l->tag, NumberRef(l), r->tag, NumberRef(r), res, false);
}

// The room a number held in place needs as decimal text (a sign and 19 digits).
constexpr int kSmallTextRoom = 24;

// One side of a concatenation: its bytes (owned when *owned is set). A number
// held in place is written in decimal into room (kSmallTextRoom bytes), as
// Value_IntegerText and Value_RealText write it: a minus for a negative
// number, then the digits.
bool ConcatPiece(const Interpreter* ip, const ScriptValue* v, const char** bytes, int32_t* len, char** owned,
                 char* room) {
    *owned = nullptr;
    if (IsStr(v)) {
        *bytes = v->text;
        *len = v->text ? v->length : 0;
        return true;
    }
    int64_t k;
    if ((IsInt(v) || IsReal(v)) && Value_SmallInPlace(v, &k) && !GeneralOnly() && Value_Radix(ip) == 10) {
        char* end = room + kSmallTextRoom;
        char* p = end;
        uint64_t m = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
        do {
            *--p = char('0' + m % 10);
            m /= 10;
        } while (m);
        if (k < 0) *--p = '-';
        *bytes = p;
        *len = int32_t(end - p);
        return true;
    }
    if (IsInt(v)) {
        *owned = Value_IntegerText(Value_Integer(v), Value_Radix(ip), len);
    } else if (IsReal(v)) {
        *owned = Value_RealText(Value_Real(v), Value_Radix(ip), len);
    } else {
        return false;
    }
    if (!*owned) return false;
    *bytes = *owned;
    return true;
}

void Concatenate(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (res->tag != VT_STRING || !l) {
        Value_Fail(res);
        return;
    }
    const char* lb = nullptr;
    const char* rb = nullptr;
    int32_t ll = 0, rl = 0;
    char* lo = nullptr;
    char* ro = nullptr;
    char lroom[kSmallTextRoom], rroom[kSmallTextRoom];
    if (!ConcatPiece(ip, l, &lb, &ll, &lo, lroom) || !r || !ConcatPiece(ip, r, &rb, &rl, &ro, rroom)) {
        std::free(lo);
        Value_Fail(res);
        return;
    }
    int64_t total = int64_t(ll) + int64_t(rl);
    char* text = nullptr;
    if (total > kMaxTextLength) {
        // A text longer than any value holds cannot be had: the run ends as
        // when memory runs out (whether a route meets this limit or the
        // allocator's first depends only on how many copies it keeps).
        std::free(lo);
        std::free(ro);
        Interp_OutOfMemory();
    }
    if (total > 0) {
        text = static_cast<char*>(std::malloc(size_t(total) + 1));
        if (!text) {
            // The result is not replaced by an empty text: the run ends.
            std::free(lo);
            std::free(ro);
            Interp_OutOfMemory();
        }
        if (ll > 0) std::memcpy(text, lb, size_t(ll));
        if (rl > 0) std::memcpy(text + ll, rb, size_t(rl));
        text[total] = '\0';
    }
    std::free(lo);
    std::free(ro);
    // The operands may be the result itself: its old text goes only now.
    StoreText(res, text, int32_t(total));
    if (total == 0) {
        Value_ClearNumber(res);
    }
}

enum class Cmp { Less, LessEqual, Greater, GreaterEqual };

void Compare(const Interpreter* ip, Cmp op, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!IsNum(l) || !IsNum(r)) {
        Value_Fail(res);
        return;
    }
    int c;
    int64_t a64, b64;
    // Every zero compares equal to every other, so a small -0 reads as 0.
    if (SmallNumber(l, &a64) && SmallNumber(r, &b64)) c = a64 < b64 ? -1 : a64 > b64 ? 1 : 0;
    else if (IsInt(l) && IsInt(r)) c = BigInteger_Compare(Value_Integer(l), Value_Integer(r));
    else c = BigFloat_Compare(NumberRef(l), NumberRef(r));
    bool t = false;
    switch (op) {
        case Cmp::Less: t = c < 0; break;
        case Cmp::LessEqual: t = c <= 0; break;
        case Cmp::Greater: t = c > 0; break;
        case Cmp::GreaterEqual: t = c >= 0; break;
    }
    StoreTruth(ip, res, t);
}

// Equality outcome: 1, 0, or -1 when the operator fails.
int EqualOutcome(const ScriptValue* l, const ScriptValue* r) {
    if (IsStr(l) && IsStr(r)) {
        // The left text must be a prefix of the right one.
        if (r->length < l->length) return 0;
        if (l->length <= 0) return 1;
        return std::memcmp(l->text, r->text, size_t(l->length)) == 0 ? 1 : 0;
    }
    if (IsHandle(l)) {
        if (IsHandle(r)) return l->handle == r->handle ? 1 : 0;
        return Value_ToUInt32(r) == l->handle ? 1 : 0;
    }
    if (!r) return -1;
    if (IsHandle(r)) return Value_ToUInt32(l) == r->handle ? 1 : 0;
    if (IsNum(l) && IsNum(r)) {
        int64_t a64, b64;
        if (SmallNumber(l, &a64) && SmallNumber(r, &b64)) return a64 == b64 ? 1 : 0;
        if (IsInt(l) && IsInt(r)) return BigInteger_Equal(Value_Integer(l), Value_Integer(r)) ? 1 : 0;
        return BigFloat_Equal(NumberRef(l), NumberRef(r)) ? 1 : 0;
    }
    return -1;
}

void Bitwise(const Interpreter* ip, Bit op, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!BitwiseAdmitted(ip, l, r)) {
        Value_Fail(res);
        return;
    }
    int64_t a64, b64, small;
    if (SmallInt(l, &a64) && SmallInt(r, &b64) && BitOutcome(op, a64, b64, &small)) {
        StoreSmall(ip, res, small);
        return;
    }
    Int1024 a = Magnitude(l);
    Int1024 b = Magnitude(r);
    Int1024 out;
    switch (op) {
        case Bit::Or: out = Int1024_Or(a, b); break;
        case Bit::Xor: out = Int1024_Xor(a, b); break;
        case Bit::And: out = Int1024_And(a, b); break;
        case Bit::Shr: out = Int1024_ShiftRight(a, Int1024_LowWord(b)); break;
        case Bit::Shl: out = Int1024_ShiftLeft(a, Int1024_LowWord(b)); break;
    }
    Value_StoreBigInteger(ip, res, BigInteger_FromInt1024(out));
}

}  // namespace

void Value_AppendConverted(const Interpreter* ip, ScriptValue* target, const ScriptValue* piece) {
    const char* bytes = nullptr;
    int32_t n = 0;
    char* owned = nullptr;
    char room[kSmallTextRoom];
    if (!piece || !ConcatPiece(ip, piece, &bytes, &n, &owned, room)) {
        // The concatenation fails: its empty text is what the target takes.
        std::free(owned);
        std::free(target->text);
        target->text = nullptr;
        target->length = 0;
        Value_ForgetNul(target);
        return;
    }
    if (int64_t(target->text ? target->length : 0) + int64_t(n) > kMaxTextLength) {
        // Too long a text, as in Value_Add: the run ends.
        std::free(owned);
        Interp_OutOfMemory();
    }
    Value_AppendBytes(target, bytes, n);
    std::free(owned);
}

void Value_Fail(ScriptValue* res) {
    if (!res) return;
    std::free(res->text);
    res->text = nullptr;
    res->length = 0;
    Value_ForgetNul(res);
    Value_ClearNumber(res);
    res->status = -1;
}

void Value_StoreBigInteger(const Interpreter* ip, ScriptValue* res, const BigInteger& n) {
    if (!res) return;
    if (Type_IsInteger(res->tag)) {
        BigInteger_NarrowToTypeInto(res->tag, n, &Value_Integer(res));
    } else if (res->tag == VT_BIGFLOAT) {
        Value_Real(res) = AsFloat(n);
    } else if (Type_IsReal(res->tag)) {
        int64_t k;
        if (!GeneralOnly() && Value_SmallInteger(n, &k) && StoreSmallExact(res, k)) return;
        Value_Real(res) = BigInteger_ToBigFloatOfType(res->tag, n);
    } else if (res->tag == VT_STRING) {
        int32_t len = 0;
        char* text = Value_IntegerText(n, Value_Radix(ip), &len);
        StoreText(res, text, len);
    }
}

void Value_StoreBigFloat(const Interpreter* ip, ScriptValue* res, const BigFloat& n) {
    if (!res) return;
    if (Type_IsInteger(res->tag)) {
        // A non-zero integral number narrows by its value, as an integer does.
        int64_t k;
        if (!GeneralOnly() && Value_SmallInteger(static_cast<const BigInteger&>(n), &k) && k != 0)
            return StoreSmall(ip, res, k);
        Value_Integer(res) = BigFloat_NarrowToIntType(res->tag, n);
    } else if (res->tag == VT_BIGFLOAT) {
        Value_Real(res) = n;
    } else if (Type_IsReal(res->tag)) {
        BigFloat_NarrowInto(res->tag, n, &Value_Real(res));
    } else if (res->tag == VT_STRING) {
        int32_t len = 0;
        char* text = Value_RealText(n, Value_Radix(ip), &len);
        StoreText(res, text, len);
    }
}

bool Value_IsTrue(const ScriptValue* v) {
    // Every zero, of either sign and any exponent, equals 0: the mantissa decides.
    if (IsNum(v) && !GeneralOnly()) return !Int1024_IsZero(NumberRef(v).mantissa);
    if (IsInt(v)) return !BigInteger_EqualInt(Value_Integer(v), 0);
    if (IsReal(v)) return !BigFloat_EqualInt(Value_Real(v), 0);
    if (IsStr(v)) return v->length > 0;
    return false;
}

// ---- unary, in place ----

namespace {

// "++" and "--" of a small number whose outcome is not 0: the canonical record
// of the outcome, which the general addition also settles into.
bool StepSmall(ScriptValue* v, int step) {
    int64_t k;
    if (SmallNumber(v, &k)) {
        if (k + step == 0) return false;
        Value_SetSmall(v, k + step);
        return true;
    }
    return false;
}

}  // namespace

void Value_Increment(const Interpreter*, ScriptValue* v) {
    if (!v) return;
    if (StepSmall(v, 1)) return;
    if (IsInt(v)) BigInteger_PostIncrement(Value_Integer(v));
    else if (IsReal(v)) BigFloat_PostIncrement(Value_Real(v));
    else Value_Fail(v);
}

void Value_Decrement(const Interpreter*, ScriptValue* v) {
    if (!v) return;
    if (StepSmall(v, -1)) return;
    if (IsInt(v)) BigInteger_PostDecrement(Value_Integer(v));
    else if (IsReal(v)) BigFloat_PostDecrement(Value_Real(v));
    else Value_Fail(v);
}

void Value_Negate(const Interpreter* ip, ScriptValue* v) {
    if (!v) return;
    // A non-zero small number: the product by -1 is its canonical opposite
    // (a zero keeps the general path, which gives it the sign -1).
    int64_t k;
    if (SmallInt(v, &k) && k != 0) return StoreSmall(ip, v, -k);
    if (SmallRealInteger(v, &k) && k != 0) return Value_StoreBigFloat(ip, v, Value_IntegerFromInt64(-k));
    if (IsInt(v)) Value_StoreBigInteger(ip, v, BigInteger_MulInt(Value_Integer(v), -1));
    else if (IsReal(v)) Value_StoreBigFloat(ip, v, BigFloat_MulInt(Value_Real(v), -1));
    else Value_Fail(v);
}

void Value_LogicalNot(const Interpreter* ip, ScriptValue* v) {
    if (!v) return;
    if (IsNum(v) || IsStr(v)) StoreTruth(ip, v, !Value_IsTrue(v));
    else Value_Fail(v);
}

void Value_BitNot(const Interpreter* ip, ScriptValue* v) {
    if (!v) return;
    if (IsInt(v) || (IsReal(v) && RealOperandsAdmitted(ip)))
        Value_StoreBigInteger(ip, v, BigInteger_FromInt1024(Int1024_Not(Magnitude(v))));
    else Value_Fail(v);
}

// ---- binary ----

void Value_LogicalAnd(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!(IsNum(l) || IsStr(l)) || !(IsNum(r) || IsStr(r))) return Value_Fail(res);
    StoreTruth(ip, res, Value_IsTrue(l) && Value_IsTrue(r));
}

void Value_LogicalOr(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!(IsNum(l) || IsStr(l)) || !(IsNum(r) || IsStr(r))) return Value_Fail(res);
    StoreTruth(ip, res, Value_IsTrue(l) || Value_IsTrue(r));
}

void Value_BitOr(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Bitwise(ip, Bit::Or, l, r, res);
}
void Value_BitXor(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Bitwise(ip, Bit::Xor, l, r, res);
}
void Value_BitAnd(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Bitwise(ip, Bit::And, l, r, res);
}
void Value_ShiftRight(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Bitwise(ip, Bit::Shr, l, r, res);
}
void Value_ShiftLeft(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Bitwise(ip, Bit::Shl, l, r, res);
}

void Value_Less(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Compare(ip, Cmp::Less, l, r, res);
}
void Value_LessEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Compare(ip, Cmp::LessEqual, l, r, res);
}
void Value_Greater(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Compare(ip, Cmp::Greater, l, r, res);
}
void Value_GreaterEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Compare(ip, Cmp::GreaterEqual, l, r, res);
}

void Value_Equal(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    int e = EqualOutcome(l, r);
    if (e < 0) return Value_Fail(res);
    StoreTruth(ip, res, e == 1);
}

void Value_NotEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    int e = EqualOutcome(l, r);
    if (e < 0) return Value_Fail(res);
    StoreTruth(ip, res, e == 0);
}

void Value_Add(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (IsStr(l) || IsStr(r)) return Concatenate(ip, l, r, res);
    Arithmetic(ip, Arith::Add, l, r, res);
}

void Value_ArithmeticOf(const Interpreter* ip, SmallOp op, uint8_t lt, const BigFloat& a, uint8_t rt, const BigFloat& b,
                        ScriptValue* res, bool smallTried) {
    static constexpr Arith kArith[] = {Arith::Add, Arith::Sub, Arith::Mul, Arith::Div};
    if (res->tag == VT_BIGFLOAT) {
        // (ArithmeticOf's first case, here without its frame: the result of
        // "*" and "/", and of "+" and "-" beside a bigfloat.)
        if (!ArithmeticBigFloat(kArith[op - SOP_ADD], lt, a, rt, b, &Value_Real(res), smallTried)) Value_Fail(res);
        return;
    }
    ArithmeticOf(ip, kArith[op - SOP_ADD], lt, a, rt, b, res, smallTried);
}

bool Value_ArithmeticBigFloat(SmallOp op, uint8_t lt, const BigFloat& a, uint8_t rt, const BigFloat& b, BigFloat* out,
                              bool smallTried) {
    static constexpr Arith kArith[] = {Arith::Add, Arith::Sub, Arith::Mul, Arith::Div};
    return ArithmeticBigFloat(kArith[op - SOP_ADD], lt, a, rt, b, out, smallTried);
}

void Value_Subtract(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Arithmetic(ip, Arith::Sub, l, r, res);
}
void Value_Multiply(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Arithmetic(ip, Arith::Mul, l, r, res);
}
void Value_Divide(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    Arithmetic(ip, Arith::Div, l, r, res);
}

void Value_Modulo(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res) {
    if (!IsNum(l) || !IsNum(r)) return Value_Fail(res);
    int64_t a64, b64, small;
    if (SmallNumber(l, &a64) && SmallNumber(r, &b64) && b64 != 0 && ModOutcome(IsInt(l), a64, b64, res->tag, &small)) {
        StoreSmall(ip, res, small);
        return;
    }
    if (IsInt(l)) {
        BigInteger out;
        bool ok =
            IsInt(r) ? BigInteger_Mod(Value_Integer(l), Value_Integer(r), &out) : BigInteger_ModBigFloat(Value_Integer(l), Value_Real(r), &out);
        if (!ok) return Value_Fail(res);
        Value_StoreBigInteger(ip, res, out);
        return;
    }
    BigFloat out;
    bool ok = IsInt(r) ? BigFloat_ModBigInteger(Value_Real(l), Value_Integer(r), &out) : BigFloat_Mod(Value_Real(l), Value_Real(r), &out);
    if (!ok) return Value_Fail(res);
    Value_StoreBigFloat(ip, res, out);
}

bool small_ops::QuotientOutcome(SmallOp op, uint8_t lt, int64_t a, const int64_t& ad, uint8_t rt, int64_t b,
                                const int64_t& bd, uint8_t rest, uint8_t* tag, int64_t* k, int64_t* d) {
    const bool lq = lt == VT_QUOTIENT, rq = rt == VT_QUOTIENT;
    const int64_t ld = lq ? ad : 1, rd = rq ? bd : 1;
    if (rest == VT_QUOTIENT) rest = VT_BIGFLOAT;
    int64_t n, den;
    switch (op) {
        case SOP_DIV:
            // Only the first quotient of two small numbers (b not 0).
            if (lq || rq || b == 0 || a % b == 0) return false;
            n = b < 0 ? -a : a;
            den = b < 0 ? -b : b;
            break;
        case SOP_ADD:
        case SOP_SUB: {
            // A fraction beside a small integer: (a ld-scaled) +- (b rd-scaled).
            if (lq == rq) return false;
            __int128 l = __int128(a) * rd, r = __int128(b) * ld;
            __int128 v = op == SOP_ADD ? l + r : l - r;
            if (v <= -kSmallLimit || v >= kSmallLimit) return false;
            n = int64_t(v);
            den = lq ? ld : rd;
            break;
        }
        case SOP_LESS:
        case SOP_LESS_EQUAL:
        case SOP_GREATER:
        case SOP_GREATER_EQUAL:
        case SOP_EQUAL:
        case SOP_NOT_EQUAL: {
            if (!lq && !rq) return false;
            __int128 l = __int128(a) * rd, r = __int128(b) * ld;
            if (l == r) return false;  // two equal fractions
            int64_t t = 0;
            switch (op) {
                case SOP_LESS:
                case SOP_LESS_EQUAL: t = l < r; break;
                case SOP_GREATER:
                case SOP_GREATER_EQUAL: t = l > r; break;
                case SOP_EQUAL: t = 0; break;
                default: t = 1; break;
            }
            if (!SmallExactOf(rest, t, k)) return false;
            *tag = rest;
            return true;
        }
        case SOP_AND:
        case SOP_OR: {
            // A fraction is true.
            if (!lq && !rq) return false;
            bool lt_ = lq || a != 0, rt_ = rq || b != 0;
            if (!SmallExactOf(rest, op == SOP_AND ? (lt_ && rt_) : (lt_ || rt_), k)) return false;
            *tag = rest;
            return true;
        }
        default: return false;
    }
    // A fraction: kept in a bigfloat result, its integer part in an integer
    // one (a compound assignment's).
    if (rest == VT_BIGFLOAT) {
        *tag = VT_QUOTIENT;
        *k = n;
        *d = den;
        return true;
    }
    if (!Type_IsInteger(rest) || !QuotientIntoInteger(rest, n, den, k)) return false;
    *tag = rest;
    return true;
}

bool Value_SmallQuotient(uint8_t lt, int64_t a, uint8_t rt, int64_t b, uint8_t rest, uint8_t* tag, int64_t* k,
                         int64_t* d) {
    const int64_t none = 0;
    return QuotientOutcome(SOP_DIV, lt, a, none, rt, b, none, rest, tag, k, d);
}

bool Value_SmallBinaryOrQuotient(SmallOp op, uint8_t lt, int64_t a, const int64_t& ad, uint8_t rt, int64_t b,
                                 const int64_t& bd, uint8_t rest, uint8_t* tag, int64_t* k, int64_t* d) {
    if (((lt | rt) & VT_QUOTIENT) == 0) {
        int64_t v;
        if (Value_SmallBinary(op, lt, a, rt, b, rest, &v)) {
            *k = v;
            *tag = rest;
            return true;
        }
        if (op != SOP_DIV) return false;
    }
    return QuotientOutcome(op, lt, a, ad, rt, b, bd, rest, tag, k, d);
}

bool Value_SmallCompound(SmallOp op, uint8_t tag, int64_t x, uint8_t rt, int64_t r, const int64_t& rd, int64_t* out) {
    int64_t v;
    if (rt != VT_QUOTIENT) {
        if (Value_SmallBinary(op, tag, x, rt, r, tag, &v)) {
            *out = v;
            return true;
        }
        if (op != SOP_DIV) return false;
    }
    const int64_t none = 0;
    uint8_t t;
    int64_t d;
    if (!QuotientOutcome(op, tag, x, none, rt, r, rd, tag, &t, &v, &d) || t == VT_QUOTIENT) return false;
    *out = v;
    return true;
}

bool Value_SmallStoreOutOfLine(uint8_t tag, int64_t k, int64_t* out) { return Value_SmallStore(tag, k, out); }

SmallOp Value_SmallOpOf(ValueBinaryOp op) {
    static const struct {
        ValueBinaryOp fn;
        SmallOp op;
    } kForms[] = {
        {Value_Add, SOP_ADD},
        {Value_Subtract, SOP_SUB},
        {Value_Multiply, SOP_MUL},
        {Value_Divide, SOP_DIV},
        {Value_Modulo, SOP_MOD},
        {Value_Less, SOP_LESS},
        {Value_LessEqual, SOP_LESS_EQUAL},
        {Value_Greater, SOP_GREATER},
        {Value_GreaterEqual, SOP_GREATER_EQUAL},
        {Value_Equal, SOP_EQUAL},
        {Value_NotEqual, SOP_NOT_EQUAL},
        {Value_LogicalAnd, SOP_AND},
        {Value_LogicalOr, SOP_OR},
        {Value_BitOr, SOP_BIT_OR},
        {Value_BitXor, SOP_BIT_XOR},
        {Value_BitAnd, SOP_BIT_AND},
        {Value_ShiftRight, SOP_SHIFT_RIGHT},
        {Value_ShiftLeft, SOP_SHIFT_LEFT},
    };
    for (const auto& f : kForms)
        if (f.fn == op) return f.op;
    return SOP_NONE;
}
