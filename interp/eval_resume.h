// Pieces of the expression evaluator shared with the expression plans
// (interp/expr_plan.h). Each level of the evaluator is split where it has just
// evaluated an operand: the "resume" functions carry on reading the text from
// the cursor exactly as the level would, so a plan that meets something it
// cannot follow (a stop, a cursor in an unexpected place) hands the rest of
// the expression back to the text evaluator without computing anything twice.
#pragma once

#include <cstddef>
#include <string_view>

#include "interp/evaluator.h"
#include "interp/expr_plan.h"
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
inline bool EvalAdditiveApplies(int level, bool handed) {
    return level == -1 || level > 4 || (handed && level == 4);
}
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
uint8_t EvalTag_Additive(const ScriptValue* left, const ScriptValue* right);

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
// After an operator has been applied: further "+"/"-" operators.
ScriptValue* EvalResume_AddTail(Interpreter* ip, const char** cursor, ScriptValue* left);
ScriptValue* EvalResume_Mul(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left);
ScriptValue* EvalResume_MulTail(Interpreter* ip, const char** cursor, ScriptValue* left);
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

// Runs the cached plan of the full expression at the cursor when there is one
// (false: there is none; the caller reads the text).
bool ExprPlan_Run(Interpreter* ip, const char** cursor, ScriptValue** value);
// The variable that the expression at *cursor reads when its plan (made
// already) is a lone variable name: its record in place, the cursor moved
// past the expression as evaluating it would. Null when it is anything else
// or there is no such variable (nothing is read or moved then). The record is
// the variable's own: read it before anything runs that may change variables.
const ScriptValue* ExprPlan_LoneVariable(Interpreter* ip, const char** cursor);
// The same for a variable, a string literal (the plan's own value) or an
// element alone (*element: it is one; every index expression pure, no postfix
// operator), read where it is kept.
const ScriptValue* ExprPlan_LoneOperand(Interpreter* ip, const char** cursor, bool* element);
// A plan kept by a statement that evaluates its position again and again (a
// loop's condition, a block's statement), with the token cache's stamp it was
// made under: it holds while that stamp is current (it may be freed as soon as
// the stamp changes).
struct ExprPlanUse {
    ExprPlan* plan = nullptr;
    uint64_t stamp = 0;
};

// The same for a caller that wants only the effects (*present: whether the
// expression had a value) or the truth (*truth as Interpreter_EvalTruth);
// used (optional) receives the plan that ran.
bool ExprPlan_RunEffect(Interpreter* ip, const char** cursor, bool* present, ExprPlanUse* used = nullptr);
bool ExprPlan_RunTruth(Interpreter* ip, const char** cursor, EvalTruthRule rule, int* truth,
                       ExprPlanUse* used = nullptr);

// Whether plans made under the stamp still hold: it is the token cache's
// stamp now and no stop is requested.
bool ExprPlan_Current(Interpreter* ip, uint64_t stamp);
// The token cache's stamp as it is (0: none), without bringing it up to date.
inline uint64_t ExprPlan_CacheStamp(const Interpreter* ip) { return ip->tokenCache ? ip->tokenCache->stamp : 0; }
// Runs such a plan, which must be current, from the cursor at its position.
ScriptValue* ExprPlan_Value(Interpreter* ip, ExprPlan* plan, const char** cursor);
// For such a plan that is a lone variable name, found last and now as a
// parameter of the innermost frame: that parameter's record (the cursor moved
// past the expression as evaluating it would); null for anything else
// (nothing moved). The record is the variable's own.
const ScriptValue* ExprPlan_LoneParameter(Interpreter* ip, ExprPlan* plan, const char** cursor);
// ExprPlan_LoneVariable for such a plan (*name: the variable's name).
const ScriptValue* ExprPlan_LoneVariableOf(Interpreter* ip, ExprPlan* plan, const char** cursor,
                                           std::string_view* name);
bool ExprPlan_Effect(Interpreter* ip, ExprPlan* plan, const char** cursor);
int ExprPlan_Truth(Interpreter* ip, ExprPlan* plan, const char** cursor, EvalTruthRule rule);

// A position that a loop evaluates on every pass, with the plan it ran last
// kept while that plan is current.
struct LoopExpr {
    const char* position;
    ExprPlanUse use;

    explicit LoopExpr(const char* p) : position(p) {}
    // steady: the loop knows the plan in use is current (nothing it runs can
    // change the token cache; a stop request is still checked).
    bool Effect(Interpreter* ip, bool steady = false) {
        const char* c = position;
        if (use.plan && Holds(ip, steady)) return ExprPlan_Effect(ip, use.plan, &c);
        use = ExprPlanUse{};
        bool present;
        if (ExprPlan_RunEffect(ip, &c, &present, &use)) return present;
        return Interpreter_EvalEffectText(ip, &c);
    }
    int Truth(Interpreter* ip, EvalTruthRule rule, bool steady = false) {
        const char* c = position;
        if (use.plan && Holds(ip, steady)) return ExprPlan_Truth(ip, use.plan, &c, rule);
        use = ExprPlanUse{};
        int truth;
        if (ExprPlan_RunTruth(ip, &c, rule, &truth, &use)) return truth;
        return Interpreter_EvalTruthText(ip, &c, rule);
    }
    // Whether the plan in use calls (true when there is none).
    bool Calls() const { return !use.plan || ExprPlan_Calls(use.plan); }

private:
    bool Holds(Interpreter* ip, bool steady) const {
        // (A steady loop knows that what the tokens depend on is unchanged;
        // the cache may still have been emptied to keep within its budget.)
        if (steady) return !Interpreter_StopRequested(ip) && ExprPlan_CacheStamp(ip) == use.stamp;
        return ExprPlan_Current(ip, use.stamp);
    }
};
