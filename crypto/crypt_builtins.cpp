// The Crypt_* builtins: crypt contexts (handle kind 2) that run the chaining
// modes, and bare algorithm objects (handle kind 3) driven step by step.
//
// Handles: a handle of another kind gives no value; an empty, closed or
// failed handle (one whose object could not be made) gives the builtin's
// failure value and error 15. Results that could not be computed are
// reported as failures (result 0, length 0, an empty output) and never hand
// the input back as output.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "builtins/builtin_args.h"
#include "builtins/handle_args.h"
#include "crypto/cipher_algorithm.h"
#include "crypto/cipher_classes.h"
#include "crypto/crypt_context.h"
#include "crypto/crypt_install.h"
#include "crypto/primitives/secure_wipe.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "interp/variables.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kErrBadHandle = 15;
constexpr int32_t kErrNoMemory = 17;

ScriptValue* Byte(uint8_t n) { return Value_NewUInt8(VT_BYTE, n); }
ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }

enum class Target {
    OtherKind,  // a live handle of another kind: no value
    NoObject,   // empty, closed, or a failed creation: the failure value
    Live,
};

template <typename T> Target Resolve(const ScriptValue* v, int32_t kind, HandleRecord** record, T** object) {
    *object = nullptr;
    *record = Value_GetHandle(v);
    if (!*record) return Target::NoObject;
    if ((*record)->kind != kind) return Target::OtherKind;
    *object = static_cast<T*>((*record)->object);
    return *object ? Target::Live : Target::NoObject;
}

// A zero-filled result buffer with room for `bound` bytes and a terminator
// (*capacity bytes in all); null, with error 17, when it cannot be had.
uint8_t* NewOutput(int64_t bound, int64_t* capacity) {
    *capacity = (bound > 0 ? bound : 1) + 1;
    uint8_t* out =
        *capacity <= INT32_MAX ? static_cast<uint8_t*>(Platform_AllocLarge(size_t(*capacity), true)) : nullptr;
    if (!out) Builtin_SetLastError(kErrNoMemory);
    return out;
}

const uint8_t* Bytes(const ScriptValue* s) {
    return s->length > 0 ? reinterpret_cast<const uint8_t*>(s->text) : nullptr;
}
int32_t ByteCount(const ScriptValue* s) { return s->text && s->length > 0 ? s->length : 0; }
int32_t AtMost(int32_t n, int32_t limit) { return n < limit ? n : limit; }

// Stores the first `length` bytes of a malloc'd, zero-terminated-capable
// buffer of `capacity` bytes into the named variable and takes the buffer
// over. A string variable receives the buffer itself (no copy of a large
// result); other kinds get the usual conversion.
void StoreOwned(Interpreter* ip, const char* name, uint8_t* buffer, int64_t capacity, int32_t length) {
    char* text = reinterpret_cast<char*>(buffer);
    if (capacity > 4096 && capacity / 2 > length) {  // a small result of a large buffer
        char* copy = static_cast<char*>(std::malloc(size_t(length) + 1));
        if (copy) std::memcpy(copy, buffer, size_t(length));
        SecureWipe(buffer, size_t(capacity));
        std::free(buffer);
        if (!copy) {
            Builtin_SetLastError(kErrNoMemory);
            return;
        }
        text = copy;
        capacity = int64_t(length) + 1;
    }
    if (Builtin_AdoptBytes(ip, name, text, length)) return;
    if (!Builtin_StoreBytes(ip, name, text, size_t(length))) Builtin_SetLastError(kErrNoMemory);
    SecureWipe(text, size_t(capacity));
    std::free(text);
}

// A new handle value over {kind, object} (the object may be null: a failed
// creation). When the value cannot be made the object is destroyed: no value,
// error 17.
template <typename T> ScriptValue* NewHandle(int32_t kind, T* object) {
    return Builtin_NewHandle(kind, object, Builtin_Delete<T>);
}

// ---- crypt contexts ----

