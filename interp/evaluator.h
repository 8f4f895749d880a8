// The expression evaluator: reads one expression at a cursor in the program
// text and computes it at once. Recursive descent, one operation per level,
// with the language's own precedence: the right operand of every two-operand
// level from shifts to "||" is a full expression (a + b < c is a + (b < c),
// a == b && c is a == (b && c)); "+" "-" and "*" "/" "%" read their right
// operand at a restricted level and loop left to right.
//
// Levels: -1 a full expression; 2 the operand of a prefix operator; 3 the right
// operand of "*", "/", "%"; 4 the right operand of "+", "-".
#pragma once

#include <string_view>

struct Interpreter;
struct ScriptValue;

// A new value owned by the caller, or null (no value).
ScriptValue* Interpreter_EvalExpression(Interpreter* ip, const char** cursor, int level = -1);
ScriptValue* Interpreter_EvalAssignment(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalConditional(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalAdditive(Interpreter* ip, const char** cursor, int level, ScriptValue* left);
ScriptValue* Interpreter_EvalMultiplicative(Interpreter* ip, const char** cursor, int level, ScriptValue* left);
ScriptValue* Interpreter_EvalPrefix(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalPrimary(Interpreter* ip, const char** cursor, int level);

// Deepest nesting of script calls; a call beyond it is not made (no value).
constexpr int kMaxCallDepth = 10000;
// Deepest nesting of expression evaluations (parentheses, operands, index
// expressions) within one script call; beyond it an expression gives no value.
constexpr int kMaxEvalDepth = 4096;

// Whether the current thread still has room on its native stack for one more
// level of script recursion (calls, nested expressions, nested statements).
bool Interpreter_StackRoomLeft();
