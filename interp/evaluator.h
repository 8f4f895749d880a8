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
// A full expression evaluated for its effects alone: whether it had a value.
bool Interpreter_EvalEffect(Interpreter* ip, const char** cursor);
// How a statement reads a condition's value as true: as a 32-bit integer not
// 0 ("if", "while", a "for" loop's first test), or as a number that is not 0
// (the later tests of a "for" loop: a real between 0 and 1 is true, a string
// or handle false).
enum EvalTruthRule : int { TRUTH_INT32 = 0, TRUTH_NUMERIC = 1 };
// A full expression evaluated for its truth: 1 true, 0 false, -1 no value.
int Interpreter_EvalTruth(Interpreter* ip, const char** cursor, EvalTruthRule rule);
int EvalTruthOf(const ScriptValue* v, EvalTruthRule rule);
ScriptValue* Interpreter_EvalAssignment(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalConditional(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalAdditive(Interpreter* ip, const char** cursor, int level, ScriptValue* left);
ScriptValue* Interpreter_EvalMultiplicative(Interpreter* ip, const char** cursor, int level, ScriptValue* left);
ScriptValue* Interpreter_EvalPrefix(Interpreter* ip, const char** cursor, int level);
ScriptValue* Interpreter_EvalPrimary(Interpreter* ip, const char** cursor, int level);

// Deepest nesting of script calls: a call beyond it ends the run
// (Interpreter_FailRun, RUN_FAILURE_CALL_DEPTH).
constexpr int kMaxCallDepth = 10000;
// Deepest nesting of statements ("if", "while" and "for" inside one another)
// and expression evaluations (parentheses, operands, index expressions)
// within one script call: one level more ends the run (RUN_FAILURE_NESTING).
constexpr int kMaxEvalDepth = 4096;

// Whether the current thread still has room on its native stack for one more
// level of script recursion (calls, nested expressions, nested statements).
bool Interpreter_StackRoomLeft();
// Whether one more level of nesting fits, in the count of the current call
// and on the native stack (eval_resume.h has it inline); when not, the run
// fails at the position given (RUN_FAILURE_NESTING or RUN_FAILURE_STACK) and
// the level must not run.
bool Interpreter_NestingRoom(Interpreter* ip, const char* at);
