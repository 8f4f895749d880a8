#include "interp/value.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>

#include "interp/program_changes.h"
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

#include "interp/interpreter.h"
#include "numeric/intparse.h"
#include "numeric/winstr.h"

namespace {

const struct {
    const char* name;
    int tag;
} kTypeNames[] = {
    {"string", VT_STRING},     {"char", VT_CHAR},     {"byte", VT_BYTE},     {"int8", VT_INT8},
    {"uint8", VT_UINT8},       {"int16", VT_INT16},   {"uint16", VT_UINT16}, {"int", VT_INT},
    {"int32", VT_INT},         {"uint32", VT_UINT32}, {"int64", VT_INT64},   {"uint64", VT_UINT64},
    {"bigint", VT_BIGINT},     {"float", VT_FLOAT},   {"float32", VT_FLOAT}, {"float64", VT_FLOAT64},
    {"bigfloat", VT_BIGFLOAT}, {"handle", VT_HANDLE},
};

inline bool HasText(const ScriptValue* v) { return v->text && v->length > 0; }

// A malloc'd copy of n bytes plus a NUL (memory that cannot be had ends the
// run: Interp_OutOfMemory).
char* CopyBytes(const char* src, size_t n) {
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) Interp_OutOfMemory();
    if (n) std::memcpy(p, src, n);
    p[n] = '\0';
    return p;
}

// The live id for a handle number: the number itself when it names a live
// record, else 0 (the empty handle).
uint32_t LiveId(uint32_t number) { return Handle_Lookup(number) ? number : 0; }

int32_t HandleKindOf(const ScriptValue* v) {
    HandleRecord* r = Handle_Lookup(v->handle);
    return r ? r->kind : 0;
}

ScriptValue* NewWithText(uint8_t tag, const char* text) {
    ScriptValue* v = Value_New(tag);
    if (!v) return nullptr;
    size_t n = std::strlen(text);
    if (n > 0) {
        v->text = CopyBytes(text, n);
        if (!v->text) {
            Value_Free(v);
            return nullptr;
        }
        v->length = int32_t(n);
    }
    return v;
}

void SetHandleFromNumber(ScriptValue* v, uint32_t number) { v->handle = LiveId(number); }

// The 32-bit runtime readers on an exact value: strtol saturates at the int
// range; strtoul negates a minus modulo 2^32 and saturates at 4294967295 when
// the magnitude exceeds 32 bits.
using value_detail::Strtol32;
using value_detail::Strtoul32;

}  // namespace

namespace {

// Zeroes a whole mantissa with plain vector stores; a 128-byte memset or
// aggregate zeroing compiles to a string instruction, which costs several
// times as much for a record of this size.
inline void ZeroMantissa(Int1024& m) {
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    char* p = reinterpret_cast<char*>(m.words);
#pragma GCC unroll 8
    for (int i = 0; i < int(sizeof m.words); i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), z);
#else
    std::memset(m.words, 0, sizeof m.words);
#endif
}

// Whether the words above the low 64 bits are all zero.
inline bool HighWordsZero(const Int1024& x) { return Value_HighWordsZero(x); }

// Sets the low 128 bits of a mantissa to m in one store (a copy reading them
// whole soon after then takes them from that store); the words above are left.
inline void SetLowWords(Int1024& x, uint64_t m) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x.words), _mm_set_epi64x(0, int64_t(m)));
#else
    x.words[0] = uint32_t(m);
    x.words[1] = uint32_t(m >> 32);
    x.words[2] = 0;
    x.words[3] = 0;
#endif
}

// Copies a number record: only the words it uses when the destination's
// words above them are zero.
inline void CopyRecord(BigFloat& dst, const BigFloat& src) {
    if (HighWordsZero(src.mantissa)) {
        if (!HighWordsZero(dst.mantissa)) ZeroMantissa(dst.mantissa);
        std::memcpy(dst.mantissa.words, src.mantissa.words, 16);
        dst.exponent = src.exponent;
        dst.sign = src.sign;
    } else {
        dst = src;
    }
}

// A number block (zero).
BigFloat* NewNumberBlock() {
    BigFloat* b = new (std::nothrow) BigFloat();
    if (!b) Interp_OutOfMemory();
    return b;
}

// Gives dst the number of src: in place, or a copy of its record.
inline void CopyNumber(ScriptValue* dst, const ScriptValue* src) {
    if (dst == src) return;
    if (!src->numberInRecord) {
        dst->numberInRecord = false;
        dst->small = src->small;
        return;
    }
    if (!dst->number) dst->number = NewNumberBlock();
    CopyRecord(*dst->number, *src->number);
    dst->numberInRecord = true;
}

// The shortcuts go with the interpreter's caches: the same build option and
// environment switch (QV_NO_CACHES) turn both off, so that whole programs can
// be compared with and without them.
bool InitialGeneralPathOnly() {
#ifdef QV_NO_CACHES
    return true;
#else
    const char* env = std::getenv("QV_NO_CACHES");
    return env && *env && std::strcmp(env, "0") != 0;
#endif
}

}  // namespace

std::atomic<bool> value_detail::generalPathOnly{InitialGeneralPathOnly()};

const BigFloat value_detail::kZeroNumber{};

BigFloat& value_detail::MakeNumberRecord(const ScriptValue* v) {
    if (!v->number) v->number = NewNumberBlock();
    Value_SetInt64Record(*v->number, v->small);
    v->numberInRecord = true;
    return *v->number;
}

void Value_SetGeneralPathOnly(bool on) {
    value_detail::generalPathOnly.store(on);
    Program_Changed();
}

