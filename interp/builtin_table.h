// The builtin table: 405 named rows, each with a slot for its handler, in the
// order in which a name is searched. Names are found through a hash index
// built once; the row order stays the search order (names are unique).
#pragma once

#include <atomic>

#include <cstdint>
#include <string_view>

struct Interpreter;
struct ScriptValue;

// A handler reads its own argument list at the cursor (standing just after the
// builtin's name) and returns a new value owned by the caller, or null.
using BuiltinHandler = ScriptValue* (*)(Interpreter* ip, const char** cursor);

// A handler that receives its arguments evaluated (builtins/builtin_args.h):
// the row's pattern says what the list holds, and the one argument reader
// builds the arguments before the handler runs, from the program text or from
// the values compiled code computed.
struct BuiltinArgs;
using BuiltinValueHandler = ScriptValue* (*)(Interpreter* ip, BuiltinArgs& args);

struct BuiltinEntry {
    const char* name;
    BuiltinHandler handler;  // null until the family that owns the row installs it
    // The argument list the handler reads, one letter per argument in the
    // letters of Builtin_ReadArgs ('v' an output variable's name, any other
    // letter a value, read one after the other through the argument readers
    // of builtin_args.h), so that compiled code can evaluate the values
    // itself (builtin_args.h, BuiltinGiven). A last letter '*' stands for
    // any number of further values ("s*": a format and the values after it).
    // Null: the handler reads its own text (raw names, arrays, lists read
    // some other way); it is called with the cursor alone.
    const char* pattern = nullptr;
    // Set instead of `handler` for a row whose handler takes values: the
    // pattern is then its whole argument list.
    BuiltinValueHandler values = nullptr;
    // A value row's output names are shorter than this many bytes (0: the
    // reader's standard buffer, kBuiltinOutputName).
    uint16_t nameSize = 0;
};

// One row of a family's table: the builtin's name, its handler and the
// pattern of its argument list. A family's rows are installed once, from its
// table, by Builtin_InstallRows (builtins/builtin_args.h).
struct BuiltinRow {
    const char* name;
    BuiltinValueHandler handler;
    const char* pattern;
    // Output names ('v') are shorter than this many bytes (0: the reader's
    // standard buffer of 128 bytes; at most 1,024).
    uint16_t nameSize = 0;
};

constexpr int kBuiltinCount = 405;

// The arguments of one call that compiled code has planned (rows with a
// pattern), set as ip->builtinGiven while the handler runs. Every position is
// the cursor that reading the list from the text reaches there, so the
// argument readers of builtin_args.h take an argument's value from the
// caller exactly where they would have evaluated it from the text (one at a
// time, when the handler asks for it), and read the text anywhere else: a
// handler reads its list the same way in both cases.
struct BuiltinGivenArg {
    const char* at;              // where reading the argument starts (after "(" or ",")
    const char* end;             // where reading it leaves the cursor
    const char* after;           // after the "," or the ")" that follows it
    int32_t node;                // the caller's plan of its value; -1 for a name
    bool closes;                 // a ")" follows it
    const char* name = nullptr;  // node -1: where the name's token starts, when it is a plain name
};

