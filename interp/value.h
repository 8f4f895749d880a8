// Script values: one heap record per value with a type tag and one field per
// class of value (text, number, handle). Every integer type computes in a
// BigInteger and every real type in a BigFloat; a number that is an exact
// small integer is held in place and its record made only when one is asked
// for. Numbers cross between types as text, so conversions keep the
// truncation and saturation of the 32-bit runtime's text readers.
//
// A handle value holds the 32-bit id of a HandleRecord in the handle registry
// (never an address). Read as a number it is that id; read as text, the id in
// lower-case hexadecimal; a number or text turned back into a handle finds the
// same record, and one that names no live record gives the empty handle (0).
//
// Functions that read or write number text use the interpreter's radix; they
// take the interpreter first (null means radix 10).
#pragma once

#include <atomic>
#include <cstdint>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interp/handles.h"
#include "interp/types.h"
#include "numeric/bigfloat.h"
#include "numeric/biginteger.h"

struct Interpreter;

struct ScriptValue {
    uint8_t tag = 0;  // ValueType
    // Where the number of the integer and real tags is: false, the exact
    // integer small (|small| < 2^62, whose record is the canonical one,
    // Value_SetInt64Record); true, the record *number. A string or handle
    // value holds the number 0 in place.
    mutable bool numberInRecord = false;
    int32_t status = 0;    // -1 after an operator met unusable operands
    char* text = nullptr;  // string bytes (malloc'd, NUL-terminated); null when empty
    int32_t length = 0;    // byte length of text (NULs inside count)
    uint32_t handle = 0;   // handle registry id; 0 is the empty handle
    // What is known of where the text's first NUL byte is: none of the first
    // nulFrom bytes is one. It holds only for the text block and length it was
    // made for (nulText, nulLength); every writer that puts a new text in place
    // or changes bytes of one forgets it (Value_ForgetNul), the appends carry it
    // over, and Value_TextLength records what it scans.
    mutable const char* nulText = nullptr;
    mutable int32_t nulLength = 0;
    mutable int32_t nulFrom = 0;
    mutable int64_t small = 0;
    // The number record block: made when a number first needs a record and
    // kept with the value (and with its pooled record) until it is freed; its
    // contents mean something only while numberInRecord is set.
    mutable BigFloat* number = nullptr;
};
static_assert(sizeof(ScriptValue) <= 64, "a value record stays within 64 bytes");

namespace value_detail {
// The zero record a value without a number record reads as.
extern const BigFloat kZeroNumber;
// Puts the value's number in its record (making the block when it has none)
// and returns the record.
BigFloat& MakeNumberRecord(const ScriptValue* v);
}  // namespace value_detail

// The number record of a value: the integer (integer tags) or the real (real
// tags) the value holds, as one record; a number held in place is written
// into the record first. A reference stays valid until the value is freed,
// and shows the number only until the value is given one in place
// (Value_SetSmall, Value_ClearNumber). Values are read and written only
// through these and the helpers below.
inline BigFloat& Value_Number(ScriptValue* v) {
    if (__builtin_expect(v->numberInRecord, 1)) return *v->number;
    return value_detail::MakeNumberRecord(v);
}
inline const BigFloat& Value_Number(const ScriptValue* v) {
    if (__builtin_expect(v->numberInRecord, 1)) return *v->number;
    if (v->small == 0) return value_detail::kZeroNumber;
    return value_detail::MakeNumberRecord(v);
}
inline BigInteger& Value_Integer(ScriptValue* v) { return static_cast<BigInteger&>(Value_Number(v)); }
inline const BigInteger& Value_Integer(const ScriptValue* v) {
    return static_cast<const BigInteger&>(Value_Number(v));
}
inline BigFloat& Value_Real(ScriptValue* v) { return Value_Number(v); }
inline const BigFloat& Value_Real(const ScriptValue* v) { return Value_Number(v); }
// Gives the value the number 0 in place (the zero record).
inline void Value_ClearNumber(ScriptValue* v) {
    v->numberInRecord = false;
    v->small = 0;
}