void Value_SetInt64Record(BigFloat& r, int64_t v) {
    // The canonical record: no trailing decimal zero in the mantissa (they go to
    // the exponent), a zero with exponent 0 and sign +1.
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    int e = 0;
    if (m != 0 && m % 10 == 0) {
        do {
            m /= 10;
            ++e;
        } while (m % 10 == 0);
    }
    if (!HighWordsZero(r.mantissa)) ZeroMantissa(r.mantissa);
    SetLowWords(r.mantissa, m);
    r.exponent = int16_t(e);
    r.sign = v < 0 ? -1 : 1;
}

BigInteger Value_IntegerFromInt64(int64_t v) {
    BigInteger n;
    Value_SetInt64Record(n, v);
    return n;
}

int Value_Radix(const Interpreter* ip) { return ip ? ip->radix : 10; }

int Type_FromName(const char* name) {
    if (!name) return VT_STRING;
    for (const auto& t : kTypeNames)
        if (std::strcmp(name, t.name) == 0) return t.tag;
    return -1;
}

const char* Type_Name(int tag) {
    for (const auto& t : kTypeNames)
        if (t.tag == tag) return t.name;
    return "";
}

// ---- allocation, release, copy ----

namespace {

// Released value records kept for reuse by the same thread: the evaluator makes
// and frees a record for nearly every operand, and a deep recursion frees its
// levels' records on the way back to take them again on the next way down. The
// first kNumberedValues pooled records keep their number block, so that a
// number that needs a record finds one; those above them give it back. At most
// kPooledValues records are kept (64 bytes each). Under AddressSanitizer pooled
// records are poisoned, so that a use after release is still found; under
// ThreadSanitizer none are kept.
#if defined(__SANITIZE_THREAD__)
constexpr int kPooledValues = 0;
#else
constexpr int kPooledValues = 16384;
#endif
constexpr int kNumberedValues = 128;
constexpr int kPoolFirstRoom = 128;

#if defined(__SANITIZE_ADDRESS__)
#define QV_VALUES_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_VALUES_POISONED 1
#endif
#endif

// (The number block's address stays readable: the leak checker follows no
// pointer kept in poisoned memory.)
inline void PoisonRecord([[maybe_unused]] ScriptValue* v) {
#ifdef QV_VALUES_POISONED
    static_assert(offsetof(ScriptValue, number) % 8 == 0 && offsetof(ScriptValue, number) + 8 == sizeof(ScriptValue));
    __asan_poison_memory_region(v, offsetof(ScriptValue, number));
#endif
}
inline void UnpoisonRecord([[maybe_unused]] ScriptValue* v) {
#ifdef QV_VALUES_POISONED
    __asan_unpoison_memory_region(v, sizeof *v);
#endif
}

// (The list of records grows by doubling, from kPoolFirstRoom up to
// kPooledValues entries, and is freed with the thread.)
struct ValuePool {
    ScriptValue** records = nullptr;
    int count = 0;
    int room = 0;
    // Whether there is room for one more record (the list grown if need be).
    bool Room() {
        if (count < room) return true;
        if (room >= kPooledValues) return false;
        int grown = room == 0 ? kPoolFirstRoom : room * 2;
        if (grown > kPooledValues) grown = kPooledValues;
        void* list = std::realloc(records, sizeof(ScriptValue*) * size_t(grown));
        if (!list) return false;
        records = static_cast<ScriptValue**>(list);
        room = grown;
        return true;
    }
    ~ValuePool() {
        while (count > 0) {
            ScriptValue* v = records[--count];
            UnpoisonRecord(v);
            delete v->number;
            ::operator delete(v);
        }
        std::free(records);
    }
};

__attribute__((tls_model("initial-exec"))) thread_local ValuePool t_pool;

// A record kept in the pool stays a live ScriptValue (its destructor does
// nothing), so it is reused by setting its fields.
static_assert(std::is_trivially_destructible_v<ScriptValue>);

// A record whose fields the caller sets: a pooled one (which keeps its number
// block), or a new one.
inline ScriptValue* TakeRecord() {
    ValuePool& pool = t_pool;
    if (pool.count > 0) {
        ScriptValue* v = pool.records[--pool.count];
        UnpoisonRecord(v);
        return v;
    }
    void* block = ::operator new(sizeof(ScriptValue), std::nothrow);
    if (!block) Interp_OutOfMemory();
    return new (block) ScriptValue;
}

// The fields of a new value (the number 0, in place) but for its number block.
inline void ResetHeader(ScriptValue* v, uint8_t tag) {
    v->tag = tag;
    Value_ClearNumber(v);
    v->status = 0;
    v->text = nullptr;
    v->length = 0;
    v->handle = 0;
    Value_ForgetNul(v);
}

}  // namespace

ScriptValue* Value_New(uint8_t tag) {
    ScriptValue* v = TakeRecord();
    if (v) ResetHeader(v, tag);
    return v;
}

void Value_Free(ScriptValue* value) {
    if (!value) return;
    if (value->text) std::free(value->text);
    ValuePool& pool = t_pool;
    if (pool.Room()) {
        if (pool.count >= kNumberedValues && value->number) {
            delete value->number;
            value->number = nullptr;
            value->numberInRecord = false;
        }
        PoisonRecord(value);
        pool.records[pool.count++] = value;
    } else {
        delete value->number;
        ::operator delete(value);
    }
}

void Value_CopyNumber(ScriptValue* dst, const ScriptValue* src) {
    CopyNumber(dst, src);
}

