/*
 * Loads shared libraries with dlopen, resolves their four exports and asks "Initialize" for a
 * function table, then appends each library to a mutex-guarded singly linked list kept in load
 * order. After a load, hooks installed in the builtin table route name lookups to
 * Plugin_HasFunction and calls to Plugin_CallByName. A call reads the argument expressions at the
 * cursor, converts each one to a NativeArg by the tag the table declares, and runs the library's
 * FunctionCall. The result is turned back into a ScriptValue and its text is returned to the
 * library. Plugin_Free unlinks a library and closes it.
 */
#include "interp/plugin.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/value.h"

namespace {

// One registered library: its dlopen handle, the table its Initialize reported, and the resolved
// exports, linked in load order through next.
struct PluginModule {
    PluginModule* next = nullptr;
    void* module = nullptr;
    PluginFunction* functions = nullptr;
    int32_t count = 0;
    PluginInitializeFn initialize = nullptr;
    PluginFunctionCallFn functionCall = nullptr;
    PluginUninitializeFn uninitialize = nullptr;
    PluginFreeMemoryFn freeMemory = nullptr;
};

std::mutex g_listMutex;
PluginModule* g_head = nullptr;
PluginModule* g_tail = nullptr;
// Mirrors the list length so that Plugin_HasFunction can answer false without taking the mutex
// while nothing is loaded; it changes only while the mutex is held.
std::atomic<int32_t> g_loaded{0};

// A null entry name matches every name. Otherwise the lengths are compared first, so an entry
// "add" matches "add" but not "addx" or "ad".
bool NameMatches(const PluginFunction& f, std::string_view name) {
    if (!f.name) return true;
    size_t n = std::strlen(f.name);
    return n == name.size() && std::memcmp(f.name, name.data(), n) == 0;
}

// A found entry, copied out of the list.
struct Target {
    PluginFunctionCallFn call = nullptr;
    PluginFreeMemoryFn freeMemory = nullptr;
    const int32_t* argTags = nullptr;
    int32_t argCount = 0;
};

// Copies the fields out under the lock so that the caller can use them after the lock is released.
// The first match wins, in list order and then table order.
bool FindEntry(std::string_view name, Target* out) {
    std::lock_guard<std::mutex> lk(g_listMutex);
    for (PluginModule* m = g_head; m; m = m->next) {
        if (!m->functions) continue;
        for (int32_t i = 0; i < m->count; ++i) {
            const PluginFunction& f = m->functions[i];
            if (!NameMatches(f, name)) continue;
            out->call = m->functionCall;
            out->freeMemory = m->freeMemory;
            out->argTags = f.argTags;
            out->argCount = f.argCount;
            return true;
        }
    }
    return false;
}

bool LookupHook(std::string_view name) { return Plugin_HasFunction(name); }
ScriptValue* CallHook(Interpreter* ip, std::string_view name, const char** cursor) {
    return Plugin_CallByName(ip, name, cursor);
}

// Returns a NUL-terminated malloc copy, which Plugin_FreeNativeArg later releases with std::free;
// null if the allocation fails.
char* HeapText(const char* bytes, size_t length) {
    char* t = static_cast<char*>(std::malloc(length + 1));
    if (!t) return nullptr;
    if (length) std::memcpy(t, bytes, length);
    t[length] = 0;
    return t;
}

// Bytes of a result text: `length` bytes when given, else up to its NUL.
size_t ResultTextLength(const NativeArg* r) {
    // With length 0 and text "abc" this gives 3; with length 2 it gives 2 and the rest is ignored.
    if (!r->data.text) return 0;
    if (r->length > 0) return size_t(r->length);
    return std::strlen(r->data.text);
}

}  // namespace