struct BuiltinGiven {
    const char* open;             // before the "(" (just after the builtin's name)
    const char* afterOpen;        // after the "("
    const char* closeAt;          // where only the ")" is left (null: not planned that far)
    const char* listEnd;          // after the ")"
    const BuiltinGivenArg* args;  // the planned arguments, in order
    int32_t count;
    // Cleared once the list has been read, or when the caller's plan no
    // longer holds (the rest is then read from the text).
    bool active;
    void* caller;
    // Argument k's value, evaluated now (the cursor left at its end).
    ScriptValue* (*eval)(BuiltinGiven* g, int32_t k, const char** cursor);
    // Argument k as Builtin_StringArgView gives it (a string variable, literal
    // or element read in place, every later argument only reading), or null
    // (nothing read).
    const ScriptValue* (*view)(BuiltinGiven* g, int32_t k, const char** cursor, bool* element);
    // Argument k for a reader that takes the whole list as planned (the
    // cursor at its start): with mayView, when every later argument only
    // reads, a variable, a literal or a string element alone as the record
    // where it is kept (*owned false; *element: an element); otherwise its
    // value, evaluated now (*owned true; a small number without reading
    // records). The cursor is left at its end either way.
    ScriptValue* (*take)(BuiltinGiven* g, int32_t k, const char** cursor, bool mayView, bool* owned,
                         bool* element) = nullptr;
    // The record of output variable k (a plain name) that looking its name up
    // where the text holds it finds while this call runs, as the caller found
    // it where the run finds its variables; null when the caller does not
    // know it (the name is then looked up). Null: none known.
    ScriptValue* (*output)(BuiltinGiven* g, int32_t k) = nullptr;
    // For a caller that computed every value before the call: fills
    // records[k] with argument k's record as take gives it in place (mayView;
    // null for a name), for a reader that takes the whole list as planned,
    // with one call instead of one per argument. Null: none.
    void (*takeAll)(BuiltinGiven* g, ScriptValue** records) = nullptr;
    // Where Builtin_ReadArgs keeps the pattern it found this call's list
    // ready for at once with (takeAll: one planned argument for each letter,
    // a name for each 'v'), so that the next call of the same place and
    // pattern passes those checks over. Null: nothing kept.
    const char** readyPattern = nullptr;
};

// Sets the record (ip->builtinGiven) for a scope and puts the one before back
// when the scope is left, also by an exception (a run ended by a failure).
class BuiltinGivenScope {
public:
    BuiltinGivenScope(BuiltinGiven*& slot, BuiltinGiven* g) : slot_(slot), saved_(slot) { slot = g; }
    ~BuiltinGivenScope() { slot_ = saved_; }
    BuiltinGivenScope(const BuiltinGivenScope&) = delete;
    BuiltinGivenScope& operator=(const BuiltinGivenScope&) = delete;

private:
    BuiltinGiven*& slot_;
    BuiltinGiven* saved_;
};

// The builtin calls that compiled code made in a statement it then hands
// over to the statements (a later part of it without a small outcome, a
// handler that stopped before the end of its list or gave a value the
// compiled form does not hold): set as ip->builtinReplay while the
// statements run it again, so that each of those calls, met in the same
// order at the same place (the cursor just after the builtin's name), is not
// made again but gives the value it gave and leaves the cursor where its
// handler left it (Builtin_Replayed). Everything else such a statement
// evaluates only reads, so it runs as if it had been taken whole by the
// statements. A compiled loop's calls of script functions are kept the same
// way, at the call's name (at and end): the call statements take the value
// instead of making the call (Statement_CallWithValues,
// Interpreter_CallScriptFunction).
struct BuiltinReplay {
    static constexpr int32_t kCalls = 4;
    struct Call {
        const char* at;      // just after the builtin's name (a script call: its name)
        const char* end;     // where the handler left the cursor
        ScriptValue* value;  // what it gave (owned until taken), or null
        // A call made in the list of calls that were not made (the compiled
        // form gave up before them): where the outermost of those starts.
        // The statements make those calls, and meet this one in their lists.
        const char* outer = nullptr;
    };
    Call calls[kCalls] = {};
    int32_t count = 0;
    int32_t next = 0;  // the next call to be met
};

// In a statement run again (ip->builtinReplay): whether the builtin call at
// the cursor is the next one made already; then *value is what it gave (the
// caller's now) and the cursor is moved where its handler left it. A call
// met between the next one's outer call and it is made (false); a call met
// elsewhere ends the record (the statement went another way).
bool Builtin_Replayed(Interpreter* ip, const char** cursor, ScriptValue** value);