void Value_CopyInto(ScriptValue* dst, const ScriptValue* src) {
    if (!dst || !src) return;
    dst->tag = src->tag;
    Value_ForgetNul(dst);
    if (Type_IsNumeric(src->tag)) {
        CopyNumber(dst, src);
    } else if (src->tag == VT_STRING) {
        std::free(dst->text);
        dst->text = nullptr;
        dst->length = 0;
        if (src->length > 0 && src->text) {
            dst->text = CopyBytes(src->text, size_t(src->length));
            if (dst->text) dst->length = src->length;
        }
    } else if (src->tag == VT_HANDLE) {
        dst->handle = src->handle;
    }
}

ScriptValue* Value_Copy(const ScriptValue* src) {
    if (!src) return nullptr;
    if (!Type_IsNumeric(src->tag)) {
        ScriptValue* v = Value_New(src->tag);
        if (!v) return nullptr;
        Value_CopyInto(v, src);
        v->status = src->status;
        return v;
    }
    ScriptValue* v = TakeRecord();
    if (!v) return nullptr;
    ResetHeader(v, src->tag);
    v->status = src->status;
    CopyNumber(v, src);
    return v;
}

void Value_MoveText(ScriptValue* var, ScriptValue* v) {
    Value_ForgetNul(var);
    Value_ForgetNul(v);
    if (!v->text || v->length <= 0) {
        std::free(var->text);
        var->text = nullptr;
        var->length = 0;
        return;
    }
    std::swap(var->text, v->text);
    std::swap(var->length, v->length);
}

ScriptValue* Value_TakeString(ScriptValue* src) {
    ScriptValue* v = Value_New(VT_STRING);
    v->status = src->status;
    if (src->length <= 0 || !src->text) return v;  // (the source reads empty already)
    v->text = src->text;
    v->length = src->length;
    if (src->nulText == src->text) {
        v->nulText = src->nulText;
        v->nulLength = src->nulLength;
        v->nulFrom = src->nulFrom;
    }
    src->text = nullptr;
    src->length = 0;
    Value_ForgetNul(src);
    return v;
}

namespace {
// The most a text's allocation grows to: the longest text and its NUL.
constexpr size_t kMaxTextAllocation = size_t(kMaxTextLength) + 1;
}  // namespace

void Value_AppendBytes(ScriptValue* v, const char* bytes, int32_t n) {
    if (n <= 0) return;
    int32_t len = v->text ? v->length : 0;
    if (len < 0) len = 0;
    // The bytes before the appended ones stay as they are: what is known of
    // them holds for the longer text (nothing is known of an empty one).
    const int32_t nulFree = len == 0 ? 0 : (v->nulText == v->text && v->nulLength == len) ? v->nulFrom : -1;
    size_t need = size_t(len) + size_t(n) + 1;
    size_t room = v->text ? malloc_usable_size(v->text) : 0;
    if (need > room) {
        // The bytes may be the value's own: their place is kept as an offset.
        bool own = v->text && bytes >= v->text && bytes < v->text + room;
        size_t offset = own ? size_t(bytes - v->text) : 0;
        size_t grown = need + need / 2;
        if (grown > kMaxTextAllocation) grown = kMaxTextAllocation;
        if (grown < need) grown = need;
        char* p = static_cast<char*>(std::realloc(v->text, grown));
        if (!p && grown > need) p = static_cast<char*>(std::realloc(v->text, need));
        if (!p) Interp_OutOfMemory();
        v->text = p;
        if (own) bytes = p + offset;
    }
    if (bytes) std::memmove(v->text + len, bytes, size_t(n));
    else std::memset(v->text + len, 0, size_t(n));
    v->text[size_t(len) + size_t(n)] = '\0';
    v->length = len + n;
    if (nulFree >= 0) Value_KnowNulFree(v, nulFree);
    else Value_ForgetNul(v);
}

int32_t Value_TextLengthScanned(const ScriptValue* v) {
    if (!v->text || v->length <= 0) return 0;
    if (Value_GeneralPathOnly()) return int32_t(strnlen(v->text, size_t(v->length)));
    int32_t from = 0;
    if (v->nulText == v->text && v->nulLength == v->length && v->nulFrom > 0 && v->nulFrom <= v->length)
        from = v->nulFrom;
    const int32_t n = from + int32_t(strnlen(v->text + from, size_t(v->length - from)));
    v->nulText = v->text;
    v->nulLength = v->length;
    v->nulFrom = n;
    return n;
}

// ---- getters ----

HandleRecord* Value_GetHandle(const ScriptValue* v) {
    if (!v || v->tag != VT_HANDLE) return nullptr;
    return Handle_Lookup(v->handle);
}

uint32_t Value_HandleNumber(const ScriptValue* v) { return (v && v->tag == VT_HANDLE) ? v->handle : 0; }

