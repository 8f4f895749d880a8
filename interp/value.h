// Script values (provisional: the numeric fields come with the numeric engine).
#pragma once

#include <cstdint>

#include "interp/types.h"

struct ScriptValue {
    uint8_t tag = 0;
    int32_t status = 0;
    char* text = nullptr;
    int32_t length = 0;
};

ScriptValue* Value_New(uint8_t tag);
ScriptValue* Value_NewEmptyString();
void Value_Free(ScriptValue* value);
