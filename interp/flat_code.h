#pragma once

// The compiled form of functions and loops: the types the compiler, the
// flat emitter and the executor share, and the entry points between them.

#include "interp/func_plan.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "interp/array_store.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/expr_plan.h"
#include "interp/interpreter.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/statements.h"
#include "interp/program_changes.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace funcplan {

inline std::atomic<FuncPlanHandler> g_textLength{nullptr};

constexpr int32_t kUnitFunctions = 32;  // most functions one unit holds
constexpr size_t kUnitNodes = 4096;     // most expression nodes of a unit
constexpr int32_t kParams = 8;          // most parameters of a compiled function
constexpr int32_t kFrameSlots = 16;     // most parameters and locals of a function with a body
constexpr int32_t kLocalRank = 3;       // most dimensions of a function's local array
constexpr int32_t kLocalCells = 128;    // most elements of a function's local arrays together
constexpr int kMaxNesting = 24;         // deepest "if" / expression nesting compiled
// What one level of general calls of a compiled function may take of the
// native stack at most (the call, its scope, the statement and expression
// levels of a body of at most kMaxNesting levels; sanitizer builds included:
// 15 nested "if" around 14 nested signs take about 10 KB a level, 28 KB with
// the sanitizers): a compiled run goes only as deep as the general calls
// would surely have room for.
constexpr size_t kGeneralLevelBytes = size_t(64) << 10;

// What a node computes: a literal, a parameter, a sign, "!", a call, or
// C_BIN + the small form of a binary operator.
// (An outcome may be a fraction (small_ops.h) where it is a quotient or a
// sum, difference or opposite of one: the node's fraction flag. An operator
// on such an operand is C_FRACTION_BIN + its form, or C_FRACTION_NEG,
// C_FRACTION_NOT; where a statement takes no fraction, its expression is
// wrapped: C_TRUTH32 or C_TRUTH (a test's truth by the int32 or the numeric
// rule), C_WHOLE (a place other than a plain assignment: a fraction gives
// the run up), C_INDEX (an element's index: a fraction's integer part, as
// Value_ToInt32 reads the decimal; in a loop, also over a real or big
// number value, read by Value_ToInt32).)
// (A string parameter's slot holds its length: "strlen(name)" reads it as
// C_VAR; C_ELEM reads an array parameter's element.)
// (C_ARR: a loop's array passed whole to a call, the loop's array b;
// C_ELEMS: an element of the loop's array b, its k indices from argNodes[a].)
// (C_BUILTIN: a builtin call, the unit's call a (UnitBuiltin).)
// (C_STR: a string literal of a function with a body, the unit's literal k,
// or a loop's literal of a number without a small form, held the same way;
// C_STRLEN: "strlen(name)" of its string variable in slot a; k 1: of the
// global string variable a; k 2: of the local in slot b where the call
// declared it, else of the global string variable a, as C_GLOBAL reads it.)
// (C_PLENGTH: "name.length" of the function's array parameter in slot b,
// the int its binding declares: the size of the call's copy.)
// (C_GLOBAL with b a slot: a function's integer or string local b where
// the call declared it, else the global variable a of its type.)
// (C_LENGTH: "name.length" of an array not a function's own, its name
// callSites[k], b bytes long (Compiler::LengthVariable), read where the
// expression reads it.)
// (C_GLOBAL: a function's global integer or string variable a, read from
// its record; a string as a copy of its value.)
// (C_CALLB: a loop's or a function body's call of the unit's function with
// a body callee, its arguments as C_CALL's; tag VT_STRING when it returns a
// string.)
// (C_LELEM: an element of a function's local array in slot b, its k indices
// from argNodes[a].)
// (C_SELECT: "a ? b : k", the test a (its truth, C_TRUTH32 where it may be
// a fraction), then b, then node k computed, each a number that calls
// nothing (Compiler::Selected); the outcome b's or k's.)
enum NodeCode : uint8_t {
    C_LIT,
    C_VAR,
    C_NEG,
    C_NOT,
    C_CALL,
    C_ELEM,
    C_ARR,
    C_ELEMS,
    C_BUILTIN,
    C_STR,
    C_STRLEN,
    C_GLOBAL,
    C_CALLB,
    C_LELEM,
    C_BIN
};
constexpr int C_FRACTION_BIN = int(C_BIN) + int(SOP_SHIFT_LEFT) + 1;
enum FractionCode : uint8_t {
    C_FRACTION_NEG = C_FRACTION_BIN + int(SOP_SHIFT_LEFT) + 1,
    C_FRACTION_NOT,
    C_TRUTH32,
    C_TRUTH,
    C_WHOLE,
    C_INDEX,
    C_PLENGTH,
    C_LENGTH,
    C_SELECT,
};

struct Node {
    uint8_t code = C_LIT;
    uint8_t rule = 0;
    uint8_t tag = 0;        // LIT: its tag; VAR: the parameter's; BUILTIN: the only tag its value is taken in (0: any)
    bool fraction = false;  // its outcome may be a fraction
    bool effect = false;    // it calls a builtin (which may change what lies outside the run)
    int32_t a = -1,
            b = -1;  // BIN, NEG, NOT; VAR: the slot (a); CALL: first argument (a), count (b); ELEM: index (a), slot (b)
    int32_t callee = -1;  // CALL: the unit's function
    int64_t k = 0;
};

