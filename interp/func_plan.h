// Script functions run as one compiled unit on small numbers.
//
// The function called (not the ones it reaches) may also take strings that
// its body only measures by "strlen(name)" and one-dimensional integer arrays
// that it only reads as "name[index]": each string's length is taken once,
// from the argument's text, and each element is read from the call's copy of
// the array (the cells the parameter would be declared with), where a cell
// outside the copy, absent, or not already the parameter type's own record
// gives the run up.
//
// A function whose parameters are all integers and whose body is only "if"
// / "else" (over braced bodies, or one "return" or "if" statement) and
// "return expression;", the expressions of operators, parameters, number
// literals and calls of functions of the same
// kind, has no effect but its value. At its first call through an expression
// plan it is compiled, with every function it reaches, into a unit that
// computes on int64 registers without value records, scopes or cursors: each
// operator takes the outcome its small-number rule gives (small_ops.h), each
// argument is bound as the call binds a small integer to an integer
// parameter (a real or a fraction its integer part, as the general call
// binds the real, where the type holds that integer as it is; a negative
// fraction above -1 is the general call's). A function may return a
// fraction; the call that made it takes it only as another call's integer
// argument, and gives up anywhere else. Wherever a rule gives no outcome (a sum past the small range, a
// zero product, a division that is not exact or by zero, an argument that
// would not narrow, a body ending without a value), and before the calls
// would reach the depth or the native stack where the general call stops,
// the run gives up: nothing has changed. A call made from the statements
// (FuncPlan_Call) whose run gives up at a statement of its own (or at a
// call it makes, which its statement then makes again) is materialised
// there, its parameters bound as the general call binds them, and the
// statements run the rest of it from that statement, which gives the exact
// result, error or message (a string parameter, of which the run keeps only
// the length, keeps it from that: the general call then makes it from its
// start); a call made by another compiled unit gives that unit up. Either
// way the unit is not run again, so the calls the statements make after a
// hand-over (a recursion's deeper levels) are theirs, once each.
//
// A global integer variable of such a body is read from its record and
// stored into it at each use (a small number in its canonical record, else
// the statement is the general path's), never held in a slot across
// statements: a callee, a builtin or the statements that read or write it
// by name see the one variable. The records are found at a run's start
// (kept between runs while the globals list has not changed) and again
// after a materialised call, a builtin call and a statement run alone; a
// global gone or of another type then ends the run on slots there.
//
// A function of integer parameters whose body is not of that kind but only
// declarations of integer locals (outside its loops, one name each, with or
// without a value, or an integer array of one to three dimensions sized by
// decimal literals, 128 elements in all at most), the statements a compiled loop's passes take (below;
// its names its parameters and locals, else the global integer variables,
// its arrays the globals), loops,
// "if" / "else", "break" and "continue" inside loops, "return" and call
// statements of functions of the same kind with arguments the compiled form
// reads (also as the whole value of "type name = f(args);" of an integer
// local or of "return f(args);", f returning an integer type and not of "if"
// and "return" only), compiles with them into a unit of functions with
// bodies, by the same statement compiler as the loops. Such a value is the
// one the general call gives (the number the callee returned on its
// registers, else the value its materialised call left, else the empty
// text): a small integer is declared on the slots, anything else (or a
// unit that no longer holds after a materialised callee) is declared by the
// statements, the caller materialised there and the rest of it theirs, or
// returned as it is. Any of them may take one-dimensional integer arrays
// that its body only reads as "name[index]" (an element alone returned too)
// and passes whole ("name[]") to such calls whose parameter has the same
// type: the calls read the one record the first call was given (the call's
// copy of the argument, a whole row of present cells that the general call
// binds as it is), since nothing in the unit stores into it, and a call
// materialised binds a copy of that record as the general call binds its
// copy (an element read outside it, absent or not already the parameter
// type's own record gives up there). The function called (not the ones
// its call statements reach) may also take string parameters, and any of
// them declare string locals ("string name;" or "string name = expr;"),
// assigned with "=", read by the binary operators (the script's own on
// values: "+" of strings and numbers, comparisons), measured by
// "strlen(name)", given to a builtin as a value (the record it holds; never
// as an output, which the handler may store into by its name) and returned
// by a function that returns a string:
// each held whole as a value its call owns (a parameter takes its
// argument's text as the general call binds it), a string literal as the
// unit's value, and a string returned alone going with its record. A
// local array's elements are registers of its call, each 0 when declared:
// "name[i]..." read, stored ("=" of an integer, its number kept as the
// element assignment copies an integer record), stepped by "++" and "--"
// and assigned by "op=" (as a variable is) there, with indices of 0 up to its sizes (a
// fraction's integer part as an index reads it); a negative or outside
// index is the statements'. Its name alone, its length or the array passed
// whole leaves the function uncompiled. An integer local takes the integer
// part of a fraction assigned to it by "=", as a loop's variable does. Its
// calls run on registers: no scope, no variables, each call's registers on
// the native stack. A call that meets a
// statement without a small outcome is materialised there, in the innermost
// frame only: its scope pushed, its parameters bound and the locals it has
// declared so far declared, each holding its slot's number (a copy of its
// string; a local array declared by its declaration's text, its elements
// then given their registers' numbers), at the call depth the general call
// has. An assignment, step,
// element store or declaration then runs alone by the statements, and when
// the parameters and locals hold small numbers of their types (strings)
// after it (a local array's elements present, of its type), they are read back
// and the call goes on on its slots (its scope popped). Otherwise the
// statements run the rest of it from there (as a loop's pass is handed
// over), and its value, if any, is left on the return stack. The callers go on on their slots where they stand (nothing
// they did is run again); after a materialised call they find the global
// arrays again, and a caller whose unit no longer holds (UnitHolds, a script
// thread started) is materialised after that call statement. A call the
// depth or the native stack keeps out is made by its caller's statements
// (the caller materialised there), so the general call meets the limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/small_ops.h"

