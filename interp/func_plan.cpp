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

namespace {

std::atomic<FuncPlanHandler> g_textLength{nullptr};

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
// Value_ToInt32 reads the decimal).)
// (A string parameter's slot holds its length: "strlen(name)" reads it as
// C_VAR; C_ELEM reads an array parameter's element.)
// (C_ARR: a loop's array passed whole to a call, the loop's array b;
// C_ELEMS: an element of the loop's array b, its k indices from argNodes[a].)
// (C_BUILTIN: a builtin call, the unit's call a (UnitBuiltin).)
// (C_STR: a string literal of a function with a body, the unit's literal k,
// or a loop's literal of a number without a small form, held the same way;
// C_STRLEN: "strlen(name)" of its string variable in slot a.)
// (C_PLENGTH: "name.length" of the function's array parameter in slot b,
// the int its binding declares: the size of the call's copy.)
// (C_GLOBAL: a function's global integer variable a, read from its record.)
// (C_CALLB: a loop's or a function body's call of the unit's function with
// a body callee, its arguments as C_CALL's; tag VT_STRING when it returns a
// string.)
// (C_LELEM: an element of a function's local array in slot b, its k indices
// from argNodes[a].)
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
    S_CALL_DROP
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
    // OPAQUE: where the token after it starts, and whether the registers are
    // read back after it (else the rest of the call is the statements').
    const char* end = nullptr;
    bool alone = false;
    // ELEM_SET in a function: slot is its array parameter (its own copy).
    bool param = false;
    // OPAQUE: a "return" of a function (its hand-over ends the call).
    bool ends = false;
};

// What a loop's variable is: a number (its slot holds it), a string (its
// slot holds its length), an array passed whole (kept by the run) or an
// array whose elements are read (its blocks found by the run); in a
// function with a body, a global integer variable (its record found by the
// run, read and stored at every use). A loop's string variable that it
// reads or assigns as a value is V_TEXT: its register refers to the
// variable's own record, which an assignment stores into. V_PASSED: an
// array passed whole to a function with a body, read where each call is
// made (the passes may store into it meanwhile).
enum VarKind : uint8_t { V_NUMBER, V_STRING, V_ARRAY, V_ELEMENTS, V_GLOBAL, V_TEXT, V_PASSED };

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
};

// How a builtin call's argument is given: a value its node computes, a
// string variable of the loop's or a string literal where it is kept, an
// output variable's name (a string variable of the loop's).
enum BuiltinArgKind : uint8_t { A_VALUE, A_STRING, A_LITERAL, A_NAME };

constexpr size_t kBuiltinArgs = 16;   // most arguments of a builtin call compiled
constexpr size_t kUnitBuiltins = 64;  // most builtin calls of a unit

// A builtin call (its row with a pattern, its list planned whole), as the
// handler is given it (BuiltinGiven): each planned argument with its node
// the argument's index, and how it is given (kinds; refs: the value's node,
// the string's or the name's variable, the literal's index).
struct UnitBuiltin {
    int32_t row = -1;
    const char *open = nullptr, *afterOpen = nullptr, *closeAt = nullptr, *listEnd = nullptr;
    // A call made in another one's list: where the outermost call whose
    // list holds it starts (its open), else null.
    const char* outer = nullptr;
    std::vector<BuiltinGivenArg> given;
    std::vector<uint8_t> kinds;
    std::vector<int32_t> refs;
    // The records its numbers are given in where the handler's reader takes
    // values where they are kept (BuiltinGiven::take), kept for the next
    // call with the numbers they hold (a handler never changes a value it is
    // given; one unit runs in one thread at a time).
    mutable std::vector<ScriptValue*> scratch;
    mutable std::vector<int64_t> numbers;
    // The pattern Builtin_ReadArgs found the list ready for at once
    // (BuiltinGiven::readyPattern).
    mutable const char* ready = nullptr;
    UnitBuiltin() = default;
    UnitBuiltin(UnitBuiltin&&) = default;
    UnitBuiltin(const UnitBuiltin&) = delete;
    ~UnitBuiltin() {
        for (ScriptValue* v : scratch) Value_Free(v);
    }
};

constexpr size_t kLoopVars = 16;          // most variables a compiled loop reads
constexpr size_t kLoopStatements = 64;    // most statements of a compiled loop's body
constexpr int kLoopNesting = 8;           // deepest "if" nesting of a compiled loop's body
constexpr int32_t kLoopRunsWatched = 16;  // runs of a loop whose passes are counted
constexpr int32_t kShortRun = 8;          // fewer passes a run on average: runs are short

// What a parameter of the unit's first function holds (the others take
// small integers only, and functions with bodies arrays too).
enum ParamKind : uint8_t { P_INTEGER, P_STRING, P_ARRAY };

struct Func {
    const FunctionEntry* entry = nullptr;
    int32_t paramCount = 0;
    uint8_t paramTags[kParams] = {};
    uint8_t paramKinds[kParams] = {};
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
    bool strings = false;  // a function with a body that has string slots
    // The array parameters its body stores into (bits by slot): each call
    // takes its own copy of those, settled as the parameter binds it.
    uint8_t arraysWritten = 0;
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
enum FlatOp : uint8_t {
    F_BIN,  // c = a op b (op: sub), the result tag by rule; + the form's number
    F_NEG = F_BIN + int(SOP_SHIFT_LEFT) + 1,
    F_NOT,        // c = -a, !a
    F_ELEM1,      // c = element of the loop's array b at register a (one index)
    F_ELEMN,      // c = element of array b at the d indices in flatArgs[a..]
    F_SET,        // variable a = register b
    F_SETOP,      // variable a op= register b (op: sub)
    F_STEP,       // variable a += b (1 or -1)
    F_ESET1,      // element of array b at register a = register c
    F_ESETN,      // element of array b at the d indices in flatArgs[a..] = register c
    F_JZ,         // to x when register a is 0
    F_JNZ,        // to x when register a is not 0
    F_JCMPF,      // to x when "a op b" (a comparison: sub) does not hold
    F_JCMPT,      // to x when it holds
    F_JMP,        // to x
    F_STOPCHECK,  // a stop request: the hand-over fail
    F_END0,       // the pass ends, the loop's test false (or "break")
    F_END1,       // the pass ends, the test true
    F_SETOP_BIN,  // variable a op= register b, + the form's number (as F_SETOP)
    // (On fractions: a register's denominator beside its number.)
    F_DIVQ = F_SETOP_BIN + int(SOP_SHIFT_LEFT) + 1,  // c = a / b, a fraction when not an integer
    F_FBIN,                                          // c = a op b where an operand may be a fraction (op: sub)
    F_FRAC1,                                         // c = the node code sub (C_FRACTION_NEG to C_INDEX) of a
    F_SETQ,                                          // variable a op= register b, which may be a fraction (op: sub)
    F_CALL,   // c = the call of the unit's function b of "if" and "return" only, its d
              // arguments in flatArgs[a..] (registers; an array's: the loop's array);
              // (F_CALLQ: the function may return a fraction, taken only with sub 1:
              // another call's integer argument)
    F_PELEM,  // c = element of the call's array parameter b at register a, of tag d
    // (A builtin call: node a (C_BUILTIN), its values in the registers at
    // flatArgs[b..], one an argument (-1: one not a value); its value into
    // register c, or dropped when c is -1 (a statement).)
    F_BUILTIN,
    F_MARK,  // a statement that calls a builtin starts: the calls made before it are forgotten
    // (In a function's body.)
    F_DECL,    // local a declared from register b (-1: none, 0), narrowed to its type
    F_CALLS,   // the call statement of the unit's function c, its d arguments' registers in
               // flatArgs[a..]; b: the hand-over after it (the caller's unit no longer holds)
    F_RET,     // "return register a;" (-1: "return;")
    F_RETQ,    // the same where register a may hold a fraction
    F_CALLQ,   // F_CALL of a function that may return a fraction
    F_GLOAD,   // c = the global variable a (its record holding a small number)
    F_GSTORE,  // the global variable a = register b
    // (A function with a body's strings: its string parameters and locals
    // hold values (VT_VALUE_REF) that the call owns.)
    F_SDECL,   // string local a declared from register b (-1: the empty text)
    F_SSET,    // string variable a = register b
    F_RETV,    // "return register a;" of a string function: a value or a small number
    F_STRLEN,  // c = the length of string variable a up to its first NUL (builtin strlen's int)
    // (A function with a body's local arrays: the array in slot b, its
    // element at d indices (one: register a, else the registers at
    // flatArgs[a..]) the register Runner::LocalCell finds.)
    F_ADECL,   // local array a declared: each element 0
    F_LELEM,   // c = the element
    F_LESET,   // the element = register c
    F_LSTEP,   // the element += c (1 or -1)
    F_LSETOP,  // the element op= register c (op: sub)
    F_OPAQUE,  // a statement without a compiled form: the hand-over fail, always (Runner::Alone)
    // c = a op b where an operand may be a value (VT_VALUE): two small
    // numbers as F_BIN takes them, else the script's own operator; + the
    // form's number.
    F_VBIN,
    // (A loop's pass or a function's body.) c = the call of the unit's
    // function with a body b,
    // its d arguments' registers in flatArgs[a..] (a string parameter's a
    // value; an array parameter's the loop's variable V_PASSED: F_CALLBA),
    // its site callSites[x]; sub 1: a call statement, its value dropped;
    // rule: the string arguments lent to their parameters, a bit by argument
    // (CallArgument::lent).
    F_CALLB = F_VBIN + int(SOP_SHIFT_LEFT) + 1,
    F_ESTEP,  // element of array b at the d indices in flatArgs[a..] += c (1 or -1)
    // (In a function's body.) "type name = f(args);" (sub 0, the local's slot
    // rule) or "return f(args);" (sub 1): the call of the unit's function c
    // with a body, its d arguments' registers in flatArgs[a..], its value
    // taken whole; b: the hand-over after it.
    F_CALLV,
    // (In a function's body.) The element of the call's own copy of its
    // array parameter b at register a (as F_PELEM finds it) = register c,
    // op= register c (op: sub), or += c (1 or -1); d: the parameter's tag.
    F_PESET,
    F_PESETOP,
    F_PESTEP,
    F_PLENGTH,  // c = the length variable of the call's array parameter b (an int)
    // (A loop's number variable that may hold its record, LoopVar::held.)
    F_VSET,      // variable a (of tag d) = register b, a small number, a fraction or a value
    F_SMALLVAR,  // give up unless variable a holds a small number (before "op=" and steps)

    F_SAPPEND,  // string variable a += register b: its text appended in place
    F_CALLBA,   // F_CALLB of a loop's call that passes arrays whole (V_PASSED), read by the call
};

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
    uint8_t sub = 0;   // the operator's small form
    uint8_t rule = 0;  // F_BIN: the result tag's rule
    // F_BIN, F_VBIN: an outcome without a small form may be left as a value;
    // F_ELEM1, F_ELEMN: a string element may be given as its record (a
    // builtin's argument).
    bool value = false;
    // F_BIN, F_VBIN of "*", F_DIVQ: the sign of a zero outcome is never
    // observed (Runner::ZeroOutcome takes the zero of any sign).
    bool anyZero = false;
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
// by the statements after it), and an assignment, step, element store or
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

}  // namespace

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
};

namespace {

ScriptToken Scan(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    return t;
}

bool IsWord(const ScriptToken& t, std::string_view w) { return t.kind == TK_RESERVED && t.Text() == w; }

// Whether a passed array is a plain row of one dimension, every element in
// it (PassedArray_Bindable's record of one rank).
bool OneRow(const PassedArray* a) {
    return a->plain && a->dims == 1 && a->total >= 0 && a->count == a->total && a->sizes[0] == a->count;
}

// ---- what the compiled form refuses ----
//
// With QV_PLAN_STATS=1 each loop and function with a body met is reported on
// standard error once, when it is compiled: taken, or refused with the first
// shape the compiler met that it has no form for (for measuring what the
// compiled form still leaves to the other routes).
bool PlanStatsOn() {
    static const bool on = [] {
        const char* env = std::getenv("QV_PLAN_STATS");
        return env && env[0] == '1';
    }();
    return on;
}

void PlanStatsReport(const char* unit, const std::string& why) {
    std::fprintf(stderr, "QV_PLAN_STATS %s %s%s\n", unit, why.empty() ? "compiled" : "refused: ", why.c_str());
}
// A compiled loop (its test at at) or function (at: where it gave up) left
// to the statements from now on.
void PlanStatsGivenUp(const Interpreter* ip, const char* at, const char* why, std::string_view name,
                      const char* unit = "loop") {
    if (!PlanStatsOn()) return;
    std::string place = Interpreter_Place(ip, at);
    std::fprintf(stderr, "QV_PLAN_STATS %s given up: %s%s%.*s%s%s\n", unit, why ? why : "its unit no longer holds",
                 name.empty() ? "" : ": ", int(name.size()), name.data(), place.empty() ? "" : " at ", place.c_str());
}
// (Each statement a unit compiled runs alone.)
void PlanStatsAlone(const char* unit, const std::vector<std::string>& shapes) {
    for (const std::string& s : shapes) std::fprintf(stderr, "QV_PLAN_STATS %s statement alone: %s\n", unit, s.c_str());
}

// ---- compiling ----

std::shared_ptr<FuncUnit> Compile(Interpreter* ip, const FunctionEntry* f, uint64_t stamp, std::string* why);

struct Compiler {
    Interpreter* ip;
    FuncUnit* u;
    std::vector<CallPlan::Param> params;                   // of the function being compiled
    uint8_t kinds[kParams] = {};                           // their ParamKind
    std::vector<const char*> bodies;                       // each function's body, in unit order
    std::vector<std::vector<CallPlan::Param>> paramLists;  // and its parameters
    // Compiling a loop's expressions: names are the loop's variables, and the
    // functions found now may take strings and arrays.
    bool loop = false;
    // The functions found now may take strings and arrays (the function a
    // unit is for; those a loop calls).
    bool rich = false;
    // A loop's number literals without a small form are held as records
    // (C_STR of a number), and its big number variables as theirs.
    bool records = false;
    // Compiling a function with a body (loop is set too): names are its
    // slots (fn), arrays the globals; depth of the loops around.
    Func* frame = nullptr;
    int32_t frameIndex = -1;
    int loopDepth = 0;
    // (The function's entry: the unit's list grows while it is compiled.)
    Func& Frame() { return u->funcs[size_t(frameIndex)]; }

    // Each function of the unit compiled already (FunctionsNow).
    std::vector<uint8_t> done{};
    // The shapes of the statements run alone (QV_PLAN_STATS).
    std::vector<std::string> alone{};
    // The first shape refused (QV_PLAN_STATS): set where a statement or a
    // part of one is refused, the innermost first.
    std::string why{};
    // The statement being compiled (or the parameter list being read), which
    // a refusal names.
    const char* at = nullptr;
    void Refused(const std::string& w, const char* where = nullptr) {
        if (why.empty() && PlanStatsOn()) why = w + Where(where ? where : at);
    }
    void RefusedAt(const char* p) {
        if (why.empty() && PlanStatsOn()) why = Shape(p) + Where(p);
    }
    std::string Where(const char* p) const {
        std::string place = Interpreter_Place(ip, p);
        return place.empty() ? place : " at " + place;
    }
    // The shape of the statement at p, as the refusals name it.
    std::string Shape(const char* p) {
        ScriptToken t = Scan(ip, p);
        switch (t.kind) {
            case TK_RESERVED:
                return Statement_TypeOfWord(t.Text()) > 0
                           ? std::string(loopDepth > 0 ? "declaration in a loop" : "declaration")
                           : std::string("\"").append(t.Text()).append("\"");
            case TK_FUNCTION: return "call statement";
            case TK_BUILTIN: return std::string("builtin statement ").append(t.Text());
            case TK_NAME: {
                std::vector<FnLowered> tree;
                const char* e = nullptr;
                int32_t root = Lowered(p, &e, &tree);
                if (root < 0) return "expression statement not lowered";
                const FnLowered& l = tree[size_t(root)];
                std::string what = l.kind == FnLowered::L_STORE        ? "assignment"
                                   : l.kind == FnLowered::L_STEP       ? "step"
                                   : l.kind == FnLowered::L_ELEM_STORE ? "element store"
                                                                       : "expression statement";
                if (l.kind == FnLowered::L_STORE) {
                    const ScriptValue* r = Interpreter_LookupVariable(ip, l.name);
                    what += r ? (r->tag == VT_STRING       ? " of a string"
                                 : !Type_IsNumeric(r->tag) ? " of a non-number"
                                                           : "")
                              : " of an unknown name";
                }
                return what;
            }
            default: return "other statement";
        }
    }

    // The unit's function for f, added (to be compiled) when new; -1 when it
    // cannot be compiled.
    int32_t FunctionOf(const FunctionEntry* f, bool body = false, std::string_view name = {}) {
        for (size_t i = 0; i < u->funcs.size(); ++i)
            if (u->funcs[i].entry == f && u->funcs[i].body == body) return int32_t(i);
        if (!f || (f->returnType == VT_VOID && !body) || int32_t(u->funcs.size()) >= kUnitFunctions) return -1;
        // Strings and arrays only for the function called: its arguments
        // are the call's values, not the unit's slots.
        CallPlan plan;
        if (!Statement_ReadCallPlan(ip, f->position, &plan) || plan.generic || (plan.arrays && !rich && !body) ||
            plan.endsEarly || !plan.body || plan.params.size() > size_t(kParams)) {
            Refused("function called: its parameter list", f ? f->position : nullptr);
            return -1;
        }
        Func fn;
        fn.entry = f;
        fn.paramCount = int32_t(plan.params.size());
        for (size_t i = 0; i < plan.params.size(); ++i) {
            const CallPlan::Param& p = plan.params[i];
            if ((rich || body) && p.rank == 1 && Type_IsInteger(p.tag)) fn.paramKinds[i] = P_ARRAY;
            else if ((rich || body) && p.rank == 0 && p.tag == VT_STRING) fn.paramKinds[i] = P_STRING;
            else if (p.rank != 0 || !Type_IsInteger(p.tag)) {
                Refused(
                    p.rank ? "function called: an array parameter" : "function called: a parameter of a type not taken",
                    f->position);
                return -1;
            }
            fn.integersOnly = fn.integersOnly && fn.paramKinds[i] == P_INTEGER;
            for (size_t j = 0; j < i; ++j)
                if (plan.params[j].name == p.name) return -1;  // (the same name twice)
            fn.paramTags[i] = p.tag;
            fn.slotTags[i] = p.tag;
            fn.slotNames[i] = p.name;
        }
        if (body && name.empty()) return -1;
        fn.body = body;
        fn.position = f->position;
        fn.returnType = f->returnType;
        fn.slotCount = fn.paramCount;
        fn.name = name;
        u->funcs.push_back(fn);
        bodies.push_back(plan.body);
        paramLists.push_back(std::move(plan.params));
        return int32_t(u->funcs.size() - 1);
    }

    bool CompileFunction(int32_t fi) {
        loop = u->funcs[size_t(fi)].body;
        rich = false;
        frame = loop ? &u->funcs[size_t(fi)] : nullptr;  // (only tested: Frame() is the entry)
        loopDepth = 0;
        params = paramLists[size_t(fi)];
        std::copy(std::begin(u->funcs[size_t(fi)].paramKinds), std::end(u->funcs[size_t(fi)].paramKinds), kinds);
        const char* p = bodies[size_t(fi)];
        ScriptToken open = Scan(ip, p);
        if (!open.Is(TK_BRACE, '{')) return false;
        int32_t first, count;
        frameIndex = fi;
        if (!Block(open.end, 0, &first, &count, &p)) return false;
        u->funcs[size_t(fi)].bodyFirst = first;
        u->funcs[size_t(fi)].bodyCount = count;
        return true;
    }

    // The statements of a braced body from p (after its "{") up to its "}":
    // *end after the "}". A function's are "if" and "return"; a loop's "if"
    // and its statements (Statement), each closed by its ";".
    bool Block(const char* p, int depth, int32_t* first, int32_t* count, const char** end) {
        if (depth >= NestingLimit()) return false;
        std::vector<int32_t> items;
        for (;;) {
            ScriptToken t = Scan(ip, p);
            if (t.Is(TK_BRACE, '}')) {
                *end = t.end;
                break;
            }
            if (t.kind == TK_SEMICOLON) {
                p = t.end;
                continue;
            }
            at = t.start;
            if (loop && items.size() >= kLoopStatements) {
                Refused("more statements than a body takes");
                return false;
            }
            if (loop) {
                int32_t s = Taken(t, depth, true, &p);
                if (s < 0) return false;
                Item(&items, s);
                continue;
            }
            if (IsWord(t, "if")) {
                int32_t s = If(t, depth, &p);
                if (s < 0) return false;
                Item(&items, s);
                continue;
            }
            if (IsWord(t, "return")) {
                int32_t s = Return(t.end, &p);
                if (s < 0) return false;
                if (!u->stmts[size_t(s)].at) u->stmts[size_t(s)].at = t.start;
                items.push_back(s);
                // The rest of the body is never read: only its end.
                for (;;) {
                    ScriptToken c = Scan(ip, p);
                    if (c.kind == TK_SEMICOLON) {
                        p = c.end;
                        continue;
                    }
                    if (!c.Is(TK_BRACE, '}')) return false;
                    *end = c.end;
                    break;
                }
                break;
            }
            return false;
        }
        *first = int32_t(u->blockItems.size());
        *count = int32_t(items.size());
        u->blockItems.insert(u->blockItems.end(), items.begin(), items.end());
        return true;
    }

    int NestingLimit() const { return loop ? kLoopNesting : kMaxNesting; }

    // What the unit holds before a statement is compiled, to drop what a
    // statement refused added.
    struct Mark {
        size_t funcs, nodes, argNodes, stmts, blockItems, calls, literals;
        std::vector<LoopVar> vars;
        bool globals;
        int32_t slotCount;
        std::string why;
    };
    Mark Here() const {
        return Mark{u->funcs.size(),
                    u->nodes.size(),
                    u->argNodes.size(),
                    u->stmts.size(),
                    u->blockItems.size(),
                    u->calls.size(),
                    u->literals.size(),
                    u->vars,
                    u->globals,
                    frame ? u->funcs[size_t(frameIndex)].slotCount : 0,
                    why};
    }
    void Back(const Mark& m) {
        u->funcs.resize(m.funcs);
        bodies.resize(m.funcs);
        paramLists.resize(m.funcs);
        done.resize(std::min(done.size(), m.funcs));
        u->nodes.resize(m.nodes);
        u->argNodes.resize(m.argNodes);
        u->stmts.resize(m.stmts);
        u->blockItems.resize(m.blockItems);
        while (u->calls.size() > m.calls) u->calls.pop_back();
        u->literals.resize(m.literals);
        u->vars = m.vars;
        u->globals = m.globals;
        if (frame) Frame().slotCount = m.slotCount;
        why = m.why;
    }

    // A statement of a loop's body or a function's with a body at t (an
    // "if", a declaration of a function's local in a braced body outside its
    // loops, a loop's statement), with the functions it calls; or, when it
    // or a function it calls has no compiled form, run alone by the
    // statements (Opaque), what it added dropped. *end after it.
    int32_t Taken(const ScriptToken& t, int depth, bool braced, const char** end) {
        Mark m = Here();
        int32_t s = IsWord(t, "if") ? If(t, depth, end)
                    : braced && frame && depth == 0 && t.kind == TK_RESERVED && Statement_TypeOfWord(t.Text()) > 0
                        ? Declaration(t, end)
                        : LoopStatement(t, depth, end);
        if (s >= 0 && !Replayable(s)) {
            Refused("a value read before a call that may change it");
            s = -1;
        }
        if (s >= 0 && FunctionsNow(m.funcs)) return s;
        if (s < 0) RefusedAt(t.start);
        std::string refused = why;
        Back(m);
        // (An unbraced body of an "if" goes on where its statement's text
        // ends, which only the statements know: not run alone. A function's
        // "return" handed over ends the call wherever it stands.)
        s = braced || depth == 0 || (frame && IsWord(t, "return")) ? Opaque(t, braced, end) : -1;
        if (s < 0) {
            why = refused;
            return -1;
        }
        if (PlanStatsOn()) alone.push_back(Shape(t.start) + Where(t.start));
        return s;
    }