// Type names: "string", "char", ..., "handle" to their tags; -1 for any other
// name (including "void"); 26 for a null name.
int Type_FromName(const char* name);
// The first name of a tag ("int" for 33), or "" for other tags.
const char* Type_Name(int tag);

// ---- allocation, release, copy ----
// Memory for values and their texts that cannot be had ends the run
// (Interp_OutOfMemory): no value is ever replaced by an empty one for want of it.
ScriptValue* Value_New(uint8_t tag);
void Value_Free(ScriptValue* value);
// The destination (a fresh value) takes the source's tag and the field of its
// class; status and other fields are left alone.
void Value_CopyInto(ScriptValue* dst, const ScriptValue* src);
// Gives dst the number of src (the record copied, or the number in place);
// the tags and other fields are left alone.
void Value_CopyNumber(ScriptValue* dst, const ScriptValue* src);
// A new copy of the value (tag, field and status), or null for null.
ScriptValue* Value_Copy(const ScriptValue* src);
// What Value_Copy of a string value gives, made by taking its text instead
// of copying it (and what is known of its NUL bytes); the source is left
// with the empty text.
ScriptValue* Value_TakeString(ScriptValue* src);
// A string value's text given to a string variable (what converting a copy
// of it into the variable stores); the value keeps the variable's old text.
void Value_MoveText(ScriptValue* var, ScriptValue* v);

// The longest text a string value holds (a concatenation that would be
// longer cannot be had, and ends the run as memory that runs out does).
constexpr int32_t kMaxTextLength = 0x7ffffffe;

// Appends n bytes to a string value's text in place (they may be the value's
// own; null bytes: n NUL bytes). The allocation grows geometrically, so a
// text built by appends costs amortised O(appended bytes); its spare room is
// asked of the allocator (malloc_usable_size), so a text made anywhere else
// can be appended to. The caller keeps the total within kMaxTextLength.
void Value_AppendBytes(ScriptValue* v, const char* bytes, int32_t n);

// Forgets what is known of the value's NUL bytes: called by every writer that
// gives a value a new text or changes bytes of its text in place (a new value
// from Value_New knows nothing yet).
inline void Value_ForgetNul(ScriptValue* v) { v->nulText = nullptr; }
// Records that none of the first n bytes of the value's present text is NUL.
inline void Value_KnowNulFree(ScriptValue* v, int32_t n) {
    v->nulText = v->text;
    v->nulLength = v->length;
    v->nulFrom = n;
}
// Bytes of a string value's text before its first NUL byte (its whole length
// when there is none): the scan starts past the bytes known to hold none, and
// what it finds is recorded, so a text built by appends is read once in all.
// With the shortcuts off (Value_GeneralPathOnly) the whole text is scanned and
// nothing is recorded.
int32_t Value_TextLengthScanned(const ScriptValue* v);
inline bool Value_GeneralPathOnly();
inline int32_t Value_TextLength(const ScriptValue* v) {
    // (A text known to hold no NUL at all is its length, without a scan.)
    if (v->text && v->length > 0 && v->nulText == v->text && v->nulLength == v->length && v->nulFrom == v->length &&
        !Value_GeneralPathOnly())
        return v->length;
    return Value_TextLengthScanned(v);
}

// ---- getters (a null value reads as 0 / empty / the empty handle) ----
int8_t Value_ToChar(const ScriptValue* v);
uint8_t Value_ToByte(const ScriptValue* v);
int8_t Value_ToInt8(const ScriptValue* v);
uint8_t Value_ToUInt8(const ScriptValue* v);
int16_t Value_ToInt16(const ScriptValue* v);
uint16_t Value_ToUInt16(const ScriptValue* v);
int32_t Value_ToInt32(const ScriptValue* v);
uint32_t Value_ToUInt32(const ScriptValue* v);
int64_t Value_ToInt64(const ScriptValue* v);
uint64_t Value_ToUInt64(const ScriptValue* v);
float Value_ToFloat(const Interpreter* ip, const ScriptValue* v);
double Value_ToDouble(const Interpreter* ip, const ScriptValue* v);
BigInteger Value_GetBigInteger(const Interpreter* ip, const ScriptValue* v);
BigFloat Value_GetBigFloat(const Interpreter* ip, const ScriptValue* v);
BigFloat Value_ToBigFloat(const Interpreter* ip, const ScriptValue* v);
// The live record of a handle value, or null (other tags, empty or stale handle).
HandleRecord* Value_GetHandle(const ScriptValue* v);
// The handle's number (its registry id); 0 for other tags and the empty handle.
uint32_t Value_HandleNumber(const ScriptValue* v);
// Text of the value (malloc'd, NUL-terminated; the caller frees it with free),
// or null: an empty string or text gives null with length 0; a null value or an
// unknown tag gives null without writing the length.
char* Value_ToCString(const Interpreter* ip, const ScriptValue* v, int32_t* length = nullptr);

