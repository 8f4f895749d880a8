// Statements, the prescan and script calls.
//
// The prescan registers every function definition (the last one of a name
// wins) and declares the globals whose initial values are literals, earlier
// variables or brace lists. Statements run straight from the text; a script
// call passes its arguments through the argument queue and leaves its result
// on the return stack. "return" ends the whole call and leaves exactly one
// value there (none after "return;"); "continue" in a "for" runs the increment.
//
// Running a program: set programText, Interpreter_ResetScopePath, then
// Interpreter_Prescan(ip, ip->programText); queue main's arguments
// (Interpreter_PushArgument; an array as its count of open dimensions, its
// sizes and its elements) and call Interpreter_CallFunction(ip, "main"); the
// result, if any, is on top of the return stack. Deep script recursion needs a
// large native stack (about 2 KB per script call level in a release build, more
// under sanitizers): run scripts on a thread from Interpreter_RunOnLargeStack or
// with a similar stack size. Calls nested beyond kMaxCallDepth, or beyond what
// the thread's stack holds, end the run (Interpreter_FailRun) rather than
// overflowing it.
#pragma once

#include <cstddef>
#include <string_view>

#include <cstdint>

#include "interp/eval_resume.h"

struct Interpreter;
struct ScriptToken;
struct ScriptValue;
struct FunctionEntry;
struct CallPlan;
struct PassedArray;

// Results of a block: 0 ran to its end (or returned), 1 break, 2 continue.
enum BlockResult : int { BLOCK_DONE = 0, BLOCK_BREAK = 1, BLOCK_CONTINUE = 2 };

void Interpreter_Prescan(Interpreter* ip, const char* cursor);

// Tag of a type word ("int" 33, "float32" 38 ...); -1 for any other word,
// "void" included.
int Statement_TypeOfWord(std::string_view word);

// Runs a braced block (the first token must be "{") or one statement.
// complete (optional) is set when the block reached its own end (the "}" that
// closes it, or the end of its one statement) rather than ending early.
int Interpreter_ExecBlock(Interpreter* ip, const char** cursor, bool braced, bool* complete = nullptr);
// Cursor after the type word whose tag is given.
void Interpreter_ExecDeclaration(Interpreter* ip, const char** cursor, int tag);
// Cursor after the reserved word.
int Interpreter_ExecIf(Interpreter* ip, const char** cursor);
int Interpreter_ExecWhile(Interpreter* ip, const char** cursor);
int Interpreter_ExecFor(Interpreter* ip, const char** cursor);
void Interpreter_SkipStatement(Interpreter* ip, const char** cursor);

// Where a loop goes on from one of its passes: the test after the "for"
// loop's first statement (tested as the first test is), its step and then
// its test (a "while" loop's test), or its test after a pass.
enum LoopPhase : int { LOOP_START = 0, LOOP_FIRST_TEST = 1, LOOP_STEP = 2, LOOP_TEST = 3 };
// Runs the rest of the "for" or "while" loop whose word is at at, from the
// phase given, as the loop statement runs it from there.
void Statement_ResumeLoop(Interpreter* ip, const char* at, LoopPhase phase);
// The parts of the "for" or "while" loop whose word is at at, as the loop
// statement finds them (each end at the ";" or ")" after the part; init and
// incr null for "while"): false when the header is cut short.
struct LoopHeader {
    bool isFor = false;
    const char *init = nullptr, *initEnd = nullptr, *cond = nullptr, *condEnd = nullptr;
    const char *incr = nullptr, *incrEnd = nullptr, *body = nullptr;
};
bool Statement_LoopHeader(Interpreter* ip, const char* at, LoopHeader* out);

// Outcome of a script call.
enum CallOutcome : int {
    CALL_NONE = 0,      // no call: no "(" or no such function (queued values stay)
    CALL_MADE = 1,      // the function ran (or ended early in its parameter list)
    CALL_REFUSED = -1,  // too deep: calls nested beyond kMaxCallDepth or the native
                        // stack nearly exhausted; the run has failed, no value
};

// Queues the arguments at the cursor (standing at the "(") and calls the
// function.
// The statements of a block from inside it: the cursor after the "{" (or
// after a statement), depth the braces open (0 for an unbraced statement).
// With until, it also ends (BLOCK_DONE, the cursor at the token) before a
// statement whose first token starts at or after until.
int Interpreter_ExecBlockFrom(Interpreter* ip, const char** cursor, bool braced, bool* complete, long depth,
                              const char* until = nullptr);