namespace {

// A real record holding a whole number below 2^62 with a non-negative
// exponent (as Value_SmallInteger reads an integer record): the engine's
// narrowing of such a number truncates nothing, so the readers take it as the
// 64-bit number it is (not with the shortcuts off, so that the differential
// runs compare it with the engine's narrowing).
inline bool RealSmallInteger(const ScriptValue* v, int64_t* k) {
    return !Value_GeneralPathOnly() && Value_SmallNumber(v, k);
}

enum class TextRule { FirstByte, Decimal };

// The 8- and 16-bit getters: integers through the 32-bit strtol/strtoul route,
// reals through the engine's own narrowing, strings as their first byte or as
// decimal text, handles as their kind.
template <typename T, TextRule Text, auto FromInteger, auto FromReal> T NarrowValue(const ScriptValue* v) {
    constexpr bool kSigned = std::is_signed_v<T>;
    if (!v) return 0;
    // A small whole number through the 32-bit readers.
    auto small = [](int64_t k) {
        if constexpr (kSigned) return T(Strtol32(k));
        else return T(Strtoul32(k));
    };
    int64_t k;
    if (Type_IsInteger(v->tag)) return Value_SmallNumber(v, &k) ? small(k) : FromInteger(Value_Integer(v));
    if (Type_IsReal(v->tag)) return RealSmallInteger(v, &k) ? small(k) : FromReal(Value_Real(v));
    if (v->tag == VT_STRING) {
        if (!HasText(v)) return 0;
        if constexpr (Text == TextRule::FirstByte) return T(v->text[0]);
        else if constexpr (kSigned) return T(StrUtil_ParseInt(v->text, 0, 10));
        else return T(StrUtil_ParseUInt(v->text, 0, 10));
    }
    if (v->tag == VT_HANDLE) return T(HandleKindOf(v));
    return 0;
}

}  // namespace

int8_t Value_ToChar(const ScriptValue* v) {
    return NarrowValue<int8_t, TextRule::FirstByte, BigInteger_ToChar, BigFloat_ToChar>(v);
}
uint8_t Value_ToByte(const ScriptValue* v) {
    return NarrowValue<uint8_t, TextRule::FirstByte, BigInteger_ToUChar, BigFloat_ToUChar>(v);
}
int8_t Value_ToInt8(const ScriptValue* v) {
    return NarrowValue<int8_t, TextRule::Decimal, BigInteger_ToChar, BigFloat_ToChar>(v);
}
uint8_t Value_ToUInt8(const ScriptValue* v) {
    return NarrowValue<uint8_t, TextRule::Decimal, BigInteger_ToUChar, BigFloat_ToUChar>(v);
}
int16_t Value_ToInt16(const ScriptValue* v) {
    return NarrowValue<int16_t, TextRule::Decimal, BigInteger_ToShort, BigFloat_ToShort>(v);
}
uint16_t Value_ToUInt16(const ScriptValue* v) {
    return NarrowValue<uint16_t, TextRule::Decimal, BigInteger_ToUShort, BigFloat_ToUShort>(v);
}

int32_t Value_ToInt32(const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) {
        int64_t k;
        if (Value_SmallNumber(v, &k)) return Strtol32(k);
        return BigInteger_ToInt(Value_Integer(v));
    }
    if (Type_IsReal(v->tag)) {
        int64_t k;
        if (RealSmallInteger(v, &k)) return Strtol32(k);
        return BigFloat_ToInt(Value_Real(v));
    }
    if (v->tag == VT_STRING) return HasText(v) ? StrUtil_ParseInt(v->text, 0, 10) : 0;
    if (v->tag == VT_HANDLE) return int32_t(v->handle);
    return 0;
}

uint32_t Value_ToUInt32(const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) {
        int64_t k;
        if (Value_SmallNumber(v, &k)) return Strtoul32(k);
        return BigInteger_ToUInt(Value_Integer(v));
    }
    if (Type_IsReal(v->tag)) {
        int64_t k;
        if (RealSmallInteger(v, &k)) return Strtoul32(k);
        return BigFloat_ToUInt(Value_Real(v));
    }
    if (v->tag == VT_STRING) return HasText(v) ? StrUtil_ParseUInt(v->text, 0, 10) : 0;
    if (v->tag == VT_HANDLE) return v->handle;
    return 0;
}

int64_t Value_ToInt64(const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) {
        int64_t k;
        if (Value_SmallNumber(v, &k)) return k;
        return BigInteger_ToInt64(Value_Integer(v));
    }
    if (Type_IsReal(v->tag)) {
        int64_t k;
        if (RealSmallInteger(v, &k)) return k;
        return BigFloat_ToInt64(Value_Real(v));
    }
    if (v->tag == VT_STRING) return HasText(v) ? StrUtil_ParseInt64(v->text, 0, 10) : 0;
    if (v->tag == VT_HANDLE) return int64_t(int32_t(v->handle));
    return 0;
}

uint64_t Value_ToUInt64(const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) {
        int64_t k;
        if (Value_SmallNumber(v, &k)) return uint64_t(k);
        return BigInteger_ToUInt64(Value_Integer(v));
    }
    if (Type_IsReal(v->tag)) {
        int64_t k;
        if (RealSmallInteger(v, &k)) return uint64_t(k);
        return BigFloat_ToUInt64(Value_Real(v));
    }
    if (v->tag == VT_STRING) return HasText(v) ? StrUtil_ParseUInt64(v->text, 0, 10) : 0;
    if (v->tag == VT_HANDLE) return uint64_t(int64_t(int32_t(v->handle)));
    return 0;
}

float Value_ToFloat(const Interpreter* ip, const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) return BigInteger_ToFloat(Value_Integer(v));
    if (Type_IsReal(v->tag)) return BigFloat_ToFloat(Value_Real(v));
    if (v->tag == VT_STRING) return HasText(v) ? BigFloat_ToFloat(BigFloat_Parse(v->text, Value_Radix(ip))) : 0;
    if (v->tag == VT_HANDLE) {
        int32_t kind = HandleKindOf(v);
        float f;
        std::memcpy(&f, &kind, sizeof f);
        return f;
    }
    return 0;
}