// (A loop's statements: S_SET "name = expr" or "name op= expr", S_STEP
// "name++" / "name--", S_ELEM_SET "name[index]... = expr" (on a
// function's local array also "op= expr"), S_LOOP a "for" or
// "while" loop nested in the pass, S_BREAK and S_CONTINUE; S_SET_FRACTION
// "name op= expr" whose expression may be a fraction, and "name /= expr".)
// (A function body's: S_DECL "type name;" or "type name = expr;" declaring
// a local (or "type name[n]...;" its local array), S_ELEM_STEP "name[i]...++"
// or "--" on an element of its local array, S_CALL a call statement "name(args);" of a function of the same
// kind, S_RETURN also "return;"; S_CALL_VALUE "type name = f(args);" or
// "return f(args);", the value of a call of a function of the same kind
// taken whole: slot the local declared (-1: returned), incr the callee.)
// (Either's S_BUILTIN: a builtin call as a statement, its value dropped;
// S_MARK: the start of a statement that calls a builtin, before it: the
// calls made before it are forgotten (Runner::replay); S_OPAQUE: a statement
// without a compiled form, run alone by the statements (Compiler::Opaque).)
// (A loop's S_CALL_DROP: a call statement "name(args);" of a function with a
// body, expr its call (C_CALLB), its value dropped.)
// (Either's S_LENGTH_SET: "name.length = expr;" of an array that is not a
// function's own (a loop's found as the statements find it, a function's
// the global), its name callSites[index], rank bytes long.)
// (Either's S_NONE: a statement that does nothing where it runs, such as
// "name = strlen(number)", whose builtin gives no value.)
enum StmtKind : uint8_t {
    S_IF,
    S_RETURN,
    S_SET,
    S_STEP,
    S_ELEM_SET,
    S_SET_FRACTION,
    S_LOOP,
    S_BREAK,
    S_CONTINUE,
    S_DECL,
    S_CALL,
    S_BUILTIN,
    S_MARK,
    S_ELEM_STEP,
    S_CALL_VALUE,
    S_OPAQUE,
    S_CALL_DROP,
    S_LENGTH_SET,
    S_NONE
};

struct Stmt {
    StmtKind kind;
    int32_t expr;
    int32_t thenFirst = 0, thenCount = 0;  // IF, LOOP: statements of its body (in blockItems)
    int32_t elseFirst = 0, elseCount = 0;  // IF: of its else body
    int32_t slot = -1;             // SET, STEP, ELEM_SET, ELEM_STEP, DECL: the variable; CALL: the unit's function
    bool global = false;           // SET, STEP in a function: slot is the unit's global variable
    bool local = false;            // ELEM_SET in a function: slot is its local array
    SmallOp op = SOP_NONE;         // SET: the compound operator (none: "=")
    bool calls = false;            // it calls a builtin (a mark before it)
    int8_t step = 0;               // STEP, ELEM_STEP: +1 or -1
    int32_t index = 0, rank = 0;   // ELEM_SET, ELEM_STEP: its indices, from argNodes[index]; CALL: its arguments
    int32_t init = -1, incr = -1;  // LOOP: a "for" loop's first statement and step (-1: "while")
    // A loop's statement: its first token (where the statements read it),
    // and for IF whether its bodies are braced.
    const char* at = nullptr;
    bool thenBraced = false, elseBraced = false;
    // OPAQUE, DECL: where the token after it starts; OPAQUE: whether the
    // registers are read back after it (else the rest of the call is the
    // statements').
    const char* end = nullptr;
    bool alone = false;
    // ELEM_SET in a function: slot is its array parameter (its own copy).
    bool param = false;
    // OPAQUE: a "return" of a function (its hand-over ends the call).
    bool ends = false;
    // SET of a loop's number variable whose value reads a global before the
    // one call of a function with a body it makes (Compiler::Ordered): each
    // read computed at its place, the rest on values, never handed over
    // before its store.
    bool ordered = false;
    // DECL of a function's local of Func::kindSlots: the type it declares.
    uint8_t tag = 0;
    // SET of a global in a function: the integer or string local of its
    // name and type declared on some paths only (Compiler::MaybeLocal),
    // which takes the store where the call declared it (F_JDECL); -1: none.
    int32_t maybe = -1;
};

// What a loop's variable is: a number (its slot holds it), a string (its
// slot holds its length), an array passed whole (kept by the run) or an
// array whose elements are read (its blocks found by the run); in a
// function with a body, a global integer variable (its record found by the
// run, read and stored at every use). A loop's string variable that it
// reads or assigns as a value is V_TEXT: its register refers to the
// variable's own record, which an assignment stores into. V_PASSED: an
// array passed whole to a function with a body, read where each call is
// made (the passes may store into it meanwhile). V_HANDLE: a handle
// variable of the loop's given to builtins alone, as its own record (its
// slot unused).
enum VarKind : uint8_t { V_NUMBER, V_STRING, V_ARRAY, V_ELEMENTS, V_GLOBAL, V_TEXT, V_PASSED, V_HANDLE };

struct LoopVar {
    std::string_view name;  // (in the program text, which the unit's stamp holds)
    VarKind kind = V_NUMBER;
    int32_t rank = 0;       // ELEMENTS: the indices it is read with
    uint8_t tag = 0;        // NUMBER, GLOBAL: the variable's tag when compiled
    bool written = false;   // NUMBER, ELEMENTS: a statement stores into it
    bool measured = false;  // STRING: its slot (its length) is read
    bool global = false;    // ELEMENTS: a function's (the global array), in a loop's unit
    // NUMBER: a number that is not small is held as the variable's own
    // record (its register VT_VALUE_REF), read only by operators that take
    // values and stored by F_VSET.
    bool held = false;
    // NUMBER: a statement of the pass applies "op=" to it with an operand
    // that may be a value without a small form (a string, a real ...):
    // held so (the script's operator on its record).
    bool valueOperand = false;
    // NUMBER: a global variable when compiled, which a function with a body
    // the pass calls may read or store by name (read before such a call, it
    // is a value the call may change).
    bool byName = false;
    // NUMBER, TEXT: declared in the pass ("type name = expr;"), a local of
    // the call's scope: the run finds it so, never the global of that name.
    bool local = false;
    // ARRAY: the passes or the functions with bodies they call may store
    // into it: read again right before each call that passes it is made
    // (F_ARRAYS, Flat_ReadArraysAgain).
    bool fresh = false;
};