    // A statement without a compiled form at t, run alone by the statements
    // (S_OPAQUE): an expression or call statement, a declaration in a braced
    // body, an "if" or a loop, ending where the statements pass it over
    // (*end), its braces balanced (none in an expression statement, which
    // the statements read up to its ";"), "break" and "continue" only inside
    // a loop; in a function also a "return" whose value has no compiled
    // form, the rest of the call handed to the statements there (the return
    // ends it). In a function the call goes back to its registers after an
    // expression statement only (another may declare what the call's scope
    // keeps).
    int32_t Opaque(const ScriptToken& t, bool braced, const char** end) {
        bool declares = t.kind == TK_RESERVED && Statement_TypeOfWord(t.Text()) > 0;
        bool expression = t.kind == TK_NAME || t.kind == TK_FUNCTION || t.kind == TK_BUILTIN;
        bool returns = frame && IsWord(t, "return");
        if (!expression && !(declares && braced) && !returns && !IsWord(t, "if") && !IsWord(t, "for") &&
            !IsWord(t, "while"))
            return -1;
        const char* e = t.start;
        Interpreter_SkipStatement(ip, &e);
        int braces = 0;
        for (const char* q = t.start;;) {
            ScriptToken x = Scan(ip, q);
            if (x.start >= e) break;
            if (x.kind == TK_END) return -1;
            if (x.kind == TK_BRACE && (expression || (braces += x.C0() == '{' ? 1 : -1) < 0)) return -1;
            if (loopDepth == 0 && (IsWord(x, "break") || IsWord(x, "continue"))) return -1;
            q = x.end;
        }
        if (braces != 0 || e <= t.start || u->stmts.size() >= kUnitNodes) return -1;
        // (A function that reads an array parameter in place, its caller's
        // record, takes none: a statement run alone would write the copy its
        // materialised call binds, which its registers do not read. A
        // "return" is the last statement the call runs.)
        if (frame && !returns)
            for (int32_t i = 0; i < Frame().paramCount; ++i)
                if (ArraySlot(i)) return -1;
        Stmt s{S_OPAQUE, -1};
        s.at = t.start;
        s.end = Scan(ip, e).start;
        s.alone = !frame || expression;
        s.ends = returns;
        *end = e;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // Compiles the functions added from first on now, the compiler's own
    // state kept: whether they all are of the kind.
    bool FunctionsNow(size_t first) {
        if (u->funcs.size() <= first) return true;
        const bool savedLoop = loop, savedRich = rich;
        Func* const savedFrame = frame;
        const int32_t savedIndex = frameIndex;
        const int savedDepth = loopDepth;
        const std::vector<CallPlan::Param> savedParams = params;
        uint8_t savedKinds[kParams];
        std::copy(std::begin(kinds), std::end(kinds), savedKinds);
        bool ok = true;
        for (size_t i = first; ok && i < u->funcs.size(); ++i) ok = Compiled(i);
        loop = savedLoop;
        rich = savedRich;
        frame = savedFrame;
        frameIndex = savedIndex;
        loopDepth = savedDepth;
        params = savedParams;
        std::copy(std::begin(savedKinds), std::end(savedKinds), kinds);
        return ok;
    }
    // Function i compiled (once).
    bool Compiled(size_t i) {
        if (done.size() < u->funcs.size()) done.resize(u->funcs.size());
        if (done[i]) return true;
        done[i] = 1;
        return CompileFunction(int32_t(i));
    }

    // A loop's statement at t closed by its ";" (*end after it), or a loop
    // nested in it.
    int32_t LoopStatement(const ScriptToken& t, int depth, const char** end) {
        if (IsWord(t, "for") || IsWord(t, "while")) return NestedLoop(t, depth, end);
        if (frame && IsWord(t, "return")) {
            ScriptToken semi = Scan(ip, t.end);
            int32_t s;
            if (semi.kind == TK_SEMICOLON) {
                u->stmts.push_back(Stmt{S_RETURN, -1});
                s = int32_t(u->stmts.size() - 1);
            } else {
                s = Return(t.end, end);
                if (s < 0) return -1;
                semi = Scan(ip, *end);
                if (!semi.Is(TK_SEMICOLON, ';')) return -1;
            }
            u->stmts[size_t(s)].at = t.start;
            *end = semi.end;
            return s;
        }
        if (frame && t.kind == TK_FUNCTION) return CallStatement(t, end);
        if (t.kind == TK_FUNCTION) return LoopCallStatement(t, end);
        if (frame && loopDepth == 0 && (IsWord(t, "break") || IsWord(t, "continue"))) return -1;
        if (IsWord(t, "break") || IsWord(t, "continue")) {
            // (Inside a compiled loop's body: always some loop's.)
            ScriptToken semi = Scan(ip, t.end);
            if (!semi.Is(TK_SEMICOLON, ';')) return -1;
            Stmt s{IsWord(t, "break") ? S_BREAK : S_CONTINUE, -1};
            s.at = t.start;
            *end = semi.end;
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        const char* e;
        int32_t s = t.kind == TK_NAME || t.kind == TK_BUILTIN ? Statement(t.start, &e) : -1;
        if (s < 0) return -1;
        ScriptToken semi = Scan(ip, e);
        if (!semi.Is(TK_SEMICOLON, ';')) return -1;
        *end = semi.end;
        u->stmts[size_t(s)].at = t.start;
        return s;
    }

    // A "for" or "while" loop (the word w) inside a loop's body, each part
    // ending where the loop statement finds its end: a "for" loop's first
    // statement and step are loop statements, its test an expression; its
    // body is braced. *end after the body.
    int32_t NestedLoop(const ScriptToken& w, int depth, const char** end) {
        LoopHeader h;
        if (depth + 1 >= NestingLimit() || !Statement_LoopHeader(ip, w.start, &h)) {
            Refused("nested loop too deep");
            return -1;
        }
        Stmt s{S_LOOP, -1};
        s.at = w.start;
        const char* e = nullptr;
        if (h.isFor) {
            s.init = PartStatement(h.init, h.initEnd);
            s.incr = PartStatement(h.incr, h.incrEnd);
            if (s.init < 0 || s.incr < 0) {
                Refused("nested loop's first statement or step");
                return -1;
            }
        }
        // (A test that may be a fraction is left to the statements. A step
        // calls no builtin: the header ends at the first ")" after its
        // second ";".)
        s.expr = Settled(Expression(h.cond, &e), C_WHOLE);
        if (s.expr < 0 || Scan(ip, e).start != h.condEnd) {
            Refused("nested loop test");
            return -1;
        }
        if (h.isFor && Calls(u->stmts[size_t(s.incr)])) {
            Refused("nested loop's step calls a builtin");
            return -1;
        }
        // (A body without braces is its one statement, as an "if" has it.)
        ++loopDepth;
        bool compiled = Body(h.body, depth + 1, &s.thenFirst, &s.thenCount, end, &s.thenBraced);
        --loopDepth;
        if (!compiled) {
            Refused("nested loop's body");
            return -1;
        }
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // "type name;" or "type name = expr;" (the type word w) in a function's
    // body, outside its loops: an integer local of a name not yet used,
    // declared from a small integer as the declaration declares it; or
    // "type name[n]...;", an integer array of one to three dimensions, each
    // size a decimal literal, its elements among the call's registers.
    int32_t Declaration(const ScriptToken& w, const char** end) {
        int tag = Statement_TypeOfWord(w.Text());
        ScriptToken name = Scan(ip, w.end);
        Func& fn = Frame();
        if (!(Type_IsInteger(tag) || tag == VT_STRING) || name.kind != TK_NAME || fn.slotCount >= kFrameSlots ||
            name.Text().find_first_of(".[") != std::string_view::npos || FrameSlot(name.Text()) >= 0)
            return -1;
        Stmt s{S_DECL, -1};
        s.at = w.start;
        ScriptToken t = Scan(ip, name.end);
        if (t.Is(TK_BRACKET, '[')) return ArrayDeclaration(s, tag, name, t, end);
        if (t.kind == TK_ASSIGN) {
            const char* e = nullptr;
            int called = Type_IsInteger(tag) ? ValueCall(t.end, &e, &s) : 0;
            if (called < 0) return -1;
            // (An integer local takes a fraction's integer part, F_DECL.)
            if (!called && (s.expr = Expression(t.end, &e)) >= 0 && !Type_IsInteger(tag))
                s.expr = Settled(s.expr, C_WHOLE);
            if (!called && s.expr < 0) return -1;
            t = Scan(ip, e);
        }
        if (!t.Is(TK_SEMICOLON, ';')) return -1;
        Func& f = Frame();  // (compiling the value may have added functions)
        s.slot = f.slotCount++;
        f.slotTags[s.slot] = uint8_t(tag);
        f.slotNames[s.slot] = name.Text();
        *end = t.end;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // The rest of "type name[n]...;" from its first "[" (t).
    int32_t ArrayDeclaration(Stmt s, int tag, const ScriptToken& name, ScriptToken t, const char** end) {
        if (!Type_IsInteger(tag)) return -1;
        int32_t extent[kLocalRank];
        int32_t rank = 0;
        int64_t cells = 1;
        while (t.Is(TK_BRACKET, '[')) {
            ScriptToken n = Scan(ip, t.end);
            ScriptToken close = Scan(ip, n.end);
            std::string_view digits = n.Text();
            if (rank >= kLocalRank || n.kind != TK_INT || !close.Is(TK_BRACKET, ']') || digits.empty() ||
                digits.size() > 4 || digits[0] < '1' || digits[0] > '9')
                return -1;
            int32_t size = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') return -1;
                size = size * 10 + (c - '0');
            }
            extent[rank++] = size;
            cells *= size;
            if (cells > kLocalCells) return -1;
            t = Scan(ip, close.end);
        }
        Func& f = Frame();
        if (!t.Is(TK_SEMICOLON, ';') || f.cellCount + cells > kLocalCells) return -1;
        s.slot = f.slotCount++;
        f.slotTags[s.slot] = uint8_t(tag);
        f.slotNames[s.slot] = name.Text();
        f.slotRank[s.slot] = uint8_t(rank);
        std::copy(extent, extent + rank, f.slotExtent[s.slot]);
        f.slotBase[s.slot] = f.cellCount;  // (made a register by FlatCompiler)
        f.slotDecl[s.slot] = s.at;
        f.cellCount += int32_t(cells);
        *end = t.end;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // The local array of that name (declared so far) of the rank, or -1;
    // *other when the name is a parameter or local that is not such.
    int32_t LocalArray(std::string_view name, size_t rank, bool* other) {
        int32_t slot = FrameSlot(name);
        *other = slot >= 0 && (Frame().slotRank[slot] == 0 || size_t(Frame().slotRank[slot]) != rank);
        return *other ? -1 : slot;
    }

    // The value at p of "type name = value;" or "return value;" in a
    // function's body when it is a call alone of a function with a body
    // returning an integer type (one of "if" and "return" only is an
    // expression's call), each argument an expression: 1, s made S_CALL_VALUE
    // with its callee and arguments and *end where the value ends; 0 when the
    // value is no such call; -1 when it cannot be compiled.
    int ValueCall(const char* p, const char** end, Stmt* s) {
        std::vector<FnLowered> tree;
        const char* e = nullptr;
        int32_t root = Lowered(p, &e, &tree);
        if (root < 0) return 0;
        const FnLowered& l = tree[size_t(root)];
        if (l.kind != FnLowered::L_CALL || !l.function || !Type_IsInteger(l.function->returnType) ||
            PureCall(l.function))
            return 0;
        int32_t callee = FunctionOf(l.function, true, l.name);
        int32_t first = callee < 0 ? -1 : CallArguments(tree, l.args, callee);
        if (first < 0) return -1;
        s->kind = S_CALL_VALUE;
        s->incr = callee;
        s->index = first;
        s->rank = int32_t(l.args.size());
        *end = e;
        return 1;
    }

    // Whether a call of f in an expression compiles as a call of a function
    // of "if" and "return" only over integers (a unit of its own made to
    // find out).
    bool PureCall(const FunctionEntry* f);

    // "name(args);" (the name t) in a function's body: a call of a function
    // with a body, each argument an expression.
    int32_t CallStatement(const ScriptToken& t, const char** end) {
        std::vector<FnLowered> tree;
        const char* after = nullptr;
        const FnLowered* l = LoweredCallStatement(t, &tree, &after);
        if (!l) return -1;
        Stmt s{S_CALL, -1};
        s.at = t.start;
        s.slot = FunctionOf(l->function, true, l->name);
        if (s.slot < 0 || (s.index = CallArguments(tree, l->args, s.slot)) < 0) return -1;
        s.rank = int32_t(l->args.size());
        *end = after;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // The statement "name(args);" at t lowered into *tree: its call's node,
    // *after past its ";"; null when it is not a call alone.
    const FnLowered* LoweredCallStatement(const ScriptToken& t, std::vector<FnLowered>* tree, const char** after) {
        const char* e = nullptr;
        int32_t root = Lowered(t.start, &e, tree);
        if (root < 0) return nullptr;
        const FnLowered& l = (*tree)[size_t(root)];
        ScriptToken semi = Scan(ip, e);
        if (l.kind != FnLowered::L_CALL || !semi.Is(TK_SEMICOLON, ';')) return nullptr;
        *after = semi.end;
        return &l;
    }

    // "name(args);" (the name t) in a loop's pass: a call of a function with
    // a body (BodyCall), its value dropped.
    int32_t LoopCallStatement(const ScriptToken& t, const char** end) {
        std::vector<FnLowered> tree;
        const char* after = nullptr;
        const FnLowered* l = LoweredCallStatement(t, &tree, &after);
        if (!l || !l->function) return -1;
        Stmt s{S_CALL_DROP, -1};
        s.at = t.start;
        if ((s.expr = BodyCall(tree, *l, true)) < 0) return -1;
        *end = after;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // Whether the expression at p is an element alone (of the function's
    // array parameter, local array or a global array), closed by its ";".
    bool ElementAlone(const char* p) {
        std::vector<FnLowered> tree;
        const char* e = nullptr;
        int32_t root = Lowered(p, &e, &tree);
        return root >= 0 && tree[size_t(root)].kind == FnLowered::L_ELEM && Scan(ip, e).Is(TK_SEMICOLON, ';');
    }

    // Whether slot x of the function is an array parameter.
    bool ArraySlot(int32_t x) { return x >= 0 && x < Frame().paramCount && Frame().paramKinds[x] == P_ARRAY; }

    // A call's arguments in a function's body (tree's nodes args) for the
    // unit's function callee, added to argNodes (where they start, or -1):
    // expressions for its integer parameters, for an array parameter an
    // array parameter of the caller of the same type passed whole ("name[]",
    // C_ARR of its slot; a callee that stores into it stores into a copy).
    int32_t CallArguments(const std::vector<FnLowered>& tree, const std::vector<int32_t>& args, int32_t callee) {
        // (Found again at each use: lowering an argument may add functions.)
        auto fn = [&]() -> const Func& { return u->funcs[size_t(callee)]; };
        if (int32_t(args.size()) != fn().paramCount) return -1;
        std::vector<int32_t> nodes;
        for (size_t x = 0; x < args.size(); ++x) {
            int32_t a;
            if (fn().paramKinds[x] == P_ARRAY) {
                const FnLowered& l = tree[size_t(args[x])];
                int32_t slot = l.kind == FnLowered::L_ARRAY && l.k == 1 ? FrameSlot(l.name) : -1;
                if (!ArraySlot(slot) || Frame().slotTags[slot] != u->funcs[size_t(callee)].paramTags[x] ||
                    u->nodes.size() >= kUnitNodes)
                    return -1;
                Node n;
                n.code = C_ARR;
                n.b = slot;
                u->nodes.push_back(n);
                a = int32_t(u->nodes.size() - 1);
            } else if (fn().paramKinds[x] == P_INTEGER) {
                a = Settled(Add(tree, args[x]), C_WHOLE);
            } else if (fn().paramKinds[x] == P_STRING && tree[size_t(args[x])].kind == FnLowered::L_VAR) {
                // (A string parameter or local of the caller's own, its value
                // copied to the parameter as the call binds it.)
                a = Add(tree, args[x]);
                if (a >= 0 && (u->nodes[size_t(a)].code != C_VAR || u->nodes[size_t(a)].tag != VT_STRING ||
                               u->nodes[size_t(a)].a < 0))
                    return -1;
            } else {
                return -1;
            }
            if (a < 0) return -1;
            nodes.push_back(a);
        }
        int32_t first = int32_t(u->argNodes.size());
        u->argNodes.insert(u->argNodes.end(), nodes.begin(), nodes.end());
        return first;
    }

    // The slot of the function's parameter or local of that name (declared
    // so far), or -1.
    int32_t FrameSlot(std::string_view name) {
        const Func& fn = Frame();
        for (int32_t i = fn.slotCount - 1; i >= 0; --i)
            if (fn.slotNames[i] == name) return i;
        return -1;
    }

    // A loop statement from p that ends at the ";" or ")" at close.
    int32_t PartStatement(const char* p, const char* close) {
        ScriptToken t = Scan(ip, p);
        const char* e = nullptr;
        int32_t s = t.kind == TK_NAME ? Statement(t.start, &e) : -1;
        if (s < 0 || Scan(ip, e).start != close) return -1;
        u->stmts[size_t(s)].at = t.start;
        return s;
    }

    // "if" (the word w): the condition, a body, then "else" with a body
    // (Body).
    int32_t If(const ScriptToken& w, int depth, const char** end) {
        const char* p = w.end;
        int32_t cond = Settled(Expression(p, &p), C_TRUTH32);
        if (cond < 0) {
            Refused("\"if\" test");
            return -1;
        }
        Stmt s{S_IF, cond};
        s.at = w.start;
        if (!Body(p, depth + 1, &s.thenFirst, &s.thenCount, &p, &s.thenBraced)) return -1;
        ScriptToken t = Scan(ip, p);
        if (IsWord(t, "else") && !Body(t.end, depth + 1, &s.elseFirst, &s.elseCount, &p, &s.elseBraced)) return -1;
        *end = p;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // The body of an "if" or "else" (or a loop) at p: braced, or one
    // statement without braces, an "if" (the innermost "if" takes an "else"
    // that follows, as the statements give it), "return expression;" in a
    // function, a loop's statement in a loop; *end after it.
    bool Body(const char* p, int depth, int32_t* first, int32_t* count, const char** end, bool* braced = nullptr) {
        ScriptToken t = Scan(ip, p);
        if (braced) *braced = t.Is(TK_BRACE, '{');
        if (t.Is(TK_BRACE, '{')) return Block(t.end, depth, first, count, end);
        if (depth >= NestingLimit()) return false;
        at = t.start;
        int32_t s;
        if (loop) {
            s = Taken(t, depth, false, &p);
            if (s < 0) return false;
        } else if (IsWord(t, "if")) {
            s = If(t, depth, &p);
            if (s < 0) return false;
        } else if (IsWord(t, "return")) {
            s = Return(t.end, &p);
            ScriptToken semi = Scan(ip, p);
            if (s < 0 || !semi.Is(TK_SEMICOLON, ';')) return false;
            if (!u->stmts[size_t(s)].at) u->stmts[size_t(s)].at = t.start;
            p = semi.end;
        } else {
            return false;
        }
        std::vector<int32_t> items;
        Item(&items, s);
        *first = int32_t(u->blockItems.size());
        *count = int32_t(items.size());
        u->blockItems.insert(u->blockItems.end(), items.begin(), items.end());
        *end = p;
        return true;
    }

    // Whether statement s runs the same by the statements when it is handed
    // over after a call of a function with a body made in it (the call's
    // value replayed, everything else evaluated again): no value that such
    // a call may change (a global variable, an element of an array the
    // callee may see) is read before the call and still waiting for an
    // operator when it is made. A read in the arguments of a call made
    // before is spent (a call replayed has its arguments evaluated and
    // dropped), and so is one given to a builtin (not called again). An
    // element store's indices count as read first, and its value may
    // not call such a function when they read anything of the kind; a
    // global's compound assignment or step reads the global after its value.
    // The statements meet the kept calls in the order they were made, and a
    // call of a function of "if" and "return" only is never kept: one made
    // before a kept call would end the record there (the kept call made
    // again), so none may be.
    bool Replayable(int32_t si) const {
        const Stmt& s = u->stmts[size_t(si)];
        int32_t live = 0;
        pureCalled = false;
        switch (s.kind) {
            case S_ELEM_SET:
                if (s.step != 0) return true;
                for (int32_t x = 0; x < s.rank; ++x)
                    if (!Spent(u->argNodes[size_t(s.index + x)], &live) || BodyCalls(u->argNodes[size_t(s.index + x)]))
                        return false;
                return Spent(s.expr, &live);
            case S_CALL:
            case S_CALL_VALUE:
                for (int32_t x = 0; x < s.rank; ++x)
                    if (!Spent(u->argNodes[size_t(s.index + x)], &live)) return false;
                return true;
            case S_SET:
            case S_SET_FRACTION:
                if (s.global && s.op != SOP_NONE && s.expr >= 0 && BodyCalls(s.expr)) return false;
                return s.expr < 0 || Spent(s.expr, &live);
            case S_LOOP:
                if (s.init >= 0 && !Replayable(s.init)) return false;
                return Spent(s.expr, &live);
            default: return s.expr < 0 || Spent(s.expr, &live);
        }
    }
    // Node i evaluated after *live reads still waiting (Replayable): false
    // when a call of a function with a body is made while one of them
    // waits, or a kept call after a call of a function of "if" and
    // "return" only (pureCalled).
    mutable bool pureCalled = false;
    bool Spent(int32_t i, int32_t* live) const {
        if (i < 0) return true;
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_CALLB:
            case C_BUILTIN: {
                const int32_t before = *live;
                if (n.code == C_CALLB) {
                    for (int32_t x = 0; x < n.b; ++x)
                        if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
                } else {
                    const UnitBuiltin& b = u->calls[size_t(n.a)];
                    for (size_t k = 0; k < b.kinds.size(); ++k)
                        if (b.kinds[k] == A_VALUE && !Spent(b.refs[k], live)) return false;
                }
                if ((n.code == C_CALLB && before > 0) || pureCalled) return false;
                *live = before;
                return true;
            }
            case C_GLOBAL: ++*live; return true;
            case C_ELEMS:
                for (int64_t x = 0; x < n.k; ++x)
                    if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
                ++*live;
                return true;
            case C_LELEM:
                for (int64_t x = 0; x < n.k; ++x)
                    if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
                return true;
            case C_CALL:
                for (int32_t x = 0; x < n.b; ++x)
                    if (!Spent(u->argNodes[size_t(n.a + x)], live)) return false;
                pureCalled = true;
                return true;
            case C_ELEM:
            case C_NEG:
            case C_NOT: return Spent(n.a, live);
            case C_LIT:
            case C_VAR:
            case C_ARR:
            case C_STR:
            case C_STRLEN: return true;
            default:
                if (n.code >= C_FRACTION_NEG) return Spent(n.a, live);
                return Spent(n.a, live) && Spent(n.b, live);
        }
    }
    // Whether node i makes a call of a function with a body.
    bool BodyCalls(int32_t i) const {
        if (i < 0) return false;
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_CALLB: return true;
            case C_ELEMS:
            case C_LELEM:
                for (int64_t x = 0; x < n.k; ++x)
                    if (BodyCalls(u->argNodes[size_t(n.a + x)])) return true;
                return false;
            case C_CALL:
                for (int32_t x = 0; x < n.b; ++x)
                    if (BodyCalls(u->argNodes[size_t(n.a + x)])) return true;
                return false;
            case C_ELEM:
            case C_NEG:
            case C_NOT: return BodyCalls(n.a);
            case C_LIT:
            case C_VAR:
            case C_ARR:
            case C_STR:
            case C_STRLEN:
            case C_GLOBAL:
            case C_BUILTIN: return false;
            default:
                if (n.code >= C_FRACTION_NEG) return BodyCalls(n.a);
                return BodyCalls(n.a) || BodyCalls(n.b);
        }
    }

    // Whether statement s calls a builtin; a loop whose first statement calls
    // one (its test has a mark of its own: FlatCompiler::Loop; its step never
    // calls one).
    bool Calls(const Stmt& s) const {
        if (s.kind == S_CALL || s.kind == S_CALL_VALUE) {
            for (int32_t x = 0; x < s.rank; ++x)
                if (u->nodes[size_t(u->argNodes[size_t(s.index + x)])].effect) return true;
            return false;
        }
        if (s.kind == S_LOOP) return s.init >= 0 && Calls(u->stmts[size_t(s.init)]);
        return s.expr >= 0 && u->nodes[size_t(s.expr)].effect;
    }

    // Statement s as an item of a body, after a mark when it calls a builtin.
    void Item(std::vector<int32_t>* items, int32_t s) {
        if (Calls(u->stmts[size_t(s)])) {
            u->stmts[size_t(s)].calls = true;
            Stmt m{S_MARK, -1};
            m.at = u->stmts[size_t(s)].at;
            u->stmts.push_back(m);
            items->push_back(int32_t(u->stmts.size() - 1));
        }
        items->push_back(s);
    }

    // "return expression;" (p after the word).
    int32_t Return(const char* p, const char** end) {
        ScriptToken t = Scan(ip, p);
        if (t.kind == TK_END || t.kind == TK_SEMICOLON) return -1;
        // (An array reference alone is returned as a reference.)
        // (An element alone gives the cell's value, as the element read in
        // an expression gives it, which the compiled read gives where it
        // reads one.)
        if (t.kind == TK_NAME && Statement_WholeArrayRef(ip, t, t.end) && !(frame && ElementAlone(t.start))) return -1;
        if (frame) {
            Stmt s{S_RETURN, -1};
            int called = ValueCall(t.start, end, &s);
            if (called < 0) return -1;
            if (called) {
                u->stmts.push_back(s);
                return int32_t(u->stmts.size() - 1);
            }
        }
        // (A function of "if" and "return" only may return a fraction: the
        // call that made it takes it only as another call's integer argument.)
        int32_t e = Expression(t.start, end);
        if (frame) e = Settled(e, C_WHOLE);
        else if (e >= 0 && u->nodes[size_t(e)].fraction) Frame().fractionReturn = true;
        if (e < 0) return -1;
        u->stmts.push_back(Stmt{S_RETURN, e});
        return int32_t(u->stmts.size() - 1);
    }

    // The full expression at p, through its plan: *end where the text
    // evaluator leaves the cursor after it.
    int32_t Expression(const char* p, const char** end) {
        std::vector<FnLowered> tree;
        int32_t root = Lowered(p, end, &tree);
        return root < 0 ? -1 : Add(tree, root);
    }

    // The plan at p as the compiled form reads it (its root in *tree, or -1),
    // *end where the plan ends.
    int32_t Lowered(const char* p, const char** end, std::vector<FnLowered>* tree) {
        ExprPlan* plan = ExprPlan_Prepare(ip, p);
        if (!plan || plan == ExprPlan_Unplannable() || plan == ExprPlan_SeenOnce()) return -1;
        int32_t root = ExprPlan_Lower(ip, plan, kMaxNesting, tree);
        if (root >= 0) *end = ExprPlan_End(plan);
        return root;
    }

    // Node i where a statement takes no fraction: itself when its outcome is
    // never one, else under a node of the code (C_TRUTH32, C_TRUTH, C_WHOLE,
    // C_INDEX) that takes a fraction as that place does.
    int32_t Settled(int32_t i, uint8_t code) {
        if (i < 0 || !u->nodes[size_t(i)].fraction) return i;
        if (u->nodes.size() >= kUnitNodes) return -1;
        Node n;
        n.code = code;
        n.a = i;
        n.effect = u->nodes[size_t(i)].effect;
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    int32_t Add(const std::vector<FnLowered>& tree, int32_t i) {
        if (u->nodes.size() >= kUnitNodes) return -1;
        const FnLowered& l = tree[size_t(i)];
        Node n;
        switch (l.kind) {
            case FnLowered::L_LIT:
                n.code = C_LIT;
                n.tag = l.tag;
                n.k = l.k;
                break;
            case FnLowered::L_VAR: {
                n.code = C_VAR;
                if (frame) {
                    n.a = FrameSlot(l.name);
                    if (ArraySlot(n.a)) return -1;
                    if (n.a < 0 && (n.b = ParamLength(l.name)) >= 0) {
                        n.code = C_PLENGTH;
                        n.a = -1;
                        n.tag = VT_INT;
                        break;
                    }
                    if (n.a < 0) {
                        // (Not a parameter or a local declared so far: the global.)
                        n.code = C_GLOBAL;
                        if ((n.a = Global(l.name)) < 0) return -1;
                        n.tag = u->vars[size_t(n.a)].tag;
                        break;
                    }
                    if (Frame().slotRank[n.a]) return -1;  // (a local array's name alone)
                    n.tag = Frame().slotTags[n.a];
                    break;
                }
                if (loop) {
                    n.a = Var(l.name, V_NUMBER);
                    if (n.a < 0) {
                        // (A string variable of the loop's: its record's value.)
                        if ((n.a = Var(l.name, V_TEXT)) < 0) return -1;
                        n.tag = VT_STRING;
                        break;
                    }
                    n.tag = u->vars[size_t(n.a)].tag;
                    break;
                }
                n.a = Param(l.name, P_INTEGER);
                if (n.a < 0 && (n.b = ParamLength(l.name)) >= 0) {
                    n.code = C_PLENGTH;
                    n.tag = VT_INT;
                    break;
                }
                if (n.a < 0) return -1;  // not an integer parameter
                n.tag = params[size_t(n.a)].tag;
                break;
            }
            case FnLowered::L_STRLEN: {
                // builtin strlen's value: an int of the text's length (up to
                // its first NUL), taken when the string is bound. (A handler
                // installed in its place (Builtin_SetHandler) changes the
                // builtins' generation, which the unit is tied to.)
                FuncPlanHandler h = g_textLength.load(std::memory_order_acquire);
                if (!h || l.k < 0 || l.k >= kBuiltinCount || Builtin_Table()[l.k].values != h) return -1;
                if (frame) {
                    // (A function's string variable is measured when read.)
                    n.code = C_STRLEN;
                    n.a = FrameSlot(l.name);
                    if (n.a < 0 || Frame().slotTags[n.a] != VT_STRING) return -1;
                    n.tag = VT_INT;
                    break;
                }
                if (loop) {
                    // (So is a loop's, read from its record.)
                    n.code = C_STRLEN;
                    n.a = Var(l.name, V_TEXT);
                    if (n.a < 0) return -1;
                    n.tag = VT_INT;
                    break;
                }
                n.code = C_VAR;
                n.a = loop ? Var(l.name, V_STRING) : Param(l.name, P_STRING);
                if (n.a < 0) return -1;
                if (loop) u->vars[size_t(n.a)].measured = true;
                n.tag = VT_INT;
                break;
            }
            case FnLowered::L_ELEM:
                if (frame && ArraySlot(FrameSlot(l.name))) {
                    // An element of a function's array parameter.
                    n.code = C_ELEM;
                    n.b = FrameSlot(l.name);
                    if (!ArraySlot(n.b) || l.args.size() != 1 || (n.a = Settled(Add(tree, l.a), C_INDEX)) < 0)
                        return -1;
                    n.effect = u->nodes[size_t(n.a)].effect;
                    n.tag = Frame().slotTags[n.b];
                    break;
                }
                if (loop) return Elements(tree, l);
                if (l.args.size() != 1) return -1;
                n.code = C_ELEM;
                n.b = Param(l.name, P_ARRAY);
                if (n.b < 0 || (n.a = Add(tree, l.a)) < 0) return -1;
                n.tag = params[size_t(n.b)].tag;
                break;
            case FnLowered::L_BUILTIN: return Builtin(tree, l);
            case FnLowered::L_NUM:
                // (A loop's only: held by the unit, read as a value.)
                if (!records || !loop || frame || !l.value) return -1;
                n.code = C_STR;
                n.tag = l.value->tag;
                n.k = int64_t(u->literals.size());
                u->literals.push_back(l.value);
                break;
            case FnLowered::L_STR:
                if (!l.value) return -1;
                n.code = C_STR;
                n.k = int64_t(u->literals.size());
                u->literals.push_back(l.value);
                break;
            case FnLowered::L_ARRAY:
            case FnLowered::L_STORE:
            case FnLowered::L_STEP:
            case FnLowered::L_ELEM_STORE:
            case FnLowered::L_ELEM_STEP: return -1;  // (only as a call's argument, only as a statement)
            case FnLowered::L_BIN:
                if (l.op == SOP_NONE) return -1;
                n.rule = l.rule;
                if ((n.a = Add(tree, l.a)) < 0 || (n.b = Add(tree, l.b)) < 0) return -1;
                // (Both operands are evaluated, those of "&&" and "||" too: a
                // builtin on the right is called whatever the left gives.)
                n.effect = u->nodes[size_t(n.a)].effect || u->nodes[size_t(n.b)].effect;
                {
                    bool operand = u->nodes[size_t(n.a)].fraction || u->nodes[size_t(n.b)].fraction;
                    n.code = uint8_t((operand ? C_FRACTION_BIN : int(C_BIN)) + int(l.op));
                    n.fraction = l.op == SOP_DIV || (operand && (l.op == SOP_ADD || l.op == SOP_SUB));
                }
                break;
            case FnLowered::L_NEG:
            case FnLowered::L_NOT:
                if ((n.a = Add(tree, l.a)) < 0) return -1;
                n.effect = u->nodes[size_t(n.a)].effect;
                n.fraction = l.kind == FnLowered::L_NEG && u->nodes[size_t(n.a)].fraction;
                if (u->nodes[size_t(n.a)].fraction)
                    n.code = l.kind == FnLowered::L_NEG ? C_FRACTION_NEG : C_FRACTION_NOT;
                else n.code = l.kind == FnLowered::L_NEG ? C_NEG : C_NOT;
                break;
            case FnLowered::L_CALL: {
                // (A call, in a loop or a function's body, of a function that
                // only a unit of functions with bodies takes.)
                if (loop && l.function && !PureCompiles(l.function)) return BodyCall(tree, l);
                n.code = C_CALL;
                n.callee = FunctionOf(l.function);
                if (n.callee < 0 || int32_t(l.args.size()) != u->funcs[size_t(n.callee)].paramCount) return -1;
                // (A copy: compiling the arguments may add functions.)
                const Func fn = u->funcs[size_t(n.callee)];
                if (!fn.integersOnly && !loop) return -1;
                std::vector<int32_t> args;
                for (size_t x = 0; x < l.args.size(); ++x) {
                    int32_t a =
                        fn.paramKinds[x] == P_INTEGER ? Add(tree, l.args[x]) : Given(tree, l.args[x], fn.paramKinds[x]);
                    // (An element alone is handed over only when its record
                    // is the canonical one: not known here.)
                    if (a < 0 || u->nodes[size_t(a)].code == C_ELEMS) return -1;
                    n.effect = n.effect || u->nodes[size_t(a)].effect;
                    args.push_back(a);
                }
                n.a = int32_t(u->argNodes.size());
                n.b = int32_t(args.size());
                u->argNodes.insert(u->argNodes.end(), args.begin(), args.end());
                break;
            }
        }
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    // Whether f (and every function it reaches) compiles as a function of
    // "if" and "return" only (asked once per function).
    std::vector<std::pair<const FunctionEntry*, bool>> pure{};
    bool PureCompiles(const FunctionEntry* f) {
        for (const auto& [g, ok] : pure)
            if (g == f) return ok;
        std::string refused;
        bool ok = Compile(ip, f, u->stamp, &refused) != nullptr;
        pure.emplace_back(f, ok);
        return ok;
    }

    // A loop's call of a function with a body that returns a value (any
    // function where the value is dropped: a call statement): each
    // integer argument a number, each string one a value (a string
    // variable, a literal, an operator's outcome), each integer array one
    // (in a loop's pass) an array of the loop's passed whole with one open
    // dimension ("name[]", V_PASSED), read where the call is made; then no
    // other argument calls anything (which might store into it before the
    // statements would have read it).
    int32_t BodyCall(const std::vector<FnLowered>& tree, const FnLowered& l, bool dropped = false) {
        int32_t callee = FunctionOf(l.function, true, l.name);
        if (callee < 0 || (!dropped && l.function->returnType == VT_VOID) ||
            int32_t(l.args.size()) != u->funcs[size_t(callee)].paramCount)
            return -1;
        const Func fn = u->funcs[size_t(callee)];
        std::vector<int32_t> args;
        bool arrays = false, effects = false;
        for (size_t x = 0; x < l.args.size(); ++x) {
            int32_t a;
            if (fn.paramKinds[x] == P_ARRAY) {
                const FnLowered& w = tree[size_t(l.args[x])];
                if (frame || w.kind != FnLowered::L_ARRAY || w.k != 1 || u->nodes.size() >= kUnitNodes) return -1;
                Node n;
                n.code = C_ARR;
                n.b = Var(w.name, V_PASSED);
                if (n.b < 0) return -1;
                u->nodes.push_back(n);
                a = int32_t(u->nodes.size() - 1);
                arrays = true;
            } else {
                a = Settled(Add(tree, l.args[x]), C_WHOLE);
                if (a < 0) return -1;
                effects = effects || u->nodes[size_t(a)].effect;
            }
            args.push_back(a);
        }
        if (arrays && effects) return -1;
        if (u->nodes.size() >= kUnitNodes) return -1;
        Node n;
        n.code = C_CALLB;
        n.callee = callee;
        n.effect = true;  // (it may change globals, print, call builtins)
        n.tag = fn.returnType == VT_STRING ? uint8_t(VT_STRING) : uint8_t(0);
        n.a = int32_t(u->argNodes.size());
        n.b = int32_t(args.size());
        n.k = int64_t(reinterpret_cast<intptr_t>(l.name.data()));  // (the call's site)
        u->argNodes.insert(u->argNodes.end(), args.begin(), args.end());
        u->bodyCalls = true;
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    // A loop's string or array given to a call's parameter of that kind:
    // the string variable alone (its slot holds its length), the array
    // passed whole with one open dimension.
    int32_t Given(const std::vector<FnLowered>& tree, int32_t i, uint8_t kind) {
        if (u->nodes.size() >= kUnitNodes) return -1;
        const FnLowered& l = tree[size_t(i)];
        Node n;
        if (kind == P_STRING && l.kind == FnLowered::L_VAR) {
            n.code = C_VAR;
            n.tag = VT_INT;
            n.a = Var(l.name, V_STRING);
            if (n.a >= 0) u->vars[size_t(n.a)].measured = true;
        } else if (kind == P_ARRAY && l.kind == FnLowered::L_ARRAY && l.k == 1) {
            n.code = C_ARR;
            n.b = Var(l.name, V_ARRAY);
        } else {
            return -1;
        }
        if (n.a < 0 && n.b < 0) return -1;
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    // Whether argument x of builtin row `row` is read before its handler
    // runs: a value row's letter before any "*" or "+".
    static bool ReadBeforeHandler(int32_t row, size_t x) {
        const BuiltinEntry& e = Builtin_Table()[row];
        if (!e.values || !e.pattern) return false;
        for (size_t k = 0; k <= x; ++k)
            if (!e.pattern[k] || e.pattern[k] == '*' || e.pattern[k] == '+') return false;
        return true;
    }

    // A builtin call (a loop's, or a function's with a body): its values
    // from nodes that call no builtin (a string variable of the loop's or a
    // string literal alone given where it is kept), its output variables
    // string variables of the loop's; at most as many arguments as its
    // pattern takes (ExprPlan_Lower gives no other).
    int32_t Builtin(const std::vector<FnLowered>& tree, const FnLowered& l) {
        if (!loop || u->calls.size() >= kUnitBuiltins || l.args.size() > kBuiltinArgs || l.k < 0 ||
            l.k >= kBuiltinCount)
            return -1;
        UnitBuiltin b;
        b.row = int32_t(l.k);
        b.open = l.open;
        b.afterOpen = l.afterOpen;
        b.closeAt = l.closeAt;
        b.listEnd = l.listEnd;
        b.given = l.given;
        const size_t inner = u->calls.size();
        for (size_t x = 0; x < l.args.size(); ++x) {
            uint8_t kind = A_VALUE;
            int32_t ref = -1;
            if (l.args[x] < 0) {
                // (A function's names are its slots: none is a string.)
                const BuiltinGivenArg& g = l.given[x];
                if (frame || !g.name) return -1;
                kind = A_NAME;
                ref = Var(std::string_view(g.name, size_t(g.end - g.name)), V_STRING);
            } else if (const FnLowered& a = tree[size_t(l.args[x])]; a.kind == FnLowered::L_STR) {
                kind = A_LITERAL;
                ref = int32_t(u->literals.size());
                u->literals.push_back(a.value);
            } else {
                if (a.kind == FnLowered::L_VAR && !frame && (ref = Var(a.name, V_STRING)) >= 0) {
                    kind = A_STRING;
                } else {
                    ref = Settled(Add(tree, l.args[x]), C_WHOLE);
                    // (A builtin call in an argument is made in its place in
                    // the list, as the statements make it, for a value row's
                    // letters, which are all read before its handler runs; a
                    // cursor handler and a row's further values ("*") are
                    // read as the handler goes, and a script call is the
                    // statements'.)
                    if (ref >= 0 && u->nodes[size_t(ref)].effect &&
                        (BodyCalls(ref) || !ReadBeforeHandler(int32_t(l.k), x)))
                        return -1;
                    // (A function's string variable is never given: FlatCompiler::Builtin.)
                    if (ref >= 0 && u->nodes[size_t(ref)].code == C_VAR && u->nodes[size_t(ref)].tag == VT_STRING)
                        return -1;
                }
            }
            if (ref < 0) return -1;
            b.kinds.push_back(kind);
            b.refs.push_back(ref);
            b.scratch.push_back(nullptr);
            b.numbers.push_back(0);
        }
        if (u->nodes.size() >= kUnitNodes) return -1;
        // (The calls lowered in its list are within its own: the outermost
        // call sets them last.)
        for (size_t c = inner; c < u->calls.size(); ++c) u->calls[c].outer = l.open;
        Node n;
        n.code = C_BUILTIN;
        n.effect = true;
        n.a = int32_t(u->calls.size());
        u->calls.push_back(std::move(b));
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    // "name = builtin(...)": the builtin's value is taken on the slots only
    // when it has the variable's tag or is an integer the integer variable
    // holds as it is (any other is the statements' to convert).
    void Assigned(int32_t expr, uint8_t tag) {
        if (expr >= 0 && u->nodes[size_t(expr)].code == C_BUILTIN) u->nodes[size_t(expr)].tag = tag;
    }

    // A loop's element read: the array's blocks are the run's, its indices
    // read as small numbers (a variable alone must be an integer).
    // (A function's local array: its element among the call's registers.)
    int32_t Elements(const std::vector<FnLowered>& tree, const FnLowered& l) {
        bool other = false;
        int32_t local = frame ? LocalArray(l.name, l.args.size(), &other) : -1;
        if (other) return -1;
        int32_t first = Indices(tree, l);
        if (first < 0 || u->nodes.size() >= kUnitNodes) return -1;
        Node n;
        n.code = C_ELEMS;
        if (local >= 0) {
            n.code = C_LELEM;
            n.b = local;
            n.a = first;
            n.k = int64_t(l.args.size());
            n.tag = Frame().slotTags[local];
            for (size_t g = 0; g < l.args.size(); ++g)
                n.effect = n.effect || u->nodes[size_t(u->argNodes[size_t(first) + g])].effect;
            u->nodes.push_back(n);
            return int32_t(u->nodes.size() - 1);
        }
        n.b = Var(l.name, V_ELEMENTS, int32_t(l.args.size()));
        if (n.b < 0) return -1;
        n.a = first;
        for (size_t g = 0; g < l.args.size(); ++g)
            n.effect = n.effect || u->nodes[size_t(u->argNodes[size_t(first) + g])].effect;
        n.k = int64_t(l.args.size());
        u->nodes.push_back(n);
        return int32_t(u->nodes.size() - 1);
    }

    // An element's indices, added to argNodes (where they start, or -1).
    int32_t Indices(const std::vector<FnLowered>& tree, const FnLowered& l) {
        std::vector<int32_t> indices;
        for (int32_t x : l.args) {
            int32_t i = Settled(Add(tree, x), C_INDEX);
            if (i < 0) return -1;
            const Node& v = u->nodes[size_t(i)];
            if (v.code == C_VAR && !Type_IsInteger(v.tag)) return -1;
            indices.push_back(i);
        }
        int32_t first = int32_t(u->argNodes.size());
        u->argNodes.insert(u->argNodes.end(), indices.begin(), indices.end());
        return first;
    }

    // The loop's variable of that name and kind (added when new: a number
    // or a string as it is found now, the tag it has then kept).
    int32_t Var(std::string_view name, VarKind kind, int32_t rank = 0) {
        bool global = frame != nullptr;  // (a function's arrays are the globals)
        for (size_t i = 0; i < u->vars.size(); ++i)
            if (u->vars[i].kind == kind && u->vars[i].rank == rank && u->vars[i].name == name &&
                u->vars[i].global == global)
                return int32_t(i);
        // (A name of an array's family, "a.length" or "a[2]", is the array's
        // to store into: not a slot's.)
        if (u->vars.size() >= kLoopVars || name.find_first_of(".[") != std::string_view::npos) return -1;
        // (A function's arrays are the globals: none of its names.)
        if (frame && (kind != V_ELEMENTS || FrameSlot(name) >= 0)) return -1;
        LoopVar v;
        v.name = name;
        v.kind = kind;
        v.rank = rank;
        v.global = global;
        if (kind == V_NUMBER || kind == V_STRING || kind == V_TEXT) {
            const ScriptValue* r = Interpreter_LookupVariable(ip, name);
            if (!r || (kind == V_NUMBER ? !Type_IsNumeric(r->tag) : r->tag != VT_STRING)) return -1;
            v.tag = r->tag;
        }
        u->vars.push_back(std::move(v));
        return int32_t(u->vars.size() - 1);
    }

    // The global integer variable of that name read or stored by a
    // function with a body (added when new, its tag as found now kept).
    int32_t Global(std::string_view name) {
        for (size_t i = 0; i < u->vars.size(); ++i)
            if (u->vars[i].kind == V_GLOBAL && u->vars[i].name == name) return int32_t(i);
        if (u->vars.size() >= kLoopVars || name.find_first_of(".[") != std::string_view::npos) return -1;
        const ScriptValue* r = Interpreter_LookupGlobal(ip, name);
        if (!r || !Type_IsInteger(r->tag)) return -1;
        LoopVar v;
        v.name = name;
        v.kind = V_GLOBAL;
        v.tag = r->tag;
        u->vars.push_back(v);
        u->globals = true;
        return int32_t(u->vars.size() - 1);
    }

    // A loop's statement: the plan at p lowered to "name = a", "name op= a",
    // "name++" or "name--" on a number variable; *end where the plan ends.
    int32_t Statement(const char* p, const char** end) {
        std::vector<FnLowered> tree;
        int32_t root = Lowered(p, end, &tree);
        if (root < 0) return -1;
        const FnLowered& l = tree[size_t(root)];
        Stmt s{S_SET, -1};
        if (l.kind == FnLowered::L_BUILTIN) {
            s.kind = S_BUILTIN;
            if ((s.expr = Add(tree, root)) < 0) return -1;
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        if (l.kind == FnLowered::L_STORE) {
            s.op = l.op;
            if ((s.expr = Add(tree, l.a)) < 0) return -1;

            // "name = strlen(text)" takes the builtin's record: not a slot's;
            // "name = element" the cell's record, canonical or not.
            const Node& x = u->nodes[size_t(s.expr)];
            // (A function's local holds the number: it is written to a
            // record only when the call is materialised.)
            if (s.op == SOP_NONE && !frame &&
                ((x.code == C_VAR && u->vars[size_t(x.a)].kind != V_NUMBER && u->vars[size_t(x.a)].kind != V_TEXT) ||
                 x.code == C_ELEMS))
                return -1;
        } else if (l.kind == FnLowered::L_STEP) {
            s.kind = S_STEP;
            s.step = int8_t(l.k);
        } else if (l.kind == FnLowered::L_ELEM_STORE || l.kind == FnLowered::L_ELEM_STEP) {
            // The cell found as the element reads find it, the value stored
            // as an exact small number is stored in place (a step: the
            // cell's number stepped as a variable's is); a function's local
            // array's element in its register (stored and stepped there).
            // An element of a function's array parameter: stored into the
            // call's own copy of it.
            if (frame && ArraySlot(FrameSlot(l.name))) {
                if (l.args.size() != 1) return -1;
                s.kind = S_ELEM_SET;
                s.op = l.op;
                if (l.kind == FnLowered::L_ELEM_STEP) s.step = int8_t(l.k);
                else if ((s.expr = Settled(Add(tree, l.a), C_WHOLE)) < 0) return -1;
                if ((s.index = Indices(tree, l)) < 0) return -1;
                s.rank = 1;
                s.slot = FrameSlot(l.name);
                s.param = true;
                Frame().arraysWritten = uint8_t(Frame().arraysWritten | (1u << s.slot));
                u->stmts.push_back(s);
                return int32_t(u->stmts.size() - 1);
            }
            bool other = false;
            int32_t local = frame ? LocalArray(l.name, l.args.size(), &other) : -1;
            if (other || (local < 0 && l.op != SOP_NONE)) return -1;
            bool step = l.kind == FnLowered::L_ELEM_STEP;
            s.kind = step && local >= 0 ? S_ELEM_STEP : S_ELEM_SET;
            s.op = l.op;
            if (step) s.step = int8_t(l.k);
            else if ((s.expr = Settled(Add(tree, l.a), C_WHOLE)) < 0) return -1;
            if ((s.index = Indices(tree, l)) < 0) return -1;
            s.rank = int32_t(l.args.size());
            if (local >= 0) {
                s.slot = local;
                s.local = true;
                u->stmts.push_back(s);
                return int32_t(u->stmts.size() - 1);
            }
            s.slot = Var(l.name, V_ELEMENTS, s.rank);
            if (s.slot < 0) return -1;
            u->vars[size_t(s.slot)].written = true;
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        } else {
            return -1;
        }
        if (frame) {
            s.slot = FrameSlot(l.name);
            if (ArraySlot(s.slot) || (s.slot >= 0 && Frame().slotRank[s.slot])) return -1;
            if (s.slot < 0) {
                s.global = true;
                if ((s.slot = Global(l.name)) < 0) return -1;
            }
            // (An integer local takes a fraction's integer part by "=" as a
            // loop's variable does (F_SET); elsewhere a fraction runs alone
            // by the statements.)
            bool plain = s.kind == S_SET && s.op == SOP_NONE && !s.global && Type_IsInteger(Frame().slotTags[s.slot]);
            if (s.expr >= 0 && !plain && (s.expr = Settled(s.expr, C_WHOLE)) < 0) return -1;
            // (A string local takes "=" and "+=" only.)
            if (!s.global && Frame().slotTags[s.slot] == VT_STRING &&
                (s.kind != S_SET || (s.op != SOP_NONE && s.op != SOP_ADD)))
                return -1;
            if (s.op == SOP_NONE) Assigned(s.expr, s.global ? u->vars[size_t(s.slot)].tag : Frame().slotTags[s.slot]);
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        s.slot = Var(l.name, V_NUMBER);
        if (s.slot < 0) {
            // "name = a" or "name += a" of a string variable of the loop's (a value).
            if (s.kind != S_SET || (s.op != SOP_NONE && s.op != SOP_ADD) || (s.slot = Var(l.name, V_TEXT)) < 0)
                return -1;
            if ((s.expr = Settled(s.expr, C_WHOLE)) < 0) return -1;
            u->vars[size_t(s.slot)].written = true;
            u->stmts.push_back(s);
            return int32_t(u->stmts.size() - 1);
        }
        if (s.kind == S_SET && s.op == SOP_NONE) Assigned(s.expr, u->vars[size_t(s.slot)].tag);
        // (An operator whose right side may be a fraction, or "/=", whose
        // quotient may be one: its outcome in the variable's tag.)
        if (s.kind == S_SET && s.op != SOP_NONE && (s.op == SOP_DIV || u->nodes[size_t(s.expr)].fraction))
            s.kind = S_SET_FRACTION;
        u->vars[size_t(s.slot)].written = true;
        u->stmts.push_back(s);
        return int32_t(u->stmts.size() - 1);
    }

    // The slot of the array parameter whose length variable the name is
    // ("name.length", no parameter itself), or -1.
    int32_t ParamLength(std::string_view name) const {
        constexpr std::string_view kLength = ".length";
        if (name.size() <= kLength.size() || name.substr(name.size() - kLength.size()) != kLength) return -1;
        for (const CallPlan::Param& p : params)
            if (p.name == name) return -1;
        return Param(name.substr(0, name.size() - kLength.size()), P_ARRAY);
    }

    // The slot of the parameter of that name, when it is of the kind.
    int32_t Param(std::string_view name, uint8_t kind) const {
        int32_t slot = -1;
        for (size_t s = 0; s < params.size(); ++s)
            if (params[s].name == name) slot = int32_t(s);
        return slot >= 0 && kinds[slot] == kind ? slot : -1;
    }
};

// What a unit is tied to: the cache's stamp, the bigfloat-literal option and
// the builtins' generation when it is compiled.
void TieUnit(Interpreter* ip, FuncUnit* unit, uint64_t stamp) {
    unit->stamp = stamp;
    unit->bigfloatLiterals = ip->bigfloatLiterals;
    unit->builtins = Builtin_Generation();
}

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

// Compiles the functions the unit has found (those found meanwhile are added
// at the end): whether they are all of the kind and the tokens read held.
// (own: the unit's own functions, the first ones: the others are called.)
bool CompileFunctions(Compiler& c, uint64_t stamp, size_t own = 1) {
    for (size_t i = 0; i < c.u->funcs.size(); ++i)
        if (!c.Compiled(i)) {
            c.Refused(
                c.u->funcs[i].body ? "function with a body" : "function called: not of \"if\" and \"return\" only",
                c.u->funcs[i].position);
            if (i >= own && !c.why.empty() && c.why.compare(0, 8, "function") != 0)
                c.why.insert(0, "function called: ");
            return false;
        }
    TokenCache* cache = TokenCache_Current(c.ip);
    return cache && cache->stamp == stamp && !Interpreter_StopRequested(c.ip);
}

bool CompileFlat(FuncUnit* unit, bool bodies, std::string* why, const char** at);

// The unit's flat code emitted (bodies: its functions only), or the
// reason it could not be, with its statement, refused.
bool FlatCompiled(Compiler& c, bool bodies) {
    std::string why;
    const char* at = nullptr;
    if (CompileFlat(c.u, bodies, &why, &at)) return true;
    c.at = at;
    c.Refused(why);
    return false;
}

bool Compiler::PureCall(const FunctionEntry* f) {
    std::shared_ptr<FuncUnit> pure = Compile(ip, f, u->stamp, nullptr);
    return pure && pure->funcs[0].integersOnly && !pure->funcs[0].body;
}

// The unit of f (index 0), or null when f or a function it reaches is not
// of the kind compiled.
// (why: the first shape refused, with QV_PLAN_STATS.)
std::shared_ptr<FuncUnit> Compile(Interpreter* ip, const FunctionEntry* f, uint64_t stamp, std::string* why) {
    auto unit = std::make_shared<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    c.rich = true;
    bool ok = c.FunctionOf(f) == 0 && CompileFunctions(c, stamp) && FlatCompiled(c, true);
    if (why) *why = c.why;
    if (ok) PlanStatsAlone("function", c.alone);
    return ok ? unit : nullptr;
}

// The unit of f as a function with a body (index 0), called by the name
// given, or null when f or a function it reaches is not of the kind.
std::shared_ptr<FuncUnit> CompileBody(Interpreter* ip, const FunctionEntry* f, std::string_view name, uint64_t stamp,
                                      std::string* why) {
    auto unit = std::make_shared<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    bool ok = c.FunctionOf(f, true, name) == 0 && CompileFunctions(c, stamp) && FlatCompiled(c, true);
    *why = c.why;
    if (ok) PlanStatsAlone("function", c.alone);
    return ok ? unit : nullptr;
}

// The unit of a loop's passes (test at cond, step at incr, body at
// body), or null when they are not of the kind compiled.
FuncUnit* CompileLoop(Interpreter* ip, const char* cond, const char* incr, const char* body, uint64_t stamp,
                      std::string* why, bool records) {
    auto refused = [&](Compiler& c, const char* w) -> FuncUnit* {
        c.Refused(w);
        *why = c.why;
        return nullptr;
    };
    auto unit = std::make_unique<FuncUnit>();
    TieUnit(ip, unit.get(), stamp);
    Compiler c{ip, unit.get(), {}, {}, {}, {}};
    c.loop = true;
    c.rich = true;
    c.records = records;
    c.loopDepth = 1;
    const char* end;
    // (A "for" loop's tests after its first take any non-zero number.)
    unit->cond = c.Settled(c.Expression(cond, &end), incr ? C_TRUTH : C_TRUTH32);
    if (unit->cond < 0) return refused(c, "loop test");
    int32_t live = 0;
    if (!c.Spent(unit->cond, &live)) return refused(c, "loop test: a value read before a call that may change it");
    unit->condAt = cond;
    unit->whileLoop = !incr;
    if (!c.Body(body, 0, &unit->passFirst, &unit->passCount, &end, &unit->bodyBraced)) return refused(c, "loop body");
    if (incr) {
        ScriptToken t = Scan(ip, incr);
        int32_t step = t.kind == TK_NAME ? c.Statement(t.start, &end) : -1;
        if (step < 0 || c.Calls(unit->stmts[size_t(step)])) return refused(c, "loop step");
        unit->stmts[size_t(step)].at = t.start;
        unit->stepFirst = int32_t(unit->blockItems.size());
        unit->stepCount = 1;
        unit->blockItems.push_back(step);
    }
    // An array the passes store into is not also passed whole: the call's
    // copy is read once, at the start of the run.
    for (const LoopVar& w : unit->vars)
        if (w.kind == V_ELEMENTS && w.written)
            for (const LoopVar& v : unit->vars)
                if (v.kind == V_ARRAY && v.name == w.name) return refused(c, "an array stored into and passed whole");
    // Nor when a function with a body called may store into it; a string
    // variable assigned is not also measured from a slot (V_STRING).
    for (const LoopVar& w : unit->vars) {
        if (w.kind == V_ARRAY && unit->bodyCalls)
            return refused(c, "an array passed whole beside a function with a body");
        if (w.kind == V_TEXT && w.written)
            for (const LoopVar& v : unit->vars)
                if (v.kind == V_STRING && v.measured && v.name == w.name)
                    return refused(c, "a string variable assigned and measured");
    }
    for (size_t i = 0; i < unit->vars.size(); ++i) {
        if (unit->vars[i].kind == V_NUMBER && records) {
            // A bigint or real variable, or one that holds a big number now,
            // may hold its record in the register.
            LoopVar& v = unit->vars[i];
            const ScriptValue* r = Interpreter_LookupVariable(ip, v.name);
            int64_t k;
            v.held = v.tag == VT_BIGINT || Type_IsReal(v.tag) || (r && !Value_ReadSmallCanonical(r, &k));
        }
        if (unit->vars[i].kind == V_NUMBER && unit->vars[i].written) unit->written.push_back(int32_t(i));
        if (unit->vars[i].kind == V_STRING && unit->vars[i].measured && !unit->calls.empty())
            unit->strings.push_back(int32_t(i));
    }
    if (!CompileFunctions(c, stamp, 0)) return refused(c, "function called");
    if (!FlatCompiled(c, false)) return refused(c, "flat code");
    *why = c.why;
    PlanStatsAlone("loop", c.alone);
    return unit.release();
}

constexpr int32_t kFlatRegs = 256;  // most registers of a loop's flat code

bool IsComparison(uint8_t op) { return op >= SOP_LESS && op <= SOP_NOT_EQUAL; }

// Whether the flat instruction is F_BIN (F_VBIN) + the form of an operator.
bool IsFlatBin(uint8_t op) { return op <= F_BIN + int(SOP_SHIFT_LEFT); }
bool IsFlatVBin(uint8_t op) { return op >= F_VBIN && op <= F_VBIN + int(SOP_SHIFT_LEFT); }

// Emits a loop unit's flat code (FuncUnit::flat), or leaves it empty when a
// node or statement is not of the plain kinds.
struct FlatCompiler {
    FuncUnit* u;
    std::vector<int32_t> regOf;  // each literal's register (-1: not yet)
    int32_t regs = int32_t(kLoopVars);
    // Why the code could not be emitted (QV_PLAN_STATS): out of registers,
    // or a shape without a flat form; at: the statement being emitted.
    bool full = false;
    const char* at = nullptr;
    // Whether the registers are used up (noted as the reason).
    bool Full() {
        if (regs < kFlatRegs) return false;
        full = true;
        return true;
    }
    // Compiling a function's body: its literals' numbers, tags and registers
    // (laid out as they are met, after its slots).
    const Func* fn = nullptr;
    struct Literal {
        int64_t k;
        uint8_t tag;
        int32_t reg;
    };
    std::vector<Literal> literals;
    // The innermost loop's "break" and "continue" jumps, to be patched.
    std::vector<int32_t>* breaks = nullptr;
    std::vector<int32_t>* continues = nullptr;
    // The operator instruction that writes each outcome register (as last
    // emitted).
    std::vector<int32_t> producer = std::vector<int32_t>(size_t(kFlatRegs), -1);

    // Each node's one user, when that is another node (-1: none; -2: a
    // statement, a call's argument, an index or a builtin's list, or more
    // than one).
    std::vector<int32_t> userOf = {};

    void FindUsers() {
        userOf.assign(u->nodes.size(), -1);
        auto use = [&](int32_t child, int32_t user) {
            if (child < 0 || size_t(child) >= userOf.size()) return;
            userOf[size_t(child)] = userOf[size_t(child)] == -1 ? user : -2;
        };
        for (size_t i = 0; i < u->nodes.size(); ++i) {
            const Node& n = u->nodes[i];
            if (n.code >= C_BIN && n.code <= C_INDEX) {
                use(n.a, int32_t(i));
                if (n.code < C_FRACTION_NEG) use(n.b, int32_t(i));
            } else if (n.code == C_NEG || n.code == C_NOT || n.code == C_ELEM) {
                use(n.a, -2);
            }
        }
        for (int32_t x : u->argNodes) use(x, -2);
        for (const Stmt& st : u->stmts) use(st.expr, -2);
        for (const UnitBuiltin& b : u->calls)
            for (size_t k = 0; k < b.kinds.size(); ++k)
                if (b.kinds[k] == A_VALUE) use(b.refs[k], -2);
    }

    // Whether node i's outcome is a plain number (never a string or a
    // value a call or builtin gives).
    bool NumberNode(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_STR:
            case C_CALL:
            case C_CALLB:
            case C_BUILTIN:
            case C_ARR: return false;
            case C_VAR: return n.tag != VT_STRING;
            default: return true;
        }
    }

    // Whether the sign of node i's outcome, when it is zero, is never
    // observed: its one user is a sum, difference, remainder, comparison,
    // "&&" or "||" of two numbers (a zero sum is the positive zero whatever
    // its operands' signs, a zero remainder too, and the others read the
    // zero as a number), a truth, "!" or an index, or a product or quotient
    // whose own zero's sign is never observed.
    bool AnyZero(int32_t i, int depth = 0) {
        if (userOf.empty()) FindUsers();  // (once, where a product or quotient is met)
        if (depth > kMaxNesting || size_t(i) >= userOf.size()) return false;
        int32_t p = userOf[size_t(i)];
        if (p < 0) return false;
        const Node& n = u->nodes[size_t(p)];
        if (n.code == C_TRUTH32 || n.code == C_TRUTH || n.code == C_INDEX || n.code == C_FRACTION_NOT) return true;
        if (n.code < C_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = n.code >= C_FRACTION_BIN ? uint8_t(n.code - C_FRACTION_BIN) : uint8_t(n.code - C_BIN);
        if (!NumberNode(n.a) || !NumberNode(n.b)) return false;
        if (op == SOP_MUL || op == SOP_DIV) return AnyZero(p, depth + 1);
        return op == SOP_ADD || op == SOP_SUB || op == SOP_MOD || IsComparison(op) || op == SOP_AND || op == SOP_OR;
    }

    // Whether node i is a string (a function's string variable or literal),
    // a number literal held as a record or a loop's variable that may hold
    // its record.
    bool IsValueNode(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        return n.code == C_STR || ((n.code == C_VAR || n.code == C_CALLB) && n.tag == VT_STRING) ||
               (n.code == C_VAR && !fn && n.a >= 0 && size_t(n.a) < u->vars.size() && u->vars[size_t(n.a)].held);
    }

    // Whether node i's outcome may be a value that is not small: a value
    // node, or an operator (or a fraction taken whole) over one.
    bool HasValue(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        if (IsValueNode(i)) return true;
        if (n.code == C_WHOLE) return HasValue(n.a);
        if (n.code < C_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = uint8_t(n.code - (n.code >= C_FRACTION_BIN ? int(C_FRACTION_BIN) : int(C_BIN)));
        return op >= SOP_ADD && op <= SOP_SHIFT_LEFT && (HasValue(n.a) || HasValue(n.b));
    }
    // Whether node i is a loop pass's operator on an operand that may be a
    // fraction which the fraction rules never take (a product, a quotient,
    // a remainder, a bitwise operator or a shift of one): its operands are
    // computed as values (a quotient that is not an integer as the decimal
    // the script's "/" gives), so that a fraction met there is the decimal
    // the statements compute, and the operator is the script's own; its
    // outcome a value only where a plain assignment stores it (F_VSET),
    // elsewhere a small number or the run given up as before.
    bool GeneralFraction(int32_t i) const {
        const Node& n = u->nodes[size_t(i)];
        if (fn || n.code < C_FRACTION_BIN || n.code >= C_FRACTION_NEG) return false;
        uint8_t op = uint8_t(n.code - C_FRACTION_BIN);
        return op == SOP_MUL || op == SOP_DIV || op == SOP_MOD || (op >= SOP_BIT_OR && op <= SOP_SHIFT_LEFT);
    }
    // Marks the operator that writes register r to leave a value there.
    void KeepsValue(int32_t r) {
        if (r >= 0 && producer[size_t(r)] >= 0) u->flat[size_t(producer[size_t(r)])].value = true;
    }
    // Compiling the operands of an operator over values: each operator in
    // them computes values too (never a fraction).
    bool valueTree = false;

    // Whether node i, whose outcome is in register r, is an operator that
    // may leave a value there (marked so): the one that takes it is then
    // F_VBIN.
    bool TakesValue(int32_t i, int32_t r) {
        if (IsValueNode(i)) return true;
        uint8_t code = u->nodes[size_t(i)].code;
        if (code < C_BIN || code >= C_FRACTION_BIN || code == C_BIN + int(SOP_DIV) || producer[size_t(r)] < 0)
            return false;
        u->flat[size_t(producer[size_t(r)])].value = true;
        return true;
    }

    // The operator over values just emitted whose outcome register r a
    // held real variable is assigned next: a sum, difference or product,
    // which never fails, may write its outcome straight into the
    // variable's record (FlatInsn::x).
    void StoresInto(int32_t r, int32_t slot) {
        const LoopVar& v = u->vars[size_t(slot)];
        int32_t at = producer[size_t(r)];
        if (at < 0 || at != Here() - 1 || !v.held || !Type_IsReal(v.tag)) return;
        FlatInsn& f = u->flat[size_t(at)];
        if (IsFlatVBin(f.op) && f.c == r && (f.sub == SOP_ADD || f.sub == SOP_SUB || f.sub == SOP_MUL)) f.x = slot;
    }
    int32_t Emit(FlatInsn i) {
        u->flat.push_back(i);
        return int32_t(u->flat.size() - 1);
    }
    int32_t Hand(FlatHand h) {
        u->flatHands.push_back(h);
        return int32_t(u->flatHands.size() - 1);
    }
    int32_t Here() const { return int32_t(u->flat.size()); }
    void Patch(const std::vector<int32_t>& jumps, int32_t to) {
        for (int32_t j : jumps) u->flat[size_t(j)].x = to;
    }

    // The register that holds node i's outcome once the code emitted now has
    // run (fail: where it gives up), or -1 when there are too many.
    // Only where value is set may it be a string (a value register).
    int32_t Expr(int32_t i, int32_t fail, bool value = false) {
        const Node& n = u->nodes[size_t(i)];
        if (IsValueNode(i) && !value) return -1;
        if (n.code == C_VAR) return n.a;
        // (Only the operands of an operator over values are computed as
        // values themselves.)
        struct TreeScope {
            bool& flag;
            bool saved;
            ~TreeScope() { flag = saved; }
        } scope{valueTree, valueTree};
        bool inTree = valueTree;
        valueTree = false;
        if (!fn && n.code >= C_BIN && n.code < C_FRACTION_NEG &&
            (inTree || HasValue(n.a) || HasValue(n.b) || GeneralFraction(i))) {
            // An operator over a value: its small case in place, else the
            // script's own operator (F_VBIN; "/" gives the decimal, never a
            // fraction), its operands' outcomes kept as values for it.
            uint8_t op = uint8_t(n.code - (n.code >= C_FRACTION_BIN ? int(C_FRACTION_BIN) : int(C_BIN)));
            if (op < SOP_ADD || op > SOP_SHIFT_LEFT) return -1;
            FlatInsn f;
            f.fail = fail;
            f.op = uint8_t(F_VBIN + op);
            f.sub = op;
            f.rule = n.rule;
            valueTree = true;
            if ((f.a = Expr(n.a, fail, true)) < 0 || (f.b = Expr(n.b, fail, true)) < 0) return -1;
            KeepsValue(f.a);
            KeepsValue(f.b);
            if (Full()) return -1;
            f.c = regs++;
            producer[size_t(f.c)] = Emit(f);
            return f.c;
        }
        // (A fraction taken whole where the operator under it computes values.)
        if (!fn && n.code == C_WHOLE && (inTree || HasValue(n.a))) {
            valueTree = inTree;
            return Expr(n.a, fail, value);
        }
        if (n.code == C_STR) {
            if (!fn)
                return LoopConst(int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get())), VT_VALUE_REF);
            // (A function's literal register, holding the unit's value.)
            if (Full()) return -1;
            literals.push_back(
                Literal{int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get())), VT_VALUE_REF, regs});
            return regs++;
        }
        if (n.code == C_LIT) {
            if (regOf[size_t(i)] >= 0) return regOf[size_t(i)];
            if (fn) {
                for (const Literal& l : literals)
                    if (l.k == n.k && l.tag == n.tag) return regOf[size_t(i)] = l.reg;
                if (Full()) return -1;
                literals.push_back(Literal{n.k, n.tag, regs});
                return regOf[size_t(i)] = regs++;
            }
            return regOf[size_t(i)] = LoopConst(n.k, n.tag);
        }
        FlatInsn f;
        f.fail = fail;
        switch (n.code) {
            case C_ARR: return -1;  // (only a call's argument)
            case C_STRLEN:
                f.op = F_STRLEN;
                f.a = n.a;
                break;
            case C_GLOBAL:
                f.op = F_GLOAD;
                f.a = n.a;
                break;
            case C_PLENGTH:
                f.op = F_PLENGTH;
                f.b = n.b;
                break;
            case C_ELEM:
                f.op = F_PELEM;
                f.b = n.b;
                f.d = n.tag;
                // (The call's own copy of a parameter its body stores into.)
                f.sub = uint8_t(fn ? (fn->arraysWritten >> n.b) & 1 : 0);
                if ((f.a = Expr(n.a, fail)) < 0) return -1;
                break;
            case C_CALLB: {
                // (Each string argument a value, each other a number.)
                const Func& callee = u->funcs[size_t(n.callee)];
                f.op = F_CALLB;
                f.b = n.callee;
                f.d = n.b;
                std::vector<int32_t> r;
                for (int32_t x = 0; x < n.b; ++x) {
                    int32_t a = u->argNodes[size_t(n.a + x)];
                    bool text = callee.paramKinds[x] == P_STRING;
                    // (An array passed whole: its variable, read by the call.)
                    int32_t g = callee.paramKinds[x] == P_ARRAY ? u->nodes[size_t(a)].b : Expr(a, fail, text);
                    if (callee.paramKinds[x] == P_ARRAY) f.op = F_CALLBA;  // (arrays read by the call: PassedRead)
                    if (g < 0) return -1;
                    if (text) TakesValue(a, g);
                    // (A literal of the unit, or a string variable that the
                    // callee cannot reach: the caller's own parameter or
                    // local, or a loop's, which is never a global beside
                    // such a call: lent to the parameter.)
                    const Node& an = u->nodes[size_t(a)];
                    if (text && (an.code == C_STR || (an.code == C_VAR && an.tag == VT_STRING)))
                        f.rule |= uint8_t(1u << x);
                    r.push_back(g);
                }
                f.a = int32_t(u->flatArgs.size());
                u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                f.x = int32_t(u->callSites.size());  // (its site)
                u->callSites.push_back(reinterpret_cast<const char*>(intptr_t(n.k)));
                break;
            }
            case C_CALL: {
                const Func& callee = u->funcs[size_t(n.callee)];
                f.op = callee.fractionReturn ? F_CALLQ : F_CALL;
                f.b = n.callee;
                f.d = n.b;
                std::vector<int32_t> r;
                for (int32_t x = 0; x < n.b; ++x) {
                    const Node& a = u->nodes[size_t(u->argNodes[size_t(n.a + x)])];
                    int32_t g = callee.paramKinds[x] == P_ARRAY ? a.b : Expr(u->argNodes[size_t(n.a + x)], fail);
                    if (g < 0) return -1;
                    // (A call given to an integer parameter may give a
                    // fraction: the binding takes its integer part.)
                    if (a.code == C_CALL && callee.paramKinds[x] == P_INTEGER && u->flat.back().op == F_CALLQ &&
                        u->flat.back().c == g)
                        u->flat.back().sub = 1;
                    r.push_back(g);
                }
                f.a = int32_t(u->flatArgs.size());
                u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                break;
            }
            case C_BUILTIN: return Builtin(i, fail, true);
            case C_NEG:
            case C_NOT:
                f.op = n.code == C_NEG ? F_NEG : F_NOT;
                if ((f.a = Expr(n.a, fail)) < 0) return -1;
                break;
            case C_LELEM:
                f.op = F_LELEM;
                f.b = n.b;
                f.d = int32_t(n.k);
                if ((f.a = LocalIndices(n.a, f.d, fail)) < 0) return -1;
                break;
            case C_ELEMS:
                f.b = n.b;
                if (n.k == 1) {
                    f.op = F_ELEM1;
                    if ((f.a = Expr(u->argNodes[size_t(n.a)], fail)) < 0) return -1;
                } else {
                    f.op = F_ELEMN;
                    if ((f.a = Indices(n.a, int32_t(n.k), fail)) < 0) return -1;
                    f.d = int32_t(n.k);
                }
                break;
            default:
                if (n.code < C_BIN || n.code > C_INDEX) return -1;
                if (n.code >= C_FRACTION_NEG) {
                    f.op = F_FRAC1;
                    f.sub = n.code;
                    if ((f.a = Expr(n.a, fail)) < 0) return -1;
                    break;
                }
                if (n.code >= C_FRACTION_BIN) {
                    f.op = F_FBIN;
                    f.sub = uint8_t(n.code - C_FRACTION_BIN);
                } else {
                    f.sub = uint8_t(n.code - C_BIN);
                    f.op = f.sub == SOP_DIV ? uint8_t(F_DIVQ) : uint8_t(F_BIN + f.sub);
                }
                f.rule = n.rule;
                if (f.sub == SOP_MUL || f.sub == SOP_DIV) f.anyZero = AnyZero(i);
                {
                    bool values = IsFlatBin(f.op) && f.sub != SOP_DIV;
                    if ((f.a = Expr(n.a, fail, values)) < 0 || (f.b = Expr(n.b, fail, values)) < 0) return -1;
                }
                // (An operand that may be a value is taken by F_VBIN.)
                if (IsFlatBin(f.op) && f.sub != SOP_DIV) {
                    bool left = TakesValue(n.a, f.a);
                    if (TakesValue(n.b, f.b) || left) f.op = uint8_t(F_VBIN + f.sub);
                }
                break;
        }
        if (Full()) return -1;
        f.c = regs++;
        int32_t at = Emit(f);
        if (IsFlatBin(f.op) || IsFlatVBin(f.op)) producer[size_t(f.c)] = at;
        return f.c;
    }

    // The register of a loop's literal (laid out first), or -1.
    int32_t LoopConst(int64_t k, uint8_t tag) const {
        for (size_t c = 0; c < u->flatConsts.size(); ++c)
            if (u->flatConsts[c].first == k && u->flatConsts[c].second == tag) return int32_t(kLoopVars + c);
        return -1;
    }

    // The builtin call of node i (value: its value kept in a register, which
    // is returned; otherwise 0), its values computed first, in the order of
    // its arguments (Runner::CallGivenBuiltin makes the call).
    int32_t Builtin(int32_t i, int32_t fail, bool value) {
        const Node& n = u->nodes[size_t(i)];
        const UnitBuiltin& b = u->calls[size_t(n.a)];
        std::vector<int32_t> r(b.kinds.size(), -1);
        // (A function's string variable is never given: a handler may read
        // its name and store into the variable it names, which only a
        // materialised call has.)
        for (size_t k = 0; k < b.kinds.size(); ++k) {
            if (b.kinds[k] != A_VALUE) continue;
            // (A loop's operator over a string or another value gives its
            // outcome as that value: it is given as the record it is.)
            const bool values = !fn && HasValue(b.refs[k]);
            if ((r[k] = Expr(b.refs[k], fail, values)) < 0) return -1;
            if (values) KeepsValue(r[k]);
            // (An element alone may give a string element's record, and a
            // builtin call its value's.)
            FlatInsn& last = u->flat.back();
            const uint8_t code = u->nodes[size_t(b.refs[k])].code;
            if (last.c == r[k] && ((code == C_ELEMS && (last.op == F_ELEM1 || last.op == F_ELEMN)) ||
                                   (code == C_BUILTIN && last.op == F_BUILTIN)))
                last.value = true;
        }
        FlatInsn f;
        f.op = F_BUILTIN;
        f.fail = fail;
        f.a = i;
        f.b = int32_t(u->flatArgs.size());
        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
        f.c = -1;
        if (value) {
            if (Full()) return -1;
            f.c = regs++;
        }
        Emit(f);
        return value ? f.c : 0;
    }

    // The registers of rank indices from argNodes[first], added to flatArgs.
    // (A local array's: one index its register.)
    int32_t LocalIndices(int32_t first, int32_t rank, int32_t fail) {
        return rank == 1 ? Expr(u->argNodes[size_t(first)], fail) : Indices(first, rank, fail);
    }

    // (A call's arguments (call): an array passed whole is the slot of the
    // caller's array parameter.)
    int32_t Indices(int32_t first, int32_t rank, int32_t fail, bool call = false) {
        std::vector<int32_t> r;
        for (int32_t g = 0; g < rank; ++g) {
            const Node& n = u->nodes[size_t(u->argNodes[size_t(first + g)])];
            int32_t x = call && n.code == C_ARR                         ? n.b
                        : call && n.code == C_VAR && n.tag == VT_STRING ? n.a
                                                                        : Expr(u->argNodes[size_t(first + g)], fail);
            if (x < 0) return -1;
            r.push_back(x);
        }
        int32_t at = int32_t(u->flatArgs.size());
        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
        return at;
    }

    // Before a loop's test that calls a builtin: a mark (the calls made
    // before it forgotten, so that a hand-over in the test replays its own
    // calls alone); whether one was emitted.
    bool Marked(int32_t test) {
        if (!u->nodes[size_t(test)].effect) return false;
        Emit(FlatInsn{F_MARK});
        return true;
    }

    // A jump to be patched, taken when node i's truth is the one given.
    int32_t Test(int32_t i, bool when, int32_t fail) {
        const Node& n = u->nodes[size_t(i)];
        FlatInsn f;
        f.fail = fail;
        if (n.code >= C_BIN && n.code < C_FRACTION_BIN && IsComparison(uint8_t(n.code - C_BIN)) &&
            n.rule == TAG_BIGINT && !IsValueNode(n.a) && !IsValueNode(n.b)) {
            // (A comparison's outcome is its truth, a bigint 0 or 1.)
            f.op = when ? F_JCMPT : F_JCMPF;
            f.sub = uint8_t(n.code - C_BIN);
            if ((f.a = Expr(n.a, fail)) < 0 || (f.b = Expr(n.b, fail)) < 0) return -1;
        } else {
            f.op = when ? F_JNZ : F_JZ;
            if ((f.a = Expr(i, fail)) < 0) return -1;
        }
        return Emit(f);
    }

    // Before a step or "op=" of a loop's variable that may hold its record:
    // the statement is the statements' while it does.
    void HeldSmall(int32_t slot, int32_t fail) {
        FlatInsn g{F_SMALLVAR};
        g.a = slot;
        g.fail = fail;
        Emit(g);
    }

    // Whether node i reads string slot x or calls anything (a call may
    // change a loop's string variable; a builtin may store into a
    // function's by name).
    bool ReadsOrCalls(int32_t i, int32_t x) const {
        if (i < 0) return false;
        const Node& n = u->nodes[size_t(i)];
        switch (n.code) {
            case C_CALL:
            case C_CALLB:
            case C_BUILTIN:
            case C_ARR: return true;
            case C_VAR:
            case C_STRLEN: return n.a == x;
            case C_LIT:
            case C_STR:
            case C_GLOBAL:
            case C_PLENGTH: return false;
            case C_ELEMS:
            case C_LELEM:
                for (int64_t k = 0; k < n.k; ++k)
                    if (ReadsOrCalls(u->argNodes[size_t(n.a + k)], x)) return true;
                return false;
            case C_ELEM:
            case C_NEG:
            case C_NOT: return ReadsOrCalls(n.a, x);
            default:
                if (n.code >= C_FRACTION_NEG) return ReadsOrCalls(n.a, x);
                return ReadsOrCalls(n.a, x) || ReadsOrCalls(n.b, x);
        }
    }

    // Whether node i is "s + a + b ..." of string slot x (s first, read
    // only there; no piece calling anything), its pieces then in *pieces in
    // order: an append of each in place is what the sums and the store give.
    // (A function's piece that is a fraction gives the statement to the
    // statements when it is met; a loop's is left to the operators over
    // values, which give its decimal.)
    bool Concatenation(int32_t i, int32_t x, std::vector<int32_t>* pieces) const {
        constexpr size_t kPieces = 8;
        auto chained = [&](int32_t k) {
            uint8_t code = u->nodes[size_t(k)].code;
            return code == C_BIN + int(SOP_ADD) || (fn && code == C_FRACTION_BIN + int(SOP_ADD));
        };
        if (fn && i >= 0 && u->nodes[size_t(i)].code == C_WHOLE) i = u->nodes[size_t(i)].a;
        std::vector<int32_t> rev;
        while (i >= 0 && chained(i) && rev.size() < kPieces) {
            rev.push_back(u->nodes[size_t(i)].b);
            i = u->nodes[size_t(i)].a;
        }
        if (i < 0 || rev.empty() || u->nodes[size_t(i)].code != C_VAR || u->nodes[size_t(i)].a != x ||
            u->nodes[size_t(i)].tag != VT_STRING)
            return false;
        for (int32_t piece : rev)
            if (ReadsOrCalls(piece, x) || (!fn && u->nodes[size_t(piece)].fraction)) return false;
        pieces->assign(rev.rbegin(), rev.rend());
        return true;
    }

    // A simple statement (not "if", a loop, "break", "continue").
    bool Simple(const Stmt& s, int32_t fail) {
        if (s.global) return GlobalStore(s, fail);
        FlatInsn f;
        f.fail = fail;
        switch (s.kind) {
            case S_STEP:
                if (!fn && u->vars[size_t(s.slot)].held) HeldSmall(s.slot, fail);
                f.op = F_STEP;
                f.a = s.slot;
                f.b = s.step;
                break;
            case S_SET_FRACTION:
                if (!fn && u->vars[size_t(s.slot)].held) HeldSmall(s.slot, fail);
                f.op = F_SETQ;
                f.sub = s.op;
                f.a = s.slot;
                if ((f.b = Expr(s.expr, fail)) < 0) return false;
                break;
            case S_SET:
                if ((fn && fn->slotTags[s.slot] == VT_STRING) || (!fn && u->vars[size_t(s.slot)].kind == V_TEXT)) {
                    f.op = s.op == SOP_ADD ? F_SAPPEND : F_SSET;
                    f.a = s.slot;
                    std::vector<int32_t> pieces;
                    if (s.op == SOP_NONE && Concatenation(s.expr, s.slot, &pieces)) {
                        // "s = s + a + b ...": the pieces computed, then
                        // appended to s in place (F_SAPPEND of d registers).
                        f.op = F_SAPPEND;
                        std::vector<int32_t> r;
                        for (int32_t piece : pieces) {
                            int32_t g = Expr(piece, fail, true);
                            if (g < 0) return false;
                            TakesValue(piece, g);
                            r.push_back(g);
                        }
                        if (r.size() == 1) {
                            f.b = r[0];
                            break;
                        }
                        f.b = int32_t(u->flatArgs.size());
                        f.d = int32_t(r.size());
                        u->flatArgs.insert(u->flatArgs.end(), r.begin(), r.end());
                        break;
                    }
                    if ((f.b = Expr(s.expr, fail, true)) < 0) return false;
                    TakesValue(s.expr, f.b);
                    break;
                }
                if (!fn && s.op == SOP_NONE &&
                    (u->vars[size_t(s.slot)].held || HasValue(s.expr) || GeneralFraction(s.expr))) {
                    // A value stored (or a variable that may hold its record).
                    f.op = F_VSET;
                    f.a = s.slot;
                    f.d = u->vars[size_t(s.slot)].tag;
                    valueTree = u->vars[size_t(s.slot)].held;
                    f.b = Expr(s.expr, fail, true);
                    valueTree = false;
                    if (f.b < 0) return false;
                    KeepsValue(f.b);
                    StoresInto(f.b, s.slot);
                    break;
                }
                if (!fn && u->vars[size_t(s.slot)].held) HeldSmall(s.slot, fail);
                f.op = s.op == SOP_NONE                                          ? uint8_t(F_SET)
                       : IsComparison(s.op) || s.op == SOP_AND || s.op == SOP_OR ? uint8_t(F_SETOP)
                                                                                 : uint8_t(F_SETOP_BIN + int(s.op));
                f.sub = s.op;
                f.a = s.slot;
                if ((f.b = Expr(s.expr, fail)) < 0) return false;
                break;
            case S_ELEM_STEP:
                f.op = F_LSTEP;
                f.b = s.slot;
                f.c = s.step;
                f.d = s.rank;
                if ((f.a = LocalIndices(s.index, s.rank, fail)) < 0) return false;
                break;
            case S_DECL: {
                if (fn->slotRank[s.slot]) {
                    f.op = F_ADECL;
                    f.a = s.slot;
                    break;
                }
                bool text = fn->slotTags[s.slot] == VT_STRING;
                f.op = text ? F_SDECL : F_DECL;
                f.a = s.slot;
                f.b = -1;
                if (s.expr >= 0 && (f.b = Expr(s.expr, fail, text)) < 0) return false;
                if (text && s.expr >= 0) TakesValue(s.expr, f.b);
                break;
            }
            case S_ELEM_SET:
                f.b = s.slot;
                if (s.param) {
                    f.d = fn->slotTags[s.slot];
                    if (s.step != 0) {
                        f.op = F_PESTEP;
                        f.c = s.step;
                    } else {
                        if ((f.c = Expr(s.expr, fail)) < 0) return false;
                        f.op = s.op == SOP_NONE ? F_PESET : F_PESETOP;
                        f.sub = s.op;
                    }
                    if ((f.a = Expr(u->argNodes[size_t(s.index)], fail)) < 0) return false;
                    break;
                }
                if (s.step != 0) {
                    f.op = F_ESTEP;
                    f.c = s.step;
                    f.d = s.rank;
                    if ((f.a = Indices(s.index, s.rank, fail)) < 0) return false;
                    break;
                }
                if ((f.c = Expr(s.expr, fail)) < 0) return false;
                if (s.local) {
                    f.op = s.op == SOP_NONE ? F_LESET : F_LSETOP;
                    f.sub = s.op;
                    f.d = s.rank;
                    if ((f.a = LocalIndices(s.index, s.rank, fail)) < 0) return false;
                    break;
                }
                if (s.rank == 1) {
                    f.op = F_ESET1;
                    if ((f.a = Expr(u->argNodes[size_t(s.index)], fail)) < 0) return false;
                } else {
                    f.op = F_ESETN;
                    f.d = s.rank;
                    if ((f.a = Indices(s.index, s.rank, fail)) < 0) return false;
                }
                break;
            default: return false;
        }
        Emit(f);
        return true;
    }

    // A function's assignment or step of a global variable: its value
    // computed, the variable read (a compound assignment's or step's operand)
    // into a register of its own, the operator on it as on a slot, and the
    // register stored into the variable. Nothing is stored before the last
    // instruction (which gives up only for a value that is not a number).
    bool GlobalStore(const Stmt& s, int32_t fail) {
        int32_t value = -1;
        if (s.kind == S_SET && (value = Expr(s.expr, fail)) < 0) return false;
        if (s.kind != S_SET && s.kind != S_STEP) return false;
        int32_t r = value;
        if (s.kind == S_STEP || s.op != SOP_NONE) {
            if (Full()) return false;
            FlatInsn load{F_GLOAD};
            load.fail = fail;
            load.a = s.slot;
            load.c = r = regs++;
            Emit(load);
            FlatInsn f;
            f.fail = fail;
            f.a = r;
            if (s.kind == S_STEP) {
                f.op = F_STEP;
                f.b = s.step;
            } else {
                f.op = IsComparison(s.op) || s.op == SOP_AND || s.op == SOP_OR ? uint8_t(F_SETOP)
                                                                               : uint8_t(F_SETOP_BIN + int(s.op));
                f.sub = s.op;
                f.b = value;
            }
            Emit(f);
        }
        FlatInsn store{F_GSTORE};
        store.fail = fail;
        store.a = s.slot;
        store.b = r;
        Emit(store);
        return true;
    }

    int32_t NewBlock(int32_t first, int32_t count, bool braced, FlatOwner owner, int32_t block, int32_t pos) {
        u->flatBlocks.push_back(FlatBlock{first, count, braced, owner, block, pos});
        return int32_t(u->flatBlocks.size() - 1);
    }

    // The statements of the body b.
    bool Block(int32_t b) {
        const FlatBlock blk = u->flatBlocks[size_t(b)];
        for (int32_t i = 0; i < blk.count; ++i) {
            const Stmt& s = u->stmts[size_t(u->blockItems[size_t(blk.first + i)])];
            if (s.at) at = s.at;
            FlatHand from;
            from.block = b;
            from.pos = i;
            int32_t here = Hand(from);
            switch (s.kind) {
                case S_IF: {
                    int32_t skip = Test(s.expr, false, here);
                    if (skip < 0) return false;
                    int32_t tb = NewBlock(s.thenFirst, s.thenCount, s.thenBraced, O_IF, b, i);
                    if (!Block(tb)) return false;
                    if (s.elseCount > 0) {
                        int32_t over = Emit(FlatInsn{F_JMP});
                        u->flat[size_t(skip)].x = Here();
                        int32_t eb = NewBlock(s.elseFirst, s.elseCount, s.elseBraced, O_IF, b, i);
                        u->flatBlocks[size_t(eb)].otherwise = true;
                        if (!Block(eb)) return false;
                        u->flat[size_t(over)].x = Here();
                    } else {
                        u->flat[size_t(skip)].x = Here();
                    }
                    break;
                }
                case S_LOOP:
                    if (!Loop(s, b, i, here)) return false;
                    break;
                case S_MARK: Emit(FlatInsn{F_MARK}); break;
                case S_OPAQUE: {
                    FlatInsn f{F_OPAQUE};
                    f.fail = here;
                    Emit(f);
                    if (s.alone) u->flatHands[size_t(here)].resume = Here();
                    break;
                }
                case S_BUILTIN:
                    if (Builtin(s.expr, here, false) < 0) return false;
                    break;
                case S_CALL_DROP:
                    // (The call's instruction, its value dropped: sub 1.)
                    if (Expr(s.expr, here, true) < 0 || (u->flat.back().op != F_CALLB && u->flat.back().op != F_CALLBA))
                        return false;
                    u->flat.back().sub = 1;
                    break;
                case S_RETURN: {
                    // (A function with a body that returns a string may
                    // return a value.)
                    bool text = fn && fn->body && fn->returnType == VT_STRING && s.expr >= 0;
                    FlatInsn f{text ? F_RETV : F_RET};
                    f.a = -1;
                    if (s.expr >= 0 && (f.a = Expr(s.expr, here, text)) < 0) return false;
                    if (text) TakesValue(s.expr, f.a);
                    else if (s.expr >= 0 && u->nodes[size_t(s.expr)].fraction) f.op = F_RETQ;
                    Emit(f);
                    break;
                }
                case S_CALL:
                case S_CALL_VALUE: {
                    FlatInsn f{s.kind == S_CALL ? F_CALLS : F_CALLV};
                    f.fail = here;
                    f.c = s.kind == S_CALL ? s.slot : s.incr;
                    f.d = s.rank;
                    f.sub = s.slot < 0 ? 1 : 0;
                    f.rule = uint8_t(s.slot < 0 ? 0 : s.slot);
                    if ((f.a = Indices(s.index, s.rank, here, true)) < 0) return false;
                    FlatHand after;
                    after.kind = H_AFTER;
                    after.block = b;
                    after.pos = i;
                    f.b = Hand(after);
                    Emit(f);
                    break;
                }
                case S_BREAK:
                case S_CONTINUE: {
                    std::vector<int32_t>* list = s.kind == S_BREAK ? breaks : continues;
                    if (!list) {
                        if (fn) return false;  // (a function's body has no "break" of its own)
                        // (The pass's own "break" ends the loop.)
                        if (s.kind == S_BREAK) {
                            Emit(FlatInsn{F_END0});
                            break;
                        }
                        return false;
                    }
                    list->push_back(Emit(FlatInsn{F_JMP}));
                    break;
                }
                default:
                    if (!Simple(s, here)) return false;
                    // (In a function, such a statement runs alone by the
                    // statements, and the call goes on after it.)
                    if (fn) u->flatHands[size_t(here)].resume = Here();
                    break;
            }
        }
        return true;
    }

    // A loop nested in the pass, the statement pos of body b: its first
    // statement, its test, body, step and test again.
    bool Loop(const Stmt& s, int32_t b, int32_t pos, int32_t here) {
        if (s.init >= 0 && !Simple(u->stmts[size_t(s.init)], here)) return false;
        FlatHand h;
        h.kind = H_LOOP;
        h.block = b;
        h.pos = pos;
        h.phase = LOOP_FIRST_TEST;
        h.calls = Marked(s.expr);
        int32_t exitFirst = Test(s.expr, false, Hand(h));
        if (exitFirst < 0) return false;
        int32_t body = Here();
        std::vector<int32_t> brk, cont;
        std::vector<int32_t>* savedB = breaks;
        std::vector<int32_t>* savedC = continues;
        breaks = &brk;
        continues = &cont;
        int32_t lb = NewBlock(s.thenFirst, s.thenCount, s.thenBraced, O_LOOP, b, pos);
        bool ok = Block(lb);
        breaks = savedB;
        continues = savedC;
        if (!ok) return false;
        Patch(cont, Here());
        h.phase = LOOP_STEP;
        h.calls = false;
        int32_t step = Hand(h);
        if (s.incr >= 0 && !Simple(u->stmts[size_t(s.incr)], step)) return false;
        FlatHand stop;
        stop.kind = H_STOP;
        FlatInsn check{F_STOPCHECK};
        check.fail = Hand(stop);
        Emit(check);
        h.phase = LOOP_TEST;
        h.calls = Marked(s.expr);
        int32_t again = Test(s.expr, true, Hand(h));
        if (again < 0) return false;
        u->flat[size_t(again)].x = body;
        u->flat[size_t(exitFirst)].x = Here();
        Patch(brk, Here());
        return true;
    }

    // A unit's functions: each one's code, registers and their first numbers
    // and tags (a string parameter's register holds its length, an int).
    bool Functions() {
        for (Func& f : u->funcs) {
            fn = &f;
            literals.clear();
            regOf.assign(u->nodes.size(), -1);
            // (The local arrays' elements after the slots.)
            for (int32_t r = 0; r < f.slotCount; ++r)
                if (f.slotRank[r]) f.slotBase[r] += f.slotCount;
            regs = f.slotCount + f.cellCount;
            if (Full()) return false;
            f.flatEntry = Here();
            int32_t top = NewBlock(f.bodyFirst, f.bodyCount, true, O_PASS, -1, 0);
            breaks = continues = nullptr;
            if (!Block(top)) return false;
            FlatInsn end{F_RET};
            end.a = -1;
            Emit(end);
            f.flatRegs = regs;
            f.flatInit = int32_t(u->flatInits.size());
            for (int32_t r = 0; r < f.slotCount; ++r) {
                // (A function of "if" and "return" only holds a string
                // parameter's length, one with a body the string.)
                bool text = f.slotTags[r] == VT_STRING;
                f.strings = f.strings || (text && f.body);
                uint8_t tag = !text ? f.slotTags[r] : f.body ? VT_VALUE_REF : uint8_t(VT_INT);
                u->flatInits.push_back(FuncUnit::FlatInit{r, tag, 0});
            }
            for (const Literal& l : literals) u->flatInits.push_back(FuncUnit::FlatInit{l.reg, l.tag, l.k});
            f.flatInitCount = int32_t(u->flatInits.size()) - f.flatInit;
        }
        fn = nullptr;
        return true;
    }

    // A loop's pass.
    bool Pass() {
        if (u->vars.size() > kLoopVars) return false;
        regOf.assign(u->nodes.size(), -1);
        // The literals' registers first (a string's holding the unit's value).
        for (const Node& n : u->nodes) {
            if (n.code != C_LIT && n.code != C_STR) continue;
            int64_t k = n.code == C_LIT ? n.k : int64_t(reinterpret_cast<intptr_t>(u->literals[size_t(n.k)].get()));
            uint8_t tag = n.code == C_LIT ? n.tag : VT_VALUE_REF;
            if (LoopConst(k, tag) >= 0) continue;
            if (Full()) return false;
            u->flatConsts.emplace_back(k, tag);
            ++regs;
        }
        int32_t top = NewBlock(u->passFirst, u->passCount, u->bodyBraced, O_PASS, -1, 0);
        u->flatBlocks[size_t(top)].loopPass = true;
        std::vector<int32_t> cont;
        continues = &cont;
        if (!Block(top)) return false;
        continues = nullptr;
        Patch(cont, Here());
        if (u->stepCount > 0) {
            FlatHand h;
            h.kind = H_TOP_STEP;
            if (!Simple(u->stmts[size_t(u->blockItems[size_t(u->stepFirst)])], Hand(h))) return false;
        }
        FlatHand t;
        t.kind = H_TOP_TEST;
        t.calls = Marked(u->cond);
        int32_t no = Test(u->cond, false, Hand(t));
        if (no < 0) return false;
        Emit(FlatInsn{F_END1});
        u->flat[size_t(no)].x = Emit(FlatInsn{F_END0});
        u->flatRegs = regs;
        return true;
    }
};

// Emits a unit's flat code: a loop's pass, and each of its functions. False
// when it cannot be emitted (too many registers): the unit is then not used.
// (why, at: the reason and the statement where it was met.)
bool CompileFlat(FuncUnit* unit, bool bodies, std::string* why, const char** at) {
    FlatCompiler c{};
    c.u = unit;
    bool ok = (bodies || c.Pass()) && c.Functions();
    if (!ok) {
        *why = c.full ? "more registers than a call has" : "an expression without flat code";
        *at = c.at;
    }
    return ok;
}

// The mark of a loop whose passes are not compiled.
FuncUnit g_noLoop;

std::atomic<uint64_t> g_loopPasses{0};
std::atomic<uint64_t> g_bodyCalls{0};

// ---- running ----

// What a compiled run keeps free above the native stack's limit: its
// nested calls give up below it (the general path then meets the depth as
// it does).
constexpr size_t kCompiledStackReserve = size_t(1) << 20;

uintptr_t CompiledStackFloor() {
    if (!t_nativeStack.known) Interpreter_StackRoomAboveSlow(0);
    return t_nativeStack.limit ? reinterpret_cast<uintptr_t>(t_nativeStack.limit) + kCompiledStackReserve : 0;
}

// How deep the general calls could nest from here: the depth limit, and
// the native stack at kGeneralLevelBytes a level beyond the reserved bytes
// (-1: the stack has not that much room).
int32_t GeneralRoom(const Interpreter* ip, size_t reserved) {
    int32_t room = kMaxCallDepth - ip->callDepth;
    if (!t_nativeStack.known) Interpreter_StackRoomAboveSlow(0);
    if (t_nativeStack.limit) {
        const char* frame = static_cast<const char*>(__builtin_frame_address(0));
        if (frame <= t_nativeStack.limit || size_t(frame - t_nativeStack.limit) <= reserved) return -1;
        room = int32_t(
            std::min<size_t>(size_t(room), size_t(frame - t_nativeStack.limit - reserved) / kGeneralLevelBytes));
    }
    return room;
}

struct Small {
    int64_t k;
    uint8_t tag;
    int64_t d;  // the denominator of a fraction (tag VT_QUOTIENT; set only then)
};

struct Runner {
    Interpreter* ip;
    const FuncUnit* u;
    int32_t depthRoom;           // compiled calls that may still be nested
    PassedArray* const* arrays;  // the running function's array arguments, by slot
    // The lowest native stack address a compiled call may start from (0:
    // no bound known): its own frames must fit above the stack's limit,
    // whatever their size (a sanitizer build's can be tens of KB each).
    uintptr_t stackFloor = 0;
    PassedArray* const* loopArrays = nullptr;   // a loop's arrays, by variable
    const ArrayBlocks* loopElements = nullptr;  // the blocks of the arrays it reads, by variable
    const ArrayBox* loopBoxes = nullptr;        // ... and the box of the first of them (no cells: none)
    ScriptValue* const* loopRecords = nullptr;  // a loop's variables' records (a function's globals'), by variable
    const uint8_t* loopTags = nullptr;          // a loop's variables' register tags (VT_VALUE_REF: its record)
    const TokenCache* cache = nullptr;          // the token cache the unit was found in
    // The builtin calls made so far in the statement being run: given to
    // the statements (ip->builtinReplay) when they take that statement over.
    BuiltinReplay replay{};
    // Its calls of functions with bodies that gave a small number (bits by
    // call), whose values are made only when the statements replay them.
    uint8_t replaySmall = 0;
    Small replayNumbers[BuiltinReplay::kCalls] = {};
    // The values its registers hold (VT_VALUE), in the order made.
    std::vector<ScriptValue*> held{};
    // The value "return expression;" of a string function gave (ret.tag
    // VT_VALUE), which the run owns until its caller takes it; null with
    // ret.tag VT_VALUE when a returned call gave no value, which goes onto
    // the return stack as none.
    ScriptValue* retValue = nullptr;
    // A loop pass's operators over values (F_VBIN) compute in records the
    // run keeps by register: an operand's small number put in its register's
    // box, an outcome that is a number left in its register's result record
    // (referred to by the register, VT_VALUE_REF) and reused by the next
    // pass. (A function's registers are the call's: each of its operators
    // makes its values.)
    // (Made at the first such operator: the boxes by register, then the
    // outcomes' records.)
    std::unique_ptr<ScriptValue* []> kept {};
    // The records of the small numbers those operators read, by register
    // (PassArith), made at the first.
    std::unique_ptr<BigFloat[]> smallRecords{};
    ~Runner() {
        EndReplay();
        ReleaseHeld();
        DropRetValue();
        if (kept)
            for (int32_t r = 0; r < 2 * kFlatRegs; ++r) Value_Free(kept[size_t(r)]);
    }
    ScriptValue*& Kept(int32_t x) {
        if (!kept) kept.reset(new ScriptValue*[2 * size_t(kFlatRegs)]());
        return kept[size_t(x)];
    }
    // Register x's small number in its box (kept by the run).
    ScriptValue* Boxed(int32_t x, const int64_t* R, const uint8_t* T) {
        ScriptValue*& b = Kept(x);
        if (!b || b->tag != T[x]) {
            Value_Free(b);
            b = Value_New(T[x]);
        }
        Value_SetSmall(b, R[x]);
        return b;
    }
    // Register x's result record, of the tag, made ready for an operator.
    ScriptValue* ResultRecord(int32_t x, uint8_t tag) {
        ScriptValue*& v = Kept(kFlatRegs + x);
        if (!v || v->tag != tag || v->text || v->handle) {
            Value_Free(v);
            v = Value_New(tag);
        }
        v->status = 0;
        return v;
    }
    // The pass goes on by the statements from here (its slots written back);
    // in a function with a body, the innermost call goes on by the statements
    // (materialised).
    bool general = false;

    // A call of a function with a body: its slots, the slots declared so far
    // (its parameters first) and how deep it is (1: the run's first call).
    struct Frame {
        const Func* fn;
        int64_t* slots;
        int32_t declared;
        int32_t depth;
        int32_t savedCallDepth = 0, savedEvalDepth = 0;
        PassedArray* const* arrays = nullptr;  // its array parameters' records, by slot
        // Its string parameters bound to a lent argument (CallArgument::lent),
        // by slot: each reads its caller's record in place, is never freed,
        // and is made the call's own copy before anything writes it.
        uint32_t lent = 0;
        // The name it is called by, where its function has none of its own
        // (a function of "if" and "return" only, materialised by PureCall).
        std::string_view name{};
        std::string_view Name() const { return name.empty() ? fn->name : name; }
    };
    Frame* frame = nullptr;
    int32_t baseCallDepth = 0;  // the interpreter's call depth at the run's first call
    uint32_t materialised = 0;  // calls materialised so far
    // (Finds the globals' blocks again after a materialised call: false when
    // the unit no longer holds.)
    bool (*rebind)(void* ctx) = nullptr;
    void* rebindContext = nullptr;
    // (A loop's: its variables found and read again, after a statement run
    // alone: false when one is no longer what the unit was compiled for.)
    bool (*reread)(void* ctx) = nullptr;
    // Program_Changes() when the unit was last found to hold, its globals
    // found (0: not yet; the counter starts at 1).
    uint64_t seenChanges = 0;
    Small ret{0, 0, 0};  // the value "return expression;" gave
    // Where the last run of a function of "if" and "return" only gave up:
    // the hand-over of its instruction that did (-1: none).
    int32_t pureFail = -1;

    // How a loop's body ended: at its end, at "break" or "continue" (the
    // innermost loop's to take), or at a stop request (the rest of the pass
    // not taken: the loop meets it).
    enum Flow : uint8_t { F_ON, F_BREAK, F_CONTINUE, F_STOP, F_RETURN };

    // ---- the flat code ----

    // The node code (C_FRACTION_NEG to C_INDEX) on register a into c: a
    // number as the node for one takes it; a fraction's opposite, "!" (the
    // bigfloat 0), truth (a bigint 0 or 1 by the int32 or the numeric rule)
    // or integer part toward zero as an index (past 2^31 - 1 the general
    // path's to read); a fraction where none is taken (C_WHOLE) gives up.
    __attribute__((noinline)) static bool FlatFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
        uint8_t tag = T[i.a];
        int64_t k = R[i.a];
        if (tag != VT_QUOTIENT) {
            switch (i.sub) {
                case C_FRACTION_NEG:
                    if (k == 0 || !(Type_IsInteger(tag) || tag == VT_BIGFLOAT) ||
                        !Value_SmallStoreOutOfLine(tag, -k, &k))
                        return false;
                    break;
                case C_FRACTION_NOT:
                    if (!Value_SmallStoreOutOfLine(tag, k == 0, &k)) return false;
                    break;
                default: break;
            }
            R[i.c] = k;
            T[i.c] = tag;
            return true;
        }
        int64_t d = D[i.a];
        switch (i.sub) {
            case C_FRACTION_NEG:
                R[i.c] = -k;
                T[i.c] = VT_QUOTIENT;
                D[i.c] = d;
                return true;
            case C_FRACTION_NOT:
                R[i.c] = 0;
                T[i.c] = VT_BIGFLOAT;
                return true;
            case C_TRUTH32:
            case C_TRUTH:
                R[i.c] = Value_QuotientTruth(k, d, i.sub == C_TRUTH32);
                T[i.c] = VT_BIGINT;
                return true;
            case C_INDEX:
                R[i.c] = k / d;
                T[i.c] = VT_BIGFLOAT;
                return k / d <= INT32_MAX;
            default: return false;
        }
    }

    template <SmallOp OP>
    __attribute__((always_inline)) static bool FlatBin(const FlatInsn& i, int64_t* R, uint8_t* T) {
        uint8_t lt = T[i.a], rt = T[i.b];
        uint8_t tag = Small_ResultTag(i.rule, lt, rt);
        int64_t out;
        if (!Value_SmallBinary(OP, lt, R[i.a], rt, R[i.b], tag, &out)) return false;
        R[i.c] = out;
        T[i.c] = tag;
        return true;
    }

    // "variable op= register" as Simple computes it: the variable's tag kept.
    template <SmallOp OP>
    __attribute__((always_inline)) static bool FlatSetOp(const FlatInsn& i, int64_t* R, const uint8_t* T) {
        uint8_t tag = T[i.a];
        int64_t next;
        if (!Value_SmallBinary(OP, tag, R[i.a], T[i.b], R[i.b], tag, &next)) return false;
        R[i.a] = next;
        return true;
    }

    static bool Compare(uint8_t op, int64_t a, int64_t b) {
        switch (op) {
            case SOP_LESS: return a < b;
            case SOP_LESS_EQUAL: return a <= b;
            case SOP_GREATER: return a > b;
            case SOP_GREATER_EQUAL: return a >= b;
            case SOP_EQUAL: return a == b;
            default: return a != b;
        }
    }

    // The present cell of the loop's array var at the indices given (as Cell).
    __attribute__((always_inline)) ArrayCell* FlatCell(int32_t var, const int32_t* index) const {
        const ArrayBox& b = loopBoxes[var];
        ArrayCell* c = b.cells ? ArrayBox_Cell(b, index) : nullptr;
        return c ? c : ArrayBlocks_Cell(loopElements[var], index);
    }

    // The register of the element of the current call's local array that
    // instruction i names (F_LELEM, F_LESET, F_LSTEP), or null where the
    // statements are to find it: an index that is not a small number of 0
    // up to the array's extent (a fraction's integer part as C_INDEX gives
    // it; a negative or an outside index reaches the statements' own rules).
    __attribute__((always_inline)) int64_t* LocalCell(const FlatInsn& i, int64_t* R, const uint8_t* T) const {
        const Func& fn = *frame->fn;
        const int32_t* extent = fn.slotExtent[i.b];
        int64_t off = 0;
        for (int32_t g = 0; g < i.d; ++g) {
            int32_t r = i.d == 1 ? i.a : u->flatArgs[size_t(i.a + g)];
            if ((T[r] & kNotSmall) || uint64_t(R[r]) >= uint64_t(extent[g])) return nullptr;
            off = off * extent[g] + R[r];
        }
        return R + fn.slotBase[i.b] + off;
    }

    // The indices of the element of instruction i (one: its register a,
    // else the d registers at flatArgs[a]): false for one that is not 0 to
    // 2^31 - 1.
    __attribute__((always_inline)) bool FlatIndices(const FlatInsn& i, bool one, const int64_t* R,
                                                    int32_t* index) const {
        int32_t rank = one ? 1 : i.d;
        for (int32_t g = 0; g < rank; ++g) {
            int64_t x = R[one ? i.a : u->flatArgs[size_t(i.a + g)]];
            if (x < 0 || x > INT32_MAX) return false;
            index[g] = int32_t(x);
        }
        return true;
    }

    // A loop's pass by its flat code (R its registers, T their tags, D their
    // denominators): its statements, then its test (*truth). Each statement
    // runs on the registers while it has a small outcome. At the first one
    // that has none (nothing of it is done yet) the slots are written back
    // to their variables and the statements take over there (Hand): they
    // run the rest of the innermost body from that statement's first token,
    // as the statement loop runs a body, the rest of each loop around it
    // from its step (Statement_ResumeLoop), then the rest of each body around
    // those, the step and the test. False: a stop request met on the way,
    // the rest of the pass not taken (the loop meets it).
    bool FlatPass(int64_t* R, uint8_t* T, int64_t* D, int* truth) {
        general = false;
        return FlatRun<M_LOOP>(0, R, T, D, truth) != 0;
    }

    // Runs flat code from pc: a loop's pass (1 when it ended, *truth its
    // test's; 0 at a stop request), a function's body (its Flow: F_ON,
    // F_RETURN with ret, F_STOP) or a function of "if" and "return" only
    // (1: it returned ret; 0: abandoned). An instruction that gives up hands
    // over at its hand-over (GiveUp), from where a function's call may go
    // on; a function of "if" and "return" only is abandoned there.
    enum Mode { M_LOOP, M_BODY, M_PURE };
    template <Mode MODE> int FlatRun(int32_t pc, int64_t* R, uint8_t* T, int64_t* D, int* truth) {
        constexpr bool BODY = MODE == M_BODY;
        const FlatInsn* code = u->flat.data();
        const FlatInsn* p = code + pc;
        // (A statement given up frees the values its registers hold: all
        // the run holds. Only a call of a function of "if" and "return" only
        // is made while a caller's operator waits for a value, and a call
        // of one that gives up gives its caller up too.)
#define FLAT_FAIL(id)                                       \
    do {                                                    \
        if (!held.empty()) ReleaseHeld();                   \
        if constexpr (MODE == M_PURE) {                     \
            pureFail = (id);                                \
            return 0;                                       \
        }                                                   \
        int result_;                                        \
        int32_t at_ = GiveUp<BODY>(id, R, truth, &result_); \
        if (at_ < 0) return result_;                        \
        p = code + at_;                                     \
        goto next;                                          \
    } while (0)
        for (;;) {
            const FlatInsn& i = *p;
            switch (i.op) {
// clang-format off
#define FLAT_BIN_CASE(op) \
    case F_BIN + int(op): \
        if (!FlatBin<op>(i, R, T) && !General<MODE>(i, R, T)) FLAT_FAIL(i.fail); \
        ++p; \
        continue;
// (Each binary operator's form but "/", for the cases of F_BIN and F_VBIN.)
#define FLAT_EACH_BIN(CASE) \
    CASE(SOP_ADD) CASE(SOP_SUB) CASE(SOP_MUL) CASE(SOP_MOD) CASE(SOP_LESS) CASE(SOP_LESS_EQUAL) \
    CASE(SOP_GREATER) CASE(SOP_GREATER_EQUAL) CASE(SOP_EQUAL) CASE(SOP_NOT_EQUAL) CASE(SOP_AND) CASE(SOP_OR) \
    CASE(SOP_BIT_OR) CASE(SOP_BIT_XOR) CASE(SOP_BIT_AND) CASE(SOP_SHIFT_RIGHT) CASE(SOP_SHIFT_LEFT)
                FLAT_EACH_BIN(FLAT_BIN_CASE) FLAT_BIN_CASE(SOP_DIV)
#undef FLAT_BIN_CASE
#define FLAT_SETOP_CASE(op) \
    case F_SETOP_BIN + int(op): \
        if (!FlatSetOp<op>(i, R, T)) FLAT_FAIL(i.fail); \
        ++p; \
        continue;
                FLAT_SETOP_CASE(SOP_ADD) FLAT_SETOP_CASE(SOP_SUB) FLAT_SETOP_CASE(SOP_MUL) FLAT_SETOP_CASE(SOP_DIV)
                FLAT_SETOP_CASE(SOP_MOD) FLAT_SETOP_CASE(SOP_BIT_OR) FLAT_SETOP_CASE(SOP_BIT_XOR)
                FLAT_SETOP_CASE(SOP_BIT_AND) FLAT_SETOP_CASE(SOP_SHIFT_RIGHT) FLAT_SETOP_CASE(SOP_SHIFT_LEFT)
#undef FLAT_SETOP_CASE
                    // clang-format on
                    case F_NEG : {
                    // Value_Negate of a non-zero number: its opposite in its own tag.
                    uint8_t tag = T[i.a];
                    int64_t k = R[i.a];
                    if (k == 0 || !(Type_IsInteger(tag) || tag == VT_BIGFLOAT) || !Value_SmallStore(tag, -k, &R[i.c]))
                        FLAT_FAIL(i.fail);
                    T[i.c] = tag;
                    break;
                }
                case F_NOT: {
                    // The truth stored in the operand's own tag.
                    uint8_t tag = T[i.a];
                    if (!Value_SmallStore(tag, R[i.a] == 0, &R[i.c])) FLAT_FAIL(i.fail);
                    T[i.c] = tag;
                    break;
                }
                case F_ELEM1:
                case F_ELEMN: {
                    // As it is read on small numbers: each
                    // index a number of 0 to 2^31 - 1, the cell present, its
                    // record a small integer (not a zero with sign -1, which
                    // a product or a returned value keeps).
                    int32_t index[kArrayMaxDimensions];
                    if (!FlatIndices(i, i.op == F_ELEM1, R, index)) FLAT_FAIL(i.fail);
                    ArrayCell* c = FlatCell(i.b, index);
                    if (!c || !ArrayCell_SmallNumber(*c, &R[i.c]) || (R[i.c] == 0 && !ArrayCell_SmallCanonical(*c))) {
                        if (!i.value || !ElementText(c, R, T, i.c)) FLAT_FAIL(i.fail);
                        break;
                    }
                    T[i.c] = c->tag;
                    break;
                }
                case F_ESTEP: {
                    // As the element's variable is stepped (ArrayCell_Step) on
                    // a small number: its tag kept, zero and the edge of the
                    // small range left to the general step.
                    int32_t index[kArrayMaxDimensions];
                    if (!FlatIndices(i, false, R, index)) FLAT_FAIL(i.fail);
                    ArrayCell* c = FlatCell(i.b, index);
                    int64_t k;
                    if (!c || !ArrayCell_SmallNumber(*c, &k)) FLAT_FAIL(i.fail);
                    k += i.c;
                    if (k == 0 || k <= -(int64_t(1) << 62) || k >= (int64_t(1) << 62) || !ArrayCell_AssignSmall(*c, k))
                        FLAT_FAIL(i.fail);
                    break;
                }
                case F_SET:
                    if (__builtin_expect(T[i.b] == VT_QUOTIENT, 0)) {
                        // A fraction's integer part into an integer variable.
                        int64_t v;
                        if (!Type_IsInteger(T[i.a]) || !Value_QuotientAssigned(R[i.b], D[i.b], &v)) FLAT_FAIL(i.fail);
                        R[i.a] = v;
                        break;
                    }
                    R[i.a] = R[i.b];
                    break;
                case F_DIVQ: {
                    uint8_t lt = T[i.a], rt = T[i.b];
                    uint8_t tag = Small_ResultTag(i.rule, lt, rt);
                    if (Value_SmallBinary(SOP_DIV, lt, R[i.a], rt, R[i.b], tag, &R[i.c])) {
                        T[i.c] = tag;
                        break;
                    }
                    // (A quotient that is not an integer: a fraction; a zero
                    // dividend: the zero BinGeneral gives.)
                    if (!Value_SmallQuotient(lt, R[i.a], rt, R[i.b], tag, &T[i.c], &R[i.c], &D[i.c]) &&
                        !BinGeneral(i, R, T))
                        FLAT_FAIL(i.fail);
                    break;
                }
                case F_FBIN: {
                    uint8_t tag = Small_ResultTag(i.rule, T[i.a], T[i.b]);
                    if (!Value_SmallBinaryOrQuotient(SmallOp(i.sub), T[i.a], R[i.a], D[i.a], T[i.b], R[i.b], D[i.b],
                                                     tag, &T[i.c], &R[i.c], &D[i.c]))
                        FLAT_FAIL(i.fail);
                    break;
                }
                case F_FRAC1:
                    if (!FlatFraction(i, R, T, D)) FLAT_FAIL(i.fail);
                    break;
                case F_CALL:
                    if (!CallPure<false>(i, R, T, D)) FLAT_FAIL(i.fail);
                    break;
                case F_CALLQ:
                    if (!CallPureFraction(i, R, T, D)) FLAT_FAIL(i.fail);
                    break;
                case F_PLENGTH:
                    // (A function's only: a loop's pass has no array parameter.)
                    if constexpr (MODE != M_LOOP) {
                        if (!ParamLength(i, R, T)) FLAT_FAIL(i.fail);
                    }
                    break;
                case F_PELEM: {
                    // The element as the parameter declared from the call's
                    // copy holds it: an index of any number tag (as an
                    // element index is read), inside the copy's cells, of a
                    // present cell that the declaration keeps as it is.
                    uint8_t it = T[i.a];
                    int64_t k = R[i.a];
                    const PassedArray* a = arrays[i.b];
                    if (!(Type_IsInteger(it) || it == VT_BIGFLOAT) || k < 0 || k >= a->count) FLAT_FAIL(i.fail);
                    const ArrayCell& c = a->cells[k];
                    if (BODY && i.sub) {
                        // (The call's own settled copy: each cell the element
                        // itself, whatever number was stored into it.)
                        if (c.tag != uint8_t(i.d) || !ArrayCell_SmallNumber(c, &R[i.c]) || !ArrayCell_SmallCanonical(c))
                            FLAT_FAIL(i.fail);
                        T[i.c] = uint8_t(i.d);
                        break;
                    }
                    // (A uniform record of int, int64 or bigint cells holds
                    // each number as the declaration keeps it.)
                    if (a->uniform && a->uniformTag == uint8_t(i.d) &&
                        (i.d == VT_INT || i.d == VT_INT64 || i.d == VT_BIGINT))
                        R[i.c] = c.sign < 0 ? -int64_t(c.word) : int64_t(c.word);
                    else if (!c.tag || !PassedArray_CellKept(c, uint8_t(i.d), &R[i.c])) FLAT_FAIL(i.fail);
                    T[i.c] = uint8_t(i.d);
                    break;
                }
                case F_BUILTIN: {
                    Small out{0, 0, 0};
                    if (!FlatBuiltin(i, R, T, i.c >= 0 ? &out : nullptr)) FLAT_FAIL(i.fail);
                    if (i.c >= 0) {
                        R[i.c] = out.k;
                        T[i.c] = out.tag;
                    }
                    break;
                }
                case F_MARK: NewStatement(); break;
                case F_SETQ: {
                    // "op=" whose right side may be a fraction, or "/=": the
                    // outcome in the variable's tag.
                    int64_t next;
                    if (!Value_SmallCompound(SmallOp(i.sub), T[i.a], R[i.a], T[i.b], R[i.b], D[i.b], &next))
                        FLAT_FAIL(i.fail);
                    R[i.a] = next;
                    break;
                }
                case F_SETOP: {
                    uint8_t tag = T[i.a];
                    int64_t next;
                    if (!Value_SmallBinary(SmallOp(i.sub), tag, R[i.a], T[i.b], R[i.b], tag, &next)) FLAT_FAIL(i.fail);
                    R[i.a] = next;
                    break;
                }
                case F_STEP: {
                    // A small number stepped in its tag; the edge of the
                    // small range is the general step's. A step to zero gives
                    // the positive zero, as the general step's sum does.
                    int64_t next = R[i.a] + i.b;
                    if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62)) FLAT_FAIL(i.fail);
                    R[i.a] = next;
                    break;
                }
                case F_ESET1:
                case F_ESETN: {
                    // The exact small number stored in the present cell in
                    // place (ArrayCell_AssignSmall: nothing stored in a cell
                    // that holds another kind).
                    int32_t index[kArrayMaxDimensions];
                    if (!FlatIndices(i, i.op == F_ESET1, R, index)) FLAT_FAIL(i.fail);
                    ArrayCell* c = FlatCell(i.b, index);
                    if (!c || !ArrayCell_AssignSmall(*c, R[i.c])) FLAT_FAIL(i.fail);
                    break;
                }
                case F_JZ:
                    if (R[i.a] == 0) {
                        p = code + i.x;
                        continue;
                    }
                    break;
                case F_JNZ:
                    if (R[i.a] != 0) {
                        p = code + i.x;
                        continue;
                    }
                    break;
                case F_JCMPF:
                    if (!Compare(i.sub, R[i.a], R[i.b])) {
                        p = code + i.x;
                        continue;
                    }
                    break;
                case F_JCMPT:
                    if (Compare(i.sub, R[i.a], R[i.b])) {
                        p = code + i.x;
                        continue;
                    }
                    break;
                case F_JMP: p = code + i.x; continue;
                case F_STOPCHECK:
                    if (Stopping()) FLAT_FAIL(i.fail);
                    break;
                case F_END0: *truth = 0; return 1;
                case F_END1: *truth = 1; return 1;
                case F_DECL: {
                    // A local declared from a small number (Bound), a
                    // fraction (DeclaredFraction) or 0.
                    int64_t k = 0;
                    if (i.b >= 0 && !(T[i.b] == VT_QUOTIENT ? DeclaredFraction(T[i.a], R[i.b], D[i.b], &k)
                                                            : Bound(T[i.a], Small{R[i.b], T[i.b], 0}, &k)))
                        FLAT_FAIL(i.fail);
                    R[i.a] = k;
                    frame->declared = i.a + 1;
                    break;
                }
                case F_ADECL:
                    if constexpr (BODY) {
                        const Func& fn = *frame->fn;
                        int32_t n = 1;
                        for (int32_t g = 0; g < fn.slotRank[i.a]; ++g) n *= fn.slotExtent[i.a][g];
                        std::fill(R + fn.slotBase[i.a], R + fn.slotBase[i.a] + n, 0);
                        frame->declared = i.a + 1;
                    }
                    break;
                case F_LELEM: {
                    int64_t* c = LocalCell(i, R, T);
                    if (!c) FLAT_FAIL(i.fail);
                    R[i.c] = *c;
                    T[i.c] = frame->fn->slotTags[i.b];
                    break;
                }
                case F_LESET: {
                    // As the element store assigns an integer record to an
                    // integer element: the number as it is (another kind of
                    // value is the statements' to convert).
                    int64_t* c = LocalCell(i, R, T);
                    if (!c || !Type_IsInteger(T[i.c])) FLAT_FAIL(i.fail);
                    *c = R[i.c];
                    break;
                }
                case F_LSETOP: {
                    // As F_SETOP on a variable: the operator's small outcome
                    // in the element's type (the compound assignment's
                    // result, an integer record the element takes as it is).
                    int64_t* c = LocalCell(i, R, T);
                    uint8_t tag = frame->fn->slotTags[i.b];
                    int64_t next;
                    if (!c || !Value_SmallBinary(SmallOp(i.sub), tag, *c, T[i.c], R[i.c], tag, &next))
                        FLAT_FAIL(i.fail);
                    *c = next;
                    break;
                }
                case F_LSTEP: {
                    // As F_STEP steps a variable (the element's step is the
                    // variable's).
                    int64_t* c = LocalCell(i, R, T);
                    if (!c) FLAT_FAIL(i.fail);
                    int64_t next = *c + i.c;
                    if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62)) FLAT_FAIL(i.fail);
                    *c = next;
                    break;
                }
                case F_PESET:
                case F_PESETOP:
                case F_PESTEP:
                    if constexpr (BODY) {
                        // As the element store, compound assignment or step
                        // treats the element variable the parameter's binding
                        // declared (its cell in the call's own copy): an integer
                        // stored as it is (F_LESET), the operator's small outcome
                        // in the element's type (F_LSETOP), the step of a small
                        // number (F_LSTEP).
                        uint8_t it = T[i.a];
                        int64_t k = R[i.a];
                        PassedArray* a = arrays[i.b];
                        if (!(Type_IsInteger(it) || it == VT_BIGFLOAT) || k < 0 || k >= a->count) FLAT_FAIL(i.fail);
                        ArrayCell& c = a->cells[k];
                        int64_t now, next;
                        if (i.op == F_PESET) {
                            if (!Type_IsInteger(T[i.c])) FLAT_FAIL(i.fail);
                            next = R[i.c];
                        } else if (c.tag != uint8_t(i.d) || !ArrayCell_SmallNumber(c, &now) ||
                                   !ArrayCell_SmallCanonical(c)) {
                            FLAT_FAIL(i.fail);
                        } else if (i.op == F_PESTEP) {
                            next = now + i.c;
                            if (next == 0) FLAT_FAIL(i.fail);
                        } else if (!Value_SmallBinary(SmallOp(i.sub), uint8_t(i.d), now, T[i.c], R[i.c], uint8_t(i.d),
                                                      &next)) {
                            FLAT_FAIL(i.fail);
                        }
                        if (next <= -(int64_t(1) << 62) || next >= (int64_t(1) << 62) ||
                            !ArrayCell_AssignSmall(c, next))
                            FLAT_FAIL(i.fail);
                        // (A record read as uniform stays so only while each
                        // cell is a number of 31 bits without exponent.)
                        if (a->uniform && (c.aux != 0 || c.word > uint64_t(INT32_MAX))) a->uniform = false;
                    }
                    break;
                case F_CALLS:
                case F_CALLV:
                    if constexpr (BODY) {
                        CallOutcome o = i.op == F_CALLS ? CallStatement(i, R, T) : CallValue(i, R, T);
                        if (__builtin_expect(o != V_ON, 0)) {
                            if (o == V_GIVE_UP) FLAT_FAIL(i.fail);
                            if (o == V_AFTER) FLAT_FAIL(i.b);
                            return o == V_STOP ? F_STOP : F_RETURN;
                        }
                    }
                    break;
                case F_GLOAD:
                    if (!GlobalLoad(i, R, T)) FLAT_FAIL(i.fail);
                    break;
                case F_GSTORE:
                    if (!GlobalStore(i, R, T)) FLAT_FAIL(i.fail);
                    break;
                case F_RETQ:
                    ret = Small{R[i.a], T[i.a], T[i.a] == VT_QUOTIENT ? D[i.a] : 0};
                    if constexpr (MODE == M_PURE) return 1;
                    return F_RETURN;
// clang-format off
#define FLAT_VBIN_CASE(op) \
    case F_VBIN + int(op): \
        if (((T[i.a] | T[i.b]) & kNotSmall) || !FlatBin<op>(i, R, T)) \
            if (!General<MODE>(i, R, T)) FLAT_FAIL(i.fail); \
        ++p; \
        continue;
                FLAT_EACH_BIN(FLAT_VBIN_CASE)
#undef FLAT_VBIN_CASE
                case F_VBIN + int(SOP_DIV):
                    // (A loop pass's only.)
                    if constexpr (MODE != M_LOOP) __builtin_unreachable();
                    if (((T[i.a] | T[i.b]) & kNotSmall) || !FlatBin<SOP_DIV>(i, R, T))
                        if (!PassGeneral(i, R, T)) FLAT_FAIL(i.fail);
                    break;
#undef FLAT_EACH_BIN
                    // clang-format on
                case F_SDECL:
                case F_SSET:
                case F_SAPPEND:
                    if constexpr (BODY) {
                        if (!SetString(i, R, T)) FLAT_FAIL(i.fail);
                    } else if (!LoopSetString(i, R, T)) {
                        FLAT_FAIL(i.fail);
                    }
                    break;
// clang-format off
#define FLAT_CALLB_CASE(op, ARRAYS) \
    case op: \
        if constexpr (MODE != M_PURE) { \
            int r = CallBody<ARRAYS>(i, R, T); \
            if (r == 0) FLAT_FAIL(i.fail); \
            if (r < 0) { \
                /* (A stop request met in the call: the loop meets it.) */ \
                if (!held.empty()) ReleaseHeld(); \
                if constexpr (BODY) return F_STOP; \
                ToGeneral(R); \
                return 0; \
            } \
        } \
        break;
                FLAT_CALLB_CASE(F_CALLB, false)
                FLAT_CALLB_CASE(F_CALLBA, true)
#undef FLAT_CALLB_CASE
                    // clang-format on
                case F_RETV:
                    if constexpr (BODY) ReturnValue(i, R, T);
                    return F_RETURN;
                case F_STRLEN: Measure(i, R, T); break;
                case F_OPAQUE: FLAT_FAIL(i.fail);
                case F_VSET:
                    if constexpr (MODE != M_LOOP) __builtin_unreachable();
                    if (!(T[i.b] & kNotSmall)) {
                        R[i.a] = R[i.b];
                        T[i.a] = uint8_t(i.d);
                    } else if (!SetNumber(i, R, T, D)) {
                        FLAT_FAIL(i.fail);
                    }
                    break;
                case F_SMALLVAR:
                    if constexpr (MODE != M_LOOP) __builtin_unreachable();
                    if (T[i.a] & kNotSmall) FLAT_FAIL(i.fail);
                    break;
                case F_RET:
                    ret.tag = 0;
                    if (i.a >= 0) ret = Small{R[i.a], T[i.a], 0};
                    // (A function of "if" and "return" only that ends
                    // without a value gives an empty text.)
                    if constexpr (MODE == M_PURE) return i.a >= 0 ? 1 : 0;
                    return F_RETURN;
                default: __builtin_unreachable();
            }
            ++p;
        next:;
        }
#undef FLAT_FAIL
    }

    // F_CALL (F_CALLQ: Q) of instruction i: an integer argument narrowed to
    // its parameter, a string its length, an array the loop's copy of it;
    // false when the instruction gives up.
    template <bool Q>
    __attribute__((always_inline)) bool CallPure(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
        const Func& callee = u->funcs[size_t(i.b)];
        int64_t args[kParams];
        PassedArray* given[kParams];
        for (int32_t x = 0; x < i.d; ++x) {
            int32_t r = u->flatArgs[size_t(i.a + x)];
            switch (callee.paramKinds[x]) {
                case P_INTEGER:
                    if (__builtin_expect(!Type_IsInteger(T[r]), 0)) {
                        if (!RealArgument(callee.paramTags[x], T[r], R[r], D[r], &args[x])) return false;
                        break;
                    }
                    if (!NarrowArgument(callee.paramTags[x], R[r], &args[x])) return false;
                    break;
                case P_STRING: args[x] = R[r]; break;
                default:
                    args[x] = 0;
                    given[x] = loopArrays[r];
                    break;
            }
        }
        Small out;
        if (!FlatPure(callee, args, callee.integersOnly ? arrays : given, &out)) return false;
        if constexpr (Q) {
            if (out.tag == VT_QUOTIENT) {
                if (!i.sub) return false;
                D[i.c] = out.d;
            }
        }
        R[i.c] = out.k;
        T[i.c] = out.tag;
        return true;
    }

    // A string argument of such a call: the caller's string variable in the
    // register (r), copied to the parameter when it is bound; false when the
    // register holds no string.
    static __attribute__((noinline)) bool StringArgument(int64_t r, CallArgument* given) {
        const ScriptValue* v = r ? SlotValue(r) : nullptr;
        if (!v || v->tag != VT_STRING) return false;
        new (given) CallArgument{};
        given->borrowed = true;
        given->value = const_cast<ScriptValue*>(v);
        return true;
    }

    // The arguments of a call of a function with a body (F_CALLS, F_CALLV)
    // as the call binds them: a number narrowed to its integer parameter, an
    // array parameter the caller's record (all of them as the general call
    // would fit them in the argument queue); false when the call is the
    // statements' to make.
    bool CallArgs(const FlatInsn& i, const Func& callee, const int64_t* R, const uint8_t* T, int64_t* args,
                  PassedArray** passed, CallArgument* given) const {
        int64_t queued = 0;
        for (int32_t x = 0; x < i.d; ++x) {
            int32_t r = u->flatArgs[size_t(i.a + x)];
            if (callee.paramKinds[x] != P_INTEGER) {
                args[x] = 0;
                if (callee.paramKinds[x] == P_ARRAY) {
                    passed[x] = arrays[r];
                    queued += PassedArray_QueueLength(passed[x]);
                    continue;
                }
                ++queued;
                if (!StringArgument(R[r], &given[x])) return false;
                continue;
            }
            ++queued;
            if (!Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) return false;
        }
        return queued <= kValueStoreUsable;
    }

    // How a call of a function with a body went: on at the next instruction,
    // given up before it was made (the hand-over fail), made and the rest by
    // the statements (the hand-over b), a stop request, the caller returned.
    enum CallOutcome { V_ON, V_GIVE_UP, V_AFTER, V_STOP, V_RETURN };

    // The call of instruction i (F_CALLS, F_CALLV) made on registers, its
    // arguments bound as the call binds them: FlatCall's outcome, or -1 when
    // the call is not made (the statements make it: the depth or the stack
    // keeps it out); *before and *height the materialised count and the
    // return stack's height before it.
    __attribute__((always_inline)) int MadeCall(const FlatInsn& i, int64_t* R, uint8_t* T, uint32_t* before,
                                                int32_t* height) {
        const Func& callee = u->funcs[size_t(i.c)];
        int64_t args[kParams];
        PassedArray* passed[kParams];
        // (Only a string parameter's entry is read: set by CallArgs.)
        alignas(CallArgument) unsigned char room[sizeof(CallArgument) * kParams];
        CallArgument* given = reinterpret_cast<CallArgument*>(room);
        if (!CallArgs(i, callee, R, T, args, passed, given)) return -1;
        *before = materialised;
        *height = ip->returnCount;
        int r = FlatCall(callee, args, frame->depth + 1, given, passed);
        if (r == -1) return -1;
        NewStatement();  // (the call is made)
        ip->returning = false;
        ip->calledReturnType = callee.returnType;
        return r;
    }

    // F_CALLS of instruction i: its arguments bound as the call binds them;
    // the call is not made (the statements make it) when the depth or the
    // stack keeps it out. Its value goes.
    __attribute__((noinline)) CallOutcome CallStatement(const FlatInsn& i, int64_t* R, uint8_t* T) {
        uint32_t before;
        int32_t height;
        int r = MadeCall(i, R, T, &before, &height);
        if (r == -1) return V_GIVE_UP;
        DropRetValue();                            // (the value goes)
        Interpreter_DropReturnValues(ip, height);  // (the value goes)
        if (r == -2) return V_STOP;
        // What the unit was compiled for changed: the rest by the statements.
        if (materialised != before && !rebind(rebindContext)) return V_AFTER;
        return V_ON;
    }

    // F_CALLV of instruction i: the call made as F_CALLS makes it, its value
    // as the general call gives it (the number it returned on its registers,
    // else what it left on the return stack, else the empty text) declared
    // into the local or returned, in place when it is a small integer
    // (declared as Bound gives it) and the unit still holds. Otherwise the
    // call is materialised there and the declaration made by the statements
    // (V_AFTER: the rest by them), or the value returned as it is.
    __attribute__((noinline)) CallOutcome CallValue(const FlatInsn& i, int64_t* R, uint8_t* T) {
        uint32_t before;
        int32_t height;
        int r = MadeCall(i, R, T, &before, &height);
        if (r == -1) return V_GIVE_UP;
        if (r == -2) {
            DropRetValue();
            Interpreter_DropReturnValues(ip, height);
            return V_STOP;
        }
        Small v = ret;
        ScriptValue* value = nullptr;
        if (r == 1 && ret.tag == VT_VALUE) {
            value = retValue;
            retValue = nullptr;
        } else if (r != 1) {
            value = ip->returnCount > height ? Interpreter_PopReturnValue(ip) : Value_NewEmptyString();
        }
        // (No value: the callee's return had an expression without one.)
        const bool none = !value && (r != 1 || v.tag == VT_VALUE);
        ret.tag = 0;
        Interpreter_DropReturnValues(ip, height);
        if (value && Type_IsInteger(value->tag) && Value_ReadSmall(value, &v.k) &&
            Value_SmallCanonical(value->integer)) {
            v.tag = value->tag;
            Value_Free(value);
            value = nullptr;
        }
        bool holds = materialised == before || rebind(rebindContext);
        if (i.sub == 1) {
            if (value || none) {
                ret.tag = VT_VALUE;
                retValue = value;
            } else {
                ret = v;
            }
            return V_RETURN;
        }
        if (none) {
            // Nothing is declared (a local declared before keeps its value):
            // the statements go on after the declaration.
            return ToGeneral(R) ? V_AFTER : V_STOP;
        }
        int64_t k;
        if (!value && holds && Bound(frame->fn->slotTags[i.rule], v, &k)) {
            R[i.rule] = k;
            frame->declared = i.rule + 1;
            return V_ON;
        }
        if (!value) {
            value = Value_New(v.tag);
            Value_SetSmall(value, v.k);
        }
        if (!ToGeneral(R)) {
            Value_Free(value);
            return V_STOP;
        }
        Statement_DeclareLocalValue(ip, frame->fn->slotNames[i.rule], frame->fn->slotTags[i.rule], value);
        return V_AFTER;
    }

    __attribute__((noinline)) bool CallPureFraction(const FlatInsn& i, int64_t* R, uint8_t* T, int64_t* D) {
        return CallPure<true>(i, R, T, D);
    }

    // A global variable read (F_GLOAD) and stored (F_GSTORE).
    __attribute__((noinline)) bool GlobalLoad(const FlatInsn& i, int64_t* R, uint8_t* T) const {
        // As a small number read from its canonical record.
        const ScriptValue* r = loopRecords[i.a];
        if (!Value_ReadSmall(r, &R[i.c]) || !Value_SmallCanonical(r->integer)) return false;
        T[i.c] = r->tag;
        return true;
    }
    // (A value that is not a number, which a function's strings may give, is
    // the statements' to convert.)
    __attribute__((noinline)) bool GlobalStore(const FlatInsn& i, const int64_t* R, const uint8_t* T) const {
        if (!Type_IsNumeric(T[i.b])) return false;
        Value_SetSmall(loopRecords[i.a], R[i.b]);
        return true;
    }

    // Where flat code goes on after the instruction that gave up at the
    // hand-over id: -1 when the pass or call has ended (*result what FlatRun
    // gives), else the code to go on at.
    template <bool BODY> __attribute__((noinline)) int32_t GiveUp(int32_t id, int64_t* R, int* truth, int* result) {
        if constexpr (!BODY) {
            const FlatHand& h = u->flatHands[size_t(id)];
            if (h.resume >= 0) {
                // A statement without a compiled form, alone.
                if (replay.count > 0) DropCalls();
                Flow f = F_STOP;
                if (ToGeneral(R) && Alone(FlatStmt(h.block, h.pos), h.block, h.pos, R, &f)) return h.resume;
                *result = Tail(f, true, R, truth) ? 1 : 0;
                return -1;
            }
            *result = Hand(id, R, truth) ? 1 : 0;
            return -1;
        } else {
            const FlatHand& h = u->flatHands[size_t(id)];
            // (The builtin calls made in a statement handed over are
            // replayed, those of a statement before it forgotten, as Hand.)
            if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
            switch (h.kind) {
                case H_STOP:
                    ToGeneral(R);
                    *result = F_STOP;
                    return -1;
                case H_LOOP: *result = Resumed(h.block, h.pos, h.phase, R); return -1;
                case H_AFTER: *result = ToGeneral(R) ? Next(h.block, h.pos, R) : F_STOP; return -1;
                default:  // H_FROM
                    if (h.resume < 0) {
                        *result = From(h.block, h.pos, R);
                        return -1;
                    }
                    // An assignment, step, element store or declaration alone
                    // by the statements, the call on its registers after it
                    // when they can hold what it left.
                    if (!ToGeneral(R)) {
                        *result = F_STOP;
                        return -1;
                    }
                    if (const Stmt& s = FlatStmt(h.block, h.pos); s.kind == S_OPAQUE) {
                        Flow f;
                        if (Alone(s, h.block, h.pos, R, &f)) return h.resume;
                        *result = f;
                        return -1;
                    }
                    if (StatementAlone(FlatStmt(h.block, h.pos), R)) return h.resume;
                    *result = Stopping() ? F_STOP : Next(h.block, h.pos, R);
                    return -1;
            }
        }
    }

    // The script's binary operators by small form.
    static constexpr ValueBinaryOp kBinaryOps[] = {
        nullptr,      Value_Add,      Value_Subtract,   Value_Multiply,  Value_Divide,
        Value_Modulo, Value_Less,     Value_LessEqual,  Value_Greater,   Value_GreaterEqual,
        Value_Equal,  Value_NotEqual, Value_LogicalAnd, Value_LogicalOr, Value_BitOr,
        Value_BitXor, Value_BitAnd,   Value_ShiftRight, Value_ShiftLeft,
    };

    // A product or quotient of small numbers that is zero: the small forms
    // leave it to the operator, whose zero takes its sign from the operands'
    // signs. A register's small number stands for its canonical record (a
    // zero the positive one), so where no operand is negative (a quotient's
    // divisor positive) the operator gives the positive zero of its bigfloat
    // result, which is the register's 0. A negative zero is the operator's,
    // unless the instruction's zero goes only where its sign is never
    // observed (anyZero): then any zero is the register's 0.
    __attribute__((noinline)) static bool ZeroOutcome(const FlatInsn& i, int64_t* R, uint8_t* T) {
        uint8_t lt = T[i.a], rt = T[i.b];
        if (i.rule != TAG_BIGFLOAT || !Type_IsNumeric(lt) || !Type_IsNumeric(rt)) return false;
        int64_t a = R[i.a], b = R[i.b];
        bool zero = i.sub == SOP_MUL ? (a == 0 || b == 0) && (i.anyZero || (a >= 0 && b >= 0))
                                     : a == 0 && (i.anyZero ? b != 0 : b > 0);
        if (!zero) return false;
        R[i.c] = 0;
        T[i.c] = VT_BIGFLOAT;
        return true;
    }

    // The binary operator of instruction i where its small form gives no
    // outcome: the script's own operator on the operands' values, into a
    // result of the tag the evaluator gives it. An outcome that is a small
    // number in its canonical record goes into the register as one; another
    // is left there as a value when the instruction's outcome is taken by
    // F_VBIN (i.value). False, nothing kept: the instruction gives up (the
    // operators change nothing but their result).
    // ZeroOutcome of a product or quotient with an operand zero.
    __attribute__((always_inline)) static bool ZeroProduct(const FlatInsn& i, int64_t* R, uint8_t* T) {
        // (SOP_MUL and SOP_DIV are adjacent forms.)
        return uint8_t(i.sub - SOP_MUL) <= uint8_t(SOP_DIV - SOP_MUL) && (R[i.a] == 0 || R[i.b] == 0) &&
               ZeroOutcome(i, R, T);
    }
    __attribute__((noinline)) bool BinGeneral(const FlatInsn& i, int64_t* R, uint8_t* T) {
        if (T[i.a] == VT_QUOTIENT || T[i.b] == VT_QUOTIENT || i.sub == SOP_NONE || i.sub > SOP_SHIFT_LEFT) return false;
        if (ZeroProduct(i, R, T)) return true;
        bool ownL, ownR;
        ScriptValue* l = Operand(i.a, R, T, &ownL);
        ScriptValue* r = Operand(i.b, R, T, &ownR);
        // (The evaluator's "+" and "-" of a string give a string.)
        uint8_t tag = i.rule == TAG_LARGER && (l->tag == VT_STRING || r->tag == VT_STRING)
                          ? uint8_t(VT_STRING)
                          : Small_ResultTag(i.rule, l->tag, r->tag);
        ScriptValue* res = Value_New(tag);
        kBinaryOps[i.sub](ip, l, r, res);
        if (ownL) Value_Free(l);
        if (ownR) Value_Free(r);
        return Outcome(i, R, T, res);
    }
    // A new outcome res of instruction i into its register: a small number
    // in its canonical record as one, another kept as a value when i's
    // outcome is taken as one; false (res freed) otherwise.
    bool Outcome(const FlatInsn& i, int64_t* R, uint8_t* T, ScriptValue* res) {
        int64_t k;
        if (res->status == 0 && Value_ReadSmallCanonical(res, &k)) {
            R[i.c] = k;
            T[i.c] = res->tag;
            Value_Free(res);
            return true;
        }
        if (res->status != 0 || !i.value) {
            Value_Free(res);
            return false;
        }
        held.push_back(res);
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(res));
        T[i.c] = VT_VALUE;
        return true;
    }

    // BinGeneral of a loop pass's operator (FlatRun<M_LOOP> runs the pass's
    // code alone).
    template <Mode MODE> __attribute__((always_inline)) bool General(const FlatInsn& i, int64_t* R, uint8_t* T) {
        if constexpr (MODE == M_LOOP) return PassGeneral(i, R, T);
        else return BinGeneral(i, R, T);
    }
    __attribute__((noinline)) bool PassGeneral(const FlatInsn& i, int64_t* R, uint8_t* T) {
        if (T[i.a] == VT_QUOTIENT || T[i.b] == VT_QUOTIENT || i.sub == SOP_NONE || i.sub > SOP_SHIFT_LEFT) return false;
        if (T[i.a] == VT_VALUE || T[i.b] == VT_VALUE) return BinGeneral(i, R, T);
        if (ZeroProduct(i, R, T)) return true;
        if (uint8_t(i.sub - SOP_ADD) <= uint8_t(SOP_DIV - SOP_ADD)) {
            int done = PassArith(i, R, T);
            if (done >= 0) return done != 0;
        }
        return PassBin(i, R, T);
    }
    // A pass's "+", "-", "*" or "/" of two numbers (small numbers or the
    // records referred to): the operator's arithmetic on their records where
    // they are (a small number's in its register's record), into the
    // register's result record as PassBin keeps it, without a value for an
    // operand. Two small numbers take the operators' small outcome first,
    // the float results' included, without any record. -1: an operand is
    // no number (PassBin's).
    int PassArith(const FlatInsn& i, int64_t* R, uint8_t* T) {
        const bool ls = !(T[i.a] & kNotSmall), rs = !(T[i.b] & kNotSmall);
        const ScriptValue* lv = ls ? nullptr : SlotValue(R[i.a]);
        const ScriptValue* rv = rs ? nullptr : SlotValue(R[i.b]);
        const uint8_t lt = ls ? T[i.a] : lv->tag, rt = rs ? T[i.b] : rv->tag;
        if (!Type_IsNumeric(lt) || !Type_IsNumeric(rt)) return -1;
        const uint8_t tag = Small_ResultTag(i.rule, lt, rt);
        bool tried = false;
        if (ls && rs && !Value_GeneralPathOnly()) {
            // As the operator reads two small numbers (their canonical records).
            using namespace small_ops;
            static constexpr Arith kArith[] = {Arith::Add, Arith::Sub, Arith::Mul, Arith::Div};
            const Arith op = kArith[i.sub - SOP_ADD];
            int64_t out, k;
            if (ArithOutcome(op, Type_IsInteger(lt), R[i.a], Type_IsInteger(rt), R[i.b], tag, &out) ||
                RealArithOutcome(op, R[i.a], R[i.b], tag, &out)) {
                if (!SmallExactOf(tag, out, &k)) return -1;  // (a record: the operator's)
                R[i.c] = k;
                T[i.c] = tag;
                return 1;
            }
            tried = true;
        }
        const BigFloat& a = ls ? SmallRecord(i.a, R[i.a]) : NumberOf(lv);
        const BigFloat& b = rs ? SmallRecord(i.b, R[i.b]) : NumberOf(rv);
        if (i.x >= 0 && tag == VT_BIGFLOAT) {
            // (The assignment copies a real outcome into a real variable's
            // record as it is.)
            ScriptValue* var = loopRecords[i.x];
            if (var && Type_IsReal(var->tag) &&
                Value_ArithmeticBigFloat(SmallOp(i.sub), lt, a, rt, b, &var->real, tried)) {
                int64_t k;
                if (Value_ReadSmallCanonical(var, &k)) {
                    R[i.c] = k;
                    T[i.c] = VT_BIGFLOAT;
                } else {
                    R[i.c] = int64_t(reinterpret_cast<intptr_t>(var));
                    T[i.c] = VT_VALUE_REF;
                }
                return 1;
            }
        }
        ScriptValue* res = ResultRecord(i.c, tag);
        Value_ArithmeticOf(ip, SmallOp(i.sub), lt, a, rt, b, res, tried);
        return PassOutcome(i, R, T, res) ? 1 : 0;
    }
    // A number value's record (its integer field for an integer tag).
    static const BigFloat& NumberOf(const ScriptValue* v) {
        return Type_IsInteger(v->tag) ? static_cast<const BigFloat&>(v->integer) : v->real;
    }
    // The canonical record of register x's small number k, in the record
    // the run keeps for the register (its words above the low 64 bits stay
    // zero: only small numbers are written into it).
    const BigFloat& SmallRecord(int32_t x, int64_t k) {
        if (!smallRecords) smallRecords.reset(new BigFloat[size_t(kFlatRegs)]());
        BigFloat& r = smallRecords[size_t(x)];
        Value_SetInt64RecordLow(r, k);
        return r;
    }
    // The outcome of a pass's operator in register i.c's result record res:
    // a small number in its canonical record as one, another referred to
    // when the instruction's outcome may be a value. False: it gives up.
    bool PassOutcome(const FlatInsn& i, int64_t* R, uint8_t* T, ScriptValue* res) {
        int64_t k;
        if (res->status != 0) return false;
        if (Value_ReadSmallCanonical(res, &k)) {
            R[i.c] = k;
            T[i.c] = res->tag;
            return true;
        }
        if (!i.value) return false;
        R[i.c] = int64_t(reinterpret_cast<intptr_t>(res));
        T[i.c] = VT_VALUE_REF;
        return true;
    }
    // A pass's operator whose operands the run keeps (a value referred to
    // or a small number, boxed): a number outcome in the register's result
    // record.
    bool PassBin(const FlatInsn& i, int64_t* R, uint8_t* T) {
        const ScriptValue* l = T[i.a] == VT_VALUE_REF ? SlotValue(R[i.a]) : Boxed(i.a, R, T);
        const ScriptValue* r = T[i.b] == VT_VALUE_REF ? SlotValue(R[i.b]) : Boxed(i.b, R, T);
        if (l->tag == VT_STRING || r->tag == VT_STRING) {
            // (A string's outcome is a new value, as BinGeneral makes it.)
            uint8_t tag = i.rule == TAG_LARGER ? uint8_t(VT_STRING) : Small_ResultTag(i.rule, l->tag, r->tag);
            ScriptValue* res = Value_New(tag);
            kBinaryOps[i.sub](ip, l, r, res);
            return Outcome(i, R, T, res);
        }
        ScriptValue* res = ResultRecord(i.c, Small_ResultTag(i.rule, l->tag, r->tag));
        kBinaryOps[i.sub](ip, l, r, res);
        return PassOutcome(i, R, T, res);
    }

    // Register x as a value: the value it holds, taken from the run (the
    // caller then owns it), the string it refers to (*owned false: only
    // read), or a new one of its small number. owned null: only the first.
    ScriptValue* Operand(int32_t x, const int64_t* R, const uint8_t* T, bool* owned) {
        if (owned) *owned = T[x] != VT_VALUE_REF;
        if (T[x] == VT_VALUE) {
            ScriptValue* v = SlotValue(R[x]);
            for (size_t k = held.size(); k-- > 0;)
                if (held[k] == v) {
                    held.erase(held.begin() + ptrdiff_t(k));
                    break;
                }
            return v;
        }
        if (T[x] == VT_VALUE_REF) return SlotValue(R[x]);
        ScriptValue* v = Value_New(T[x]);
        Value_SetSmall(v, R[x]);
        return v;
    }

    static ScriptValue* SlotValue(int64_t k) { return reinterpret_cast<ScriptValue*>(intptr_t(k)); }

    // Whether slot x of the running call is a string parameter reading its
    // caller's record in place (Frame::lent).
    bool LentSlot(int32_t x) const { return frame && x >= 0 && x < 32 && ((frame->lent >> x) & 1u) != 0; }
    // Slot x's string made the call's own (a copy of the lent record), for a
    // write.
    __attribute__((noinline, cold)) ScriptValue* OwnLent(int32_t x, int64_t* R) {
        R[x] = int64_t(reinterpret_cast<intptr_t>(Value_Copy(SlotValue(R[x]))));
        frame->lent &= ~(1u << x);
        return SlotValue(R[x]);
    }
    // Frees what slot x of the running call owns, before a new value is
    // stored there (a lent record is left to its caller).
    void FreeSlot(int32_t x, int64_t* R) {
        if (LentSlot(x)) frame->lent &= ~(1u << x);
        else if (R[x]) Value_Free(SlotValue(R[x]));
    }

    // F_PLENGTH: "name.length" of an array parameter as the binding
    // declares it from the call's copy, the size of its one dimension (an
    // empty copy is left to the statements).
    __attribute__((noinline)) bool ParamLength(const FlatInsn& i, int64_t* R, uint8_t* T) const {
        const PassedArray* a = arrays[i.b];
        if (a->sizes[0] <= 0) return false;
        R[i.c] = a->sizes[0];
        T[i.c] = VT_INT;
        return true;
    }

    // F_STRLEN: builtin strlen's int of a string variable.
    __attribute__((noinline, cold)) static void Measure(const FlatInsn& i, int64_t* R, uint8_t* T) {
        // (A string a run measures is mostly one made since its NUL bytes
        // were last known: scanned at once.)
        R[i.c] = Value_TextLengthScanned(SlotValue(R[i.a]));
        T[i.c] = VT_INT;
    }

    // F_SDECL, F_SSET: a string local declared (or a string variable
    // assigned) from a string, its own copy or the value an operator left
    // (F_SAPPEND, taken by the same instruction's case, appends).
    // False (nothing done) when the register holds no string.
    __attribute__((noinline, cold)) bool SetString(const FlatInsn& i, int64_t* R, const uint8_t* T) {
        if (i.op == F_SAPPEND) {
            // (A parameter that reads its argument in place appends to a copy
            // of its own; "s += s" reads that copy.)
            if (__builtin_expect(LentSlot(i.a), 0) && SlotValue(R[i.a])->tag == VT_STRING) OwnLent(i.a, R);
            return AppendString(i, R, T);
        }
        ScriptValue* v = i.b >= 0 && T[i.b] == VT_VALUE_REF ? TakeCallValue(SlotValue(R[i.b])) : nullptr;
        if (!v) v = i.b >= 0 ? OwnString(i.b, R, T) : Value_NewEmptyString();
        if (!v && i.b >= 0 && !(T[i.b] & kNotSmall)) v = NumberText(i.b, R, T);
        if (!v) return false;
        FreeSlot(i.a, R);
        R[i.a] = int64_t(reinterpret_cast<intptr_t>(v));
        if (i.op == F_SDECL) frame->declared = i.a + 1;
        return true;
    }

    // An element read for a builtin's argument that holds no small number:
    // a string element's record, given where it is kept (the cell holding
    // it as a record from then on, as the builtin argument readers give it).
    __attribute__((noinline, cold)) static bool ElementText(ArrayCell* c, int64_t* R, uint8_t* T, int32_t x) {
        if (!c || c->tag != VT_STRING) return false;
        R[x] = int64_t(reinterpret_cast<intptr_t>(ArrayCell_Box(*c)));
        T[x] = VT_VALUE_REF;
        return true;
    }

    // F_VSET: a loop's number variable assigned the number of register b as
    // the assignment converts it: a small number (or a fraction's integer
    // part into an integer variable) as F_SET stores it; a value converted
    // into the variable's record, the register holding the record unless it
    // is a small number then. A variable that does not hold its record takes
    // only an outcome that is small. False (nothing stored): the statements'.
    __attribute__((noinline)) bool SetNumber(const FlatInsn& i, int64_t* R, uint8_t* T, const int64_t* D) {
        const LoopVar& v = u->vars[size_t(i.a)];
        uint8_t t = T[i.b];
        if (!(t & kNotSmall)) {
            R[i.a] = R[i.b];
            T[i.a] = v.tag;
            return true;
        }
        if (t == VT_QUOTIENT) {
            int64_t k;
            if (!Type_IsInteger(v.tag) || !Value_QuotientAssigned(R[i.b], D[i.b], &k)) return false;
            R[i.a] = k;
            T[i.a] = v.tag;
            return true;
        }
        if (t != VT_VALUE && t != VT_VALUE_REF) return false;
        const ScriptValue* x = SlotValue(R[i.b]);
        if (!x || !Type_IsNumeric(x->tag)) return false;
        ScriptValue* var = loopRecords[i.a];
        ScriptValue* target = v.held ? var : Value_New(v.tag);
        // (A number of the variable's class is its record copied, as the
        // assignment converts it.)
        if (x == target) {
        } else if (Type_IsReal(x->tag) && Type_IsReal(target->tag)) {
            target->real = x->real;
        } else if (Type_IsInteger(x->tag) && Type_IsInteger(target->tag)) {
            target->integer = x->integer;
        } else {
            Value_AssignConverted(ip, target, x);
        }
        if (t == VT_VALUE) Value_Free(Operand(i.b, R, T, nullptr));
        int64_t k;
        if (Value_ReadSmallCanonical(target, &k)) {
            R[i.a] = k;
            T[i.a] = v.tag;
        } else if (v.held) {
            R[i.a] = int64_t(reinterpret_cast<intptr_t>(var));
            T[i.a] = VT_VALUE_REF;
        } else {
            Value_Free(target);
            return false;
        }
        if (target != var) Value_Free(target);
        return true;
    }

    // F_SAPPEND: "s += a" for its effect, s a string variable (a function's
    // string local or parameter, or a loop's string variable, whose register
    // refers to the record): a's text appended to s's in place, as the sum
    // and the assignment would store it (a number by its text; s itself
    // read before it grows). False (nothing done) when there is no string
    // to append to or a's register holds a fraction.
    // With d set, "s = s + a + b ...": the d registers at flatArgs[b..],
    // each checked before any is appended.
    bool AppendString(const FlatInsn& i, const int64_t* R, const uint8_t* T) {
        ScriptValue* var = SlotValue(R[i.a]);
        if (!var || var->tag != VT_STRING) return false;
        int32_t count = i.d > 0 ? i.d : 1;
        const int32_t* regs = i.d > 0 ? &u->flatArgs[size_t(i.b)] : &i.b;
        for (int32_t k = 0; k < count; ++k) {
            int32_t x = regs[k];
            if (T[x] == VT_QUOTIENT || ((T[x] & kNotSmall) && !R[x])) return false;
        }
        for (int32_t k = 0; k < count; ++k) {
            bool owned;
            ScriptValue* piece = Operand(regs[k], R, T, &owned);
            Value_AppendConverted(ip, var, piece);
            if (owned) Value_Free(piece);
        }
        return true;
    }

    // A new string holding the text of the small number in register x, as
    // an assignment to a string variable converts it.
    ScriptValue* NumberText(int32_t x, const int64_t* R, const uint8_t* T) {
        ScriptValue* n = Value_New(T[x]);
        Value_SetSmall(n, R[x]);
        ScriptValue* v = Value_NewEmptyString();
        Value_AssignConverted(ip, v, n);
        Value_Free(n);
        return v;
    }

    // The string a call of this statement gave (which the statement's record
    // of its calls holds until the statement ends), taken from that record
    // for a store that ends the statement; null when v is no such value.
    ScriptValue* TakeCallValue(ScriptValue* v) {
        if (!v || v->tag != VT_STRING) return nullptr;
        for (int32_t k = 0; k < replay.count; ++k)
            if (replay.calls[k].value == v) {
                replay.calls[k].value = nullptr;
                return v;
            }
        return nullptr;
    }

    // F_SSET of a loop's string variable (F_SAPPEND: appended to): its record takes the string of
    // register b as the assignment stores it (a value the run holds, or one
    // a call gave, given its text; another copied). False (nothing done)
    // when the register holds no string.
    __attribute__((noinline, cold)) bool LoopSetString(const FlatInsn& i, const int64_t* R, const uint8_t* T) {
        if (i.op == F_SAPPEND) return AppendString(i, R, T);
        uint8_t t = T[i.b];
        if (!(t & kNotSmall)) {
            // A small number: its text, as the assignment converts it.
            ScriptValue* n = NumberText(i.b, R, T);
            Value_MoveText(loopRecords[i.a], n);
            Value_Free(n);
            return true;
        }
        if (t != VT_VALUE && t != VT_VALUE_REF) return false;
        ScriptValue* v = SlotValue(R[i.b]);
        if (!v || v->tag != VT_STRING) return false;
        ScriptValue* var = loopRecords[i.a];
        if (t == VT_VALUE_REF) {
            // (The value a call gave, which the statement's record of its
            // calls holds until the statement ends.)
            for (int32_t k = 0; k < replay.count; ++k)
                if (replay.calls[k].value == v) {
                    replay.calls[k].value = nullptr;
                    Value_MoveText(var, v);
                    Value_Free(v);
                    return true;
                }
            Value_AssignConverted(ip, var, v);
            return true;
        }
        v = Operand(i.b, R, T, nullptr);
        Value_MoveText(var, v);
        Value_Free(v);
        return true;
    }

    // F_CALLB: a loop's call of a function with a body (or a function
    // body's, one level deeper than its own call), made as FlatCall
    // makes a body's call (its arguments bound as the call binds them, a
    // string parameter taking its argument's text), the call and its value
    // kept in the statement's record of its calls, to be replayed if the
    // statement is handed over later (the statements meet the call at its
    // site and take the value). Its value into register c: a small number
    // as it is; a string function's other value referred to (the record
    // keeps it); any other the instruction gives up on. 1: the call made;
    // 0: the instruction gives up (nothing done, or the call made and kept
    // for the statements); -1: a stop request met in the call. A call
    // statement's (sub 1) value goes, and the record keeps none.
    // The arrays a loop's call passes whole (V_PASSED), each read where the
    // call is made: owned until the call ends.
    struct PassedRead {
        PassedArray* records[kParams];
        int32_t count = 0;  // (records set: none until Read)
        ~PassedRead() {
            if (__builtin_expect(count != 0, 0)) Release();
        }
        __attribute__((noinline)) void Release() {
            for (int32_t x = 0; x < count; ++x)
                if (records[x]) PassedArray_Release(records[x]);
        }
        // False (the call is the statements' to make) when one is not a
        // whole row its parameter binds, or the queue would not hold them.
        __attribute__((noinline)) bool Read(Interpreter* ip, const FuncUnit* u, const Func& callee, const FlatInsn& i,
                                            int32_t count) {
            int64_t queued = 0;
            std::fill(records, records + count, nullptr);
            this->count = count;
            for (int32_t x = 0; x < count; ++x) {
                if (callee.paramKinds[x] != P_ARRAY) {
                    ++queued;
                    continue;
                }
                static thread_local ArrayRef ref;
                ArrayRef_Whole(&ref, u->vars[size_t(u->flatArgs[size_t(i.a + x)])].name, 1);
                PassedArray* a = records[x] = PassedArray_Acquire();
                Interpreter_ReadPassedArray(ip, &ref, a);
                if (!OneRow(a) || a->count == 0 || !PassedArray_Bindable(ip, a, 1, callee.paramTags[x])) return false;
                queued += PassedArray_QueueLength(a);
            }
            return queued <= kValueStoreUsable;
        }
    };

    // (ARRAYS: the call passes arrays whole, F_CALLBA.)
    template <bool ARRAYS> __attribute__((noinline)) int CallBody(const FlatInsn& i, int64_t* R, uint8_t* T) {
        const Func& callee = u->funcs[size_t(i.b)];
        if (replay.count >= BuiltinReplay::kCalls) return 0;
        int64_t args[kParams];
        // (Only a string parameter's entry is read: set below.)
        alignas(CallArgument) unsigned char room[sizeof(CallArgument) * kParams];
        CallArgument* given = reinterpret_cast<CallArgument*>(room);
        for (int32_t x = 0; x < i.d; ++x) {
            int32_t r = u->flatArgs[size_t(i.a + x)];
            if (callee.paramKinds[x] == P_STRING) {
                if ((T[r] != VT_VALUE && T[r] != VT_VALUE_REF) || !SlotValue(R[r]) || SlotValue(R[r])->tag != VT_STRING)
                    return 0;
                args[x] = 0;
            } else if (ARRAYS && callee.paramKinds[x] == P_ARRAY) {
                args[x] = 0;
            } else if ((T[r] & kNotSmall) || !Bound(callee.paramTags[x], Small{R[r], T[r], 0}, &args[x])) {
                return 0;
            }
        }
        // An array passed whole: read now, as the statements read it where
        // they make the call, and bound as the general call binds it (the
        // call's own record, released when it ends).
        PassedRead passed;
        if (ARRAYS && !passed.Read(ip, u, callee, i, callee.paramCount)) return 0;
        PassedArray* const* arrays = ARRAYS ? passed.records : nullptr;
        for (int32_t x = 0; x < i.d; ++x) {
            if (callee.paramKinds[x] != P_STRING) continue;
            int32_t r = u->flatArgs[size_t(i.a + x)];
            new (&given[x]) CallArgument{};
            given[x].borrowed = T[r] == VT_VALUE_REF;
            given[x].lent = given[x].borrowed && ((i.rule >> x) & 1);
            given[x].value = given[x].borrowed ? SlotValue(R[r]) : Operand(r, R, T, nullptr);
        }
        int32_t height = ip->returnCount;
        uint32_t before = materialised;
        int r;
        if (__builtin_expect(replay.count == 0 && held.empty(), 1)) {
            r = FlatCall(callee, args, frame ? frame->depth + 1 : 1, given, arrays, ARRAYS);
            EndReplay();  // (what the callee's statements left)
            if (!held.empty()) ReleaseHeld();
        } else {
            // (The callee's statements keep their own calls and values.)
            BuiltinReplay outer = replay;
            uint8_t outerSmall = replaySmall;
            // (The callee's calls write the small values from the first on.)
            Small outerNumbers[BuiltinReplay::kCalls];
            std::copy(replayNumbers, replayNumbers + BuiltinReplay::kCalls, outerNumbers);
            replay.count = replay.next = 0;
            replaySmall = 0;
            std::vector<ScriptValue*> outerHeld;
            outerHeld.swap(held);
            r = FlatCall(callee, args, frame ? frame->depth + 1 : 1, given, arrays, ARRAYS);
            EndReplay();
            if (!held.empty()) ReleaseHeld();
            held.swap(outerHeld);
            replay = outer;
            replaySmall = outerSmall;
            std::copy(outerNumbers, outerNumbers + BuiltinReplay::kCalls, replayNumbers);
        }
        if (r == -1) {
            for (int32_t x = 0; x < i.d; ++x)
                if (callee.paramKinds[x] == P_STRING && !given[x].borrowed) Value_Free(given[x].value);
            return 0;
        }
        if (r == -2) return -1;
        if (i.sub == 1) {
            // A call statement: its value goes (the statements replaying it
            // drop none).
            DropRetValue();
            ret.tag = 0;
            Interpreter_DropReturnValues(ip, height);
            ip->returning = false;
            ip->calledReturnType = callee.returnType;
            replay.calls[replay.count++] =
                BuiltinReplay::Call{u->callSites[size_t(i.x)], u->callSites[size_t(i.x)], nullptr, nullptr};
            return materialised != before && !rebind(rebindContext) ? 0 : 1;
        }
        // The value, as the call leaves it (EvalCallValue: none reads as the empty text).
        ScriptValue* v = nullptr;
        bool small = r == 1 && ret.tag != VT_VALUE;
        if (r == 1 && !small) {
            v = retValue;
            retValue = nullptr;
        } else if (r != 1) {
            v = ip->returnCount > height ? Interpreter_PopReturnValue(ip) : Value_NewEmptyString();
        }
        Interpreter_DropReturnValues(ip, height);
        ip->returning = false;
        ip->calledReturnType = callee.returnType;
        int32_t k = replay.count++;
        replay.calls[k] = BuiltinReplay::Call{u->callSites[size_t(i.x)], u->callSites[size_t(i.x)], v, nullptr};
        if (small) {
            replaySmall |= uint8_t(1u << k);
            replayNumbers[k] = ret;
            R[i.c] = ret.k;
            T[i.c] = ret.tag;
        } else if (!v) {
            // (A return whose expression had no value: the statements take
            // the call's value, none, from the replay and fail as the text
            // does.)
            return 0;
        } else if (Value_ReadSmallCanonical(v, &R[i.c])) {
            T[i.c] = v->tag;
        } else if (callee.returnType == VT_STRING) {
            R[i.c] = int64_t(reinterpret_cast<intptr_t>(v));
            T[i.c] = VT_VALUE_REF;
        } else {
            return 0;
        }
        // (A call materialised may have changed what the run found.)
        if (materialised != before && !rebind(rebindContext)) return 0;
        return 1;
    }

    // F_RETV: the value of register a returned (ret, retValue); a string
    // variable's value goes with it (the call ends).
    __attribute__((noinline, cold)) void ReturnValue(const FlatInsn& i, int64_t* R, const uint8_t* T) {
        ret.tag = 0;
        DropRetValue();
        if (!(T[i.a] & kNotSmall)) {
            ret = Small{R[i.a], T[i.a], 0};
            return;
        }
        if (T[i.a] == VT_VALUE) {
            retValue = Operand(i.a, R, T, nullptr);
        } else {
            retValue = SlotValue(R[i.a]);
            // (A variable's own string goes with the call; a lent one, or a
            // literal, is copied.)
            if (i.a < frame->fn->slotCount && !LentSlot(i.a)) R[i.a] = 0;
            else retValue = Value_Copy(retValue);
        }
        if (retValue) ret.tag = VT_VALUE;
    }

    // Register x as a string the caller owns (a copy of one it refers to),
    // or null when it holds no string (nothing taken).
    ScriptValue* OwnString(int32_t x, const int64_t* R, const uint8_t* T) {
        if (!(T[x] == VT_VALUE || T[x] == VT_VALUE_REF) || !SlotValue(R[x]) || SlotValue(R[x])->tag != VT_STRING)
            return nullptr;
        return T[x] == VT_VALUE ? Operand(x, R, T, nullptr) : Value_Copy(SlotValue(R[x]));
    }

    void DropRetValue() {
        if (retValue) Value_Free(retValue);
        retValue = nullptr;
    }

    // Frees the values held.
    __attribute__((noinline, cold)) void ReleaseHeld() {
        for (ScriptValue* v : held) Value_Free(v);
        held.clear();
    }

    // A call's registers live in one block on the native stack (R, then D,
    // then the tags T): its size for fn.
    static size_t RegisterBytes(const Func& fn) { return size_t(fn.flatRegs) * (2 * sizeof(int64_t) + 1); }

    // A call's registers at its start: its slots' tags, its literals, its
    // arguments.
    __attribute__((always_inline)) void StartRegisters(const Func& fn, const int64_t* args, int64_t* R,
                                                       uint8_t* T) const {
        const FuncUnit::FlatInit* e = u->flatInits.data() + fn.flatInit;
        for (const FuncUnit::FlatInit* end = e + fn.flatInitCount; e != end; ++e) {
            R[e->reg] = e->k;
            T[e->reg] = e->tag;
        }
        for (int32_t x = 0; x < fn.paramCount; ++x) R[x] = args[x];
    }

    // A real of tag t (k, or the fraction k / d) into an integer parameter:
    // its integer part, as the general call binds the real (the text of a
    // negative fraction above -1 keeps the sign of its zero: that one is the
    // text's to bind), when the type holds that integer as it is (any other
    // is the text's to narrow).
    __attribute__((noinline)) static bool RealArgument(uint8_t tag, uint8_t t, int64_t k, int64_t d, int64_t* out) {
        if (t == VT_QUOTIENT && !Value_QuotientAssigned(k, d, &k)) return false;
        if (t != VT_QUOTIENT && !Type_IsNumeric(t)) return false;
        return Value_NarrowSmallInt64(tag, k, out) && *out == k;
    }

    // A small integer into an integer parameter: its narrowed number
    // (Value_NarrowSmallInt64, an int's in place).
    __attribute__((always_inline)) static bool NarrowArgument(uint8_t tag, int64_t k, int64_t* out) {
        if (tag == VT_INT && k >= INT32_MIN && k <= INT32_MAX) {
            *out = k;
            return true;
        }
        return Value_NarrowSmallInt64(tag, k, out);
    }

    // A function of "if" and "return" only called by flat code with its
    // arguments (narrowed to its parameters; a string's its length) and
    // array arguments: as Call, its registers on the native stack. False
    // when it is abandoned (nothing done).
    __attribute__((noinline)) bool FlatPure(const Func& fn, const int64_t* args, PassedArray* const* given,
                                            Small* out) {
        if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
            reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
            return false;
        ScriptLock_Tick();  // lets other script threads take their turn now and then
        auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
        int64_t* D = R + fn.flatRegs;
        auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
        StartRegisters(fn, args, R, T);
        PassedArray* const* saved = arrays;
        arrays = given;
        --depthRoom;
        int r = FlatRun<M_PURE>(fn.flatEntry, R, T, D, nullptr);
        ++depthRoom;
        arrays = saved;
        if (r != 1) return false;
        *out = ret;
        return true;
    }

    // The run's first call of a function of "if" and "return" only, made by
    // the name given from the statements: as FlatPure, 1 when it returned
    // *out, 0 when it is abandoned (nothing done). Where its run gives up at
    // an instruction of its own (an operator without a small outcome, or a
    // call it makes that gave up: nothing of that call is done, and the
    // statements make it again), the call is materialised there with its
    // parameters as they are bound, and the statements run it from that
    // statement on, as they run the call's body: 2, its value (if any) then
    // on the return stack. (A string parameter, of which the run keeps only
    // the length, keeps the call from being materialised: abandoned.)
    __attribute__((noinline)) int PureCall(const Func& fn, std::string_view name, const int64_t* args,
                                           PassedArray* const* given, Small* out, CallPlan* plan) {
        if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
            reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
            return 0;
        ScriptLock_Tick();  // lets other script threads take their turn now and then
        auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
        int64_t* D = R + fn.flatRegs;
        auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
        StartRegisters(fn, args, R, T);
        arrays = given;
        pureFail = -1;
        --depthRoom;
        int r = FlatRun<M_PURE>(fn.flatEntry, R, T, D, nullptr);
        ++depthRoom;
        if (r == 1) {
            *out = ret;
            return 1;
        }
        if (pureFail < 0 || name.empty() || Interpreter_StopRequested(ip)) return 0;
        for (int32_t x = 0; x < fn.paramCount; ++x)
            if (fn.paramKinds[x] == P_STRING) return 0;
        // (Its instructions give up only at the hand-over of a statement,
        // "if" or "return", which the statements then take to the call's end.)
        const FlatHand& h = u->flatHands[size_t(pureFail)];
        if (h.kind != H_FROM || h.resume >= 0 || !FlatStmt(h.block, h.pos).at) return 0;
        // (The builtin calls made in the statement handed over are replayed,
        // those of a statement before it forgotten.)
        if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
        // Once only, as for a run abandoned: the calls the statements make
        // from here on (the call's own, one level deeper, among them) are
        // the general path's, not each a compiled run given up again. (The
        // caller keeps the unit while this run ends.)
        plan->fastState = -1;
        plan->fastUnit.reset();
        PlanStatsGivenUp(ip, FlatStmt(h.block, h.pos).at, "a statement without a small outcome", {}, "function");
        Frame f{&fn, R, fn.paramCount, 1};
        f.arrays = given;
        f.name = name;
        frame = &f;
        general = false;
        Flow flow = From(h.block, h.pos, R);
        (void)flow;
        EndReplay();
        if (general) EndMaterialised(f);
        frame = nullptr;
        general = false;
        return 2;
    }

    // The records a call's array parameters read: those its body stores
    // into its own settled copies (ownsArrays: the records given, settled in
    // place), released when the call ends.
    struct OwnArrays {
        PassedArray* records[kParams];
        PassedArray* copies[kParams];
        int32_t count = 0;
        ~OwnArrays() {
            if (__builtin_expect(count != 0, 0)) Release();
        }
        __attribute__((noinline)) void Release() {
            for (int32_t x = 0; x < count; ++x) PassedArray_Release(copies[x]);
        }
        // False (nothing changed) when a record cannot be settled.
        __attribute__((noinline)) bool Take(const Func& fn, PassedArray* const* passed, bool ownsArrays) {
            for (int32_t x = 0; x < fn.paramCount; ++x) {
                if (fn.paramKinds[x] != P_ARRAY) continue;
                records[x] = passed[x];
                if (!((fn.arraysWritten >> x) & 1)) continue;
                if (!PassedArray_Settles(passed[x], fn.paramTags[x])) return false;
                if (!ownsArrays) records[x] = copies[count++] = PassedArray_Copy(passed[x]);
            }
            for (int32_t x = 0; x < fn.paramCount; ++x)
                if ((fn.arraysWritten >> x) & 1) PassedArray_Settle(records[x], fn.paramTags[x]);
            return true;
        }
    };

    // A function with a body called with its arguments (narrowed to its
    // parameters), its registers on the native stack: 1 when it returned a
    // value (ret), 0 when it ended without one or was materialised (its
    // value, if any, then on the return stack), -1 when it is not entered
    // (nothing done: the general call meets the depth, the stack or the stop
    // request that kept it out), -2 at a stop request met inside. A string
    // parameter is bound to the string of its argument in given (taken
    // unless borrowed, once entered); the call's strings go when it ends.
    // An array parameter reads the record in passed (by slot), which the
    // caller keeps: nothing of the unit stores into it (materialised, the
    // call binds a copy of it); one the body stores into is a copy of it
    // (ownsArrays: the record itself, the run's first call's own).
    __attribute__((noinline)) int FlatCall(const Func& fn, const int64_t* args, int32_t depth,
                                           const CallArgument* given = nullptr, PassedArray* const* passed = nullptr,
                                           bool ownsArrays = false) {
        if (depthRoom <= 0 || Interpreter_StopRequested(ip) ||
            reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackFloor)
            return -1;
        // An array parameter the body stores into is the call's own copy,
        // settled as the parameter binds it, made here where the general call
        // binds it (the run's first call owns its records already).
        OwnArrays own;
        if (__builtin_expect(fn.arraysWritten != 0, 0)) {
            if (!own.Take(fn, passed, ownsArrays)) return -1;
            passed = own.records;
        }
        auto* R = static_cast<int64_t*>(__builtin_alloca(RegisterBytes(fn)));
        int64_t* D = R + fn.flatRegs;
        auto* T = reinterpret_cast<uint8_t*>(D + fn.flatRegs);
        StartRegisters(fn, args, R, T);
        Frame f{&fn, R, fn.paramCount, depth};
        struct Strings {
            const Func& fn;
            int64_t* R;
            const Frame& f;
            ~Strings() {
                if (!fn.strings) return;
                for (int32_t x = 0; x < fn.slotCount; ++x)
                    if (fn.slotTags[x] == VT_STRING && R[x] && !(x < 32 && ((f.lent >> x) & 1u)))
                        Value_Free(SlotValue(R[x]));
            }
        } strings{fn, R, f};
        if (fn.strings)
            for (int32_t x = 0; x < fn.paramCount; ++x)
                if (fn.slotTags[x] == VT_STRING) {
                    const CallArgument* a = given ? &given[x] : nullptr;
                    if (a && a->borrowed && a->lent) {
                        R[x] = int64_t(reinterpret_cast<intptr_t>(a->value));
                        f.lent |= 1u << x;
                        continue;
                    }
                    ScriptValue* v = !a ? Value_NewEmptyString() : a->borrowed ? Value_Copy(a->value) : a->value;
                    R[x] = int64_t(reinterpret_cast<intptr_t>(v));
                }
        f.arrays = passed;
        Frame* outer = frame;
        bool outerGeneral = general;
        PassedArray* const* outerArrays = arrays;
        frame = &f;
        general = false;
        arrays = passed;
        --depthRoom;
        int r = FlatRun<M_BODY>(fn.flatEntry, R, T, D, nullptr);
        ++depthRoom;
        arrays = outerArrays;
        int result = r == F_STOP ? -2 : 0;
        if (general) {
            EndMaterialised(f);
        } else {
            g_bodyCalls.fetch_add(1, std::memory_order_relaxed);
            if (r == F_RETURN && ret.tag != 0) result = 1;
        }
        frame = outer;
        general = outerGeneral;
        return result;
    }

    const Stmt& FlatStmt(int32_t b, int32_t pos) const {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        return u->stmts[size_t(u->blockItems[size_t(blk.first + pos)])];
    }

    // The builtin call of instruction i, its values in registers
    // (CallGivenBuiltin).
    __attribute__((noinline)) bool FlatBuiltin(const FlatInsn& i, int64_t* R, const uint8_t* T, Small* out) {
        const Node& n = u->nodes[size_t(i.a)];
        const UnitBuiltin& b = u->calls[size_t(n.a)];
        Small values[kBuiltinArgs];
        for (size_t k = 0; k < b.kinds.size(); ++k) {
            int32_t r = u->flatArgs[size_t(i.b) + k];
            if (r >= 0) values[k] = Small{R[r], T[r], 0};
        }
        if (!CallGivenBuiltin(n, b, values, R, out, i.value)) return false;
        // (An operator's value given goes once the call is made.)
        for (size_t k = 0; k < b.kinds.size(); ++k) {
            int32_t r = u->flatArgs[size_t(i.b) + k];
            if (r >= 0 && T[r] == VT_VALUE) Value_Free(Operand(r, R, T, nullptr));
        }
        return true;
    }

    // The pass handed to the statements at the hand-over id (nothing of the
    // instruction that gave up done), the builtin calls made in the
    // statement handed over replayed (those of a statement before it
    // forgotten).
    __attribute__((noinline)) bool Hand(int32_t id, const int64_t* R, int* truth) {
        const FlatHand& h = u->flatHands[size_t(id)];
        if (replay.count > 0 && !KeepsCalls(h)) DropCalls();
        switch (h.kind) {
            case H_STOP: ToGeneral(R); return false;
            case H_TOP_TEST: return Tail(F_ON, false, R, truth);
            case H_TOP_STEP: return Tail(F_ON, true, R, truth);
            case H_FROM: return Tail(From(h.block, h.pos, R), true, R, truth);
            default:  // H_LOOP
                return Tail(Resumed(h.block, h.pos, h.phase, R), true, R, truth);
        }
    }

    // Whether the builtin calls made so far are the hand-over's to replay:
    // those of the statement or the loop test it hands over (a mark before
    // each forgot the calls before it).
    bool KeepsCalls(const FlatHand& h) const { return h.calls || (h.kind == H_FROM && FlatStmt(h.block, h.pos).calls); }

    // The rest of the body b by the statements from its statement pos, then
    // the bodies around it.
    Flow From(int32_t b, int32_t pos, const int64_t* R) {
        if (!ToGeneral(R)) return F_STOP;
        return Rest(b, FlatStmt(b, pos).at, R);
    }

    // The rest of the body b by the statements from at, then the bodies
    // around it (from where the body's text ended: UpAt).
    Flow Rest(int32_t b, const char* at, const int64_t* R) {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        bool complete = false;
        int r = Interpreter_ExecBlockFrom(ip, &at, blk.braced, &complete, blk.braced ? 1 : 0);
        EndReplay();
        if (!ToGeneral(R)) return F_STOP;
        if (ip->returning) return F_RETURN;
        if (r == BLOCK_DONE && complete) return UpAt(b, at, R);
        if (r == BLOCK_DONE && CutAtEnd(b, at)) return Up(b, F_BREAK, R);
        return Up(b, r == BLOCK_BREAK ? F_BREAK : r == BLOCK_CONTINUE ? F_CONTINUE : F_ON, R);
    }

    // Whether the statements, having run body b up to at without its end,
    // end the loop it is the body of: a loop's body (the pass's, or a nested
    // loop's) cut short by the end of the text ends that loop.
    bool CutAtEnd(int32_t b, const char* at) {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        return (blk.owner == O_LOOP || blk.loopPass) && Scan(ip, at).kind == TK_END;
    }

    // The body b ran to its end by the statements, which left the cursor at
    // at: on in the body around it as the statements go on from there (an
    // "if" passes an "else" after its first body, and the body around it
    // goes on from there; a loop from its step, the pass to its end,
    // wherever the body's text ended).
    Flow UpAt(int32_t b, const char* at, const int64_t* R) {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        if (blk.owner != O_IF) return Up(b, F_ON, R);
        if (!blk.otherwise) Statement_SkipElse(ip, &at);
        // (The "if" was the one statement of an unbraced body: that ends too.)
        return u->flatBlocks[size_t(blk.block)].braced ? Rest(blk.block, at, R) : UpAt(blk.block, at, R);
    }

    // The body b ended with f: on in the body around it.
    Flow Up(int32_t b, Flow f, const int64_t* R) {
        const FlatBlock& blk = u->flatBlocks[size_t(b)];
        if (blk.owner == O_PASS || f == F_STOP || f == F_RETURN) return f;
        if (blk.owner == O_IF) return f == F_ON ? Next(blk.block, blk.pos, R) : Up(blk.block, f, R);
        // A nested loop's body: "break" ends the loop, else it goes on from its step.
        return f == F_BREAK ? Next(blk.block, blk.pos, R) : Resumed(blk.block, blk.pos, LOOP_STEP, R);
    }

    // The nested loop, statement pos of body b, by the statements from the phase.
    Flow Resumed(int32_t b, int32_t pos, LoopPhase phase, const int64_t* R) {
        if (!ToGeneral(R)) return F_STOP;
        Statement_ResumeLoop(ip, FlatStmt(b, pos).at, phase);
        EndReplay();
        if (!ToGeneral(R)) return F_STOP;
        if (ip->returning) return F_RETURN;
        return Next(b, pos, R);
    }

    // The statements after pos in body b.
    Flow Next(int32_t b, int32_t pos, const int64_t* R) {
        if (pos + 1 < u->flatBlocks[size_t(b)].count) return From(b, pos + 1, R);
        return Up(b, F_ON, R);
    }

    // The end of a pass the statements took over: its body ended with f, its
    // step (when step) and test by the statements.
    bool Tail(Flow f, bool step, const int64_t* R, int* truth) {
        if (f == F_STOP) return false;
        if (f == F_BREAK || f == F_RETURN) {
            *truth = 0;
            return true;
        }
        if (step && u->stepCount > 0) {
            if (!ToGeneral(R)) return false;
            const char* c = u->stmts[size_t(u->blockItems[size_t(u->stepFirst)])].at;
            if (!Interpreter_EvalEffect(ip, &c)) {
                *truth = 0;
                return true;
            }
        }
        if (!ToGeneral(R)) return false;
        const char* at = u->condAt;
        *truth = Interpreter_EvalTruth(ip, &at, u->whileLoop ? TRUTH_INT32 : TRUTH_NUMERIC);
        EndReplay();
        return true;
    }

    // Whether a stop request is to be met (the statements stop while the
    // stop word is not 0).
    bool Stopping() const { return ip->stopFlag && __atomic_load_n(ip->stopFlag, __ATOMIC_ACQUIRE) != 0; }

    // Hands the pass to the statements: the numbers stored on the slots go
    // to their variables (once). False when a stop request is to be met.
    bool ToGeneral(const int64_t* slots) {
        if (!general) {
            general = true;
            if (frame) Materialise(*frame);
            else
                for (int32_t i : u->written)
                    if (!loopTags || !(loopTags[i] & kNotSmall)) Value_SetSmall(loopRecords[i], slots[i]);
            if (replay.count > 0 && !Stopping()) {
                if (replaySmall) MakeReplayed();
                replay.next = 0;
                ip->builtinReplay = &replay;
            }
        }
        return !Stopping();
    }

    // A new statement: no builtin call made in it yet.
    __attribute__((always_inline)) void NewStatement() {
        if (__builtin_expect(replay.count > 0, 0)) DropCalls();
    }
    __attribute__((noinline)) void DropCalls() {
        for (int32_t i = 0; i < replay.count; ++i)
            if (ScriptValue* v = replay.calls[i].value) Value_Free(v);
        replay.count = 0;
        replay.next = 0;
        replaySmall = 0;
    }
    // The records of the small numbers calls gave, for the statements.
    __attribute__((noinline, cold)) void MakeReplayed() {
        for (int32_t k = 0; k < replay.count; ++k)
            if (replaySmall & (1u << k)) {
                replay.calls[k].value = Value_New(replayNumbers[k].tag);
                Value_SetSmall(replay.calls[k].value, replayNumbers[k].k);
            }
        replaySmall = 0;
    }
    // The statements have taken the statement over: what they did not
    // replay goes.
    void EndReplay() {
        if (ip->builtinReplay == &replay) ip->builtinReplay = nullptr;
        if (replay.count > 0) DropCalls();
    }

    // Whether the unit may still run: UnitHolds of its cache, the cache
    // current, one script thread, a loop's unit not dropped. Each of those
    // changes moves the program's change counter: while it stands where it
    // stood when the unit last held, it still does.
    bool Holds() {
        const uint64_t now = Program_Changes();
        if (__builtin_expect(now == seenChanges, 1)) return true;
        if (!HoldsNow()) return false;
        seenChanges = now;
        return true;
    }
    bool HoldsNow() const {
        return !u->dropped && TokenCache_Current(ip) == cache && UnitHolds(ip, cache, u) && !ScriptLock_IsOn();
    }
    // After a builtin call whose handler moved the change counter: whether
    // the unit still holds, the globals it reads found again (a handler may
    // have declared or removed one).
    __attribute__((noinline)) bool HoldsAfterCall() {
        const uint64_t now = Program_Changes();
        if (!HoldsNow() || (u->globals && rebind && !rebind(rebindContext))) return false;
        seenChanges = now;
        return true;
    }

    // The planned arguments of a builtin call, as its handler's readers ask
    // for them (BuiltinGiven).
    struct GivenCall {
        Runner* run;
        const UnitBuiltin* b;
        const Small* values;
    };
    static const ScriptValue* GivenRecord(const GivenCall& c, int32_t k) {
        int32_t ref = c.b->refs[size_t(k)];
        if (c.b->kinds[size_t(k)] == A_VALUE) return SlotValue(c.values[k].k);  // (an element's: Given)
        return c.b->kinds[size_t(k)] == A_STRING ? c.run->loopRecords[ref] : c.run->u->literals[size_t(ref)].get();
    }
    // Whether argument k is given as a record kept where it is: a string
    // variable, a literal, a string element.
    static bool Given(const GivenCall& c, int32_t k) {
        return c.b->kinds[size_t(k)] != A_VALUE || c.values[k].tag == VT_VALUE_REF || c.values[k].tag == VT_VALUE;
    }
    // (An output variable is a string variable of the loop's.)
    static ScriptValue* GivenOutput(BuiltinGiven* g, int32_t k) {
        const GivenCall& c = *static_cast<const GivenCall*>(g->caller);
        return c.b->kinds[size_t(k)] == A_NAME ? c.run->loopRecords[c.b->refs[size_t(k)]] : nullptr;
    }
    static ScriptValue* GivenValue(BuiltinGiven* g, int32_t k, const char** at) {
        const GivenCall& c = *static_cast<const GivenCall*>(g->caller);
        *at = g->args[k].end;
        if (Given(c, k)) return Value_Copy(GivenRecord(c, k));
        ScriptValue* v = Value_New(c.values[k].tag);
        Value_SetSmall(v, c.values[k].k);
        return v;
    }
    static const ScriptValue* GivenView(BuiltinGiven* g, int32_t k, const char** at, bool* element) {
        const GivenCall& c = *static_cast<const GivenCall*>(g->caller);
        *element = false;
        if (!Given(c, k)) return nullptr;
        *at = g->args[k].end;
        *element = c.b->kinds[size_t(k)] == A_VALUE;
        return GivenRecord(c, k);
    }
    static ScriptValue* GivenTake(BuiltinGiven* g, int32_t k, const char** at, bool mayView, bool* owned,
                                  bool* element) {
        const GivenCall& c = *static_cast<const GivenCall*>(g->caller);
        *element = false;
        *owned = !mayView;
        if (*owned) return GivenValue(g, k, at);
        *at = g->args[k].end;
        if (Given(c, k)) {
            *element = c.b->kinds[size_t(k)] == A_VALUE;
            return const_cast<ScriptValue*>(GivenRecord(c, k));
        }
        return Scratch(*c.b, k, c.values[k]);
    }
    // (BuiltinGiven::takeAll: every value is computed before the call.)
    static void GivenTakeAll(BuiltinGiven* g, ScriptValue** records) {
        const GivenCall& c = *static_cast<const GivenCall*>(g->caller);
        const UnitBuiltin& b = *c.b;
        for (size_t k = 0; k < b.kinds.size(); ++k) {
            const uint8_t kind = b.kinds[k];
            records[k] = kind == A_NAME          ? nullptr
                         : !Given(c, int32_t(k)) ? Scratch(b, int32_t(k), c.values[k])
                                                 : const_cast<ScriptValue*>(GivenRecord(c, int32_t(k)));
        }
    }
    // A value row's call with the values computed (Builtin_CallComputed);
    // false when they cannot be handed over that way now.
    bool CallComputed(const GivenCall& c, const char** cursor, BuiltinSmallResult* small, ScriptValue** v) {
        const UnitBuiltin& b = *c.b;
        const size_t count = b.kinds.size();
        if (count > kBuiltinArgs || count != b.given.size()) return false;
        ScriptValue* records[kBuiltinArgs];
        ScriptValue* outputs[kBuiltinArgs];
        BuiltinGiven g{};
        g.caller = const_cast<GivenCall*>(&c);
        GivenTakeAll(&g, records);
        for (size_t k = 0; k < count; ++k) outputs[k] = b.kinds[k] == A_NAME ? loopRecords[b.refs[k]] : nullptr;
        const BuiltinComputedList list{b.given.data(), int32_t(count), records, outputs, b.listEnd};
        return Builtin_CallComputed(ip, b.row, list, cursor, small, v);
    }

    // The record number argument k of call b is given in (kept for the next
    // call; a handler never changes a value it is given), holding x.
    static ScriptValue* Scratch(const UnitBuiltin& b, int32_t k, const Small& x) {
        ScriptValue*& v = b.scratch[size_t(k)];
        if (v && v->tag == x.tag && b.numbers[size_t(k)] == x.k) return v;
        if (v && v->tag != x.tag) {
            Value_Free(v);
            v = nullptr;
        }
        if (!v) v = Value_New(x.tag);
        // (Its high words are zero: it is new, or holds the small number
        // given last.)
        Value_SetInt64RecordLow(Type_IsInteger(x.tag) ? v->integer : v->real, x.k);
        b.numbers[size_t(k)] = x.k;
        return v;
    }

    // A builtin call (out null: a statement, its value dropped), its values
    // computed (those of the arguments given as values): its handler called
    // with them given (BuiltinGiven). Its
    // value and where its handler left the cursor are kept for the
    // statements (replay), and true when the run goes on: the handler read
    // its list to its end, the value is a small number (or dropped), and the
    // unit still holds (what a handler may change under the run is checked
    // here, after every call). False otherwise: the statements take the
    // statement over (ToGeneral), the calls made in it replayed; at a stop
    // request the pass meets it.
    // A call whose value is another call's argument (record) gives a value
    // that is not a small number as its record (VT_VALUE_REF), which its
    // replay record holds until the statement ends or that call is made.
    bool CallGivenBuiltin(const Node& n, const UnitBuiltin& b, const Small* values, const int64_t* slots, Small* out,
                          bool record = false) {
        if (replay.count >= BuiltinReplay::kCalls) return false;
        GivenCall c{this, &b, values};
        const char* cursor = b.open;
        int32_t height = ip->returnCount;
        ScriptValue* v = nullptr;
        // (An integer value may come back in the slot, without a record.)
        BuiltinSmallResult small;
        // A value row takes the computed values themselves; a cursor
        // handler reads them through the plan (BuiltinGiven).
        if (!Builtin_Table()[b.row].values || !CallComputed(c, &cursor, &small, &v)) {
            BuiltinGiven g{b.open, b.afterOpen, b.closeAt,   b.listEnd,  b.given.data(), int32_t(b.given.size()),
                           true,   &c,          &GivenValue, &GivenView, &GivenTake,     &GivenOutput};
            g.takeAll = &GivenTakeAll;
            g.readyPattern = &b.ready;
            BuiltinGivenScope scope(ip->builtinGiven, &g);
            v = Interpreter_CallBuiltinRowSmall(ip, b.row, &cursor, &small);
        }
        const bool inSlot = v == Builtin_SmallResultMark();
        if (inSlot) v = nullptr;
        Interpreter_DropReturnValues(ip, height);
        // (As a plan takes it: the blanks before where the list ends passed.)
        if (cursor >= b.open && cursor < b.listEnd) {
            const char* p = cursor;
            while (p < b.listEnd && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
            if (p == b.listEnd) cursor = p;
        }
        // (The calls made in its list are replayed with it: the statements
        // meet it first, and it gives its value without reading its list.)
        while (replay.count > 0 && replay.calls[replay.count - 1].at > b.open &&
               replay.calls[replay.count - 1].at < b.listEnd) {
            --replay.count;
            if (ScriptValue* inner = replay.calls[replay.count].value) Value_Free(inner);
            replaySmall &= uint8_t(~(1u << replay.count));
        }
        // (A value in the slot gets its record only if the statements take
        // the statement over: MakeReplayed.)
        if (inSlot) {
            replaySmall |= uint8_t(1u << replay.count);
            replayNumbers[replay.count] = Small{small.k, small.tag, 0};
        }
        replay.calls[replay.count++] = BuiltinReplay::Call{b.open, cursor, v, b.outer};
        if (Stopping()) return false;
        // (A string variable's slot holds its length.)
        for (int32_t i : u->strings) const_cast<int64_t*>(slots)[i] = Value_TextLength(loopRecords[i]);
        if (cursor != b.listEnd) return false;
        // (What a handler may change under the run is one counter's move.)
        if (__builtin_expect(Program_Changes() != seenChanges, 0) && !HoldsAfterCall()) return false;
        if (!out) return true;
        if (inSlot) {
            out->k = small.k;
            out->tag = small.tag;
        } else if (v && record && !Value_ReadSmallCanonical(v, &out->k)) {
            out->k = int64_t(reinterpret_cast<intptr_t>(v));
            out->tag = VT_VALUE_REF;
            return true;
        } else {
            if (!v || !Value_ReadSmallCanonical(v, &out->k)) return false;
            out->tag = v->tag;
        }
        // (An integer into an integer variable that holds it as it is.)
        int64_t kept;
        return !n.tag || out->tag == n.tag ||
               (Type_IsInteger(out->tag) && Type_IsInteger(n.tag) && Value_NarrowSmallInt64(n.tag, out->k, &kept) &&
                kept == out->k);
    }

    // The call f made as the general call makes it up to where it stands:
    // its scope, its parameters bound and its locals declared so far (in the
    // order declared), holding the slots' numbers, at the call depth of the
    // general call.
    __attribute__((noinline)) void Materialise(Frame& f) {
        const Func& fn = *f.fn;
        f.savedCallDepth = ip->callDepth;
        ip->callDepth = baseCallDepth + f.depth - 1;
        Interpreter_PushScope(ip, f.Name());
        for (int32_t i = 0; i < fn.paramCount; ++i) {
            ScriptValue* v;
            if (fn.paramKinds[i] == P_ARRAY) {
                // (Bound from a copy: callers and callees on their slots read
                // the record; the call's own settled copy holds the elements
                // as they are now.)
                PassedArray* copy = PassedArray_Copy(f.arrays[i]);
                if ((fn.arraysWritten >> i) & 1) Interpreter_BindSettledArray(ip, fn.slotNames[i], 1, copy);
                else Interpreter_BindPassedArray(ip, fn.slotNames[i], 1, fn.slotTags[i], copy);
                PassedArray_Release(copy);
                continue;
            }
            if (fn.slotTags[i] == VT_STRING) {
                v = f.slots[i] ? Value_Copy(SlotValue(f.slots[i])) : Value_NewEmptyString();
            } else {
                v = Value_New(fn.slotTags[i]);
                Value_SetSmall(v, f.slots[i]);
            }
            Interpreter_BindParameterSlot(ip, fn.position, fn.slotNames[i], v);
        }
        ip->returning = false;
        ++ip->callDepth;
        f.savedEvalDepth = ip->evalDepth;
        ip->evalDepth = 0;
        for (int32_t i = fn.paramCount; i < f.declared; ++i) {
            if (fn.slotRank[i]) {
                DeclareLocalArray(fn, i, f.slots);
                continue;
            }
            if (fn.slotTags[i] == VT_STRING) {
                ScriptValue* text = f.slots[i] ? Value_Copy(SlotValue(f.slots[i])) : Value_NewEmptyString();
                Interpreter_DeclareLocalString(ip, fn.slotNames[i], VT_STRING, text);
                Value_Free(text);
                continue;
            }
            ScriptValue* zero = Value_New(fn.slotTags[i]);
            Interpreter_DeclareSmallInteger(ip, SCOPE_LOCAL, fn.slotNames[i], fn.slotTags[i], zero);
            Value_Free(zero);
            if (ScriptValue* r = Interpreter_LookupVariable(ip, fn.slotNames[i])) Value_SetSmall(r, f.slots[i]);
        }
        ++materialised;
    }

    // The local array in slot s declared by its declaration's text (the
    // array that declaration gives, its length variables too), its elements
    // then given the numbers of their registers.
    void DeclareLocalArray(const Func& fn, int32_t s, const int64_t* R) {
        const char* c = fn.slotDecl[s];
        ScriptToken w;
        Script_Next(ip, &c, &w);
        Interpreter_ExecDeclaration(ip, &c, Statement_TypeOfWord(w.Text()));
        ArrayBlock* b = ArrayStore_Find(ip, SCOPE_LOCAL, fn.slotNames[s], FAMILY_ELEMENTS, fn.slotRank[s]);
        if (!b) return;
        LocalCells(fn, s, [&](const int32_t* index, int64_t off) {
            if (ArrayCell* cell = ArrayBlock_Cell(b, index)) ArrayCell_AssignSmall(*cell, R[fn.slotBase[s] + off]);
            return true;
        });
    }

    // Calls each(index, offset) for each element of the local array in slot
    // s in row-major order, while it gives true; whether it always did.
    template <class Each> static bool LocalCells(const Func& fn, int32_t s, Each each) {
        int32_t rank = fn.slotRank[s];
        int32_t index[kLocalRank] = {};
        int64_t n = 1;
        for (int32_t g = 0; g < rank; ++g) n *= fn.slotExtent[s][g];
        for (int64_t off = 0; off < n; ++off) {
            if (!each(static_cast<const int32_t*>(index), off)) return false;
            for (int32_t g = rank - 1; g >= 0 && ++index[g] == fn.slotExtent[s][g]; --g) index[g] = 0;
        }
        return true;
    }

    // The end of a materialised call, as the general call ends.
    void EndMaterialised(Frame& f) {
        ip->evalDepth = f.savedEvalDepth;
        ip->returning = false;
        Interpreter_PopScope(ip, f.Name());
        ip->callDepth = f.savedCallDepth;
        ip->calledReturnType = f.fn->returnType;
    }

    // Runs the statement s (not "if", a loop, a call or "return") of the
    // materialised call alone, as the statements run it, and when the call's
    // parameters and locals then hold small numbers of their types in their
    // canonical records, reads them back and ends the materialised call: the
    // call goes on on its slots (true). False: the call goes on by the
    // statements, after s.
    __attribute__((noinline)) bool StatementAlone(const Stmt& s, int64_t* slots) {
        const char* c = s.at;
        if (s.kind == S_DECL) {
            ScriptToken w;
            Script_Next(ip, &c, &w);
            Interpreter_ExecDeclaration(ip, &c, Statement_TypeOfWord(w.Text()));
            frame->declared = s.slot + 1;
        } else {
            Interpreter_EvalEffect(ip, &c);
        }
        EndReplay();
        // (Only an element store into an array parameter changes one: any
        // other statement leaves the call's copies what the elements hold.)
        return ReadBack(slots, s.kind == S_ELEM_SET && s.param);
    }

    // The statement s (S_OPAQUE), statement pos of body b, run alone by the
    // statements once the registers have been written back (ToGeneral): true
    // when it ended where it was compiled to end, with no "break",
    // "continue" or "return", and the registers are read back from the
    // variables (ReadBack: the run goes on on them). Otherwise *flow is how
    // the statements went on after it: the rest of the body from where it
    // ended, or the body around it after "break", "continue" or its "}".
    __attribute__((noinline)) bool Alone(const Stmt& s, int32_t b, int32_t pos, int64_t* R, Flow* flow) {
        const char* c = s.at;
        const uint64_t version = frame ? Interpreter_FrameVersion(ip) : 0;
        // As the body's statement loop runs it: in a braced body, up to the
        // next statement (the text may read past its ";", and on).
        const bool braced = u->flatBlocks[size_t(b)].braced;
        bool ended = false;
        int r = Interpreter_ExecBlockFrom(ip, &c, braced, &ended, braced ? 1 : 0, braced ? s.end : nullptr);
        EndReplay();
        if (!ToGeneral(R)) *flow = F_STOP;
        else if (ip->returning) *flow = F_RETURN;
        else if (r != BLOCK_DONE) *flow = Up(b, r == BLOCK_BREAK ? F_BREAK : F_CONTINUE, R);
        else if (braced && ended) *flow = UpAt(b, c, R);
        // (The statement read on to the end of the text: the body's run ends
        // there, and a loop's body with it the loop.)
        else if (!ended && CutAtEnd(b, c)) *flow = Up(b, F_BREAK, R);
        // A word that starts no statement ("else" after the statement's text
        // was read in an unusual way) ends the body there, without its "}":
        // the statements left the cursor after the word, before the next
        // statement (a stop at the next statement leaves it there).
        else if (braced && c < s.end) *flow = Up(b, F_ON, R);
        else if (braced && Scan(ip, c).start != s.end) *flow = Rest(b, c, R);
        // (In a function, a scope whose locals changed is the statements'.)
        else if ((!frame || Interpreter_FrameVersion(ip) == version) && ReadBack(R)) return true;
        else *flow = Next(b, pos, R);
        return false;
    }

    // After a statement run alone: the registers read back from the
    // variables, and the run goes on on them (true), when the unit still
    // holds and they hold what the registers can: a loop's variables found
    // again (rebind), a materialised call's parameters and locals small
    // numbers of their types or strings (the call then ends materialised;
    // arraysStored: the statement may have stored into an array parameter,
    // whose copy is read again).
    bool ReadBack(int64_t* slots, bool arraysStored = true) {
        if (Stopping() || ip->returning || !Holds()) return false;
        if (!frame) {
            if (!reread || !reread(rebindContext)) return false;
            general = false;
            return true;
        }
        if (u->globals && !rebind(rebindContext)) return false;
        const Func& fn = *frame->fn;
        // (An array parameter the body stores into: the call's copy read
        // again from its elements, each of its type, a small number in its
        // canonical record, as many as before.)
        if (fn.arraysWritten && arraysStored && !ReadWritten(fn)) return false;
        int64_t back[kFrameSlots];
        const ScriptValue* texts[kFrameSlots] = {};
        // (A local array's elements: present, of its type, small numbers in
        // their canonical records.)
        int64_t cells[kLocalCells];
        for (int32_t i = 0; i < frame->declared; ++i) {
            if (!fn.slotRank[i]) continue;
            ArrayBlock* b = ArrayStore_Find(ip, SCOPE_LOCAL, fn.slotNames[i], FAMILY_ELEMENTS, fn.slotRank[i]);
            if (!b) return false;
            int64_t* to = cells + (fn.slotBase[i] - fn.slotCount);
            bool kept = LocalCells(fn, i, [&](const int32_t* index, int64_t off) {
                const ArrayCell* c = ArrayBlock_Cell(b, index);
                return c && c->tag == fn.slotTags[i] && ArrayCell_SmallNumber(*c, &to[off]) &&
                       ArrayCell_SmallCanonical(*c);
            });
            if (!kept) return false;
        }
        for (int32_t i = 0; i < frame->declared; ++i) {
            if (fn.slotRank[i]) {
                back[i] = 0;
                continue;
            }
            // (An array parameter keeps its record: nothing run alone stores into it.)
            if (i < fn.paramCount && fn.paramKinds[i] == P_ARRAY) continue;
            const ScriptValue* r = Interpreter_LookupVariable(ip, fn.slotNames[i]);
            if (r && fn.slotTags[i] == VT_STRING && r->tag == VT_STRING) {
                texts[i] = r;
                continue;
            }
            if (!r || r->tag != fn.slotTags[i] || !Value_ReadSmall(r, &back[i]) || !Value_SmallCanonical(r->integer))
                return false;
        }
        // (A string variable's slot takes a copy of its value.)
        for (int32_t i = 0; i < frame->declared; ++i) {
            if (!texts[i]) continue;
            FreeSlot(i, slots);
            back[i] = int64_t(reinterpret_cast<intptr_t>(Value_Copy(texts[i])));
        }
        for (int32_t i = 0; i < frame->declared; ++i)
            if (i >= fn.paramCount || fn.paramKinds[i] != P_ARRAY) slots[i] = back[i];
        for (int32_t i = 0; i < frame->declared; ++i)
            if (fn.slotRank[i]) {
                int32_t at = fn.slotBase[i] - fn.slotCount;
                LocalCells(fn, i, [&](const int32_t*, int64_t off) {
                    slots[fn.slotBase[i] + off] = cells[at + off];
                    return true;
                });
            }
        EndMaterialised(*frame);
        general = false;
        return true;
    }

    // The call's own copies of the array parameters its body stores into,
    // read again from the materialised call's elements: false (the copies
    // then no longer the call's to read) when one is not of the parameter's
    // type, not a small number in its canonical record, or missing.
    __attribute__((noinline)) bool ReadWritten(const Func& fn) {
        for (int32_t x = 0; x < fn.paramCount; ++x) {
            if (!((fn.arraysWritten >> x) & 1)) continue;
            PassedArray* a = frame->arrays[x];
            const int64_t count = a->count;
            ArrayRef ref;
            ArrayRef_Whole(&ref, fn.slotNames[x], 1);
            Interpreter_ReadPassedArray(ip, &ref, a);
            if (!OneRow(a) || a->count != count) return false;
            int64_t k;
            for (int64_t i = 0; i < a->count; ++i) {
                const ArrayCell& c = a->cells[i];
                if (c.tag != fn.slotTags[x] || c.status != 0 || !ArrayCell_SmallNumber(c, &k) ||
                    !ArrayCell_SmallCanonical(c))
                    return false;
            }
        }
        return true;
    }

    // The number the declaration of a local of an integer type gives it from
    // the fraction n / d: the bigfloat's integer part (toward zero, which the
    // bigfloat of a quotient of small numbers keeps exactly) where the type
    // holds it as it is, as the declaration reads a real; false for the zero
    // of a negative fraction (whose text keeps its sign) and any other.
    __attribute__((noinline)) static bool DeclaredFraction(uint8_t tag, int64_t n, int64_t d, int64_t* k) {
        int64_t t;
        return Value_QuotientAssigned(n, d, &t) && Value_NarrowSmallInt64(tag, t, k) && *k == t;
    }

    // The number a declaration of an integer type (or a parameter of it)
    // gives a local from a value: a small integer narrowed to the type (as
    // Interpreter_DeclareSmallInteger), a real holding an integer that the
    // type holds as it is (the declaration reads the real's text, which is
    // that integer); false when the text is to decide.
    static bool Bound(uint8_t tag, const Small& v, int64_t* k) {
        if (!Value_NarrowSmallInt64(tag, v.k, k)) return false;
        return Type_IsInteger(v.tag) || *k == v.k;
    }
};

}  // namespace

namespace {
bool CallWithBody(Interpreter* ip, const FunctionEntry* f, CallPlan* plan, const CallArgument* args, int32_t count,
                  CallSmallResult* small);
}  // namespace

void FuncPlan_SetTextLengthBuiltin(FuncPlanHandler handler) { g_textLength.store(handler, std::memory_order_release); }

bool FuncPlan_Call(Interpreter* ip, const FunctionEntry* f, std::string_view name, CallPlan* plan,
                   const CallArgument* args, int32_t count, CallSmallResult* small) {
    if (plan->fastState < 0 || Value_GeneralPathOnly() || ip->radix != 10) return false;
    TokenCache* cache = ip->tokenCache;
    if (!cache || cache->stamp != plan->stamp) return false;
    if (plan->fastState == 0) {
        plan->fastState = -1;
        std::string why;
        plan->fastUnit = Compile(ip, f, plan->stamp, &why);
        // (A function with a body is called by a name in the program text,
        // which its scope is pushed with when it is materialised.)
        if (!plan->fastUnit && cache->base && name.data() >= cache->base &&
            name.data() + name.size() <= cache->base + cache->length && TokenCache_Current(ip) == cache &&
            cache->stamp == plan->stamp)
            plan->fastUnit = CompileBody(ip, f, name, plan->stamp, &why);
        if (PlanStatsOn()) PlanStatsReport("function", plan->fastUnit ? std::string() : why);
        if (!plan->fastUnit) return false;
        plan->fastState = 1;
    }
    const FuncUnit* u = plan->fastUnit.get();
    const Func& fn = u->funcs[0];
    if (!UnitHolds(ip, cache, u) || count != fn.paramCount || ip->returnCount >= kValueStoreUsable) return false;
    if (fn.body) return CallWithBody(ip, f, plan, args, count, small);
    int64_t slots[kParams];
    PassedArray* arrays[kParams];
    for (int32_t i = 0; i < count; ++i) {
        const CallArgument& a = args[i];
        switch (fn.paramKinds[i]) {
            case P_INTEGER:
                // Only small integers handed over as they are (ArgSource::Bind).
                if (a.value || a.array || !Type_IsInteger(a.tag) ||
                    !Value_NarrowSmallInt64(fn.paramTags[i], a.small, &slots[i]))
                    return false;
                break;
            case P_STRING:
                // A string into a string parameter takes its bytes
                // (Interpreter_ParameterValue): strlen gives their length.
                if (!a.value || a.value->tag != VT_STRING) return false;
                slots[i] = Value_TextLength(a.value);
                break;
            default:
                // The call's copy of a whole one-dimensional array.
                if (!a.array || !OneRow(a.array)) return false;
                arrays[i] = a.array;
                slots[i] = 0;
                break;
        }
    }
    int32_t room = GeneralRoom(ip, 0);
    if (room < 0) return false;
    // (The unit is kept while it runs: the statements of a call handed
    // over may drop the plan that holds it.)
    std::shared_ptr<FuncUnit> keep = plan->fastUnit;
    Runner run{ip, u, room, arrays};
    run.stackFloor = CompiledStackFloor();
    run.cache = cache;
    run.baseCallDepth = ip->callDepth;
    Small out;
    int outcome = run.PureCall(fn, name, slots, arrays, &out, plan);
    if (outcome == 0 || (outcome == 1 && out.tag == VT_QUOTIENT)) {
        // Once only: a function met with values its unit cannot take is left
        // to the general path (a stop request aside).
        if (!Interpreter_StopRequested(ip)) {
            plan->fastState = -1;
            plan->fastUnit.reset();
            PlanStatsGivenUp(ip, f->position, "a value its compiled form does not take", {}, "function");
        }
        return false;
    }
    if (!fn.integersOnly) {
        // The call takes its arguments (the general call frees them as it binds).
        for (int32_t i = 0; i < count; ++i) {
            if (fn.paramKinds[i] == P_STRING) {
                if (!args[i].borrowed) Value_Free(args[i].value);
            } else if (fn.paramKinds[i] == P_ARRAY) PassedArray_Release(args[i].array);
        }
    }
    if (outcome == 2) {
        // (Handed over: its value, if any, is on the return stack.)
    } else if (small && f->returnType != VT_VOID) {
        small->k = out.k;
        small->tag = out.tag;
        small->given = true;
    } else {
        ScriptValue* v = Value_New(out.tag);
        Value_SetSmall(v, out.k);
        Interpreter_PushReturnValue(ip, v);
    }
    ip->returning = false;
    ip->calledReturnType = f->returnType;
    return true;
}

namespace {

// The global arrays a function with a body reads and stores into, found
// (again) as the element references of a call find them, and the records of
// the global integer variables it reads and stores into.
struct FrameGlobals {
    Interpreter* ip;
    const FuncUnit* u;
    const TokenCache* cache;
    // By variable (an array's; one entry for each of the unit's variables,
    // on the caller's stack).
    ArrayBlocks* elements;
    ArrayBox* boxes;

    // False when the unit no longer holds (or a global variable it reads is
    // gone or of another type).
    bool Bind() {
        if (TokenCache_Current(ip) != cache || !UnitHolds(ip, cache, u) || ScriptLock_IsOn()) return false;
        FuncUnit::GlobalsFound& found = u->globalsFound;
        if (u->globals &&
            (found.list != ip->globals || !ip->globals || found.generation != ip->globals->Generation())) {
            found.list = nullptr;
            for (size_t i = 0; i < u->vars.size(); ++i) {
                if (u->vars[i].kind != V_GLOBAL) continue;
                ScriptValue* r = Interpreter_LookupGlobal(ip, u->vars[i].name);
                if (!r || r->tag != u->vars[i].tag) return false;
                found.records[i] = r;
            }
            found.list = ip->globals;
            found.generation = ip->globals->Generation();
        }
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL) continue;
            elements[i] = ArrayBlocks{};
            elements[i].global = ArrayStore_Find(ip, SCOPE_GLOBAL, v.name, FAMILY_ELEMENTS, v.rank);
            boxes[i] = ArrayBox{};
            if (elements[i].global) ArrayBlock_Box(elements[i].global, &boxes[i]);
        }
        return true;
    }
    static bool Again(void* self) { return static_cast<FrameGlobals*>(self)->Bind(); }
};

// FuncPlan_Call of a function with a body: once entered, the call is made
// (a call that meets a statement without a small outcome is materialised
// there and goes on by the statements).
bool CallWithBody(Interpreter* ip, const FunctionEntry* f, CallPlan* plan, const CallArgument* args, int32_t count,
                  CallSmallResult* small) {
    // (The unit is kept while it runs: the statements of a materialised call
    // may drop the plan that holds it.)
    std::shared_ptr<FuncUnit> keep = plan->fastUnit;
    const FuncUnit* u = keep.get();
    const Func& fn = u->funcs[0];
    uint8_t returnType = f->returnType;
    int64_t slots[kParams];
    PassedArray* passed[kParams];
    int64_t queued = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CallArgument& a = args[i];
        queued += a.array ? PassedArray_QueueLength(a.array) : 1;
        if (fn.paramKinds[i] == P_ARRAY) {
            // The call's copy of a whole row, bound (when materialised) as
            // the general call binds it.
            if (!a.array || !OneRow(a.array) || a.array->count == 0 ||
                !PassedArray_Bindable(ip, a.array, 1, fn.paramTags[i]))
                return false;
            passed[i] = a.array;
            slots[i] = 0;
            continue;
        }
        if (a.array) return false;
        if (fn.paramKinds[i] == P_STRING) {
            // A string, which the parameter takes whole (FlatCall).
            if (!a.value || a.value->tag != VT_STRING) return false;
            slots[i] = 0;
            continue;
        }
        // A small integer, or a value of an integer tag holding one, bound
        // as the general call binds it (Interpreter_ParameterValue): the
        // number narrowed to the parameter's type.
        Small v{a.small, a.tag, 0};
        if (a.value && (!Type_IsInteger(v.tag = a.value->tag) || !Value_SmallInteger(a.value->integer, &v.k) ||
                        (v.k == 0 && a.value->integer.sign < 0)))
            return false;
        if (!Type_IsNumeric(v.tag) || !Runner::Bound(fn.paramTags[i], v, &slots[i])) return false;
    }
    if (queued > kValueStoreUsable) return false;
    size_t vars = u->vars.size() + 1;
    FrameGlobals globals{ip, u, ip->tokenCache, static_cast<ArrayBlocks*>(__builtin_alloca(vars * sizeof(ArrayBlocks))),
                         static_cast<ArrayBox*>(__builtin_alloca(vars * sizeof(ArrayBox)))};
    const uint64_t changes = Program_Changes();
    if (!globals.Bind()) return false;
    int32_t room = GeneralRoom(ip, 0);
    if (room < 0) return false;
    Runner run{ip, u, room, nullptr};
    run.stackFloor = CompiledStackFloor();
    run.cache = globals.cache;
    run.loopElements = globals.elements;
    run.loopBoxes = globals.boxes;
    run.loopRecords = u->globalsFound.records;
    run.rebind = FrameGlobals::Again;
    run.rebindContext = &globals;
    run.baseCallDepth = ip->callDepth;
    run.seenChanges = changes;
    int r = run.FlatCall(fn, slots, 1, args, passed, true);
    if (r == -1) return false;
    // The call took its arguments (the general call frees them as it binds).
    for (int32_t i = 0; i < count; ++i) {
        if (fn.paramKinds[i] == P_ARRAY) PassedArray_Release(args[i].array);
        else if (!args[i].borrowed && fn.paramKinds[i] != P_STRING) Value_Free(args[i].value);
    }
    if (r == 1) {
        if (run.ret.tag == VT_VALUE) {
            Interpreter_PushReturnValue(ip, run.retValue);
            run.retValue = nullptr;
        } else if (small && returnType != VT_VOID) {
            small->k = run.ret.k;
            small->tag = run.ret.tag;
            small->given = true;
        } else {
            ScriptValue* v = Value_New(run.ret.tag);
            Value_SetSmall(v, run.ret.k);
            Interpreter_PushReturnValue(ip, v);
        }
    }
    ip->returning = false;
    ip->calledReturnType = returnType;
    return true;
}

}  // namespace

void FuncPlan_FreeLoop(void* unit) {
    if (!unit || unit == &g_noLoop) return;
    auto* u = static_cast<FuncUnit*>(unit);
    if (u->running > 0) u->dropped = true;
    else delete u;
}

namespace {

// What a compiled run of a loop's passes holds: each variable's record and
// slot, its arrays.
struct LoopRun {
    const FuncUnit* u;
    Interpreter* ip = nullptr;
    const TokenCache* cache = nullptr;
    ScriptValue* records[kLoopVars] = {};
    // The variables' slots, then the flat code's other registers, and their tags.
    int64_t slots[kFlatRegs];
    uint8_t tags[kFlatRegs];
    int64_t dens[kFlatRegs];  // (a fraction's denominator)
    PassedArray* arrays[kLoopVars] = {};
    ArrayBlocks elements[kLoopVars];
    ArrayBox boxes[kLoopVars];