struct CallArgument;
struct CallPlan;
struct CallSmallResult;
struct ExprPlan;
struct FunctionEntry;
struct Interpreter;
struct ScriptValue;

// An expression plan's tree as the compiled form reads it (ExprPlan_Lower).
struct FnLowered {
    // (ARRAY: an array passed whole, "name[]" with k open dimensions; STORE:
    // "name = a", or "name op= a" with op; STEP: "name++" (k 1) or "name--"
    // (k -1); ELEM_STORE: "name[index]... = a" (or "op= a" with op) with a
    // and its indices pure; ELEM_STEP: "name[index]...++" (k 1) or "--"
    // (k -1), its indices pure; the last four as statements.)
    // (BUILTIN: a call of the builtin of row k whose handler takes values,
    // its list planned whole: given holds its arguments as the plan gives
    // them, each value's node being the index of its tree in args, a name's
    // -1 (args -1 too); open before the "(", afterOpen after it, closeAt
    // where only the ")" is left, listEnd after it. STR: a string literal, its value held. NUM: a
    // number literal without a small form, its value held.)
    enum Kind : uint8_t {
        L_LIT,
        L_VAR,
        L_BIN,
        L_NEG,
        L_NOT,
        L_CALL,
        L_STRLEN,
        L_ELEM,
        L_ARRAY,
        L_STORE,
        L_STEP,
        L_ELEM_STORE,
        L_BUILTIN,
        L_STR,
        L_ELEM_STEP,
        L_NUM,
        L_ELEM_LENGTH,  // "name[index]....length": the length of a row, its indices in args
        L_COND          // "a ? b : args[0]": all three evaluated in order, one of b and args[0] taken
    };
    Kind kind = L_LIT;
    SmallOp op = SOP_NONE;   // BIN; STORE, ELEM_STORE: the compound operator's small form (SOP_NONE: "=")
    uint8_t rule = 0;        // BIN: the result tag's rule (SmallTagRule)
    uint8_t tag = 0;         // LIT: its tag
    int64_t k = 0;           // LIT: its number; STRLEN: the builtin's row
    int32_t a = -1, b = -1;  // BIN: operands; NEG, NOT: the operand; ELEM: the (first) index
    std::string_view name;   // VAR, STRLEN: the variable; CALL: the function's name; ELEM: the array's
    const FunctionEntry* function = nullptr;  // CALL
    std::vector<int32_t> args;                // CALL, BUILTIN: argument nodes; ELEM, ELEM_STORE, ELEM_STEP: index nodes
    std::vector<BuiltinArgPlace> given;       // BUILTIN
    const char *open = nullptr, *afterOpen = nullptr, *closeAt = nullptr, *listEnd = nullptr;  // BUILTIN
    std::shared_ptr<ScriptValue> value;                                                        // STR, NUM
    // ELEM: a call's argument read as a reference, where a cell not found
    // gives the int 0 (only an element read that gives up then is taken).
    bool reference = false;
};