// How a builtin call's argument is given: a value its node computes, a
// string or handle variable of the loop's or a string literal where it is kept, an
// output variable's name (a string variable of the loop's), a string
// variable of the loop's that is both ('w': the output and its own record as
// the value), an output variable's name that is a 32-bit integer variable
// of the loop's (its register given to its record before the call and read
// back after it), an output variable's name that is a function's string,
// real, handle or integer slot (the string's, real's or handle's own record
// given, the number in a record of its type read back after the call), such
// a slot that is both ('w': that record the output and the value).
enum BuiltinArgKind : uint8_t { A_VALUE, A_STRING, A_LITERAL, A_NAME, A_BOTH, A_NUMBER, A_SLOT, A_SLOT_BOTH };

constexpr size_t kBuiltinArgs = 16;   // most arguments of a builtin call compiled
constexpr size_t kUnitBuiltins = 64;  // most builtin calls of a unit

// A builtin call (a row whose handler takes values, its list planned
// whole), as the handler is given it (Builtin_CallComputed): each planned
// argument with its node the argument's index, and how it is given (kinds;
// refs: the value's node, the string's or the name's variable, the
// literal's index; nameLengths: an output name's bytes).
struct UnitBuiltin {
    int32_t row = -1;
    std::vector<uint16_t> nameLengths;
    // One value for each letter of the row's pattern (no output, no tail:
    // BuiltinComputedList::valuesOnly).
    bool valuesOnly = false;
    // An output name in its list: the handler may store into a string
    // variable of the loop's.
    bool stores = false;
    // An output name of a number variable of the loop's (A_NUMBER).
    bool numberOutputs = false;
    // An output name of a function's slot (A_SLOT, A_SLOT_BOTH).
    bool slotOutputs = false;
    const char *open = nullptr, *afterOpen = nullptr, *closeAt = nullptr, *listEnd = nullptr;
    // A call made in another one's list: where the outermost call whose
    // list holds it starts (its open), else null.
    const char* outer = nullptr;
    std::vector<BuiltinArgPlace> given;
    std::vector<uint8_t> kinds;
    std::vector<int32_t> refs;
    // The records its numbers are given in, kept for the next call with the
    // numbers they hold (a handler never changes a value it is given; one
    // unit runs in one thread at a time).
    mutable std::vector<ScriptValue*> scratch;
    mutable std::vector<int64_t> numbers;
    // A statement's tail computed as its handler reads it (printf writes
    // each piece before it evaluates the next value): from argument
    // lazyFrom on, each value is computed when the handler asks for it, by
    // the instructions at lazyAt[k] (ending with F_YIELD), on the registers
    // of the pass or call; -1: every value computed before the call.
    int32_t lazyFrom = -1;
    std::vector<int32_t> lazyAt;
    // Its calls' kept argument record, made at the first call: a lent
    // call's (Builtin_LentFrameMake) or, for a list with output names, a
    // computed call's (Builtin_ComputedFrameMake); lentRefused: none made.
    struct LentFrameFree {
        void operator()(BuiltinLentFrame* f) const { Builtin_LentFrameFree(f); }
    };
    mutable std::unique_ptr<BuiltinLentFrame, LentFrameFree> lentFrame;
    mutable bool lentRefused = false;
    UnitBuiltin() = default;
    UnitBuiltin(UnitBuiltin&&) = default;
    UnitBuiltin(const UnitBuiltin&) = delete;
    ~UnitBuiltin() {
        for (ScriptValue* v : scratch) Value_Free(v);
    }
};

// The hand-over of the instructions that compute a value a handler asks
// for (UnitBuiltin::lazyAt): none; that value is read from the text instead.
constexpr int32_t kLazyFail = INT32_MAX;

constexpr size_t kLoopVars = 32;          // most variables a compiled loop reads
constexpr int kLoopNesting = 8;           // deepest "if" nesting of a compiled loop's body
constexpr int32_t kLoopRunsWatched = 16;  // runs of a loop whose passes are counted
constexpr int32_t kShortRun = 8;          // fewer passes a run on average: runs are short

// What a parameter of the unit's first function holds (the others take
// small integers only, and functions with bodies arrays too). P_VALUE: a
// real parameter of a function with a body, its slot holding
// the value the call binds (VT_VALUE_REF, owned by the call). P_BOUND: an
// array parameter of another type or rank of the unit's own function with a
// body, kept as the call's record of its argument (Runner::Frame::arrays)
// and bound from it as the general call binds it where the call is
// materialised; every statement naming it runs alone (Compiler::NamesBound).
enum ParamKind : uint8_t { P_INTEGER, P_STRING, P_ARRAY, P_VALUE, P_BOUND };

