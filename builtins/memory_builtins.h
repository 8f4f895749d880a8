// Raw byte views of script values, used by the memory builtins: a string is
// its own bytes (no copy: changes go into that value), a fixed-width integer
// is its number in little-endian order in inline storage.
#pragma once

#include <cstdint>

struct Interpreter;
struct ScriptValue;

struct RawValueBytes {
    uint8_t type = 0;         // ValueType of the value it came from
    int32_t length = 0;       // byte count (0: no raw form or an empty string)
    uint8_t* data = nullptr;  // the string's own text, or storage
    uint8_t storage[8] = {};
};

// The raw form of a value; false (length 0) for a null value and for the types
// without a raw form (bigint, the real types, handle).
bool Value_ToRawBytes(ScriptValue* v, RawValueBytes* raw);
// A new value of the raw form's type rebuilt from its bytes; null for a type
// without a raw form.
ScriptValue* Value_FromRawBytes(const Interpreter* ip, const RawValueBytes& raw);