    explicit LoopRun(const FuncUnit* unit) : u(unit) {
        std::fill(slots, slots + kLoopVars, 0);
        for (size_t i = 0; i < u->vars.size(); ++i)
            tags[i] = u->vars[i].kind == V_STRING ? uint8_t(VT_INT)
                      : u->vars[i].kind == V_TEXT ? VT_VALUE_REF
                                                  : u->vars[i].tag;
        for (size_t c = 0; c < u->flatConsts.size(); ++c) {
            slots[kLoopVars + c] = u->flatConsts[c].first;
            tags[kLoopVars + c] = u->flatConsts[c].second;
        }
    }
    ~LoopRun() { Release(); }
    void Release() {
        for (size_t i = 0; i < u->vars.size(); ++i) {
            if (arrays[i]) PassedArray_Release(arrays[i]);
            arrays[i] = nullptr;
        }
    }

    // Reads the variables as a pass would find them: false when one is not
    // what the unit was compiled for (transient: only because a number
    // variable holds no small number now, which a later pass may change).
    bool transient = false;
    // Why the variables were not bound, and the variable (QV_PLAN_STATS).
    const char* unbound = nullptr;
    std::string_view unboundName;
    bool Unbound(const char* why, std::string_view name) {
        unbound = why;
        unboundName = name;
        return false;
    }
    bool Bind() {
        Release();
        transient = false;
        if (!FindGlobals()) return false;
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL || (v.kind == V_ELEMENTS && v.global) || v.kind == V_PASSED) continue;
            if (v.kind == V_ELEMENTS) {
                // (Found as an element read finds them.)
                ArrayStore_FindBoth(ip, v.name, FAMILY_ELEMENTS, v.rank, &elements[i]);
                boxes[i] = ArrayBox{};
                if (ArrayBlock* first = elements[i].local ? elements[i].local : elements[i].global)
                    ArrayBlock_Box(first, &boxes[i]);
                continue;
            }
            if (v.kind == V_ARRAY) {
                // The array as a call would be given it, read once: nothing
                // in the passes can change it. (Each element of one
                // dimension, as FuncPlan_Call takes it.)
                static thread_local ArrayRef ref;
                ArrayRef_Whole(&ref, v.name, 1);
                arrays[i] = PassedArray_Acquire();
                Interpreter_ReadPassedArray(ip, &ref, arrays[i]);
                if (!OneRow(arrays[i])) return Unbound("an array passed whole not of one row", v.name);
                continue;
            }
            ScriptValue* r = records[i] = Interpreter_LookupVariable(ip, v.name);
            if (!r || r->tag != v.tag) return Unbound("a variable not of the type compiled for", v.name);
            // (A global the functions called may read or store by name is
            // left to the statements.)
            if (u->bodyCalls && Interpreter_LookupGlobal(ip, v.name) == r)
                return Unbound("a global variable beside a call of a function with a body", v.name);
            if (v.kind == V_TEXT) {
                slots[i] = int64_t(reinterpret_cast<intptr_t>(r));
                continue;
            }
            if (v.kind == V_STRING) {
                slots[i] = Value_TextLength(r);
                continue;
            }
            // A small number in its canonical record: what a pass stores is
            // always one, so a value read alone is exact.
            // (Another number, of a variable that may hold its record: the
            // record itself.)
            tags[i] = v.tag;
            if (!Value_ReadSmallCanonical(r, &slots[i])) {
                if (!v.held) {
                    transient = true;
                    return Unbound("a variable holding a number without a small form", v.name);
                }
                slots[i] = int64_t(reinterpret_cast<intptr_t>(r));
                tags[i] = VT_VALUE_REF;
            }
        }
        return true;
    }