struct Func {
    const FunctionEntry* entry = nullptr;
    int32_t paramCount = 0;
    uint8_t paramTags[kParams] = {};
    uint8_t paramKinds[kParams] = {};
    uint8_t paramRanks[kParams] = {};  // P_BOUND: its open dimensions
    bool integersOnly = true;     // every parameter P_INTEGER
    bool fractionReturn = false;  // (of "if" and "return" only) it may return a fraction
    int32_t bodyFirst = 0, bodyCount = 0;
    // A function with a body of statements (call statements of its kind,
    // locals, loops, stores): its slots are its parameters, then its locals
    // in the order declared (their names and tags), and its name as a call
    // of it is written.
    bool body = false;
    const char* position = nullptr;  // (the entry's, kept: the function list may change meanwhile)
    uint8_t returnType = 0;
    int32_t slotCount = 0;
    uint8_t slotTags[kFrameSlots] = {};
    std::string_view slotNames[kFrameSlots];
    std::string_view name;
    // Its local integer arrays, declared with constant sizes: each a slot
    // (unused as a number) of the element type, its rank (0: a number or a
    // string) and extents, and its elements the registers from slotBase on
    // (cellCount of them after the slots, laid out by FlatCompiler), each
    // holding its number; its declaration's first token.
    uint8_t slotRank[kFrameSlots] = {};
    int32_t slotExtent[kFrameSlots][kLocalRank] = {};
    int32_t slotBase[kFrameSlots] = {};
    const char* slotDecl[kFrameSlots] = {};
    int32_t cellCount = 0;
    // Its flat code: where it starts, its registers (its slots, then its
    // literals and outcomes) and what they hold at its start (the slots'
    // tags, the literals: flatInitCount entries from flatInit in the unit's
    // flatInits).
    int32_t flatEntry = -1, flatRegs = 0, flatInit = 0, flatInitCount = 0;
    // The same as an image of its first flatImageRegs registers (from
    // flatImage in the unit's flatImageR and flatImageT), copied whole at
    // the start of a call of a function with a body that sets many of a few
    // registers (-1: none, the entries are set).
    int32_t flatImage = -1, flatImageRegs = 0;
    bool strings = false;  // a function with a body that has string slots
    // Its slots that hold their variable's record (RecordSlot), by bit.
    uint16_t recordSlots = 0;
    // The array parameters its body stores into (bits by slot): each call
    // takes its own copy of those, settled as the parameter binds it.
    uint8_t arraysWritten = 0;
    // Its P_VALUE parameters and its real and handle locals (bits by slot).
    uint16_t valueSlots = 0;
    // Whether a parameter is P_BOUND.
    bool Bound() const {
        for (int32_t x = 0; x < paramCount; ++x)
            if (paramKinds[x] == P_BOUND) return true;
        return false;
    }
    bool ValueSlot(int32_t x) const { return x >= 0 && x < kFrameSlots && ((valueSlots >> x) & 1u) != 0; }
    // Whether slot x holds its variable's record (a string or a value slot).
    bool RecordSlot(int32_t x) const { return slotTags[x] == VT_STRING || ValueSlot(x); }
    // Its number or handle locals whose declarations give them more than one
    // type (bits by slot, among valueSlots): each holds the record its
    // declaration that ran made, of that declaration's type (Stmt::tag).
    uint16_t kindSlots = 0;
    bool KindSlot(int32_t x) const { return x >= 0 && x < kFrameSlots && ((kindSlots >> x) & 1u) != 0; }
};