// A small integer result handed back without a record. Compiled code that
// reads a builtin's value as a number (Interpreter_CallBuiltinRowSmall)
// offers a slot for the duration of the handler; a family's result helper
// that finds the slot offered (Builtin_TakeSmallResult) writes the number
// there and returns the mark (Builtin_SmallResultMark) instead of a new
// record. The slot is taken once, by the value the handler returns (the
// result helpers that take it are used in return statements only), and no
// builtin call made meanwhile (an argument read from the text) is offered
// it. The mark is never read, kept or freed: the caller that offered the
// slot compares the returned pointer with it and reads the slot instead.
struct BuiltinSmallResult {
    int64_t k = 0;
    uint8_t tag = 0;
};
extern constinit thread_local BuiltinSmallResult* t_builtinSmallResult;
extern ScriptValue g_builtinSmallMark;
inline ScriptValue* Builtin_SmallResultMark() { return &g_builtinSmallMark; }
// Whether the slot was offered: then it holds k with the integer tag, and is
// offered no longer (the handler returns the mark).
inline bool Builtin_TakeSmallResult(uint8_t tag, int64_t k) {
    BuiltinSmallResult* slot = t_builtinSmallResult;
    if (__builtin_expect(!slot, 1)) return false;
    t_builtinSmallResult = nullptr;
    slot->k = k;
    slot->tag = tag;
    return true;
}

// The table: kBuiltinCount rows followed by a row with a null name.
BuiltinEntry* Builtin_Table();

// Row index (0-based) of the name, or -1; a row whose handler is not installed
// yet is not found (its name is an ordinary name).
int Builtin_Find(std::string_view name);

// Installs the handler of a named row, with its argument pattern (null: the
// handler reads its own text); false when no row has that name.
bool Builtin_SetHandler(const char* name, BuiltinHandler handler, const char* pattern = nullptr);
// Installs a handler that takes values, with the pattern of its list and the
// size its output names stay below (0: the standard one); false when no row
// has that name or the pattern is null.
bool Builtin_SetValueHandler(const char* name, BuiltinValueHandler handler, const char* pattern, uint16_t nameSize = 0);
// Whether the row's handler is installed (of either kind).
bool Builtin_Installed(int row);
// How a row whose handler takes values is called: reads its list at the
// cursor and calls the handler (installed by the argument reader's library).
using BuiltinValueCaller = ScriptValue* (*)(Interpreter* ip, const BuiltinEntry& row, const char** cursor);
void Builtin_SetValueCaller(BuiltinValueCaller caller);
// The argument pattern of an installed row that compiled code may plan, or
// null (none, a list holding an array reference 'a', or a tail of items '+').
const char* Builtin_Pattern(int row);
// The pattern of an installed row whose handler takes values, for compiled
// code that computes its whole list (Builtin_CallComputed), or null (none, or
// a list holding an array reference 'a' or a tail of items '+').
const char* Builtin_ValuePattern(int row);
// The letter of argument k (0-based) of such a pattern: a 'w' and the value
// letter after it are one argument ('w'); after a last '*' every further
// argument is a value ('x'); 0 past the pattern's end.
char Builtin_ArgumentLetter(const char* pattern, int32_t k);
// Most arguments a list is planned for (a pattern ending in '*' included).
constexpr int32_t kBuiltinGivenMax = 32;
// The letter of argument k (0-based) of a pattern: after a last '*' every
// further argument is a value ('x'); 0 past the pattern's end.
inline char Builtin_PatternLetter(const char* pattern, int32_t k) {
    for (int32_t i = 0; pattern[i]; ++i) {
        if (pattern[i] == '*' && pattern[i + 1] == 0) return k < kBuiltinGivenMax ? 'x' : 0;
        if (i == k) return pattern[i];
    }
    return 0;
}