    void WriteBack() {
        for (int32_t i : u->written)
            if (!(tags[i] & kNotSmall)) Value_SetSmall(records[i], slots[i]);
    }

    // The global variables and arrays of the functions with bodies the
    // passes call, found as FrameGlobals finds them.
    bool FindGlobals() {
        for (size_t i = 0; i < u->vars.size(); ++i) {
            const LoopVar& v = u->vars[i];
            if (v.kind == V_GLOBAL) {
                ScriptValue* r = records[i] = Interpreter_LookupGlobal(ip, v.name);
                if (!r || r->tag != v.tag) return Unbound("a global variable not of the type compiled for", v.name);
            } else if (v.kind == V_ELEMENTS && v.global) {
                elements[i] = ArrayBlocks{};
                elements[i].global = ArrayStore_Find(ip, SCOPE_GLOBAL, v.name, FAMILY_ELEMENTS, v.rank);
                boxes[i] = ArrayBox{};
                if (elements[i].global) ArrayBlock_Box(elements[i].global, &boxes[i]);
            }
        }
        return true;
    }

    // After a call materialised (its statements may have declared or removed
    // globals, or freed arrays): whether the unit still holds, the globals
    // and every array's blocks found again.
    static bool Again(void* self) {
        auto* run = static_cast<LoopRun*>(self);
        Interpreter* ip = run->ip;
        if (run->u->dropped || TokenCache_Current(ip) != run->cache || !UnitHolds(ip, run->cache, run->u) ||
            ScriptLock_IsOn() || !run->FindGlobals())
            return false;
        for (size_t i = 0; i < run->u->vars.size(); ++i) {
            const LoopVar& v = run->u->vars[i];
            if (v.kind != V_ELEMENTS || v.global) continue;
            ArrayStore_FindBoth(ip, v.name, FAMILY_ELEMENTS, v.rank, &run->elements[i]);
            run->boxes[i] = ArrayBox{};
            if (ArrayBlock* first = run->elements[i].local ? run->elements[i].local : run->elements[i].global)
                ArrayBlock_Box(first, &run->boxes[i]);
        }
        return true;
    }

