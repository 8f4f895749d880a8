// Expression plans: what the evaluator finds when it reads a full expression
// at one position of the program text — which operators, operands, calls and
// assignments, at which positions — kept per position so the next evaluation
// there computes the same operations in the same order without reading and
// classifying the tokens again. A plan is a tree whose nodes follow the
// evaluator's own levels; each node knows the cursor the text evaluator would
// leave behind it.
//
// A plan stays valid exactly as long as the token cache it was made from
// (interp/token_cache.h). Whenever a run meets something the plan cannot know
// in advance — a stop request or a new token-cache epoch after a call, a
// builtin handler leaving the cursor elsewhere, a postfix operator on a missing
// variable, the nesting guard — the node hands the rest of the expression to
// the text evaluator at the cursor reached, so the result is always the one
// reading the text gives.
#pragma once

#include <cstdint>
#include <vector>

struct ExprPlan;
struct FnLowered;
struct Interpreter;
struct ScriptValue;

// Sentinels stored in a position's plan slot.
ExprPlan* ExprPlan_Unplannable();
ExprPlan* ExprPlan_SeenOnce();

void ExprPlan_Free(ExprPlan* plan);

// The plan of the full expression at p, made now if there is none yet; null
// when the position cannot be planned (or the caches are off).
ExprPlan* ExprPlan_Prepare(Interpreter* ip, const char* p);
// The cursor the text evaluator leaves after the plan's expression.
const char* ExprPlan_End(const ExprPlan* plan);
// Whether the expression calls script functions or builtins: only a call can
// change what the token cache depends on (a stop request aside), so a run of
// a plan without calls leaves every plan of its stamp current.
bool ExprPlan_Calls(const ExprPlan* plan);
// Whether the plan is a call of a builtin alone whose arguments it plans,
// with its argument list ending at end: the plan a builtin call statement
// runs through ExprPlan_CallBuiltin.
bool ExprPlan_IsBuiltinCall(const ExprPlan* plan, const char* end);
// Whether the plan is one script function call alone, ending at end.
bool ExprPlan_IsScriptCall(const ExprPlan* plan, const char* end);
// Makes the call of such a plan (the cursor at its name) as the statement
// reading the text makes it: the arguments from the plan, the rest of the list
// from the text where the plan stops, the cursor left after the call; what the
// call leaves on the return stack is the caller's.
void ExprPlan_CallStatement(Interpreter* ip, ExprPlan* plan, const char** cursor);
// Calls the builtin of such a plan (the cursor at its name) as the statement
// reading the text calls it: the handler reads each argument from its plan,
// the text where the plan stops, and leaves the cursor where it stops; the
// call's value (null: none) is the caller's.
ScriptValue* ExprPlan_CallBuiltin(Interpreter* ip, ExprPlan* plan, const char** cursor);
// The plan's tree as a compiled function reads it (func_plan.h), appended to
// *out, nested at most depth levels: the root's index, or -1 when some node
// has no small-number form there.
int32_t ExprPlan_Lower(Interpreter* ip, const ExprPlan* plan, int depth, std::vector<FnLowered>* out);