// ---- constructors (none of them narrows) ----
ScriptValue* Value_NewFromText(const Interpreter* ip, uint8_t tag, const char* text, int32_t length);
ScriptValue* Value_NewFromBuffer(const Interpreter* ip, uint8_t tag, const char* text, int32_t length);
ScriptValue* Value_NewEmptyString();
ScriptValue* Value_NewInt8(uint8_t tag, int8_t n);
ScriptValue* Value_NewUInt8(uint8_t tag, uint8_t n);
ScriptValue* Value_NewInt16(uint8_t tag, int16_t n);
ScriptValue* Value_NewUInt16(uint8_t tag, uint16_t n);
ScriptValue* Value_NewInt32(uint8_t tag, int32_t n);
ScriptValue* Value_NewUInt32(uint8_t tag, uint32_t n);
ScriptValue* Value_NewInt64(uint8_t tag, int64_t n);
ScriptValue* Value_NewUInt64(uint8_t tag, uint64_t n);
ScriptValue* Value_NewFromBigInteger(const Interpreter* ip, uint8_t tag, const BigInteger& n);
ScriptValue* Value_NewFromBigFloat(const Interpreter* ip, uint8_t tag, const BigFloat& n);
// handle: the record's id (null: the empty handle); integer and real tags: the
// id as a number; string: the id in "%x".
ScriptValue* Value_NewHandle(uint8_t tag, const HandleRecord* record);

// ---- narrowing to the range and precision of a tag (other tags give 0) ----
BigInteger BigInteger_NarrowToType(int tag, const BigInteger& n);
// The same without the shortcut for values that already fit (for tests).
BigInteger BigInteger_NarrowToTypeGeneral(int tag, const BigInteger& n);
// BigInteger_NarrowToType written into *out (which may be n itself).
void BigInteger_NarrowToTypeInto(int tag, const BigInteger& n, BigInteger* out);
namespace value_detail {
// The 32-bit text readers' saturation (strtol, strtoul) of a 64-bit integer.
inline int32_t Strtol32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline uint32_t Strtoul32(int64_t v) {
    uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    if (mag > UINT32_MAX) return UINT32_MAX;
    return v < 0 ? uint32_t(0u - uint32_t(mag)) : uint32_t(mag);
}
// The value of a small integer k narrowed to an integer tag other than bigint
// (the 32-bit readers' rules); false for a negative k into uint64 (a number
// above 2^63) and for other tags.
inline bool NarrowSmallValue(int tag, int64_t k, int64_t* out) {
    switch (tag) {
        case VT_CHAR:
        case VT_INT8: *out = int8_t(Strtol32(k)); return true;
        case VT_BYTE:
        case VT_UINT8: *out = uint8_t(Strtoul32(k)); return true;
        case VT_INT16: *out = int16_t(Strtol32(k)); return true;
        case VT_UINT16: *out = uint16_t(Strtoul32(k)); return true;
        case VT_INT: *out = Strtol32(k); return true;
        case VT_UINT32: *out = Strtoul32(k); return true;
        case VT_INT64: *out = k; return true;
        case VT_UINT64: *out = k; return k >= 0;
        default: return false;
    }
}
}  // namespace value_detail