// A braced block (the cursor at its "{").
int Statement_ExecBracedText(Interpreter* ip, const char** cursor, bool* complete);
// Declares a local of the tag from the value of its initial expression, which
// it takes, as a declaration statement declares it; false (nothing declared)
// when the value cannot be.
bool Statement_DeclareLocalValue(Interpreter* ip, std::string_view name, int tag, ScriptValue* value);
// The new record a declaration of a number or handle local gives it from
// the value of its initial expression (null: the type's zero), as a
// declaration statement makes it (an integer type: the number it holds);
// null when the value cannot be declared so.
ScriptValue* Statement_DeclaredValue(Interpreter* ip, int tag, const ScriptValue* value);
// After the first body of an "if" (the cursor where it ended): an "else" and
// its body passed over, as the statement passes them.
void Statement_SkipElse(Interpreter* ip, const char** cursor);

int Interpreter_CallWithArguments(Interpreter* ip, std::string_view name, const char** cursor);
// Whether a plain name token begins an array reference (the name, its
// bracket pairs and an optional member) that is all of an operand: an
// argument, a returned value or the right side of an assignment to an array
// reference, the token after it ending the operand (Script_EndsOperand).
// Such an operand is passed, returned or copied as an array (an open
// reference) or as the element's value; anything longer is an expression.
// (after: the cursor after the name). Inline in script_token.h.
bool Statement_WholeArrayRefFrom(Interpreter* ip, const ScriptToken& name);
// The same from inside the list (after "(" or after an argument): the rest of
// the arguments, then the call.
int Interpreter_CallWithArgumentsFrom(Interpreter* ip, std::string_view name, const char** cursor);
// Calls with the arguments already queued.
// site: where the call stands in the program text (null: the function's own
// position), which names the line when the call depth limit ends the run.
int Interpreter_CallScriptFunction(Interpreter* ip, std::string_view name, const char* site = nullptr);
int Interpreter_CallFunction(Interpreter* ip, std::string_view name);
// Reads the parameter list at a function's position as a call plan (without
// keeping it): false when the caches are off, the stop flag is raised or the
// tokens changed meanwhile.
bool Statement_ReadCallPlan(Interpreter* ip, const char* position, CallPlan* plan);

// One argument of a script call given its arguments as values: a value (owned;
// null: no value), or, with value null and tag not 0, a small number: the
// value of that tag whose record is the canonical record of small.
struct CallArgument {
    ScriptValue* value = nullptr;
    int64_t small = 0;
    uint8_t tag = 0;
    PassedArray* array = nullptr;  // an array passed whole (owned; value then null)
    // value is the caller's own string variable, read in place (not owned):
    // nothing has run since it was read but pure expressions and array reads.
    // The call copies it before anything else could change it.
    bool borrowed = false;
    // A borrowed string that nothing can change or free while the call runs
    // (a literal of the compiled caller, or a variable of its own that the
    // callee cannot name): a compiled callee's parameter reads it in place
    // and copies it only where it writes the parameter or hands the call to
    // the statements.
    bool lent = false;
};
// A compiled call's result handed back as its small number (the record the
// call would leave is Value_SetSmall(tag, k)): given is set when the call was
// made that way, with nothing left on the return stack.
struct CallSmallResult {
    int64_t k = 0;
    uint8_t tag = 0;
    bool given = false;
};
// A script call with its arguments evaluated (by the compiled form, or read
// from the text), which it takes: the same as queueing them in an argument frame of their own and
// calling Interpreter_CallScriptFunction. f is the function the name finds
// (null: looked up); *known (optional) the function's parameter list read
// before, kept up to date. The token cache is current.
// (small, optional: where a compiled call may leave its result instead.)
int Statement_CallWithValues(Interpreter* ip, const FunctionEntry* f, std::string_view name, const char* site,
                             CallArgument* args, int32_t count, CallPlan** known = nullptr,
                             CallSmallResult* small = nullptr);

// Runs fn(arg) on a new thread with a native stack of the given size and waits
// for it (deep script recursion needs a large stack). False when no thread
// could be started; fn has then not run.
bool Interpreter_RunOnLargeStack(void (*fn)(void*), void* arg, size_t stackBytes = size_t(1) << 30);
