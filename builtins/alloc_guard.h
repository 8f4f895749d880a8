// A guard for handlers whose work buffers come from the standard containers.
#pragma once

#include <new>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"

// Runs a handler whose work buffers come from the standard containers: when
// memory cannot be had it records the allocation failure (17) and gives no
// value instead of letting the exception end the process.
template <ScriptValue* (*Handler)(Interpreter*, const char**)>
ScriptValue* Builtin_GuardAllocation(Interpreter* ip, const char** cursor) {
    try {
        return Handler(ip, cursor);
    } catch (const std::bad_alloc&) {
        Builtin_SetLastError(17);
        return nullptr;
    }
}

// The same for a handler that takes values.
template <ScriptValue* (*Handler)(Interpreter*, BuiltinArgs&)>
ScriptValue* Builtin_GuardValues(Interpreter* ip, BuiltinArgs& args) {
    try {
        return Handler(ip, args);
    } catch (const std::bad_alloc&) {
        Builtin_SetLastError(17);
        return nullptr;
    }
}
