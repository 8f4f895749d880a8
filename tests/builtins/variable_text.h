// The text of a variable as the builtin tests compare it.
#pragma once

#include <cstdlib>
#include <string>

#include "interp/value.h"
#include "interp/variables.h"

// The variable's text (a string's bytes, a number's digits), or "<none>" when
// there is no such variable.
inline std::string VariableText(Interpreter* ip, const char* name) {
    ScriptValue* v = Interpreter_LookupVariable(ip, name);
    if (!v) return "<none>";
    int32_t len = 0;
    char* t = Value_ToCString(ip, v, &len);
    std::string s(t ? t : "", t ? size_t(len) : 0);
    std::free(t);
    return s;
}