void* Plugin_Load(const char* path, int32_t* errorCode) {
    // A dlopen failure or an empty path returns null with the code left at 0; an allocation
    // failure and a failed export or Initialize set different codes.
    if (errorCode) *errorCode = 0;
    if (!path || !*path) return nullptr;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto* m = new (std::nothrow) PluginModule();
    if (!m) {
        if (errorCode) *errorCode = 17;
        dlclose(lib);
        return nullptr;
    }
    m->module = lib;
    m->initialize = reinterpret_cast<PluginInitializeFn>(dlsym(lib, "Initialize"));
    m->functionCall = reinterpret_cast<PluginFunctionCallFn>(dlsym(lib, "FunctionCall"));
    m->uninitialize = reinterpret_cast<PluginUninitializeFn>(dlsym(lib, "Uninitialize"));
    m->freeMemory = reinterpret_cast<PluginFreeMemoryFn>(dlsym(lib, "FreeMemory"));
    // All four exports must resolve, "Uninitialize" included, even though nothing here calls it.
    bool ok = m->initialize && m->functionCall && m->uninitialize && m->freeMemory;
    if (ok) {
        PluginFunction* table = nullptr;
        int32_t count = 0;
        ok = m->initialize(&table, &count) != 0;
        m->functions = table;
        // A null table or a non-positive count registers the library with no callable entries.
        m->count = (table && count > 0) ? count : 0;
    }
    // On a failed Initialize the table pointer is dropped together with the library, so nothing
    // ever reads it.
    if (!ok) {
        dlclose(lib);
        delete m;
        if (errorCode) *errorCode = 15;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lk(g_listMutex);
        if (g_tail) {
            g_tail->next = m;
        } else {
            g_head = m;
        }
        g_tail = m;
        g_loaded.fetch_add(1, std::memory_order_release);
    }
    // Installed again on every load; the second call also signals that the set of names has
    // changed.
    Builtin_SetPluginCall(CallHook);
    Builtin_SetPluginLookup(LookupHook);  // also tells token caches that names changed
    return lib;
}

bool Plugin_Free(void* module) {
    if (!module) return false;
    PluginModule* found = nullptr;
    {
        std::lock_guard<std::mutex> lk(g_listMutex);
        PluginModule* prev = nullptr;
        for (PluginModule* m = g_head; m; prev = m, m = m->next) {
            if (m->module != module) continue;
            if (prev) {
                prev->next = m->next;
            } else {
                g_head = m->next;
            }
            if (g_tail == m) g_tail = prev;
            found = m;
            // The count changes under the same lock as the unlink, so it always agrees with the
            // list.
            g_loaded.fetch_sub(1, std::memory_order_release);
            break;
        }
    }
    if (!found) return false;
    // The generation is bumped before dlclose unmaps the library's code and its table.
    Builtin_BumpGeneration();
    dlclose(found->module);
    delete found;
    return true;
}

