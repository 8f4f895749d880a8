// A small evaluator that stands in for the expression evaluator in tests that
// call builtins through the table and the handler protocol: literals (an
// optional leading "-"), character literals, variables, nested builtin calls
// and, where the test wants it, the lone ";" as int 0.
#pragma once

#include <string>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"

namespace mini_eval {

inline ScriptValue* Evaluate(Interpreter* ip, const char** cursor, bool loneSemicolonIsZero) {
    char buf[4096];
    int32_t textLen = -1;
    const char* start = *cursor;
    int kind = Interpreter_NextToken(ip, buf, cursor, &textLen);
    std::string text;
    if (kind == TK_ADDOP && buf[0] == '-') {
        text = "-";
        kind = Interpreter_NextToken(ip, buf, cursor, &textLen);
    }
    if (kind == TK_STRING) return Value_NewFromBuffer(ip, VT_STRING, buf, textLen);
    if (kind == TK_CHARLIT && text.empty()) return Value_NewFromText(ip, VT_CHAR, buf, textLen);
    if (kind >= TK_CHARLIT && kind <= TK_BIGFLOAT) {
        text += buf;
        return Value_NewFromText(ip, uint8_t(kind), text.c_str(), int32_t(text.size()));
    }
    if (kind == TK_NAME) return Value_Copy(Interpreter_LookupVariable(ip, buf));
    if (kind == TK_BUILTIN) return Interpreter_CallBuiltin(ip, buf, cursor);
    if (kind == TK_SEMICOLON && loneSemicolonIsZero) return Value_NewInt32(VT_INT, 0);
    *cursor = start;
    return nullptr;
}

// The lone ";" evaluates to int 0, as in the language.
inline ScriptValue* WithSemicolon(Interpreter* ip, const char** cursor) { return Evaluate(ip, cursor, true); }
// The lone ";" gives no value.
inline ScriptValue* Plain(Interpreter* ip, const char** cursor) { return Evaluate(ip, cursor, false); }

// Calls the builtin named at the start of the source (false in *isBuiltin
// when the name is not one); `rest` receives the text left after the call.
inline ScriptValue* CallAt(Interpreter* ip, const char* source, bool* isBuiltin, std::string* rest = nullptr) {
    const char* cursor = source;
    char name[256];
    *isBuiltin = Interpreter_NextToken(ip, name, &cursor) == TK_BUILTIN;
    ScriptValue* v = Interpreter_CallBuiltin(ip, name, &cursor);
    if (rest) *rest = cursor;
    return v;
}

}  // namespace mini_eval
