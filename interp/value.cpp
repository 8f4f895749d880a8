#include "interp/value.h"

#include <cstdlib>
#include <new>

ScriptValue* Value_New(uint8_t tag) {
    ScriptValue* v = new (std::nothrow) ScriptValue;
    if (v) v->tag = tag;
    return v;
}

ScriptValue* Value_NewEmptyString() { return Value_New(VT_STRING); }

void Value_Free(ScriptValue* value) {
    if (!value) return;
    std::free(value->text);
    delete value;
}