// Crypt_Init(integer id, string key, integer key length, integer block size, string IV)
ScriptValue* H_Init(Interpreter*, BuiltinArgs& a) {
    const int32_t id = a.Int(0);
    const int32_t keyLength = AtMost(a.Int(2), ByteCount(a[1]));
    const int32_t blockSize = a.Int(3);
    const int32_t ivLength = blockSize == 0 ? 16 : blockSize;

    CryptContext* ctx = new (std::nothrow) CryptContext();
    bool ok = ctx != nullptr;
    if (ok) {
        // The IV copies hold IV-length bytes: the text's first bytes, then zeros.
        uint8_t* iv = nullptr;
        const int32_t v = ByteCount(a[4]);
        if (v > 0 && ivLength > 0 && ivLength <= kCipherMaxBlockSize) {
            iv = static_cast<uint8_t*>(std::calloc(size_t(ivLength), 1));
            if (iv) std::memcpy(iv, a[4]->text, size_t(AtMost(v, ivLength)));
        }
        ok = (v == 0 || iv) && ctx->Setup(kCipherFamily, id, Bytes(a[1]), keyLength, ivLength, iv) == 1;
        if (iv) {
            SecureWipe(iv, size_t(ivLength));
            std::free(iv);
        }
    }
    if (!ok) {
        delete ctx;
        ctx = nullptr;
    }
    return NewHandle(HK_CRYPT_CONTEXT, ctx);
}

// Crypt_DoCipher(handle, integer mode, integer encrypt, string data, integer length, var output, var output length)
ScriptValue* H_DoCipher(Interpreter* ip, BuiltinArgs& a) {
    HandleRecord* record;
    CryptContext* ctx;
    const Target t = Resolve(a[0], HK_CRYPT_CONTEXT, &record, &ctx);
    if (t == Target::OtherKind) return nullptr;
    if (t == Target::NoObject) {
        Builtin_SetLastError(kErrBadHandle);
        return Byte(0);
    }
    const int32_t mode = a.Int(1);
    const uint8_t flag = Value_ToByte(a[2]);
    const int32_t n = AtMost(a.Int(4), ByteCount(a[3]));
    if (n <= 0) return Byte(0);

    const int64_t bound = Cipher_ModeOutputBound(ctx, mode, flag, n);
    int64_t capacity;
    uint8_t* out = NewOutput(bound, &capacity);
    if (!out) return Byte(0);
    int32_t reported = 0;
    Cipher_RunMode(ctx, mode, flag, nullptr, Bytes(a[3]), n, out, &reported);
    if (reported <= 0 || reported > bound) reported = 0;
    StoreOwned(ip, a.Output(0), out, capacity, reported);
    a.Assign(1, Int(reported));
    return Byte(reported > 0 ? 1 : 0);
}

// Crypt_Reset(handle)
ScriptValue* H_Reset(Interpreter*, BuiltinArgs& a) {
    HandleRecord* record;
    CryptContext* ctx;
    const Target t = Resolve(a[0], HK_CRYPT_CONTEXT, &record, &ctx);
    if (t == Target::Live) {
        ctx->Reset();
    } else if (t == Target::NoObject) {
        Builtin_SetLastError(kErrBadHandle);
    }
    return nullptr;
}

// Crypt_Free(handle): destroys the context (wiping its keys and IVs) and
// closes every copy of the handle.
ScriptValue* H_Free(Interpreter*, BuiltinArgs& a) {
    HandleRecord* record;
    CryptContext* ctx;
    const Target t = Resolve(a[0], HK_CRYPT_CONTEXT, &record, &ctx);
    if (t == Target::OtherKind) return nullptr;
    if (t == Target::NoObject) Builtin_SetLastError(kErrBadHandle);
    if (record) {
        HandleRecord_Free(record);
        delete ctx;
    }
    return nullptr;
}

// ---- algorithm objects ----

// Crypt_AlgGetHandle(integer id)
ScriptValue* H_AlgGetHandle(Interpreter*, BuiltinArgs& a) {
    return NewHandle(HK_CIPHER_ALGORITHM, Cipher_CreateAlgorithm(kCipherFamily, a.Int(0)));
}

// Crypt_AlgFree(handle)
constexpr auto H_AlgFree = Builtin_CloseValues<CipherAlgorithm, HK_CIPHER_ALGORITHM, Builtin_Delete<CipherAlgorithm>>;

// One call of an algorithm builtin: its resolved handle (the first argument).
struct AlgCall {
    HandleRecord* record = nullptr;
    CipherAlgorithm* alg = nullptr;
    ScriptValue* result = nullptr;  // the builtin's value when Resolve gives false

    // False when the builtin ends here: a handle of another kind (no value),
    // or no object (error 15 and failure(), when given).
    bool Resolve(const BuiltinArgs& a, ScriptValue* (*failure)()) {
        const Target t = ::Resolve(a[0], HK_CIPHER_ALGORITHM, &record, &alg);
        if (t == Target::Live) return true;
        if (t == Target::NoObject) {
            Builtin_SetLastError(kErrBadHandle);
            if (failure) result = failure();
        }
        return false;
    }
};

