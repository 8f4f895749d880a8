// libFuzzer target: values made from fuzzed texts of every tag, run through
// every operator, the conversions and the narrowing; nothing may crash or hang,
// and every outcome must be the same, byte for byte, with the small-number
// shortcuts switched off.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/value.h"

namespace {

using BinaryOp = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);
// Each entry is called with the left value, the right value and a fresh result of the fuzzed
// result tag, once normally and once with the shortcuts off.
const BinaryOp kBinary[] = {Value_LogicalAnd,   Value_LogicalOr, Value_BitOr,    Value_BitXor,    Value_BitAnd,
                            Value_ShiftRight,   Value_ShiftLeft, Value_Less,     Value_LessEqual, Value_Greater,
                            Value_GreaterEqual, Value_Equal,     Value_NotEqual, Value_Add,       Value_Subtract,
                            Value_Multiply,     Value_Divide,    Value_Modulo};
using UnaryOp = void (*)(const Interpreter*, ScriptValue*);
// These change their operand in place, so each one runs on its own two copies of the left value.
const UnaryOp kUnary[] = {Value_Increment, Value_Decrement, Value_Negate, Value_LogicalNot, Value_BitNot};

// Maps any byte onto one of 17 tags, 26 to 42: 0 gives 26, 16 gives 42 and 17 wraps back to 26.
uint8_t TagOf(uint8_t b) { return uint8_t(26 + b % 17); }

// The whole mantissa array is compared byte for byte, so words past the used ones must match too.
bool SameRecord(const BigFloat& a, const BigFloat& b) {
    return a.exponent == b.exponent && a.sign == b.sign &&
           std::memcmp(a.mantissa.words, b.mantissa.words, sizeof a.mantissa.words) == 0;
}

// Two values are the same only when tag, status, length, handle, text bytes and both number
// records all agree.
bool SameValue(const ScriptValue* a, const ScriptValue* b) {
    if (a->tag != b->tag || a->status != b->status || a->length != b->length || a->handle != b->handle) return false;
    if (a->length > 0 && std::memcmp(a->text, b->text, size_t(a->length)) != 0) return false;
    return SameRecord(Value_Real(a), Value_Real(b)) && SameRecord(Value_Integer(a), Value_Integer(b));
}

// The shortcuts must not change an outcome.
void Check(bool same) {
    // Trapping stops the process, and libFuzzer then keeps the input that caused it.
    if (!same) __builtin_trap();
}

void Exercise(const Interpreter* ip, const ScriptValue* v) {
    free(Value_ToCString(ip, v, nullptr));
    // The integer readers, with and without the small-number shortcuts.
    auto readers = [v] {
        return std::make_tuple(Value_ToChar(v), Value_ToByte(v), Value_ToInt16(v), Value_ToUInt16(v), Value_ToInt32(v),
                               Value_ToUInt32(v), Value_ToInt64(v), Value_ToUInt64(v));
    };
    // The first tuple is read with the shortcuts on; the second is read with them off and must
    // match it element for element.
    auto fast = readers();
    Value_SetGeneralPathOnly(true);
    auto general = readers();
    Value_SetGeneralPathOnly(false);
    Check(fast == general);
    // New integer values of the numbers read, with and without the shortcuts.
    for (int tag : {VT_INT, VT_INT64, VT_UINT64, VT_BYTE}) {
        // Element 6 is the Int64 reading and element 4 below is the Int32 reading, both taken from
        // the shortcut pass.
        int64_t k = std::get<6>(fast);
        // Slots 0 to 2 hold values built with the shortcuts and slots 3 to 5 their general-path
        // twins.
        ScriptValue* made[6];
        for (int general = 0; general < 2; ++general) {
            Value_SetGeneralPathOnly(general == 1);
            made[general * 3] = Value_NewInt64(uint8_t(tag), k);
            made[general * 3 + 1] = Value_NewUInt64(uint8_t(tag), uint64_t(k));
            made[general * 3 + 2] = Value_NewInt32(uint8_t(tag), std::get<4>(fast));
        }
        // The shortcuts are switched back on before comparing and freeing the values.
        Value_SetGeneralPathOnly(false);
        for (int i = 0; i < 3; ++i) {
            Check(SameValue(made[i], made[i + 3]));
            Value_Free(made[i]);
            Value_Free(made[i + 3]);
        }
    }
    (void)Value_ToFloat(ip, v);
    (void)Value_ToDouble(ip, v);
    (void)Value_GetBigInteger(ip, v);
    // Every tag from 27 to 40 is tried as a conversion target, whatever the value's own tag.
    for (int tag = 27; tag <= 40; ++tag) {
        BigInteger i = Value_ToBigIntegerOfType(ip, tag, v);
        BigFloat f = Value_ToBigFloatOfType(ip, tag, v);
        Value_SetGeneralPathOnly(true);
        Check(SameRecord(i, Value_ToBigIntegerOfType(ip, tag, v)));
        Check(SameRecord(f, Value_ToBigFloatOfType(ip, tag, v)));
        Value_SetGeneralPathOnly(false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One interpreter is built on the first input and shared by every later one, so options are
    // reset to 0 at the end of each input.
    static Interpreter* ip = [] {
        auto* p = new Interpreter;
        Interpreter_Construct(p);
        return p;
    }();
    if (size < 4) return 0;
    static const int radixes[] = {10, 16, 8, 2};
    // The low two bits of the first byte pick the radix and the next four bits pick the options;
    // 0x0D gives radix 16 and options 3.
    ip->radix = radixes[data[0] & 3];
    Interpreter_SetOptions(ip, (data[0] >> 2) & 15);
    uint8_t lt = TagOf(data[1]), rt = TagOf(data[2]), res = TagOf(data[3]);
    std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
    // The text is split at the first 0x01 byte, so "12\x01ab" gives "12" and "ab"; with no 0x01
    // the right text is empty.
    size_t cut = rest.find('\x01');
    std::string ltext = rest.substr(0, cut);
    std::string rtext = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    ScriptValue* l = Value_NewFromText(ip, lt, ltext.c_str(), int32_t(ltext.size()));
    // The right value is built through the buffer constructor and the left through the text one,
    // so both builders are covered.
    ScriptValue* r = Value_NewFromBuffer(ip, rt, rtext.c_str(), int32_t(rtext.size()));
    Exercise(ip, l);
    Exercise(ip, r);
    for (BinaryOp op : kBinary) {
        ScriptValue* out = Value_New(res);
        ScriptValue* general = Value_New(res);
        op(ip, l, r, out);
        Value_SetGeneralPathOnly(true);
        op(ip, l, r, general);
        Value_SetGeneralPathOnly(false);
        Check(SameValue(out, general));
        free(Value_ToCString(ip, out, nullptr));
        Value_Free(out);
        Value_Free(general);
    }
    for (UnaryOp op : kUnary) {
        ScriptValue* c = Value_Copy(l);
        ScriptValue* general = Value_Copy(l);
        op(ip, c);
        Value_SetGeneralPathOnly(true);
        op(ip, general);
        Value_SetGeneralPathOnly(false);
        Check(SameValue(c, general));
        free(Value_ToCString(ip, c, nullptr));
        Value_Free(c);
        Value_Free(general);
    }
    // Truth testing must also give the same answer on both paths.
    Check(Value_IsTrue(l) == [&] {
        Value_SetGeneralPathOnly(true);
        bool t = Value_IsTrue(l);
        Value_SetGeneralPathOnly(false);
        return t;
    }());
    Value_Free(l);
    Value_Free(r);
    Interpreter_SetOptions(ip, 0);
    return 0;
}
