#include "builtins/builtin_args.h"

#include "interp/evaluator.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<BuiltinEvalFn> g_evaluator{nullptr};
}

void Builtins_SetEvaluator(BuiltinEvalFn fn) { g_evaluator.store(fn, std::memory_order_release); }
BuiltinEvalFn Builtins_GetEvaluator() { return g_evaluator.load(std::memory_order_acquire); }

ScriptValue* Builtin_EvalArg(Interpreter* ip, const char** cursor) {
    BuiltinEvalFn fn = g_evaluator.load(std::memory_order_acquire);
    return fn ? fn(ip, cursor) : Interpreter_EvalExpression(ip, cursor, -1);
}

bool Builtin_ReadName(Interpreter* ip, const char** cursor, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    LexToken tok;
    std::memset(buffer, 0, size);
    int kind = Lexer_Scan(ip, *cursor, buffer, size, &tok);
    if (kind == TK_END) return false;
    *cursor = tok.end;
    return kind == TK_NAME && size_t(tok.textLen) < size;
}

bool Builtin_AtListEnd(Interpreter* ip, const char* cursor) {
    char scratch[4];
    LexToken tok;
    int kind = Lexer_Scan(ip, cursor, scratch, sizeof scratch, &tok);
    return kind == TK_END || kind == TK_SEMICOLON || (kind == TK_PAREN && scratch[0] == ')');
}
