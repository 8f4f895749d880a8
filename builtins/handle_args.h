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