// ---- the flat code ----
//
// A unit is emitted as runs of instructions over register files: a loop's
// pass (its variables are registers 0 to kLoopVars - 1, their slots, the
// literals and each operator's outcome the registers after them) and each
// function (its parameters and locals, then its literals and outcomes; each
// call's registers on the native stack), each register an int64, its tag
// and a fraction's denominator. An operator is one instruction that takes
// its small outcome in place or gives up; tests are jumps (a comparison and
// its jump are one instruction); a nested loop is its first statement, its
// test, its body and its step laid out with jumps, "break" and "continue"
// jumps to its end and its step; a call is one instruction. An instruction
// that gives up names a hand-over (FlatHand): where the statements take the
// pass or the innermost call over, walked out through the bodies around it
// (FlatBlock).
// The instruction set, defined once: X(name, count, meaning) for each
// instruction, in the order of their numbers. An entry of count n takes n
// numbers: name + the small form of a binary operator (0 to
// kFlatForms - 1).
// Operands: registers a, b, c; d a count or tag; sub an operator's form or
// a variant; x a jump's target; fail the instruction's hand-over.
constexpr int kFlatForms = int(SOP_SHIFT_LEFT) + 1;  // the binary operators' forms
// clang-format off
#define QV_FLAT_OPS(X) \
    X(F_BIN, kFlatForms, "c = a op b, the result tag by rule; + the form's number") \
    X(F_NEG, 1, "c = -a") \
    X(F_NOT, 1, "c = !a") \
    X(F_ELEM1, 1, "c = element of the loop's array b at register a (one index)") \
    X(F_ELEMN, 1, "c = element of array b at the d indices in flatArgs[a..]") \
    X(F_SET, 1, "variable a = register b") \
    X(F_SETOP, 1, "variable a op= register b (op: sub)") \
    X(F_STEP, 1, "variable a += b (1 or -1)") \
    X(F_ESET1, 1, "element of array b at register a = register c") \
    X(F_ESETN, 1, "element of array b at the d indices in flatArgs[a..] = register c") \
    X(F_JZ, 1, "to x when register a is 0") \
    X(F_JNZ, 1, "to x when register a is not 0") \
    X(F_JCMPF, 1, "to x when \"a op b\" (a comparison: sub) does not hold") \
    X(F_JCMPT, 1, "to x when \"a op b\" (a comparison: sub) holds") \
    X(F_JMP, 1, "to x") \
    X(F_STOPCHECK, 1, "a stop request: the hand-over fail") \
    X(F_END0, 1, "the pass ends, the loop's test false (or \"break\")") \
    X(F_END1, 1, "the pass ends, the test true") \
    X(F_SETOP_BIN, kFlatForms, "variable a op= register b, + the form's number (as F_SETOP)") \
    /* (On fractions: a register's denominator beside its number.) */ \
    X(F_DIVQ, 1, "c = a / b, a fraction when not an integer") \
    X(F_FBIN, 1, "c = a op b where an operand may be a fraction (op: sub)") \
    X(F_FRAC1, 1, "c = the node code sub (C_FRACTION_NEG to C_INDEX) of a") \
    X(F_SETQ, 1, "variable a op= register b, which may be a fraction (op: sub)") \
    /* (F_CALL: its arguments are registers, an array's the loop's array; */ \
    /* F_CALLQ: the function may return a fraction, taken only with sub 1: */ \
    /* another call's integer argument.) */ \
    X(F_CALL, 1, "c = the call of the unit's function b of \"if\" and \"return\" only, its d arguments in flatArgs[a..]") \
    X(F_PELEM, 1, "c = element of the call's array parameter b at register a, of tag d") \
    /* (A builtin call: node a (C_BUILTIN), its values in the registers at */ \
    /* flatArgs[b..], one an argument (-1: one not a value); its value into */ \
    /* register c, or dropped when c is -1 (a statement).) */ \
    X(F_BUILTIN, 1, "the builtin call of node a, its values at flatArgs[b..], its value into c (-1: dropped)") \
    X(F_MARK, 1, "a statement that calls a builtin starts: the calls made before it are forgotten") \
    /* (In a function's body.) */ \
    X(F_DECL, 1, "local a declared from register b (-1: none, 0), narrowed to its type") \
    X(F_CALLS, 1, "the call statement of the unit's function c, its d arguments' registers in flatArgs[a..], x the string arguments lent to their parameters (a bit by argument, CallArgument::lent); b: the hand-over after it (the caller's unit no longer holds)") \
    X(F_RET, 1, "\"return register a;\" (-1: \"return;\")") \
    X(F_RETQ, 1, "\"return register a;\" where register a may hold a fraction") \
    X(F_CALLQ, 1, "F_CALL of a function that may return a fraction") \
    X(F_GLOAD, 1, "c = the global variable a (its record holding a small number, or a string: a copy)") \
    X(F_GSTORE, 1, "the global variable a = register b") \
    /* (A function with a body's strings: its string parameters and locals */ \
    /* hold values (VT_VALUE_REF) that the call owns.) */ \
    X(F_SDECL, 1, "string local a declared from register b (-1: the empty text)") \
    X(F_SSET, 1, "string variable a = register b (sub 1, also of F_SAPPEND: a the global variable)") \
    X(F_RETV, 1, "\"return register a;\" of a string, real or bigint function: a value or a small number") \
    X(F_STRLEN, 1, "c = the length of string variable a up to its first NUL (builtin strlen's int; sub 1: a the global variable)") \
    /* (A function with a body's local arrays: the array in slot b, its */ \
    /* element at d indices (one: register a, else the registers at */ \
    /* flatArgs[a..]) the register Runner::LocalCell finds.) */ \
    X(F_ADECL, 1, "local array a declared: each element 0") \
    X(F_AINIT, 1, "local array a declared: each element register b (-1: 0), the first d the registers at flatArgs[c..]") \
    X(F_LELEM, 1, "c = the local array's element") \
    X(F_BELEM, 1, "c = the element of the bound integer array parameter b at d indices (as F_LELEM's), of tag sub") \
    X(F_LESET, 1, "the local array's element = register c") \
    X(F_LSTEP, 1, "the local array's element += c (1 or -1)") \
    X(F_LSETOP, 1, "the local array's element op= register c (op: sub)") \
    X(F_OPAQUE, 1, "a statement without a compiled form: the hand-over fail, always (Runner::Alone)") \
    /* (F_VBIN: two small numbers as F_BIN takes them, else the script's */ \
    /* own operator.) */ \
    X(F_VBIN, kFlatForms, "c = a op b where an operand may be a value (VT_VALUE); + the form's number") \
    /* (A loop's pass or a function's body.) F_CALLB: a string parameter's */ \
    /* argument is a value; an array parameter's the loop's variable */ \
    /* V_PASSED (F_CALLBA); its site callSites[x]; sub 1: a call statement, */ \
    /* its value dropped, c the hand-over after it (H_AFTER: the pass */ \
    /* cannot go on on its registers once the call is made); rule: the */ \
    /* string arguments lent to their parameters, a bit by argument */ \
    /* (CallArgument::lent); value: an ordered assignment's call, its value */ \
    /* taken whatever it is and the pass going on on its registers after it */ \
    /* (Runner::lost). */ \
    X(F_CALLB, 1, "c = the call of the unit's function with a body b, its d arguments' registers in flatArgs[a..]") \
    X(F_ESTEP, 1, "element of array b at the d indices in flatArgs[a..] += c (1 or -1)") \
    X(F_ESETOP, 1, "element of array b at the d indices in flatArgs[a..] op= register c (op: sub)") \
    /* (In a function's body.) */ \
    X(F_CALLV, 1, "\"type name = f(args);\" (sub 0, the local's slot rule) or \"return f(args);\" (sub 1): the call of the unit's function c with a body, its d arguments' registers in flatArgs[a..] (x: lent as F_CALLS lends them), its value taken whole; b: the hand-over after it") \
    /* (In a function's body: the element of the call's own copy of its */ \
    /* array parameter b at register a, as F_PELEM finds it; d: the */ \
    /* parameter's tag.) */ \
    X(F_PESET, 1, "the array parameter's element = register c") \
    X(F_PESETOP, 1, "the array parameter's element op= register c (op: sub)") \
    X(F_PESTEP, 1, "the array parameter's element += c (1 or -1)") \
    X(F_PLENGTH, 1, "c = the length variable of the call's array parameter b (an int)") \
    /* (A loop's number variable that may hold its record, LoopVar::held.) */ \
    X(F_VSET, 1, "variable a (of tag d) = register b, a small number, a fraction or a value") \
    X(F_SMALLVAR, 1, "the next instruction (a held variable a's \"op=\" or step), small or on a's record") \
    X(F_SAPPEND, 1, "string variable a += register b: its text appended in place") \
    X(F_CALLBA, 1, "F_CALLB of a loop's call that passes arrays whole (V_PASSED), read by the call") \
    X(F_LENSET, 1, "the length variable named callSites[x] (d bytes; sub 1: the global array's) = register a") \
    X(F_ARRAYS, 1, "before a loop's F_CALL or F_CALLQ of the same a and d: its arrays passed whole of the bits x read again") \
    X(F_LENGET, 1, "c = the length variable named callSites[x] (d bytes; sub 1: the global array's), a small number") \
    /* (A builtin statement whose tail is computed as its handler reads */ \
    /* it: each such argument's instructions end with this one.) */ \
    X(F_YIELD, 1, "the builtin argument the handler asks for is in register a (Runner::LazyValue)") \
    /* (A function body's real or handle slot, Func::valueSlots: its record */ \
    /* the call's own; F_VSLOT of a loop's pass: a handle variable's record.) */ \
    X(F_VDECL, 1, "real or handle local a declared from register b (-1: the type's zero), converted as the declaration converts it") \
    X(F_VSLOT, 1, "real or handle slot a = register b (sub: op=, the operator), converted as the assignment converts it; b -1: stepped by d (1 or -1)") \
    /* (A loop's variable read before a call that may change it.) */ \
    X(F_COPY, 1, "c = register a, a value it refers to copied (held by the run)") \
    /* (An ordered assignment's store, Stmt::ordered: a value the */ \
    /* variable's register cannot hold is stored into its record, or by its */ \
    /* name where the call before it left the run's records behind, and */ \
    /* the pass is handed over after it at fail.) */ \
    X(F_OSET, 1, "variable a (of tag d) = register b, as F_VSET (sub: a op= b, a read after b)") \
    /* (A function's integer or string local declared on some paths only, */ \
    /* read where its declaration may not have run: the text finds the */ \
    /* global then.) */ \
    X(F_MAYBE, 1, "c = local b where the call declared it, else the global variable a (as F_GLOAD)") \
    X(F_JDECL, 1, "to x when the call declared local a") \
    /* (A held variable read where a small number is taken: an index, an */ \
    /* operand of "-", "!" or "/", an integer parameter's argument.) */ \
    X(F_SMALLOF, 1, "c = held variable a's small number (its record: the hand-over fail)") \
    /* (An ordered assignment's call after its first: as F_CALLB, or where */ \
    /* an earlier call left the run's records behind (Runner::lost) made */ \
    /* as the statements make it, Flat_OrderedLostCall.) */ \
    X(F_CALLBL, 1, "F_CALLB of an ordered assignment's call after its first, its arguments integers") \
    X(F_SELECT, 1, "c = register b when register a is not 0, else register d")