double Value_ToDouble(const Interpreter* ip, const ScriptValue* v) {
    if (!v) return 0;
    if (Type_IsInteger(v->tag)) return BigInteger_ToDouble(Value_Integer(v));
    if (Type_IsReal(v->tag)) return BigFloat_ToDouble(Value_Real(v));
    if (v->tag == VT_STRING) return HasText(v) ? BigFloat_ToDouble(BigFloat_Parse(v->text, Value_Radix(ip))) : 0;
    if (v->tag == VT_HANDLE) return double(v->handle);
    return 0;
}

BigInteger Value_GetBigInteger(const Interpreter* ip, const ScriptValue* v) {
    if (v) {
        if (Type_IsInteger(v->tag)) return Value_Integer(v);
        if (Type_IsReal(v->tag)) return BigInteger_FromBigFloat(Value_Real(v));
        if (v->tag == VT_STRING && HasText(v)) return BigInteger_Parse(v->text, Value_Radix(ip));
        if (v->tag == VT_HANDLE) return BigInteger_FromUInt(v->handle);
    }
    return BigInteger{};
}

BigFloat Value_GetBigFloat(const Interpreter* ip, const ScriptValue* v) {
    if (v) {
        if (Type_IsInteger(v->tag)) return static_cast<const BigFloat&>(Value_Integer(v));
        if (Type_IsReal(v->tag)) return Value_Real(v);
        if (v->tag == VT_STRING && HasText(v)) return BigFloat_Parse(v->text, Value_Radix(ip));
        if (v->tag == VT_HANDLE) return BigFloat_FromUInt(v->handle);
    }
    return BigFloat{};
}

BigFloat Value_ToBigFloat(const Interpreter* ip, const ScriptValue* v) { return Value_GetBigFloat(ip, v); }

// ---- text ----

namespace {

// The decimal text of a small integer record, as the engine writes it: a minus
// for sign -1 (a zero included), then the digits. Null when the record is not
// a small integer or the text is not decimal.
char* SmallIntegerText(const BigFloat& n, int radix, int32_t* length) {
    int64_t k;
    if (radix != 10 || Value_GeneralPathOnly() || !Value_SmallInteger(static_cast<const BigInteger&>(n), &k))
        return nullptr;
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    uint64_t m = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
    do {
        *--p = char('0' + m % 10);
        m /= 10;
    } while (m);
    if (n.sign < 0) *--p = '-';
    char* text = CopyBytes(p, size_t(end - p));
    if (text && length) *length = int32_t(end - p);
    return text;
}

}  // namespace

char* Value_IntegerText(const BigInteger& n, int radix, int32_t* length) {
    if (char* text = SmallIntegerText(n, radix, length)) return text;
    int len = BigFloat_ToIntegerText(n, nullptr, radix);
    if (len < 0) len = 0;
    char* p = static_cast<char*>(std::calloc(size_t(len) + 1, 1));
    if (!p) Interp_OutOfMemory();
    if (len > 0) BigFloat_ToIntegerText(n, p, radix);
    if (length) *length = int32_t(std::strlen(p));  // the point and what follows are cut
    return p;
}

char* Value_RealText(const BigFloat& n, int radix, int32_t* length) {
    if (char* text = SmallIntegerText(n, radix, length)) return text;  // no point for an integer
    int len = BigFloat_ToText(n, nullptr, radix, -1);
    if (len < 0) len = 0;
    char* p = static_cast<char*>(std::calloc(size_t(len) + 1, 1));
    if (!p) Interp_OutOfMemory();
    if (len > 0) BigFloat_ToText(n, p, radix, -1);
    if (length) *length = int32_t(std::strlen(p));
    return p;
}

char* Value_ToCString(const Interpreter* ip, const ScriptValue* v, int32_t* length) {
    if (!v) return nullptr;
    char* text = nullptr;
    int32_t len = 0;
    if (v->tag == VT_STRING) {
        if (!HasText(v)) {
            if (length) *length = 0;
            return nullptr;
        }
        text = CopyBytes(v->text, size_t(v->length));
        len = v->length;
    } else if (Type_IsInteger(v->tag)) {
        text = Value_IntegerText(Value_Integer(v), Value_Radix(ip), &len);
    } else if (Type_IsReal(v->tag)) {
        text = Value_RealText(Value_Real(v), Value_Radix(ip), &len);
    } else if (v->tag == VT_HANDLE) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", v->handle);
        len = int32_t(std::strlen(buf));
        text = CopyBytes(buf, size_t(len));
    } else {
        return nullptr;
    }
    if (text && len == 0) {
        std::free(text);
        text = nullptr;
    }
    if (length) *length = text ? len : 0;
    return text;
}

// ---- constructors ----