    // (Runner::reread: the variables found again after a statement run alone.)
    static bool Reread(void* self) {
        auto* run = static_cast<LoopRun*>(self);
        return run->Bind();
    }
};

// Whether a loop's unit may run now (at its start and after a pass the
// statements took): UnitHolds of the interpreter's current token cache, and
// one script thread.
bool LoopUnitHolds(Interpreter* ip, const TokenCache* cache, const FuncUnit* unit) {
    return !unit->dropped && TokenCache_Current(ip) == cache && UnitHolds(ip, cache, unit) && !ScriptLock_IsOn();
}

// Keeps a loop's unit while it runs (FuncPlan_FreeLoop).
struct LoopUnitRunning {
    FuncUnit* unit;
    explicit LoopUnitRunning(FuncUnit* u) : unit(u) { ++unit->running; }
    ~LoopUnitRunning() {
        if (--unit->running == 0 && unit->dropped) delete unit;
    }
};

// The native stack a pass taken the usual way may use at most (its
// statements' and expressions' levels, sanitizer builds included) beside
// its calls.
constexpr size_t kLoopPassBytes = size_t(512) << 10;

}  // namespace

int32_t FuncPlan_ForPasses(Interpreter* ip, FuncPlanLoopUse* use, const char* cond, const char* incr, const char* body,
                           int* truth) {
    if (use->off || Value_GeneralPathOnly() || ip->radix != 10 || ScriptLock_IsOn() ||
        ip->returnCount >= kValueStoreUsable || ip->evalDepth + 256 >= kMaxEvalDepth) {
        use->off = true;
        return 0;
    }
    TokenCache* cache = TokenCache_Current(ip);
    if (!cache || cond < cache->base || cond >= cache->base + cache->length) {
        use->off = true;
        return 0;
    }
    int32_t key = int32_t(cond - cache->base);
    auto* unit = static_cast<FuncUnit*>(cache->loopUnits.Get(key));
    if (!unit) {
        uint64_t stamp = cache->stamp;
        std::string why;
        // (Refused with its big numbers held as records, it is compiled as
        // the numbers' slots alone take it, where they run alone.)
        unit = CompileLoop(ip, cond, incr, body, stamp, &why, true);
        if (!unit && TokenCache_Current(ip) == cache && cache->stamp == stamp && !Interpreter_StopRequested(ip))
            unit = CompileLoop(ip, cond, incr, body, stamp, &why, false);
        if (PlanStatsOn()) PlanStatsReport("loop", unit ? std::string() : why);
        // (A stop request met meanwhile leaves the loop to be compiled later.)
        if (TokenCache_Current(ip) != cache || cache->stamp != stamp || Interpreter_StopRequested(ip)) {
            FuncPlan_FreeLoop(unit);
            use->off = true;
            return 0;
        }
        if (!unit) unit = &g_noLoop;
        size_t before = cache->loopUnits.Bytes();
        if (!cache->loopUnits.Put(key, unit)) {
            FuncPlan_FreeLoop(unit);
            use->off = true;
            return 0;
        }
        cache->Account(cache->loopUnits.Bytes() - before +
                       (unit != &g_noLoop ? sizeof(FuncUnit) + unit->nodes.size() * sizeof(Node) : 0));
    }
    const uint64_t changes = Program_Changes();
    if (unit == &g_noLoop || !LoopUnitHolds(ip, cache, unit)) {
        use->off = true;
        if (unit != &g_noLoop) PlanStatsGivenUp(ip, cond, "what it was compiled for changed", {});
        return 0;
    }
    if (use->passes < unit->entryPasses) {
        use->wait = unit->entryPasses;
        return 0;
    }
    LoopUnitRunning running(unit);
    LoopRun run(unit);
    run.ip = ip;
    run.cache = cache;
    if (!run.Bind()) {
        // (A variable that holds no small number now: this pass is taken the
        // usual way, and a later one tries again, now and then.)
        if (!run.transient || ++use->giveUps >= 8) {
            use->off = true;
            PlanStatsGivenUp(ip, cond, run.unbound, run.unboundName);
        }
        return 0;
    }
    // (Beyond what the pass's own levels may take.)
    int32_t room = GeneralRoom(ip, kLoopPassBytes);
    if (room < 0) {
        use->off = true;
        PlanStatsGivenUp(ip, cond, "the native stack nearly used up", {});
        return 0;
    }
    Runner runner{ip, unit, room, nullptr};
    runner.stackFloor = CompiledStackFloor();
    runner.cache = cache;
    runner.loopArrays = run.arrays;
    runner.loopElements = run.elements;
    runner.loopBoxes = run.boxes;
    runner.loopRecords = run.records;
    runner.loopTags = run.tags;
    runner.rebind = &LoopRun::Again;
    runner.rebindContext = &run;
    runner.baseCallDepth = ip->callDepth;
    runner.reread = &LoopRun::Reread;
    runner.seenChanges = changes;
    int32_t passes = 0, compiledPasses = 0;
    bool bound = true;  // (the slots hold the variables' numbers)
    for (;;) {
        // A stop request, or a script thread started, is the loop's to meet.
        if (Interpreter_StopRequested(ip) || ScriptLock_IsOn()) break;
        int t = 1;
        bool done = runner.FlatPass(run.slots, run.tags, run.dens, &t);
        if (runner.general) {
            // The pass went on by the statements: the variables hold what it
            // left; the slots are read again for the next pass (now and then:
            // a loop whose runs keep meeting such passes stops trying).
            // (One cut short by a stop request counts as taken: the loop
            // meets the request before anything else.)
            bound = false;
            ++passes;
            if (!done) break;
            if (passes >= 16) use->giveUps = 0;
            if (++use->giveUps >= 8) {
                use->off = true;
                PlanStatsGivenUp(ip, cond, "its passes handed to the statements", {});
            }
            if (t <= 0) {
                *truth = t;
                break;
            }
            if (use->off || !LoopUnitHolds(ip, cache, unit)) {
                use->off = true;
                break;
            }
            if (!run.Bind()) {
                if (!run.transient) {
                    use->off = true;
                    PlanStatsGivenUp(ip, cond, run.unbound, run.unboundName);
                }
                break;
            }
            bound = true;
            continue;
        }
        ++passes;
        ++compiledPasses;
        if (!t) {
            *truth = 0;
            break;
        }
    }
    if (bound) run.WriteBack();
    if (unit->runs < kLoopRunsWatched) {
        unit->runPasses += passes;
        if (++unit->runs == kLoopRunsWatched && unit->runPasses < int64_t(kLoopRunsWatched) * kShortRun)
            unit->entryPasses = kShortRun;
    }
    use->passes += passes;
    g_loopPasses.fetch_add(uint64_t(compiledPasses), std::memory_order_relaxed);
    return passes;
}

uint64_t FuncPlan_LoopPasses() { return g_loopPasses.load(std::memory_order_relaxed); }

uint64_t FuncPlan_BodyCalls() { return g_bodyCalls.load(std::memory_order_relaxed); }