// The handler that builtin "strlen" is when it gives the text length up to
// the first NUL as an int (the runtime builtins install it): "strlen(name)"
// is compiled only while its row holds that handler.
struct BuiltinArgs;
using FuncPlanHandler = ScriptValue* (*)(Interpreter* ip, BuiltinArgs& args);
void FuncPlan_SetTextLengthBuiltin(FuncPlanHandler handler);
// Whether builtin row `row` is the one the compiled form computes in place
// (strlen's, while it holds that handler): no call of it is kept for a
// statement handed over to replay.
bool FuncPlan_ComputedInPlace(int row);

// The call of f (its current call plan given) with the arguments given, by
// the compiled unit: true when it computed the result, a new value left on
// the return stack as the general call leaves it; false when the general
// call is to be made (nothing has been changed, the arguments are as given).
// With small, the result is left there as its number instead (no record).
bool FuncPlan_Call(Interpreter* ip, const FunctionEntry* f, std::string_view name, CallPlan* plan,
                   const CallArgument* args, int32_t count, CallSmallResult* small = nullptr);

// ---- the passes of a "for" or "while" loop, compiled ----
//
// A "for" or "while" loop whose test is an expression the compiled form
// reads, and whose step and body (braced, or one statement) are only
// "name = a;", "name op= a;" (an operator with a small form), "name++;",
// "name--;" on numeric variables, "name[i]... = a;" with a value and indices
// that change nothing, "name[i]...++;" and "--" with such indices (a small
// number stepped in its cell as the variable's step steps it), "if" /
// "else" over bodies of those (braced or not),
// "break;", "continue;" and loops of the same kind nested in it (their
// bodies braced, a "for" loop's first statement one of those above), over
// numeric variables, array elements read as "name[i]...", strings measured by
// strlen(name), literals and calls of the functions compiled above (a
// function the loop calls may take a string variable and an array passed
// whole, "name[]", of one dimension), runs its passes on int64 slots: each
// variable read at the start of the run, where it must hold a small number in
// its canonical record, written back at its end; each array's blocks found
// then (nothing in the passes declares or frees a variable), its elements
// read and stored where they are; an array passed whole read once.
// A statement (or test) of a pass that has no small outcome has done nothing
// yet: the slots are written back to their variables there, and the rest of
// the pass, that statement first, runs by the statements (each as the
// statement loop runs it, in the order the compiled form gives): the rest of
// the innermost body, then each nested loop around it from its step or test
// (Statement_ResumeLoop, as the loop statement goes on after a pass), then
// the rest of each body around those, a "break" or "continue" met on the
// way taken by its loop; the next pass reads the variables again, or the
// run ends when one is no longer of the kind compiled. Runs only with the
// caches on, one script thread, radix 10, and room for the general path's
// nesting.
//
// A loop's string variable may also be read as a value (by the binary
// operators, strlen, a call's string argument) and assigned with "=": its
// register refers to the variable's own record, which the assignment stores
// into as the statements store (a value the run holds, or one a call gave,
// moved into it; any other copied), so nothing is written back. A call of a
// function with a body that returns a value (F_CALLB; compiled with the
// loop's unit, called when it is not a function of "if" and "return" only)
// runs on registers as a body's call statement does: its integer arguments
// bound as the call binds them, a string parameter taking its argument's
// text; materialised where it meets a statement without a small outcome
// (its statements see only its own locals and the globals, so the loop's
// slots stay where they are). Its value goes into a register (a string
// function's as a reference to the value) and is kept, with the call, in the
// statement's record of its calls (ip->builtinReplay): a statement handed
// over after the call replays it (the statements meet the call at its name
// and take its value instead of making it again). After a materialised call
// the unit's check (UnitHolds) and the globals and arrays found are done
// again. Such a loop runs compiled only while none of its number and string
// variables is a global (which a function called may read or store by name)
// and it passes no array whole.
//
// Builtins (in the passes and in the bodies of the functions with bodies):
// a call of a builtin whose row has an argument pattern, its list planned
// whole by its expression plan (no more arguments than letters), is a node
// (C_BUILTIN) or a statement (S_BUILTIN, its value dropped) of its own. Its
// values are computed on the slots before the handler is called (the
// arguments only read: no builtin inside them, none on the right of "&&" or
// "||"); a string variable of the loop (never held in a slot but its
// length, refreshed after every call), a handle variable of the loop, a
// function's string parameter or local (the record its slot holds), a
// string literal or an element
// alone that holds a string (the cell's record, as the argument readers give it) is
// handed over where it is kept; an output variable ('v') must be a string variable
// of the loop (a number variable named there leaves the loop uncompiled).
// The handler is given them through Builtin_CallComputed (the same checks, the
// same stop at the first missing or mistyped argument). After the call the one check of what may have
// changed under the run (UnitHolds, the cache current, one script thread)
// decides whether the run goes on on its slots. It goes on when the handler
// read its list to its end and gave a small number (or its value is
// dropped); otherwise, or when a later part of the statement has no small
// outcome, the statement is handed over as any other, and the builtin calls
// already made in it are replayed (ip->builtinReplay): the statements meet
// them in the same order at the same places and take their values and the
// cursors their handlers left instead of calling them again. A stop request
// (a handler that failed the run or called exit) ends the statement as the
// text ends it where the statement's shape allows (flat_stop.h), and is
// otherwise met at once.
//
// A statement of a loop's pass or of a function with a body that has no
// compiled shape (an expression, call or builtin statement, a declaration
// in a braced body, an "if" or a loop the compiler does not take, or whose
// functions it cannot compile; its braces balanced, "break" and "continue"
// only inside a loop; an unbraced body only a loop's own) compiles as one
// instruction: the slots are written back to their variables (a function's
// call materialised), the statement runs alone as the body's statement
// loop runs it, up to where the next statement starts, and the slots are
// read back (a loop's variables found again as at its start; a call's
// parameters and locals as after an assignment run alone, and only after an
// expression statement that left the call's locals as they were), the run
// going on on them. Where they do not hold what the slots can, or the
// statement ended elsewhere in the text (the statements read past its ";"),
// or met "break", "continue" or "return", the statements go on from there,
// as after any hand-over, an "if" whose first body ended passing its "else"
// where the text stands. (QV_PLAN_STATS=1: each loop and function with a
// body, as compiled, reported on standard error with the statements it
// runs alone, or the first shape that kept it from the compiled form.)
//
// Units run as flat code: one instruction set (FlatOp) over a register file
// of int64 numbers, their tags and a fraction's denominator (a loop's: its
// variables' slots first, then the literals, then each operator's outcome;
// a function's: its parameters and locals, then its literals and outcomes,
// each call's on the native stack), an operator one instruction that takes
// its small outcome in place, else runs the script's own operator on the
// operands' values (as the evaluator applies it): an outcome that is a small
// number again goes on in place, another is kept as a value in the register
// (tag VT_VALUE, owned by the run) when the operator that takes it is one of
// the binary operators (F_VBIN: the small case in place, else the general
// operator again), and otherwise the instruction gives up. A value is freed
// by the operator that takes it, or when its statement is handed over or
// the run ends (also by a stop request or an error). Tests, nested loops,
// "break" and "continue" laid out as jumps, element reads and stores on the blocks the
// run found, a call of a function of "if" and "return" only (F_CALL) or a
// call statement of a function with a body (F_CALLS) one instruction each.
// An instruction that gives up names a hand-over (FlatHand), the place the
// statements take over at: in a loop's pass the rest of the body from that
// statement, the loops and bodies around it walked out as above; in a
// function with a body its innermost call materialised there (an
// assignment, step, element store or declaration run alone, the call going
// on at the instruction after it when its registers can hold what it left);
// a function of "if" and "return" only is abandoned, and the instruction
// that called it gives up in turn. A builtin call is one instruction
// (F_BUILTIN) after those of its values: a statement that calls one starts with
// F_MARK, which forgets the calls made before it, and a hand-over from it
// gives the statements the calls made in it to replay (from any other
// place, none). A unit whose flat code cannot be emitted (more registers
// than a call may have) is not used.
//
// A loop's bigint and real variables (and one that holds a number past the
// small range when the loop is compiled) may hold their records: a variable
// whose number is small is on its slot as any other, and one whose number
// is not has its register refer to its own record (found at the run's start
// and again wherever the variables are read again), so nothing of it is
// written back. Such a variable is read only by operators that take values
// (F_VBIN, "/" among them: over a value it gives the decimal the script's
// operator gives, never a fraction), and "name = a" stores into it by
// F_VSET: a small number onto the slot, another converted into the record
// as the assignment converts it (a decimal into an integer variable cut to
// its integer part), the register then holding the record unless the record
// holds a small number. "op=" and steps of it run on its slot only, and are
// the statements' while it holds its record. A number literal without a
// small form (0.5, a bigint literal) is a record the unit holds, read the
// same way. A pass's operator over values computes into records the run
// keeps by register (the small operands' boxes, the outcome's record,
// reused from pass to pass), never a new value for a number. A loop whose
// flat code cannot be emitted so (a big variable read where a value is not
// taken: an index, a builtin's argument, a call's argument) is compiled
// again as before, its big numbers left to the statements.