ScriptValue* ByteZero() { return Byte(0); }
ScriptValue* IntMinusOne() { return Int(-1); }

// Crypt_AlgSetKey(handle, string key, integer length)
ScriptValue* H_AlgSetKey(Interpreter*, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, ByteZero)) return c.result;
    const int32_t n = AtMost(a.Int(2), ByteCount(a[1]));
    return Byte(uint8_t(c.alg->SetKey(Bytes(a[1]), n)));
}

// Crypt_AlgSetInput(handle, string data, integer length); a length of -1
// with a text of at least 64 bytes hands its first 64 bytes to MD5 as one raw
// block. Any other negative length (the -1 that fread gives at the end of a
// file included) sets an empty input.
ScriptValue* H_AlgSetInput(Interpreter*, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, ByteZero)) return c.result;
    const int32_t n = AtMost(a.Int(2), ByteCount(a[1]));
    if (n == -1 && ByteCount(a[1]) >= 64) return Byte(uint8_t(c.alg->SetInput(Bytes(a[1]), -1)));
    return Byte(uint8_t(c.alg->SetInput(Bytes(a[1]), n < 0 ? 0 : n)));
}

// Crypt_AlgDoIt(handle, var output)
ScriptValue* H_AlgDoIt(Interpreter* ip, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, ByteZero)) return c.result;
    const int32_t size = c.alg->GetOption(kCipherOptOutputSize);
    if (size <= 0) return Byte(0);
    const int64_t bound = c.alg->OutputBound(c.alg->GetOption(kCipherOptInputLength));
    int64_t capacity;
    uint8_t* out = NewOutput(bound > size ? bound : size, &capacity);
    if (!out) return Byte(0);
    const int32_t r = c.alg->Process(out);
    StoreOwned(ip, a.Output(0), out, capacity, r > 0 && r < capacity ? r : 0);
    return Byte(r >= 0 ? 1 : 0);
}

// Crypt_AlgSetOption(handle, integer option, string or integer value)
ScriptValue* H_AlgSetOption(Interpreter*, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, nullptr)) return c.result;
    const uint32_t option = Value_ToUInt32(a[1]);
    if (Arg_IsString(a[2]) && option == kCipherOptIv) {
        c.alg->SetOption(option, 0, Bytes(a[2]), ByteCount(a[2]));
    } else if (Arg_IsString(a[2]) || Arg_IsInteger(a[2])) {
        c.alg->SetOption(option, Value_ToInt32(a[2]));
    }
    return nullptr;
}

// Crypt_AlgGetOption(handle, integer option); the IV option gives the
// handle's id when an IV is set.
ScriptValue* H_AlgGetOption(Interpreter*, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, IntMinusOne)) return c.result;
    const uint32_t option = Value_ToUInt32(a[1]);
    int32_t value = c.alg->GetOption(option);
    if (option == kCipherOptIv && value != 0) value = int32_t(c.record->id);
    return Int(value);
}

// Crypt_AlgSetEncryptMode(handle, integer flag): the low byte of the flag.
ScriptValue* H_AlgSetEncryptMode(Interpreter*, BuiltinArgs& a) {
    AlgCall c;
    if (!c.Resolve(a, nullptr)) return c.result;
    c.alg->SetEncrypt(uint8_t(Value_ToUInt32(a[1]) & 0xFF));
    return nullptr;
}

// Builtin family: Cryptography
const BuiltinRow kRows[] = {
    {"Crypt_Init", H_Init, "isiis"},
    {"Crypt_DoCipher", H_DoCipher, "hiisivv"},
    {"Crypt_Reset", H_Reset, "h"},
    {"Crypt_Free", H_Free, "h"},
    {"Crypt_AlgGetHandle", H_AlgGetHandle, "i"},
    {"Crypt_AlgFree", H_AlgFree, "h"},
    {"Crypt_AlgSetKey", H_AlgSetKey, "hsi"},
    {"Crypt_AlgSetInput", H_AlgSetInput, "hsi"},
    {"Crypt_AlgDoIt", H_AlgDoIt, "hv"},
    {"Crypt_AlgSetOption", H_AlgSetOption, "hix"},
    {"Crypt_AlgGetOption", H_AlgGetOption, "hi"},
    {"Crypt_AlgSetEncryptMode", H_AlgSetEncryptMode, "hi"},
};

}  // namespace

void Crypt_InstallHandlers() { Builtin_InstallRows(kRows); }