// clang-format on

// (An entry of count n is its name, then name_LAST_ = name + n - 1, so the
// next one follows the range.)
enum FlatOp : uint8_t {
#define QV_FLAT_OP_ENUM(name, count, meaning) name, name##_LAST_ = name + (count)-1,
    QV_FLAT_OPS(QV_FLAT_OP_ENUM)
#undef QV_FLAT_OP_ENUM
};
static_assert(F_NEG == F_BIN + int(SOP_SHIFT_LEFT) + 1 && F_DIVQ == F_SETOP_BIN + int(SOP_SHIFT_LEFT) + 1 &&
              F_CALLB == F_VBIN + int(SOP_SHIFT_LEFT) + 1);

// Each instruction's entry, for a disassembly: its name, how many numbers
// it takes, and what it does.
struct FlatOpInfo {
    const char* name;
    int count;
    const char* meaning;
};
inline constexpr FlatOpInfo kFlatOps[] = {
#define QV_FLAT_OP_INFO(name, count, meaning) {#name, count, meaning},
    QV_FLAT_OPS(QV_FLAT_OP_INFO)
#undef QV_FLAT_OP_INFO
};

// The entry of instruction op (*form: op's number within it, the form of
// an operator range), or null for a number no instruction has.
inline const FlatOpInfo* FlatOpOf(uint8_t op, int* form = nullptr) {
    int at = 0;
    for (const FlatOpInfo& e : kFlatOps) {
        if (op < at + e.count) {
            if (form) *form = op - at;
            return &e;
        }
        at += e.count;
    }
    return nullptr;
}

// Whether a function of the return type returns values (a real or bigint):
// compiled with a body, its return's operators computing values.
inline bool ReturnsValues(uint8_t returnType) { return Type_IsReal(returnType) || returnType == VT_BIGINT; }

// The tag of a register that holds a value (its number the ScriptValue's
// address), which no value has: the outcome of an operator that has no small
// form, kept for the operator that takes it (F_VBIN). The run owns it
// (Runner::held) until that operator takes it, or until the statement is
// handed over or the run ends, which free it.
constexpr uint8_t VT_VALUE = 0x81;
// The tag of a register that holds a value it does not own: a string
// parameter's or local's of a function with a body (owned by its call), a
// string literal's (owned by the unit).
constexpr uint8_t VT_VALUE_REF = 0x82;
// The bit that the tags of a small number's register (the value tags, up to
// VT_HANDLE) lack and VT_VALUE and VT_QUOTIENT have.
constexpr uint8_t kNotSmall = 0x80;
static_assert((VT_VALUE & kNotSmall) != 0 && (VT_VALUE_REF & kNotSmall) != 0 && (VT_QUOTIENT & kNotSmall) != 0 &&
              VT_HANDLE < kNotSmall);

struct FlatInsn {
    uint8_t op = 0;
    uint8_t sub = 0;   // the operator's small form; F_ELEM1, F_ELEMN given as a value: a number's record too
    uint8_t rule = 0;  // F_BIN: the result tag's rule
    // F_BIN, F_VBIN: an outcome without a small form may be left as a value;
    // F_ELEM1, F_ELEMN: a string element may be given as its record (a
    // builtin's argument).
    bool value = false;
    // F_BIN, F_VBIN of "*", F_DIVQ: the sign of a zero outcome is never
    // observed (Runner::ZeroOutcome takes the zero of any sign).
    bool anyZero = false;
    // F_CALLS, F_CALLV: an argument is a local array passed whole (its
    // record made from its registers for the call).
    bool locals = false;
    int32_t a = 0, b = 0, c = 0, d = 0;
    // A jump's target. F_VBIN of "+", "-", "*" in a loop's pass: the held
    // real variable that the next instruction (F_VSET) assigns its outcome
    // to (-1: none); a bigfloat outcome computed from records is written
    // into that variable's record at once, which the assignment then finds
    // in place.
    int32_t x = -1;
    int32_t fail = -1;  // the hand-over where it gives up
};

