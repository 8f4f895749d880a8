#pragma once

// What the statement files share.

#include <string_view>

#include "interp/interpreter.h"
#include "interp/statements.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace statement_parts {

inline int TypeOfWord(std::string_view word) { return Statement_TypeOfWord(word); }

inline ScriptValue* DeclareFromText(Interpreter* ip, int scope, std::string_view name, int tag, const char* text,
                                    int32_t length) {
    // A numeric or handle variable with no text reads "0"; a string is empty.
    if (!text && tag != VT_STRING) text = "0";
    return Interpreter_DeclareVariable(ip, scope, name, tag, text ? text : "", text ? length : 0);
}

}  // namespace statement_parts
