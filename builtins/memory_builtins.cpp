// Memory builtins: memset, memcpy, memcmp, malloc, sizeof, mempack and
// memunpack. They treat a value as raw bytes: a string as its own bytes of
// explicit length, a fixed-width integer as its bytes in little-endian order.
// Every offset and count is cut to the value's own bytes, so nothing is read
// or written outside them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/alloc_guard.h"
#include "builtins/builtin_args.h"
#include "builtins/memory_builtins.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

constexpr size_t kNameSize = 128;

// (Used only for the value a handler returns: compiled code may take it
// without a record, Builtin_TakeSmallResult.)
ScriptValue* Int(int32_t n) {
    return Builtin_TakeSmallResult(VT_INT, n) ? Builtin_SmallResultMark() : Value_NewInt32(VT_INT, n);
}

}  // namespace

bool Value_ToRawBytes(ScriptValue* v, RawValueBytes* raw) {
    *raw = RawValueBytes{};
    if (!v) return false;
    raw->type = v->tag;
    uint8_t* b = raw->storage;
    auto put = [&](uint64_t n, int32_t width) {
        for (int32_t i = 0; i < width; ++i) b[i] = uint8_t(n >> (8 * i));
        raw->length = width;
        raw->data = b;
    };
    switch (v->tag) {
        case VT_STRING:
            Value_ForgetNul(v);  // its bytes may be written through raw->data
            raw->length = (v->text && v->length > 0) ? v->length : 0;
            raw->data = raw->length ? reinterpret_cast<uint8_t*>(v->text) : nullptr;
            return true;
        case VT_CHAR:
        case VT_INT8: put(uint8_t(BigInteger_ToChar(Value_Integer(v))), 1); return true;
        case VT_BYTE:
        case VT_UINT8: put(BigInteger_ToUChar(Value_Integer(v)), 1); return true;
        case VT_INT16: put(uint16_t(BigInteger_ToShort(Value_Integer(v))), 2); return true;
        case VT_UINT16: put(BigInteger_ToUShort(Value_Integer(v)), 2); return true;
        case VT_INT: put(uint32_t(BigInteger_ToInt(Value_Integer(v))), 4); return true;
        case VT_UINT32: put(BigInteger_ToUInt(Value_Integer(v)), 4); return true;
        case VT_INT64: put(uint64_t(BigInteger_ToInt64(Value_Integer(v))), 8); return true;
        case VT_UINT64: put(BigInteger_ToUInt64(Value_Integer(v)), 8); return true;
        default: return false;  // no raw form: 0 bytes
    }
}

ScriptValue* Value_FromRawBytes(const Interpreter* ip, const RawValueBytes& raw) {
    const uint8_t* b = raw.data;
    auto get = [&](int32_t width) {
        uint64_t n = 0;
        for (int32_t i = 0; i < width && i < raw.length; ++i) n |= uint64_t(b[i]) << (8 * i);
        return n;
    };
    switch (raw.type) {
        case VT_STRING:
            if (!b || raw.length <= 0) return Value_NewEmptyString();
            return Value_NewFromBuffer(ip, VT_STRING, reinterpret_cast<const char*>(b), raw.length);
        case VT_CHAR:
        case VT_INT8: return Value_NewInt8(raw.type, int8_t(get(1)));
        case VT_BYTE:
        case VT_UINT8: return Value_NewUInt8(raw.type, uint8_t(get(1)));
        case VT_INT16: return Value_NewInt16(raw.type, int16_t(get(2)));
        case VT_UINT16: return Value_NewUInt16(raw.type, uint16_t(get(2)));
        case VT_INT: return Value_NewInt32(raw.type, int32_t(get(4)));
        case VT_UINT32: return Value_NewUInt32(raw.type, uint32_t(get(4)));
        case VT_INT64: return Value_NewInt64(raw.type, int64_t(get(8)));
        case VT_UINT64: return Value_NewUInt64(raw.type, get(8));
        default: return nullptr;
    }
}