// Where the statements take a pass over: from a statement of a body on (the
// rest of that body by the statements), or a nested loop from its test
// (phase) or step, the pass's own step or test, or a stop request met after
// a nested loop's pass.
// In a function's body also after a statement (AFTER: the rest of the call
// by the statements after it; in a loop's pass, after a call statement, the
// rest of the pass), and an assignment, step, element store or
// declaration runs alone by the statements, its call going on on its
// registers at resume when they can hold what it left. A statement without
// a compiled form (S_OPAQUE) runs alone in a loop's pass too, the pass going
// on at resume when its variables still hold what its slots can.
enum FlatHandKind : uint8_t { H_FROM, H_LOOP, H_TOP_STEP, H_TOP_TEST, H_STOP, H_AFTER };
struct FlatHand {
    FlatHandKind kind = H_FROM;
    LoopPhase phase = LOOP_STEP;  // LOOP
    int32_t block = -1, pos = 0;  // FROM, AFTER: the statement; LOOP: where the loop statement is
    int32_t resume = -1;          // FROM: a statement run alone, the code after it
    bool calls = false;           // a test that calls a builtin: the calls made in it replayed
};

// A body: its statements (in blockItems) and what it is the body of: the
// pass, an "if" or a nested loop, which is the statement pos of block owner.
enum FlatOwner : uint8_t { O_PASS, O_IF, O_LOOP };
struct FlatBlock {
    int32_t first = 0, count = 0;
    bool braced = false;
    FlatOwner owner = O_PASS;
    int32_t block = -1, pos = 0;
    bool otherwise = false;  // an "else" body
    bool loopPass = false;   // (O_PASS) a loop's pass, not a function's body
};

}  // namespace funcplan

// The files of the compiled form share these names.
using namespace funcplan;

struct FuncUnit {
    std::vector<Func> funcs;
    std::vector<Node> nodes;
    std::vector<int32_t> argNodes;
    std::vector<Stmt> stmts;
    std::vector<int32_t> blockItems;
    std::vector<UnitBuiltin> calls;                      // its builtin calls (C_BUILTIN)
    std::vector<std::shared_ptr<ScriptValue>> literals;  // the string literals they are given
    uint64_t stamp = 0;
    uint64_t builtins = 0;  // Builtin_Generation() when compiled ("strlen" read as the builtin)
    uint8_t bigfloatLiterals = 0;
    // A loop's unit: its variables, its test, and the statements of a pass
    // (the body's, then the step's) in blockItems.
    std::vector<LoopVar> vars;
    int32_t cond = -1;
    const char* condAt = nullptr;  // where the test is read
    bool whileLoop = false;        // (a "while" loop's test takes the int32 truth)
    bool bodyBraced = false;
    int32_t passFirst = 0, passCount = 0;  // the body's statements
    int32_t stepFirst = 0, stepCount = 0;  // the step's (none for "while")
    std::vector<int32_t> written;          // the number variables its statements store into
    std::vector<int32_t> strings;          // its string variables whose length is read (a builtin may change any)
    bool globals = false;                  // its functions read or store global variables (V_GLOBAL)
    bool bodyCalls = false;                // a loop's pass calls functions with bodies (C_CALLB)
    // The records of those variables as last found, for the globals list
    // and its generation then (found again when the list has changed since).
    struct GlobalsFound {
        const void* list = nullptr;
        uint64_t generation = 0;
        ScriptValue* records[kLoopVars] = {};
    };
    mutable GlobalsFound globalsFound;
    // How its runs went: a loop whose runs are short (its executions take
    // few passes) is entered only after entryPasses passes taken the usual
    // way, where finding its variables is paid back.
    int32_t runs = 0;
    int64_t runPasses = 0;
    int32_t entryPasses = 1;
    // A loop's unit is running (the statements a pass hands over may empty
    // the token cache): dropped by the cache meanwhile, it is freed when the
    // run ends.
    int32_t running = 0;
    bool dropped = false;
    // A loop's unit compiled for other types of its variables than this one
    // (tried after it), and how many such units the first one has had made.
    FuncUnit* variant = nullptr;
    int32_t variantsMade = 0;
    bool allHeld = false;  // (CompileLoop's)
    // The unit compiled with every number variable stored into held, for an
    // execution of the loop whose passes keep being handed over (or refused).
    FuncUnit* heldAll = nullptr;
    bool heldAllRefused = false;
    // The unit's flat code (a loop's pass first, then its functions'), the
    // pass's registers (the variables', then the literals' with their
    // numbers and tags, then the outcomes'), the element indices and call
    // arguments, hand-overs and bodies.
    std::vector<FlatInsn> flat;
    int32_t flatRegs = 0;
    std::vector<std::pair<int64_t, uint8_t>> flatConsts;
    std::vector<int32_t> flatArgs;
    std::vector<FlatHand> flatHands;
    std::vector<FlatBlock> flatBlocks;
    std::vector<const char*> callSites;  // F_CALLB's: where each call's name stands
    // Its functions' registers at their start (Func::flatInit).
    struct FlatInit {
        int32_t reg;
        uint8_t tag;
        int64_t k;
    };
    std::vector<FlatInit> flatInits;
    std::vector<int64_t> flatImageR;  // (Func::flatImage)
    std::vector<uint8_t> flatImageT;
    // F_CALLB's: the outermost builtin call whose list holds it (its open,
    // BuiltinReplay::Call::outer), else null; found by its site in
    // listedCalls, which the compiler fills. Indexed as callSites (null for
    // the length variables' names).
    std::vector<const char*> callOuters;
    std::vector<std::pair<const char*, const char*>> listedCalls;
    // The register that holds each node's value where a stop request met
    // after it is finished as the text finishes it (flat_stop.h): an
    // operator's left operand, a builtin call's value arguments, a call of
    // a function with a body; -1 for the others.
    std::vector<int32_t> nodeRegs;
};

