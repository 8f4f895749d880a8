// Handle arguments of the builtins, resolved through the handle registry.
//
// A handle value holds a registry id. A value whose id is no longer live (its
// object was closed, through this copy or another) is told apart from the
// empty handle: the builtin then acts as for a handle that holds its kind's
// failure object (a file handle with object 0, a directory handle with no
// directory, an entry handle with no entry record, a pattern handle with no
// pattern), so closing twice or using a handle after close is harmless.
#pragma once

#include <cstdint>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "interp/value.h"

enum class HandleArg {
    Refused,  // not a handle, the empty handle, or a live record of another kind: no value
    Closed,   // the id names no live record: treat as the kind's failure object
    Live,     // a live record of the expected kind
};

// Resolves `v` as a handle of `kind`; *record is the live record (null unless Live).
inline HandleArg Builtin_ResolveHandle(const ScriptValue* v, int32_t kind, HandleRecord** record) {
    *record = nullptr;
    if (!v || v->tag != VT_HANDLE || v->handle == 0) return HandleArg::Refused;
    HandleRecord* r = Value_GetHandle(v);
    if (!r) return HandleArg::Closed;
    if (r->kind != kind) return HandleArg::Refused;
    *record = r;
    return HandleArg::Live;
}

// The object of the live record of `kind` that `v` names (*record, when asked
// for, is that record); null for anything else.
template <typename T> T* Builtin_LiveObject(const ScriptValue* v, int32_t kind, HandleRecord** record = nullptr) {
    HandleRecord* r;
    if (Builtin_ResolveHandle(v, kind, &r) != HandleArg::Live) return nullptr;
    if (record) *record = r;
    return static_cast<T*>(r->object);
}

// Closes the live record of `kind` that `v` names: the record is freed, so
// every copy of the handle reads as closed, and its object is handed back for
// the caller to destroy. Null when `v` names no live record of the kind, or
// the record held no object.
template <typename T> T* Builtin_TakeObject(const ScriptValue* v, int32_t kind) {
    HandleRecord* record;
    if (Builtin_ResolveHandle(v, kind, &record) != HandleArg::Live) return nullptr;
    T* object = static_cast<T*>(record->object);
    HandleRecord_Free(record);
    return object;
}

template <typename T> void Builtin_Delete(T* object) { delete object; }

// A closing builtin of (handle) that gives no value (pattern "h"): a live
// record of `kind` is closed and its object (when it holds one) goes to
// Destroy; anything else is left alone.
template <typename T, int32_t kind, void (*Destroy)(T*)>
ScriptValue* Builtin_CloseValues(Interpreter*, BuiltinArgs& a) {
    if (T* object = Builtin_TakeObject<T>(a[0], kind)) Destroy(object);
    return nullptr;
}

// A new handle value on a new record {kind, object}; the object may be null
// (a kind's failure object). When no value can be made, the record is freed,
// `release` takes the object back (null included), error 17 is set and the
// result is null.
template <typename T, typename Release> ScriptValue* Builtin_NewHandle(int32_t kind, T* object, Release release) {
    HandleRecord* record = HandleRecord_New(kind, object);
    ScriptValue* v = record ? Value_NewHandle(VT_HANDLE, record) : nullptr;
    if (!v) {
        HandleRecord_Free(record);
        release(object);
        Builtin_SetLastError(17);
    }
    return v;
}
