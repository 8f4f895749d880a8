// Pieces of the expression evaluator (evaluator.cpp) that other readers of
// expressions share: the operator tables of each level, which the expression
// plans' maker (expr_plan.cpp) follows, the nesting guard, literals and the
// values of calls. Each level of the evaluator is split where it has just
// evaluated its left operand: the "resume" functions carry on reading the
// text from the cursor exactly as the level would.
#pragma once

#include <cstddef>
#include <string_view>

#include "interp/evaluator.h"
#include "interp/script_token.h"
#include "interp/token_cache.h"
#include "interp/value.h"

struct ArrayRef;
struct ExprPlan;

using EvalBinaryOp = void (*)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*);

// The two-operand levels in the order they look at the token after their
// left operand: shifts first, "||" last.
constexpr int kTwoOperandLevels = 8;
extern const int kTwoOperandOrder[kTwoOperandLevels];

// Whether "+"/"-" (and "*"/"/"/"%") after an operand read at the level belong
// to this level (handed: the left operand was given by the caller).
inline bool EvalAdditiveApplies(int level, bool handed) { return level == -1 || level > 4 || (handed && level == 4); }
inline bool EvalMultiplicativeApplies(int level, bool handed) {
    return level == -1 || level > 3 || (handed && level == 3);
}

EvalBinaryOp EvalOp_TwoOperand(const ScriptToken& t);
EvalBinaryOp EvalOp_Additive(char c);
EvalBinaryOp EvalOp_Multiplicative(char c);
// The operator of a compound assignment token, or null.
EvalBinaryOp EvalOp_Compound(const ScriptToken& t);

// Result tags of the levels' operators ("*" "/" "%" always give bigfloat).
uint8_t EvalTag_TwoOperand(int which, const ScriptValue* left);

// The native stack of the current thread as the nesting guard sees it.
struct NativeStackBounds {
    bool known = false;
    const char* limit = nullptr;  // lowest frame address allowed
};
extern __attribute__((tls_model("initial-exec"))) thread_local NativeStackBounds t_nativeStack;

bool Interpreter_StackRoomAboveSlow(size_t bytes);
// Whether the native stack has more than bytes of room above the guard's limit.
inline bool Interpreter_StackRoomAbove(size_t bytes) {
    if (!t_nativeStack.known) return Interpreter_StackRoomAboveSlow(bytes);
    if (!t_nativeStack.limit) return true;
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    return frame > t_nativeStack.limit && size_t(frame - t_nativeStack.limit) > bytes;
}

// Interpreter_NestingRoom for the paths that run on every block and
// expression: the common case without a call.
inline bool Interpreter_NestingRoomFast(Interpreter* ip, const char* at) {
    if (ip->evalDepth < kMaxEvalDepth && t_nativeStack.known &&
        (!t_nativeStack.limit || static_cast<const char*>(__builtin_frame_address(0)) > t_nativeStack.limit))
        return true;
    return Interpreter_NestingRoom(ip, at);
}

// One level of nesting (an expression evaluation, or a statement that runs a
// body of its own) for as long as it lives; ok is false when the level does
// not fit (the run has then failed and the level must not run).
struct NestingLevel {
    Interpreter* ip;
    bool ok;
    NestingLevel(Interpreter* i, const char* at) : ip(i) {
        ok = Interpreter_NestingRoomFast(ip, at);
        ++ip->evalDepth;
    }
    ~NestingLevel() { --ip->evalDepth; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
};

// Apply an operator with the level's result tag; both operands are freed.
ScriptValue* EvalApply_TwoOperand(Interpreter* ip, int which, EvalBinaryOp op, ScriptValue* left, ScriptValue* right);
ScriptValue* EvalApply_Additive(Interpreter* ip, EvalBinaryOp op, ScriptValue* left, ScriptValue* right);
ScriptValue* EvalApply_Multiplicative(Interpreter* ip, EvalBinaryOp op, ScriptValue* left, ScriptValue* right);

// After the left operand of a full expression: the "*" and "+" operators that
// follow it at the top.
ScriptValue* EvalResume_ExprLoop(Interpreter* ip, const char** cursor, ScriptValue* result);
// After the left operand of "?:": the "?" (or ":") part.
ScriptValue* EvalResume_Cond(Interpreter* ip, const char** cursor, ScriptValue* left);
ScriptValue* EvalResume_CondAfterFirst(Interpreter* ip, const char** cursor, ScriptValue* left, ScriptValue* first);
ScriptValue* EvalResume_CondCompute(ScriptValue* left, ScriptValue* first, ScriptValue* second);
// The two-operand levels from the one at index from of kTwoOperandOrder.
ScriptValue* EvalResume_Two(Interpreter* ip, const char** cursor, ScriptValue* left, int from);
// After the left operand of "+"/"-": the operators of the level, if any.
ScriptValue* EvalResume_Add(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left);
ScriptValue* EvalResume_Mul(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left);
// Array references (arrays.h), the cursor after the reference as far as it
// parsed (parsed: whether it did): an operand that begins with one (a
// reference that does not parse reads the plain name's variable); the rest
// of an assignment whose target begins with one (hasRef: it parsed; saved:
// where the assignment began; name: the target's plain name); the right side
// "= source" of an assignment to a reference, the source being a reference
// alone. dropped: nothing reads the assignment's value (a statement's), so
// a string variable may take its new text in place.
ScriptValue* EvalResume_ElementPrimary(Interpreter* ip, const char** cursor, const ScriptToken& name, ArrayRef* ref,
                                       bool parsed);
ScriptValue* EvalResume_AssignAfterRef(Interpreter* ip, const char** cursor, int level, const char* saved,
                                       std::string_view name, ArrayRef* ref, bool hasRef, bool dropped = false);
ScriptValue* EvalResume_AssignSource(Interpreter* ip, ArrayRef* target, ArrayRef* source, bool parsed);

// After the expression inside "(": the closing parenthesis.
ScriptValue* EvalResume_ParenClose(Interpreter* ip, const char** cursor, ScriptValue* value);

// A literal token's value (allowOption: the bigfloat-literal option applies).
ScriptValue* EvalLiteral(Interpreter* ip, const ScriptToken& t, bool allowOption);
// A builtin call at the token (the cursor after the name); what it pushed
// onto the return stack is dropped.
ScriptValue* EvalCallBuiltin(Interpreter* ip, const ScriptToken& t, const char** cursor);
// The value of a script call in an expression, height being the return
// stack's height before the call: int 0 for a void function, else the value
// the call left (the empty text when it left none); null when the call was
// refused. EvalCallResult then drops whatever else the call left.
ScriptValue* EvalCallValue(Interpreter* ip, std::string_view name, int callResult, int32_t height);
ScriptValue* EvalCallResult(Interpreter* ip, std::string_view name, int callResult, int32_t height);