namespace {

ScriptValue* NewFromTextImpl(const Interpreter* ip, uint8_t tag, const char* text, int32_t length, bool hexPrefix) {
    ScriptValue* v = Value_New(tag);
    if (!v) return nullptr;
    int radix = Value_Radix(ip);
    if (tag == VT_CHAR || tag == VT_BYTE) {
        Value_Integer(v) = BigInteger_FromInt(text ? (unsigned char)text[0] : 0);
    } else if (Type_IsInteger(tag)) {
        if (text) {
            if (hexPrefix && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
                Value_Integer(v) = BigInteger_Parse(text, 16);
            else Value_Integer(v) = BigInteger_Parse(text, radix);
        }
    } else if (Type_IsReal(tag)) {
        if (text) Value_Real(v) = BigFloat_Parse(text, radix);
    } else if (tag == VT_STRING) {
        size_t n = 0;
        if (text) n = length > 0 ? size_t(length) : std::strlen(text);
        if (n > 0) {
            v->text = CopyBytes(text, n);
            if (!v->text) {
                Value_Free(v);
                return nullptr;
            }
            v->length = int32_t(n);
        }
    } else if (tag == VT_HANDLE) {
        if (text) SetHandleFromNumber(v, Win32_strtoul(text, nullptr, 16));
    }
    return v;
}

// Builds a value of the tag from a primitive number: integer tags and real tags
// through the typed assignments, string as decimal text, handle as the id.
template <typename T> ScriptValue* NewPrimitive(uint8_t tag, T n, const char* format, uint32_t handleNumber) {
    if (!Type_IsKnown(tag)) return nullptr;
    if (tag == VT_STRING) {
        char buf[32];
        if constexpr (std::is_signed_v<T>) std::snprintf(buf, sizeof buf, format, (long long)n);
        else std::snprintf(buf, sizeof buf, format, (unsigned long long)n);
        return NewWithText(tag, buf);
    }
    ScriptValue* v = Value_New(tag);
    if (!v) return nullptr;
    if (Type_IsInteger(tag)) {
        // (A number within int64 is given its canonical record, as the engine
        // would build it.)
        if (!Value_GeneralPathOnly() && (std::is_signed_v<T> || uint64_t(n) <= uint64_t(INT64_MAX)))
            Value_SetSmall(v, int64_t(n));
        else if constexpr (std::is_signed_v<T>) BigInteger_AssignInt64(Value_Integer(v), int64_t(n));
        else BigInteger_AssignUInt64(Value_Integer(v), uint64_t(n));
    } else if (Type_IsReal(tag)) {
        if constexpr (std::is_signed_v<T>) BigFloat_AssignInt64(Value_Real(v), int64_t(n));
        else BigFloat_AssignUInt64(Value_Real(v), uint64_t(n));
    } else {
        SetHandleFromNumber(v, handleNumber);
    }
    return v;
}

}  // namespace

ScriptValue* Value_NewFromText(const Interpreter* ip, uint8_t tag, const char* text, int32_t length) {
    return NewFromTextImpl(ip, tag, text, length, true);
}

ScriptValue* Value_NewFromBuffer(const Interpreter* ip, uint8_t tag, const char* text, int32_t length) {
    return NewFromTextImpl(ip, tag, text, length, false);
}

ScriptValue* Value_NewEmptyString() { return Value_New(VT_STRING); }

ScriptValue* Value_NewInt8(uint8_t tag, int8_t n) { return NewPrimitive(tag, n, "%lld", uint32_t(int32_t(n))); }
ScriptValue* Value_NewUInt8(uint8_t tag, uint8_t n) { return NewPrimitive(tag, n, "%llu", uint32_t(n)); }
ScriptValue* Value_NewInt16(uint8_t tag, int16_t n) { return NewPrimitive(tag, n, "%lld", uint32_t(int32_t(n))); }
ScriptValue* Value_NewUInt16(uint8_t tag, uint16_t n) { return NewPrimitive(tag, n, "%llu", uint32_t(n)); }
ScriptValue* Value_NewInt32(uint8_t tag, int32_t n) { return NewPrimitive(tag, n, "%lld", uint32_t(n)); }
ScriptValue* Value_NewUInt32(uint8_t tag, uint32_t n) { return NewPrimitive(tag, n, "%llu", n); }
ScriptValue* Value_NewInt64(uint8_t tag, int64_t n) { return NewPrimitive(tag, n, "%lld", uint32_t(uint64_t(n))); }
ScriptValue* Value_NewUInt64(uint8_t tag, uint64_t n) { return NewPrimitive(tag, n, "%llu", uint32_t(n)); }

ScriptValue* Value_NewFromBigInteger(const Interpreter* ip, uint8_t tag, const BigInteger& n) {
    if (!Type_IsKnown(tag)) return nullptr;
    ScriptValue* v = Value_New(tag);
    if (!v) return nullptr;
    if (Type_IsInteger(tag)) {
        Value_Integer(v) = n;
    } else if (Type_IsReal(tag)) {
        Value_Real(v) = static_cast<const BigFloat&>(n);
    } else if (tag == VT_STRING) {
        int32_t len = 0;
        char* text = Value_IntegerText(n, Value_Radix(ip), &len);
        if (text && len > 0) {
            v->text = text;
            v->length = len;
        } else {
            std::free(text);
        }
    } else {
        SetHandleFromNumber(v, uint32_t(BigInteger_ToInt(n)));
    }
    return v;
}

ScriptValue* Value_NewFromBigFloat(const Interpreter* ip, uint8_t tag, const BigFloat& n) {
    if (!Type_IsKnown(tag)) return nullptr;
    ScriptValue* v = Value_New(tag);
    if (!v) return nullptr;
    if (Type_IsInteger(tag)) {
        Value_Integer(v) = BigInteger_FromBigFloat(n);
    } else if (Type_IsReal(tag)) {
        Value_Real(v) = n;
    } else if (tag == VT_STRING) {
        int32_t len = 0;
        char* text = Value_RealText(n, Value_Radix(ip), &len);
        if (text && len > 0) {
            v->text = text;
            v->length = len;
        } else {
            std::free(text);
        }
    } else {
        SetHandleFromNumber(v, uint32_t(BigFloat_ToInt(n)));
    }
    return v;
}

ScriptValue* Value_NewHandle(uint8_t tag, const HandleRecord* record) {
    uint32_t id = record ? record->id : 0;
    if (tag == VT_HANDLE) {
        ScriptValue* v = Value_New(tag);
        if (v) v->handle = id;
        return v;
    }
    if (Type_IsNumeric(tag)) return Value_NewUInt32(tag, id);
    if (tag == VT_STRING) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", id);
        return NewWithText(tag, buf);
    }
    return nullptr;
}