namespace funcplan {

inline ScriptToken Scan(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    return t;
}

inline bool IsWord(const ScriptToken& t, std::string_view w) { return t.kind == TK_RESERVED && t.Text() == w; }

// Whether a passed array is a plain row of one dimension, every element in
// it (PassedArray_Bindable's record of one rank).
inline bool OneRow(const PassedArray* a) {
    return a->plain && a->dims == 1 && a->total >= 0 && a->count == a->total && a->sizes[0] == a->count;
}

// F_ARRAYS, before a loop's call of a function of "if" and "return" only
// (F_CALL, F_CALLQ) whose arguments of the bits i.x are arrays passed whole
// that the passes may have changed (LoopVar::fresh): each read again into
// the run's record of it (arrays, by variable), as the run's start reads
// it; false when one is no longer a row of one dimension.
bool Flat_ReadArraysAgain(Interpreter* ip, const FuncUnit* u, PassedArray* const* arrays, const FlatInsn& i);

// F_LENSET: the length variable name ("a.length") assigned the value as
// the assignment assigns it: the array's as the statements find it, or
// (global) the global array's; nothing where there is none.
void Flat_StoreLength(Interpreter* ip, std::string_view name, bool global, const ScriptValue* value);
// F_LENGET: that length variable's small number and tag, as an element
// read takes its cell's (its record's when the cell holds one); false when
// there is none or it holds no small number in its canonical record.
bool Flat_ReadLength(Interpreter* ip, std::string_view name, bool global, int64_t* k, uint8_t* tag);

// ---- what the compiled form refuses ----
//
// With QV_PLAN_STATS=1 each loop and function with a body met is reported on
// standard error once, when it is compiled: taken, or refused with the first
// shape the compiler met that it has no form for (for measuring what the
// compiled form still leaves to the other routes).
inline bool PlanStatsOn() {
    static const bool on = [] {
        const char* env = std::getenv("QV_PLAN_STATS");
        return env && env[0] == '1';
    }();
    return on;
}

inline void PlanStatsReport(const char* unit, const std::string& why) {
    std::fprintf(stderr, "QV_PLAN_STATS %s %s%s\n", unit, why.empty() ? "compiled" : "refused: ", why.c_str());
}
// A compiled loop (its test at at) or function (at: where it gave up) left
// to the statements from now on.
void PlanStatsGivenUp(const Interpreter* ip, const char* at, const char* why, std::string_view name,
                      const char* unit = "loop");
// (Each statement a unit compiled runs alone.)
inline void PlanStatsAlone(const char* unit, const std::vector<std::string>& shapes) {
    for (const std::string& s : shapes) std::fprintf(stderr, "QV_PLAN_STATS %s statement alone: %s\n", unit, s.c_str());
}

// ---- compiling ----

std::shared_ptr<FuncUnit> Compile(Interpreter* ip, const FunctionEntry* f, uint64_t stamp, std::string* why);

void TieUnit(Interpreter* ip, FuncUnit* unit, uint64_t stamp);

// Whether a unit may run now, the one place that checks what may have changed
// under the running program since it was compiled: the tokens it was read
// from (the cache's stamp, new whenever the function list, the builtins and
// plug-ins, the radix or the program change), the builtins' generation and
// the bigfloat-literal option it read, radix 10, and the shortcuts on.
inline __attribute__((always_inline)) bool UnitHolds(const Interpreter* ip, const TokenCache* cache,
                                                     const FuncUnit* unit) {
    return cache && unit->stamp == cache->stamp && unit->bigfloatLiterals == ip->bigfloatLiterals &&
           unit->builtins == Builtin_Generation() && ip->radix == 10 && !Value_GeneralPathOnly();
}

std::shared_ptr<FuncUnit> CompileBody(Interpreter* ip, const FunctionEntry* f, std::string_view name, uint64_t stamp,
                                      std::string* why);
// (records: its big numbers held as records; allHeld: every number variable
// its passes store into held so.)
FuncUnit* CompileLoop(Interpreter* ip, const char* cond, const char* incr, const char* body, uint64_t stamp,
                      std::string* why, bool records, bool allHeld = false);
bool CompileFlat(FuncUnit* unit, bool bodies, std::string* why, const char** at);

constexpr int32_t kFlatRegs = 256;  // most registers of a loop's flat code
// Most registers of a function's flat code: more than any unit's nodes,
// slots and local cells take (a call's registers on the native stack).
constexpr int32_t kFuncRegs = int32_t(kUnitNodes) * 2 + kFrameSlots + kLocalCells;

inline bool IsComparison(uint8_t op) { return op >= SOP_LESS && op <= SOP_NOT_EQUAL; }

// Whether the flat instruction is F_BIN (F_VBIN) + the form of an operator.
inline bool IsFlatBin(uint8_t op) { return op <= F_BIN + int(SOP_SHIFT_LEFT); }
inline bool IsFlatVBin(uint8_t op) { return op >= F_VBIN && op <= F_VBIN + int(SOP_SHIFT_LEFT); }

// The mark of a loop whose passes are not compiled.
extern FuncUnit g_noLoop;

inline std::atomic<uint64_t> g_loopPasses{0};
inline std::atomic<uint64_t> g_bodyCalls{0};

bool CallWithBody(Interpreter* ip, const FunctionEntry* f, CallPlan* plan, const CallArgument* args, int32_t count,
                  CallSmallResult* small);

}  // namespace funcplan