// Calls the builtin of that name: the first row of the name, else a loaded
// plug-in library's function. The cursor stands just after the name. Returns the
// handler's new value, or null (no such name, no handler installed yet, or the
// handler gave no value).
ScriptValue* Interpreter_CallBuiltin(Interpreter* ip, std::string_view name, const char** cursor);
// The same for a row already found (by the lexer's classification).
ScriptValue* Interpreter_CallBuiltinRow(Interpreter* ip, int row, const char** cursor);
// The same with the small-result slot offered to the handler: a return of
// Builtin_SmallResultMark() means the value is the number in *slot.
ScriptValue* Interpreter_CallBuiltinRowSmall(Interpreter* ip, int row, const char** cursor, BuiltinSmallResult* slot);

// A list compiled code computed whole for a value row of Builtin_ValuePattern:
// for argument k, its place (args[k]: `end` where reading it leaves the
// cursor, `name` an output name's token, of nameLengths[k] bytes: a 'v'
// name's to its `end` without them, a 'w' needs them) and its
// value's record, read in place (records[k]; null for a 'v' name, and for a
// missing 'x' of a short list), or the record of the output variable it names
// ('v' or 'w') where the caller holds it (outputs[k], or null: looked up by
// its name). A 'w' argument's record is its variable's own (the caller gives
// one only where the variable alone is the argument and nothing after it in
// the list changes anything). The values past a last '*' are the tail, given
// to the handler in order (BuiltinArgs::Next).
struct BuiltinComputedList {
    const BuiltinGivenArg* args;
    int32_t count;
    ScriptValue* const* records;
    ScriptValue* const* outputs;
    const char* listEnd;  // after the ")"
    const uint16_t* nameLengths = nullptr;
    const char* afterOpen = nullptr;  // after the "(" (where a list of no argument stops)
    // Set by a caller that found, once for the row's pattern, one value for
    // each letter: no name, no 'w', no tail (only the values' classes are
    // checked then).
    bool valuesOnly = false;
};
// Calls the value row with that list, read as Builtin_ReadValues reads the
// same list from the text: the handler runs (with the small-result slot
// offered) only when every argument fits, *result is its value and *cursor
// where reading stopped (listEnd after a whole list). False, nothing done,
// when the values cannot be lent now (script threads run, the differential
// runs, an installed evaluator, a stop request) or the list does not fit the
// pattern (more arguments than letters, a name that is not one): the caller
// then reads it another way.
// (The argument reader's library installs how: until then, false.)
bool Builtin_CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                          BuiltinSmallResult* slot, ScriptValue** result);
using BuiltinComputedCaller = bool (*)(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                                       BuiltinSmallResult* slot, ScriptValue** result);
void Builtin_SetComputedCaller(BuiltinComputedCaller caller);

// Calls a value row's handler with its arguments read, the small-result slot
// offered to it (null: none offered).
ScriptValue* Builtin_CallValueHandlerSmall(Interpreter* ip, const BuiltinEntry& e, BuiltinArgs& args,
                                           BuiltinSmallResult* slot);

// Names exported by loaded native plug-in libraries are classed as builtin
// names too. The plug-in layer installs its query here; null means none loaded.
using PluginLookupFn = bool (*)(std::string_view name);
void Builtin_SetPluginLookup(PluginLookupFn fn);
// The plug-in layer's call of a function by name (null result: none exports it).
using PluginCallFn = ScriptValue* (*)(Interpreter* ip, std::string_view name, const char** cursor);
void Builtin_SetPluginCall(PluginCallFn fn);
bool Plugin_HasFunctionName(std::string_view name);

// Bumped whenever what makes a name a builtin name may have changed
// (a plug-in library loaded or freed); token caches compare it.
extern std::atomic<uint64_t> g_builtinGeneration;
inline uint64_t Builtin_Generation() { return g_builtinGeneration.load(std::memory_order_acquire); }
void Builtin_BumpGeneration();

// The process-wide last-error word that handlers write (15 invalid operand or
// failed operation, 17 allocation failure, 20 socket call failed).
void Builtin_SetLastError(int32_t code);
int32_t Builtin_GetLastError();