bool Plugin_HasFunction(std::string_view name) {
    // The acquire load pairs with the release updates made in Plugin_Load and Plugin_Free.
    if (g_loaded.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard<std::mutex> lk(g_listMutex);
    for (PluginModule* m = g_head; m; m = m->next) {
        if (!m->functions) continue;
        for (int32_t i = 0; i < m->count; ++i)
            if (NameMatches(m->functions[i], name)) return true;
    }
    return false;
}

int32_t Plugin_LoadedCount() { return g_loaded.load(std::memory_order_acquire); }

bool Value_ToNativeArg(const Interpreter* ip, NativeArg* out, int32_t tag, const ScriptValue* v) {
    if (!out || tag < VT_STRING || tag > VT_HANDLE) return false;
    // Zeroing first keeps the unused union bytes at 0, as the layout requires. For example, an
    // int16 fills only two bytes, length is set to 2, and the other six data bytes stay 0.
    std::memset(out, 0, sizeof *out);
    out->tag = tag;
    switch (tag) {
        case VT_STRING: {
            int32_t len = 0;
            char* t = Value_ToCString(ip, v, &len);
            if (!t) {
                len = 0;
                t = HeapText("", 0);  // an empty text, never a null pointer
                if (!t) return false;
            }
            out->data.text = t;
            out->length = len;
            return true;
        }
        // clang-format off
        case VT_CHAR: out->data.i8 = Value_ToChar(v); out->length = 1; return true;
        case VT_BYTE: out->data.u8 = Value_ToByte(v); out->length = 1; return true;
        case VT_INT8: out->data.i8 = Value_ToInt8(v); out->length = 1; return true;
        case VT_UINT8: out->data.u8 = Value_ToUInt8(v); out->length = 1; return true;
        case VT_INT16: out->data.i16 = Value_ToInt16(v); out->length = 2; return true;
        case VT_UINT16: out->data.u16 = Value_ToUInt16(v); out->length = 2; return true;
        case VT_INT: out->data.i32 = Value_ToInt32(v); out->length = 4; return true;
        case VT_UINT32: out->data.u32 = Value_ToUInt32(v); out->length = 4; return true;
        case VT_INT64: out->data.i64 = Value_ToInt64(v); out->length = 8; return true;
        case VT_UINT64: out->data.u64 = Value_ToUInt64(v); out->length = 8; return true;
        // clang-format on
        case VT_BIGINT:
        case VT_BIGFLOAT: {
            int32_t len = 0;
            // Big numbers are passed as digit text in the script's current radix and are owned
            // like string texts.
            char* t = tag == VT_BIGINT ? Value_IntegerText(Value_GetBigInteger(ip, v), Value_Radix(ip), &len)
                                       : Value_RealText(Value_GetBigFloat(ip, v), Value_Radix(ip), &len);
            if (!t) return false;
            out->data.text = t;
            out->length = len;
            return true;
        }
        // clang-format off
        case VT_FLOAT: out->data.f32 = Value_ToFloat(ip, v); out->length = 4; return true;
        case VT_FLOAT64: out->data.f64 = Value_ToDouble(ip, v); out->length = 8; return true;
        // clang-format on
        case VT_HANDLE:
            // Any value that is not a handle is passed as registry number 0.
            out->data.u32 = (v && v->tag == VT_HANDLE) ? Value_HandleNumber(v) : 0;
            out->length = 4;
            return true;
        default: return false;
    }
}

void Plugin_FreeNativeArg(NativeArg* arg) {
    if (!arg) return;
    // Only these three tags own a malloc'd text. Clearing the pointer afterwards makes a repeated
    // call free nothing.
    if (arg->tag == VT_STRING || arg->tag == VT_BIGINT || arg->tag == VT_BIGFLOAT) std::free(arg->data.text);
    arg->data.text = nullptr;
}

ScriptValue* Plugin_ResultToValue(const NativeArg* r) {
    switch (r->tag) {
        case VT_STRING: {
            size_t n = ResultTextLength(r);
            return n ? Value_NewFromBuffer(nullptr, VT_STRING, r->data.text, int32_t(n)) : Value_NewEmptyString();
        }
        case VT_CHAR:
        // The record's own tag is passed through, so char and int8 results keep their distinct
        // types.
        case VT_INT8: return Value_NewInt8(uint8_t(r->tag), r->data.i8);
        case VT_BYTE:
        case VT_UINT8: return Value_NewUInt8(uint8_t(r->tag), r->data.u8);
        case VT_INT16: return Value_NewInt16(VT_INT16, r->data.i16);
        case VT_UINT16: return Value_NewUInt16(VT_UINT16, r->data.u16);
        case VT_INT: return Value_NewInt32(VT_INT, r->data.i32);
        case VT_UINT32: return Value_NewUInt32(VT_UINT32, r->data.u32);
        case VT_INT64: return Value_NewInt64(VT_INT64, r->data.i64);
        case VT_UINT64: return Value_NewUInt64(VT_UINT64, r->data.u64);
        case VT_BIGINT:
        case VT_BIGFLOAT: {
            // The scan stops at the NUL or at a positive length, whichever comes first. Text "12"
            // with length 5 gives 2; length 0 scans to the NUL.
            size_t n = r->data.text ? strnlen(r->data.text, r->length > 0 ? size_t(r->length) : SIZE_MAX) : 0;
            // An empty or missing text becomes a zero of the same kind.
            if (!n)
                return r->tag == VT_BIGINT ? Value_NewInt32(VT_BIGINT, 0)
                                           : Value_NewFromBigFloat(nullptr, VT_BIGFLOAT, BigFloat_FromInt(0));
            return Value_NewFromText(nullptr, uint8_t(r->tag), r->data.text, int32_t(n));
        }
        case VT_FLOAT: return Value_NewFromBigFloat(nullptr, VT_FLOAT, BigFloat_FromFloat(r->data.f32));
        case VT_FLOAT64: return Value_NewFromBigFloat(nullptr, VT_FLOAT64, BigFloat_FromDouble(r->data.f64));
        // The 32-bit registry number is mapped back to the handle it names.
        case VT_HANDLE: return Value_NewHandle(VT_HANDLE, Handle_Lookup(r->data.u32));
        default: return Value_NewInt32(VT_INT, 0);
    }
}

ScriptValue* Plugin_CallByName(Interpreter* ip, std::string_view name, const char** cursor) {
    Target target;
    // An entry that is found but has no FunctionCall is treated the same as no entry at all.
    if (!FindEntry(name, &target) || !target.call) return nullptr;
    // The declared count is the library's; keep it to what a call can carry.
    int32_t declared = target.argTags ? target.argCount : 0;
    if (declared < 0) declared = 0;
    // A negative count becomes 0 and anything above QV_PLUGIN_MAX_ARGS is capped, so the arrays
    // below never exceed that bound.
    if (declared > QV_PLUGIN_MAX_ARGS) declared = QV_PLUGIN_MAX_ARGS;
    // The argument expressions may load or free libraries: keep a copy of the
    // declared tags, and find the entry again before the call.
    std::vector<int32_t> tags(target.argTags, target.argTags + declared);
    std::vector<NativeArg> args;
    if (declared > 0) {
        args.resize(size_t(declared));
        // Records left unread stay all zero, tag included, so a short argument list passes zeroed
        // trailing records.
        std::memset(args.data(), 0, sizeof(NativeArg) * size_t(declared));
    }
    auto freeArgs = [&] {
        for (NativeArg& a : args) Plugin_FreeNativeArg(&a);
    };
    Interpreter_SkipToken(ip, cursor);  // "("
    for (int32_t i = 0; i < declared; ++i) {
        if (i > 0) Interpreter_SkipComma(ip, cursor);
        LexToken tok;
        char scratch[2];
        // Scanning a copy of the cursor only peeks, so a ")", ";" or the end of the text stops the
        // reading without consuming anything.
        int kind = Lexer_Scan(ip, *cursor, scratch, sizeof scratch, &tok);
        if (kind == TK_END || kind == TK_SEMICOLON || (kind == TK_PAREN && tok.start[0] == ')')) break;
        ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
        int32_t tag = tags[size_t(i)];
        // A null value or a tag outside 26 to 41 leaves the record zeroed and moves on without
        // failing the call.
        if (v && tag >= VT_STRING && tag <= VT_HANDLE) {
            bool ok = Value_ToNativeArg(ip, &args[size_t(i)], tag, v);
            // A conversion failure frees every argument already converted and skips past the ")"
            // so the cursor stays consistent for the caller.
            if (!ok) {
                Value_Free(v);
                freeArgs();
                Interpreter_SkipToCloseParen(ip, cursor);
                Interpreter_SkipCloseParen(ip, cursor);
                return nullptr;
            }
        }
        Value_Free(v);
    }
    // Arguments beyond the declared ones are passed over unread.
    Interpreter_SkipToCloseParen(ip, cursor);
    Interpreter_SkipCloseParen(ip, cursor);
    Target now;
    // Comparing the FunctionCall pointer detects whether the library that was found first is still
    // the one registered under this name.
    if (!FindEntry(name, &now) || now.call != target.call) {
        freeArgs();  // the library went away while its arguments were read
        return nullptr;
    }
    NativeArg result;
    std::memset(&result, 0, sizeof result);
    // The copy provides the NUL-terminated name that FunctionCall takes, which the string_view
    // does not guarantee.
    std::string callName(name);
    target.call(callName.c_str(), declared ? args.data() : nullptr, declared, &result);
    ScriptValue* out = Plugin_ResultToValue(&result);
    // Only text results are handed back, and only after Plugin_ResultToValue has copied them into
    // the new value.
    if ((result.tag == VT_STRING || result.tag == VT_BIGINT || result.tag == VT_BIGFLOAT) && result.data.text &&
        target.freeMemory)
        target.freeMemory(result.data.text);
    freeArgs();
    return out;
}