// ---- narrowing ----

namespace {

// Narrowing a small integer (Value_SmallInteger) computes the type's value
// directly with the 32-bit readers' rules. When the value is unchanged and n is
// already canonical (exponent 0, no trailing decimal zero in the mantissa, or
// the positive zero) n itself is the result; otherwise the canonical record of
// the narrowed value is built, the same record the general path rebuilds from
// the value's text.
bool IsCanonicalInteger(const BigInteger& n) {
    if (n.exponent != 0) return false;
    uint64_t m = (uint64_t(n.mantissa.words[1]) << 32) | n.mantissa.words[0];
    return m == 0 ? n.sign == 1 : m % 10 != 0;
}

using value_detail::NarrowSmallValue;

// Writes the narrowed record into *out, which may be n itself.
bool NarrowSmall(int tag, const BigInteger& n, BigInteger* out) {
    int64_t k;
    if (!Value_SmallInteger(n, &k)) return false;
    int64_t v;
    if (!NarrowSmallValue(tag, k, &v)) {
        if (tag != VT_UINT64) return false;
        *out = BigInteger_FromUInt64(uint64_t(k));
        return true;
    }
    if (v == k && IsCanonicalInteger(n)) {
        if (out != &n) *out = n;
    } else {
        Value_SetInt64Record(*out, v);
    }
    return true;
}

}  // namespace

void BigInteger_NarrowToTypeInto(int tag, const BigInteger& n, BigInteger* out) {
    if (NarrowSmall(tag, n, out)) return;
    if (tag == VT_BIGINT) {
        if (out != &n) *out = n;
        return;
    }
    *out = BigInteger_NarrowToTypeGeneral(tag, n);
}

BigInteger BigInteger_NarrowToType(int tag, const BigInteger& n) {
    BigInteger out;
    if (NarrowSmall(tag, n, &out)) return out;
    return BigInteger_NarrowToTypeGeneral(tag, n);
}

BigInteger BigInteger_NarrowToTypeGeneral(int tag, const BigInteger& n) {
    switch (tag) {
        case VT_CHAR:
        case VT_INT8: return BigInteger_FromInt(BigInteger_ToChar(n));
        case VT_BYTE:
        case VT_UINT8: return BigInteger_FromInt(BigInteger_ToUChar(n));
        case VT_INT16: return BigInteger_FromInt(BigInteger_ToShort(n));
        case VT_UINT16: return BigInteger_FromInt(BigInteger_ToUShort(n));
        case VT_INT: return BigInteger_FromInt(BigInteger_ToInt(n));
        case VT_UINT32: return BigInteger_FromUInt(BigInteger_ToUInt(n));
        case VT_INT64: return BigInteger_FromInt64(BigInteger_ToInt64(n));
        case VT_UINT64: return BigInteger_FromUInt64(BigInteger_ToUInt64(n));
        case VT_BIGINT: return n;
        default: return BigInteger{};
    }
}

bool Value_SetSmallRealRecord(int tag, int64_t k, BigFloat& out) {
    if (!Value_RealKeepsInteger(tag, k)) return false;
    Value_SetInt64Record(out, k);
    return true;
}

BigInteger BigFloat_NarrowToIntType(int tag, const BigFloat& n) {
    // An integral non-zero number narrows by its value, as an integer record does.
    int64_t k, v;
    if (!Value_GeneralPathOnly() && Type_IsInteger(tag) && Value_SmallInteger(static_cast<const BigInteger&>(n), &k) &&
        k != 0 && Value_NarrowSmallInt64(tag, k, &v)) {
        BigInteger out;
        Value_SetInt64Record(out, v);
        return out;
    }
    switch (tag) {
        case VT_CHAR:
        case VT_INT8: return BigInteger_FromInt(BigFloat_ToChar(n));
        case VT_BYTE:
        case VT_UINT8: return BigInteger_FromInt(BigFloat_ToUChar(n));
        case VT_INT16: return BigInteger_FromInt(BigFloat_ToShort(n));
        case VT_UINT16: return BigInteger_FromInt(BigFloat_ToUShort(n));
        case VT_INT: return BigInteger_FromInt(BigFloat_ToInt(n));
        case VT_UINT32: return BigInteger_FromUInt(BigFloat_ToUInt(n));
        case VT_INT64: return BigInteger_FromInt64(BigFloat_ToInt64(n));
        case VT_UINT64: return BigInteger_FromUInt64(BigFloat_ToUInt64(n));
        case VT_BIGINT: return BigInteger_FromBigFloat(n);
        default: return BigInteger{};
    }
}

BigFloat BigInteger_ToBigFloatOfType(int tag, const BigInteger& n) {
    BigFloat r;
    int64_t k;
    if ((tag == VT_FLOAT || tag == VT_FLOAT64) && !Value_GeneralPathOnly() && Value_SmallInteger(n, &k) &&
        Value_SetSmallRealRecord(tag, k, r))
        return r;
    switch (tag) {
        case VT_FLOAT: BigFloat_AssignFloat(r, float(BigInteger_ToInt(n))); return r;
        case VT_FLOAT64: BigFloat_AssignDouble(r, double(BigInteger_ToInt64(n))); return r;
        case VT_BIGFLOAT: return static_cast<const BigFloat&>(n);
        default: return r;
    }
}