// The narrowed value of an exact integer |k| < 2^62 for an integer tag, the
// record of which is Value_IntegerFromInt64 of *out; false when the result
// does not fit that form (a negative k into uint64) or for other tags.
__attribute__((always_inline)) inline bool Value_NarrowSmallInt64(int tag, int64_t k, int64_t* out) {
    if (k <= -(int64_t(1) << 62) || k >= (int64_t(1) << 62)) return false;
    if (tag == VT_BIGINT) {
        *out = k;
        return true;
    }
    return value_detail::NarrowSmallValue(tag, k, out);
}
BigInteger BigFloat_NarrowToIntType(int tag, const BigFloat& n);
BigFloat BigInteger_ToBigFloatOfType(int tag, const BigInteger& n);
// Writes Value_IntegerFromInt64(k) into out when the real tag keeps the integer
// k exactly (float: |k| <= 2^24, float64: |k| <= 2^53, bigfloat: any), which is
// then what both conversions to that tag give for k; false otherwise.
bool Value_SetSmallRealRecord(int tag, int64_t k, BigFloat& out);
// Whether the real tag keeps the integer k exactly: float and float64 hold
// every integer up to 2^24 and 2^53 and write it back without a fraction;
// bigfloat holds all of them (false for other tags but for 0).
inline bool Value_RealKeepsInteger(int tag, int64_t k) {
    int64_t limit = tag == VT_FLOAT ? int64_t(1) << 24 : tag == VT_FLOAT64 ? int64_t(1) << 53 : 0;
    if (tag == VT_BIGFLOAT) limit = INT64_MAX;
    return k >= -limit && k <= limit;
}
BigFloat BigFloat_NarrowToType(int tag, const BigFloat& n);
// The same record written into *out (which may be n itself), in place: a
// short outcome writes only the words it uses over a record whose words
// above them are zero.
void BigFloat_NarrowInto(int tag, const BigFloat& n, BigFloat* out);
BigInteger Value_ToBigIntegerOfType(const Interpreter* ip, int tag, const ScriptValue* v);
BigFloat Value_ToBigFloatOfType(const Interpreter* ip, int tag, const ScriptValue* v);

// Whether the words of a mantissa above its low 64 bits are all zero. The tail
// is read in 16-byte pieces at the offsets the records are written with, so
// that a record stored just before is read from the stores in flight.
inline bool Value_HighWordsZero(const Int1024& x) {
#if defined(__SSE2__)
    const char* p = reinterpret_cast<const char*>(x.words);
    __m128i acc = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 8);
    for (int i = 16; i < int(sizeof x.words); i += 16)
        acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xffff;
#else
    uint32_t high = 0;
    for (int i = 2; i < Int1024::kWords; ++i) high |= x.words[i];
    return high == 0;
#endif
}

// Reads an integer record whose exponent is 0 to 18 and whose magnitude is
// below 2^62 as an exact 64-bit number; false for any other record.
inline bool Value_SmallInteger(const BigInteger& n, int64_t* out) {
    if (n.exponent < 0 || n.exponent > 18) return false;
    const uint32_t* w = n.mantissa.words;
    if (!Value_HighWordsZero(n.mantissa)) return false;
    uint64_t m = (uint64_t(w[1]) << 32) | w[0];
    for (int e = n.exponent; e > 0; --e) {  // trailing zeros held in the exponent
        if (m > (uint64_t(1) << 62) / 10) return false;
        m *= 10;
    }
    if (m >> 62) return false;
    *out = n.sign < 0 ? -int64_t(m) : int64_t(m);
    return true;
}
// Whether a record that Value_SmallInteger reads is the canonical record of
// its number (Value_SetInt64Record): no trailing decimal zero in the mantissa,
// a zero with exponent 0 and sign +1.
inline bool Value_SmallCanonical(const BigFloat& r) {
    uint64_t m = (uint64_t(r.mantissa.words[1]) << 32) | r.mantissa.words[0];
    if (m == 0) return r.exponent == 0 && r.sign == 1;
    return m % 10 != 0 && (r.sign == 1 || r.sign == -1);
}
// The canonical integer record of v (the record BigInteger_FromInt64 builds).
BigInteger Value_IntegerFromInt64(int64_t v);
// Writes that record in place (into an integer's or a real's field).
void Value_SetInt64Record(BigFloat& record, int64_t v);
// The canonical record's magnitude of v: its mantissa (without trailing
// decimal zeros) and exponent.
inline void Value_SmallRecordParts(int64_t v, uint64_t* mantissa, int* exponent) {
    uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    int e = 0;
    if (m != 0) {
        while (m % 10 == 0) {
            m /= 10;
            ++e;
        }
    }
    *mantissa = m;
    *exponent = e;
}
// Value_SetInt64Record into a record whose mantissa words above the low 64
// bits are known to be zero (one Value_SmallInteger has just read): only the
// low words, exponent and sign are written.
inline void Value_SetInt64RecordLow(BigFloat& r, int64_t v) {
    uint64_t m;
    int e;
    Value_SmallRecordParts(v, &m, &e);
#if defined(__SSE2__)
    // One store of the low 128 bits (words 2 and 3 are zero): a read of the
    // record soon after takes them whole from it.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.mantissa.words), _mm_set_epi64x(0, int64_t(m)));
#else
    r.mantissa.words[0] = uint32_t(m);
    r.mantissa.words[1] = uint32_t(m >> 32);
#endif
    r.exponent = int16_t(e);
    r.sign = v < 0 ? -1 : 1;
}

