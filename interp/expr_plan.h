// Expression plans: what the evaluator finds when it reads a full expression
// at one position of the program text — which operators, operands, calls and
// assignments, at which positions — kept per position of the token cache. A
// plan is a tree whose nodes follow the evaluator's own levels; each node
// knows the cursor the text evaluator would leave behind it. A plan runs
// nothing itself: the compiled form (func_plan.h) lowers it to its own code,
// and the builtin argument readers read a lone operand through it where it
// is kept.
//
// A plan stays valid exactly as long as the token cache it was made from
// (interp/token_cache.h): a new epoch frees it.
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
// The plan's tree as a compiled function reads it (func_plan.h), appended to
// *out, nested at most depth levels: the root's index, or -1 when some node
// has no small-number form there.
int32_t ExprPlan_Lower(Interpreter* ip, const ExprPlan* plan, int depth, std::vector<FnLowered>* out);
// The value the expression at *cursor reads where it is kept when its plan
// (made already) is a variable, a string literal (the plan's own value) or a
// string element alone (*element: it is one; each index a variable or a
// literal alone, no postfix operator): the cursor moved past the expression
// as evaluating it would. Null when it is anything else (nothing is read or
// moved then). The record is the variable's own: read it before anything
// runs that may change variables.
const ScriptValue* ExprPlan_LoneOperand(Interpreter* ip, const char** cursor, bool* element);