namespace {

// Narrowing a short decimal n = m x 10^e (m below 2^64, not zero) to float
// or float64 is a conversion to the nearest binary value and back through
// its "%.5f" or "%.13f" text. The text is n again when e keeps to those
// decimals and either the type holds n exactly (5^-e divides m and what is
// left, its twos gone, fits the type's 24 or 53 bits) or n is small enough
// that the binary value lies nearer to n than half a last decimal: below
// 128 for float (half an ulp, twice rounded, under 3.9 x 10^-6 < 5 x 10^-6)
// and below 256 for float64 (under 1.5 x 10^-14 < 5 x 10^-14). The record
// is then n's canonical one: *m and *e its mantissa and exponent. False: the
// conversion decides.
bool NarrowKeepsDecimal(int tag, const BigFloat& n, uint64_t* mOut, int32_t* eOut) {
    if (!Value_HighWordsZero(n.mantissa)) return false;
    uint64_t m = (uint64_t(n.mantissa.words[1]) << 32) | n.mantissa.words[0];
    if (m == 0) return false;
    int32_t e = n.exponent;
    while (m % 10 == 0) {
        m /= 10;
        ++e;
    }
    const bool f32 = tag == VT_FLOAT;
    if (e > 0 || e < (f32 ? -5 : -13)) return false;
    static constexpr uint64_t kP10[14] = {1,         10,         100,         1000,         10000,
                                          100000,    1000000,    10000000,    100000000,    1000000000,
                                          10000000000, 100000000000, 1000000000000, 10000000000000};
    // 5^k and its inverse modulo 2^64: m is a multiple of 5^k exactly when
    // m x 5^-k (mod 2^64), which is then the quotient, is at most
    // (2^64 - 1) / 5^k. (No hardware division on the way.)
    static constexpr struct Fives {
        uint64_t p[14], inv[14], limit[14];
        constexpr Fives() : p{}, inv{}, limit{} {
            uint64_t pk = 1;
            for (int k = 0; k < 14; ++k) {
                uint64_t x = pk;  // Newton: x = x (2 - pk x) doubles the correct low bits
                for (int i = 0; i < 6; ++i) x *= 2 - pk * x;
                p[k] = pk;
                inv[k] = x;
                limit[k] = ~uint64_t(0) / pk;
                pk *= 5;
            }
        }
    } kFives;
    const int k = -e;
    if (m >= (f32 ? 128 : 256) * kP10[k]) {
        const uint64_t odd = m * kFives.inv[k];
        if (odd > kFives.limit[k]) return false;
        if ((odd >> __builtin_ctzll(odd)) >> (f32 ? 24 : 53)) return false;
    }
    *mOut = m;
    *eOut = e;
    return true;
}

}  // namespace

void BigFloat_NarrowInto(int tag, const BigFloat& n, BigFloat* out) {
    int64_t k;
    // A zero keeps the general path (the sign it is written with).
    if ((tag == VT_FLOAT || tag == VT_FLOAT64) && !Value_GeneralPathOnly()) {
        if (Value_SmallInteger(static_cast<const BigInteger&>(n), &k) && k != 0 && Value_RealKeepsInteger(tag, k)) {
            Value_SetInt64Record(*out, k);
            return;
        }
        uint64_t m;
        int32_t e;
        if (NarrowKeepsDecimal(tag, n, &m, &e)) {
            // (Written in the pieces Value_SetInt64Record writes, n read first.)
            const int32_t sign = n.sign < 0 ? -1 : 1;
            if (!HighWordsZero(out->mantissa)) ZeroMantissa(out->mantissa);
            SetLowWords(out->mantissa, m);
            out->exponent = int16_t(e);
            out->sign = sign;
            return;
        }
    }
    switch (tag) {
        case VT_FLOAT: BigFloat_AssignFloat(*out, BigFloat_ToFloat(n)); return;
        case VT_FLOAT64: BigFloat_AssignDouble(*out, BigFloat_ToDouble(n)); return;
        case VT_BIGFLOAT:
            if (out != &n) *out = n;
            return;
        default: *out = BigFloat(); return;
    }
}

BigFloat BigFloat_NarrowToType(int tag, const BigFloat& n) {
    BigFloat r;
    BigFloat_NarrowInto(tag, n, &r);
    return r;
}

BigInteger Value_ToBigIntegerOfType(const Interpreter* ip, int tag, const ScriptValue* v) {
    if (!v) return BigInteger{};
    if (Type_IsInteger(v->tag)) return BigInteger_NarrowToType(tag, Value_Integer(v));
    if (Type_IsReal(v->tag)) return BigFloat_NarrowToIntType(tag, Value_Real(v));
    if (v->tag == VT_STRING) {
        if (!HasText(v)) return BigInteger{};
        return BigFloat_NarrowToIntType(tag, BigFloat_Parse(v->text, Value_Radix(ip)));
    }
    return BigInteger{};
}

BigFloat Value_ToBigFloatOfType(const Interpreter* ip, int tag, const ScriptValue* v) {
    if (!v) return BigFloat{};
    if (Type_IsInteger(v->tag)) return BigInteger_ToBigFloatOfType(tag, Value_Integer(v));
    if (Type_IsReal(v->tag)) return BigFloat_NarrowToType(tag, Value_Real(v));
    if (v->tag == VT_STRING) {
        if (!HasText(v)) return BigFloat{};
        return BigFloat_NarrowToType(tag, BigFloat_Parse(v->text, Value_Radix(ip)));
    }
    if (v->tag == VT_HANDLE) return BigFloat_FromUInt(v->handle);
    return BigFloat{};
}