// Gives the value the number k, whose record is the canonical one
// (Value_SetInt64Record): in place when |k| < 2^62, else in the record.
inline void Value_SetSmall(ScriptValue* v, int64_t k) {
    if (__builtin_expect(k > -(int64_t(1) << 62) && k < (int64_t(1) << 62), 1)) {
        v->numberInRecord = false;
        v->small = k;
    } else {
        Value_SetInt64Record(Value_Number(v), k);
    }
}
// The value's number as an exact integer |k| < 2^62, when it is one held in
// place or a record Value_SmallInteger reads (a string or handle value reads
// 0); false otherwise.
inline bool Value_SmallNumber(const ScriptValue* v, int64_t* k) {
    if (!v->numberInRecord) {
        *k = v->small;
        return true;
    }
    return Value_SmallInteger(static_cast<const BigInteger&>(*v->number), k);
}
// The number k the value holds in place (whose record is the canonical one of
// k); false when it is in a record.
inline bool Value_SmallInPlace(const ScriptValue* v, int64_t* k) {
    *k = v->small;
    return !v->numberInRecord;
}
// Value_SmallNumber, but false for a zero record with the minus sign.
inline bool Value_SmallNumberSigned(const ScriptValue* v, int64_t* k) {
    if (!v->numberInRecord) {
        *k = v->small;
        return true;
    }
    return Value_SmallInteger(static_cast<const BigInteger&>(*v->number), k) && !(*k == 0 && v->number->sign < 0);
}
// Whether the value's number is held as the canonical record of a small
// integer (Value_SmallCanonical of its record; always so in place).
inline bool Value_NumberCanonical(const ScriptValue* v) {
    return !v->numberInRecord || Value_SmallCanonical(*v->number);
}
// Whether the value's number is the zero record a new value holds (mantissa
// 0, exponent 0, sign +1).
inline bool Value_NumberIsZeroRecord(const ScriptValue* v) {
    if (!v->numberInRecord) return v->small == 0;
    const BigFloat& r = *v->number;
    return r.exponent == 0 && r.sign == 1 && r.mantissa.words[0] == 0 && r.mantissa.words[1] == 0 &&
           Value_HighWordsZero(r.mantissa);
}

// Whether the small-number shortcuts of the values and operators are switched
// off (Value_SetGeneralPathOnly, for differential tests).
namespace value_detail {
extern std::atomic<bool> generalPathOnly;
}
inline bool Value_GeneralPathOnly() { return value_detail::generalPathOnly.load(std::memory_order_relaxed); }

// ---- text helpers ----
// The integer text (BigFloat_ToIntegerText) and the full real text of a number in
// the radix, malloc'd; *length receives the byte count (memory that cannot be
// had ends the run: Interp_OutOfMemory).
char* Value_IntegerText(const BigInteger& n, int radix, int32_t* length);
char* Value_RealText(const BigFloat& n, int radix, int32_t* length);
// Radix of the interpreter (10 for null).
int Value_Radix(const Interpreter* ip);
