// The handler protocol shared by every builtin family: a handler stands just
// after its name, passes over "(" without looking at it, evaluates each value
// argument, passes over "," and ")" without looking at them, reads output
// variables as raw names, and returns a new value or null (no value).
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/value.h"

// The evaluator that handlers use for their arguments: it reads one expression
// at the cursor and returns a new value owned by the caller, or null. The
// interpreter's evaluator is the default; tests may install another.
using BuiltinEvalFn = ScriptValue* (*)(Interpreter* ip, const char** cursor);
void Builtins_SetEvaluator(BuiltinEvalFn fn);
BuiltinEvalFn Builtins_GetEvaluator();

// One value argument (null: no value).
ScriptValue* Builtin_EvalArg(Interpreter* ip, const char** cursor);

inline void Builtin_SkipOpen(Interpreter* ip, const char** cursor) { Interpreter_SkipToken(ip, cursor); }
inline void Builtin_SkipComma(Interpreter* ip, const char** cursor) { Interpreter_SkipComma(ip, cursor); }
inline void Builtin_SkipClose(Interpreter* ip, const char** cursor) { Interpreter_SkipCloseParen(ip, cursor); }
// Abandons the rest of the argument list: skips to the ")" that closes it and
// then over that ")".
inline void Builtin_AbandonArgs(Interpreter* ip, const char** cursor) {
    Interpreter_SkipToCloseParen(ip, cursor);
    Interpreter_SkipCloseParen(ip, cursor);
}

// Reads an output variable's name: one raw token that must be a plain name
// (kind 19) shorter than the buffer. False otherwise (the token is consumed).
constexpr size_t kBuiltinNameBuffer = 1024;
bool Builtin_ReadName(Interpreter* ip, const char** cursor, char* buffer, size_t size);

// Whether the cursor stands before the ")" that closes the argument list (or
// before ";" or the end of the text): no further argument follows.
bool Builtin_AtListEnd(Interpreter* ip, const char* cursor);

// Argument classes.
inline bool Arg_IsString(const ScriptValue* v) { return v && v->tag == VT_STRING; }
inline bool Arg_IsInteger(const ScriptValue* v) { return v && Type_IsInteger(v->tag); }
inline bool Arg_IsNumeric(const ScriptValue* v) { return v && Type_IsNumeric(v->tag); }
inline bool Arg_IsHandle(const ScriptValue* v) { return v && v->tag == VT_HANDLE; }

// Frees every value it holds when it goes out of scope.
class ArgList {
public:
    ArgList() = default;
    ~ArgList() {
        for (int i = 0; i < count_; ++i) Value_Free(values_[i]);
    }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    // Keeps the value (also a null one) and returns it.
    ScriptValue* Keep(ScriptValue* v) {
        if (v && count_ < kMax) values_[count_++] = v;
        return v;
    }

private:
    static constexpr int kMax = 8;
    ScriptValue* values_[kMax] = {};
    int count_ = 0;
};

// The installer of each builtin family sets its rows' handlers.
void Builtins_InstallConsole();  // printf, sprintf, puts, scanf, getchar, debug
void Builtins_InstallRuntime();  // string, character, number, time, random, environment, handletype, exit
void Builtins_InstallProcess();  // system, pipes, sleep, fork, threads, native_call, LoadLibrary, FreeLibrary
// Installs every family built so far; the entry calls it once at start-up.
void Builtins_InstallStandard();