namespace {

void StoreRaw(Interpreter* ip, const char* name, const RawValueBytes& raw) {
    ScriptValue* v = Value_FromRawBytes(ip, raw);
    if (!v) return;
    Interpreter_AssignVariable(ip, name, v);
    Value_Free(v);
}

// (var, byte, count, offset): the variable is an output that is also the
// value read (or none).
ScriptValue* H_memset(Interpreter* ip, BuiltinArgs& a) {
    RawValueBytes raw;
    if (!Value_ToRawBytes(const_cast<ScriptValue*>(a[0]), &raw)) return nullptr;
    const int32_t offset = a.Int(3);
    int64_t count = a.Int(2);
    if (offset < 0 || offset >= raw.length || count <= 0) return nullptr;
    if (count > raw.length - offset) count = raw.length - offset;
    std::memset(raw.data + offset, Value_ToByte(a[1]), size_t(count));  // (the reader's own value)
    StoreRaw(ip, a.Output(0), raw);
    return nullptr;
}

// (var, source, count, target offset, source offset): the variable is an
// output that is also the value read (or none); the source is a value.
ScriptValue* H_memcpy(Interpreter* ip, BuiltinArgs& a) {
    // (A string source may be read where it is kept: its bytes are read from
    // a copy, since the raw view of a string marks its record.)
    ScriptValue* copied = a[1]->tag == VT_STRING ? Value_Copy(a[1]) : nullptr;
    if (a[1]->tag == VT_STRING && !copied) return nullptr;
    ScriptValue* src = copied ? copied : const_cast<ScriptValue*>(a[1]);
    RawValueBytes to, from;
    // (A 'w' value other than a string is the reader's own: its bytes may
    // change.)
    const bool ok = Value_ToRawBytes(const_cast<ScriptValue*>(a[0]), &to) && Value_ToRawBytes(src, &from);
    const int32_t toOff = a.Int(3);
    const int32_t fromOff = a.Int(4);
    int64_t count = a.Int(2);
    count = std::min<int64_t>(count, int64_t(to.length) - toOff);
    count = std::min<int64_t>(count, int64_t(from.length) - fromOff);
    if (ok && toOff >= 0 && fromOff >= 0 && count > 0) {
        std::memmove(to.data + toOff, from.data + fromOff, size_t(count));
        StoreRaw(ip, a.Output(0), to);
    }
    Value_Free(copied);
    return nullptr;
}

// The raw form of a value only read (memcmp, sizeof): a string's bytes are
// read where they are kept and nothing in the value changes.
void ReadRawBytes(const ScriptValue* v, RawValueBytes* raw) {
    if (Arg_IsString(v)) {
        *raw = RawValueBytes{};
        raw->type = VT_STRING;
        raw->length = (v->text && v->length > 0) ? v->length : 0;
        raw->data = raw->length ? reinterpret_cast<uint8_t*>(v->text) : nullptr;
        return;
    }
    Value_ToRawBytes(const_cast<ScriptValue*>(v), raw);  // (changes nothing but a string)
}

// (a, b, count, offset in a, offset in b)
ScriptValue* H_memcmp(Interpreter*, BuiltinArgs& a) {
    RawValueBytes ra, rb;
    ReadRawBytes(a[0], &ra);
    ReadRawBytes(a[1], &rb);
    const int32_t offA = a.Int(3);
    const int32_t offB = a.Int(4);
    if (offA < 0 || offB < 0) return Int(0);
    int64_t count = a.Int(2);
    count = std::min<int64_t>(count, int64_t(ra.length) - offA);
    count = std::min<int64_t>(count, int64_t(rb.length) - offB);
    if (count <= 0) return Int(0);
    const int r = std::memcmp(ra.data + offA, rb.data + offB, size_t(count));
    return Int(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

// (n): a string of n zero bytes.
ScriptValue* H_malloc(Interpreter*, BuiltinArgs& a) {
    const int32_t size = a.Int(0);
    if (size <= 0 || size == INT32_MAX) return Value_NewEmptyString();
    ScriptValue* v = Value_New(VT_STRING);
    if (!v) return nullptr;
    v->text = static_cast<char*>(std::calloc(size_t(size) + 1, 1));
    if (!v->text) {
        Builtin_SetLastError(17);
        return v;  // the empty string
    }
    v->length = size;
    return v;
}

// (any value, or none): the length of its raw form.
ScriptValue* H_sizeof(Interpreter*, BuiltinArgs& a) {
    RawValueBytes raw;
    ReadRawBytes(a[0], &raw);
    return Int(raw.length);
}

// (values...): the raw forms of all values joined.
ScriptValue* H_mempack(Interpreter* ip, BuiltinArgs& a) {
    std::string bytes;
    BuiltinItem item;
    while (a.Item(&item)) {
        ScriptValue* v = a.TakeItem();
        RawValueBytes raw;
        if (Value_ToRawBytes(v, &raw) && raw.length > 0) {
            try {
                bytes.append(reinterpret_cast<const char*>(raw.data), size_t(raw.length));
            } catch (...) {
                Value_Free(v);
                Builtin_SetLastError(17);
                a.Abandon();
                break;
            }
        }
        Value_Free(v);
    }
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX - 1)) return Value_NewEmptyString();
    return Value_NewFromBuffer(ip, VT_STRING, bytes.data(), int32_t(bytes.size()));
}

// (buffer, var...): fills the variables in order from the buffer's bytes.
ScriptValue* H_memunpack(Interpreter* ip, BuiltinArgs& a) {
    // The buffer's own copy: a variable filled may be the buffer itself.
    const std::string buffer(a.Text(0));
    const int32_t total = int32_t(buffer.size());
    int32_t pos = 0, filled = 0;
    BuiltinItem item;
    while (a.Item(&item, kItemName)) {
        // The name as a token buffer of kNameSize bytes holds it.
        const std::string name(item.name.substr(0, kNameSize - 1));
        ScriptValue* v = a.TakeItem();
        RawValueBytes raw;
        if (Value_ToRawBytes(v, &raw) && raw.length > 0 && pos < total) {
            const int32_t take = std::min(raw.length, total - pos);
            std::memcpy(raw.data, buffer.data() + pos, size_t(take));
            pos += take;
            ++filled;
            StoreRaw(ip, name.c_str(), raw);
        }
        Value_Free(v);
    }
    return Int(filled);
}

// Builtin family: Memory buffers
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"memset", Builtin_GuardValues<H_memset>, "wxiii", kNameSize},
    {"memcpy", Builtin_GuardValues<H_memcpy>, "wxyiii", kNameSize},
    {"memcmp", Builtin_GuardValues<H_memcmp>, "xxiii"},
    {"malloc", Builtin_GuardValues<H_malloc>, "i"},
    {"sizeof", Builtin_GuardValues<H_sizeof>, "x"},
    {"mempack", Builtin_GuardValues<H_mempack>, "+"},
    {"memunpack", Builtin_GuardValues<H_memunpack>, "s+"},
};

}  // namespace

void Builtins_InstallMemory() { Builtin_InstallRows(kRows); }
