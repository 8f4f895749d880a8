// Calls the builtin named at the start of a source text through the builtin
// table, its list read by the interpreter's own reader and evaluator.
#pragma once

#include <string>

#include "interp/builtin_table.h"
#include "interp/lexer.h"

namespace text_call {

// The builtin's value (false in *isBuiltin when the name is not one);
// `rest` receives the text left after the call.
inline ScriptValue* CallAt(Interpreter* ip, const char* source, bool* isBuiltin, std::string* rest = nullptr) {
    const char* cursor = source;
    char name[256];
    *isBuiltin = Interpreter_NextToken(ip, name, &cursor) == TK_BUILTIN;
    ScriptValue* v = Interpreter_CallBuiltin(ip, name, &cursor);
    if (rest) *rest = cursor;
    return v;
}

}  // namespace text_call