// What one execution of a "for" statement keeps between its passes.
struct FuncPlanLoopUse {
    int32_t passes = 0;   // passes the loop has taken (either way)
    int32_t giveUps = 0;  // compiled runs that ended on a pass they could not take
    int32_t wait = 1;     // passes to take the usual way before a compiled run
    bool off = false;     // no compiled run in this execution any more
    bool held = false;    // its passes run the unit with its variables held (their records)
};

// Runs passes of the loop whose test starts at cond, step at incr (null for
// "while") and body at body, from a pass whose test has just held: the passes it completed
// (0: none, the loop is to take this pass the usual way). *truth becomes the
// last test's truth when it did not hold (or 0 for a step without a value);
// otherwise the caller takes the next pass (the stop request, if any, is the
// caller's to meet: a pass it cut short counts as completed).
int32_t FuncPlan_ForPasses(Interpreter* ip, FuncPlanLoopUse* use, const char* cond, const char* incr, const char* body,
                           int* truth);

// Passes run whole on the slots so far, in every thread (for tests).
uint64_t FuncPlan_LoopPasses();
// Calls of functions with bodies made whole on the slots so far, in every
// thread (for tests).
uint64_t FuncPlan_BodyCalls();

// Frees what the token cache keeps for a loop (FuncPlan_ForPasses).
void FuncPlan_FreeLoop(void* unit);
