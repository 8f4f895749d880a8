// The builtin table: the rows the families install from their own row tables
// (name, handler, pattern: builtins/builtin_args.h, Builtin_InstallRows), 405
// in the program, in the order they are installed. Names are unique and found
// through a hash index; a plug-in library's function is reached only when no
// row has its name.
#pragma once

#include <atomic>

#include <cstdint>
#include <string_view>

struct Interpreter;
struct ScriptValue;

// A handler receives its arguments evaluated (builtins/builtin_args.h): the
// row's pattern says what the list holds, and the one argument reader builds
// the arguments before the handler runs, from the program text or from the
// values compiled code computed.
struct BuiltinArgs;
using BuiltinValueHandler = ScriptValue* (*)(Interpreter* ip, BuiltinArgs& args);

struct BuiltinEntry {
    const char* name;
    // The argument list, one letter per argument (builtins/builtin_args.h,
    // Builtin_ReadValues); a last '*' or '+' stands for any number of further
    // values or items. Null until the family that owns the row installs it.
    const char* pattern = nullptr;
    // The handler (null until installed).
    BuiltinValueHandler values = nullptr;
    // Output names are shorter than this many bytes (0: the reader's
    // standard buffer, kBuiltinOutputName).
    uint16_t nameSize = 0;
    // How a list compiled code computed is read (set with the pattern): its
    // fixed arguments ('w' and its value letter one; -1: the list is the
    // text's: it holds an 'a' or a '+'), whether a '*' tail follows them,
    // and its output names ('v' and 'w').
    int8_t computedFixed = -1;
    bool computedTail = false;
    uint8_t computedOutputs = 0;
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

// The rows the program's families install (and the most the table holds).
constexpr int kBuiltinCount = 405;

// Where each argument of a builtin call stands in the program text, as
// compiled code planned the list (BuiltinComputedList).
struct BuiltinArgPlace {
    const char* at;              // where reading the argument starts (after "(" or ",")
    const char* end;             // where reading it leaves the cursor
    const char* after;           // after the "," or the ")" that follows it
    int32_t node;                // the caller's plan of its value; -1 for a name
    bool closes;                 // a ")" follows it
    const char* name = nullptr;  // node -1: where the name's token starts, when it is a plain name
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
// met between the next one's outer call and it is made (false), and so is
// one the compiled form may have computed in place without keeping it
// (inPlace: FuncPlan_ComputedInPlace); a call met elsewhere ends the record
// (the statement went another way).
bool Builtin_Replayed(Interpreter* ip, const char** cursor, ScriptValue** value, bool inPlace = false);

// A small integer result handed back without a record. Compiled code that
// reads a builtin's value as a number (Builtin_CallValueHandlerSmall)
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

// Offers the slot (or none) while it lives, and puts back what was offered
// before, also when a failure ends the run through the handler.
class BuiltinSmallOffer {
public:
    explicit BuiltinSmallOffer(BuiltinSmallResult* slot) : saved_(t_builtinSmallResult) {
        t_builtinSmallResult = slot;
    }
    ~BuiltinSmallOffer() { t_builtinSmallResult = saved_; }
    BuiltinSmallOffer(const BuiltinSmallOffer&) = delete;
    BuiltinSmallOffer& operator=(const BuiltinSmallOffer&) = delete;

private:
    BuiltinSmallResult* saved_;
};

// The table: Builtin_RowCount() rows followed by rows with a null name.
BuiltinEntry* Builtin_Table();
// How many rows have been added (each keeps its row number).
int Builtin_RowCount();

// Row index (0-based) of the name, or -1; a row whose handler is not installed
// yet is not found (its name is an ordinary name).
int Builtin_Find(std::string_view name);

// Installs a row's handler, with the pattern of its list and the size its
// output names stay below (0: the standard one); a name no row has yet gets
// the next row. False when the name is no identifier, the pattern is null or
// the table is full. A null handler uninstalls the row (it keeps its place).
bool Builtin_SetValueHandler(const char* name, BuiltinValueHandler handler, const char* pattern, uint16_t nameSize = 0);
// Whether the row's handler is installed.
bool Builtin_Installed(int row);
// How a row whose handler takes values is called: reads its list at the
// cursor and calls the handler (installed by the argument reader's library).
using BuiltinValueCaller = ScriptValue* (*)(Interpreter* ip, const BuiltinEntry& row, const char** cursor);
void Builtin_SetValueCaller(BuiltinValueCaller caller);
// The argument pattern of an installed row that compiled code may plan, or
// null (none, or a list holding an array reference 'a', an output that is
// also a value 'w' or a tail of items '+').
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
constexpr int32_t kBuiltinComputedMax = 32;

// Calls the builtin of that name: the first row of the name, else a loaded
// plug-in library's function. The cursor stands just after the name. Returns the
// handler's new value, or null (no such name, no handler installed yet, or the
// handler gave no value).
ScriptValue* Interpreter_CallBuiltin(Interpreter* ip, std::string_view name, const char** cursor);
// The same for a row already found (by the lexer's classification).
ScriptValue* Interpreter_CallBuiltinRow(Interpreter* ip, int row, const char** cursor);

// A list compiled code computed whole for a value row of Builtin_ValuePattern:
// for argument k, its place (args[k]: `end` where reading it leaves the cursor,
// `name` an output name's token, of nameLengths[k] bytes: a 'v' name's to its
// `end` without them, a 'w' needs them) and its value's record, read in place
// (records[k]; null for a 'v' name), or the record of the output variable it
// names ('v' or 'w') where the caller holds it (outputs[k], or null: looked up
// by its name). A 'w' argument's record is its variable's own (the caller gives
// one only where the variable alone is the argument and nothing after it in the
// list changes anything). The values past a last '*' are the tail, given to the
// handler in order (BuiltinArgs::Next).
struct BuiltinComputedList {
    const BuiltinArgPlace* args;
    int32_t count;
    ScriptValue* const* records;
    ScriptValue* const* outputs;
    const char* listEnd;  // after the ")"
    const uint16_t* nameLengths = nullptr;
    const char* afterOpen = nullptr;  // after the "("
    // Set by a caller that found, once for the row's pattern, one value for
    // each letter: no name, no 'w', no tail (only the values' classes are
    // checked then).
    bool valuesOnly = false;
    // A tail computed as the handler reads it (null: every value given).
    const struct BuiltinLazyTail* lazy = nullptr;
};
// A tail whose values from argument `from` on are computed only when the
// handler asks for each (BuiltinArgs::Next), as reading the text evaluates
// them: value(context, k, &resume) gives argument k's value (the caller's
// record, valid until the next ask; null: none), and records[k] is not read.
// A resume set means reading that value from the text ended elsewhere than
// where the list's plan ends it: the rest of the list is read from the text
// from there, and the cursor left where that reading leaves it. A list with
// output names has no such tail.
struct BuiltinLazyTail {
    const ScriptValue* (*value)(void* context, int32_t k, const char** resume);
    void* context;
    int32_t from;
};
// Calls the row with that list, read as Builtin_ReadValues reads the same list
// from the text: the handler runs (with the small-result slot offered) only
// when every argument fits, *result is its value and *cursor where reading the
// text would have stopped (listEnd after a whole list; a tail's values are the
// handler's, '*'). The records are lent where they are kept (a 'w' value, its
// output's own record, is not copied for the output), or copied while script
// threads run, in the differential runs or at a stop request. False, nothing
// done, for a list of no argument, one longer than its pattern, or a 'w'
// without nameLengths: the caller then hands it to the text.
// (The argument reader's library installs how: until then, false.)
bool Builtin_CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                          BuiltinSmallResult* slot, ScriptValue** result);
using BuiltinComputedCaller = bool (*)(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                                       BuiltinSmallResult* slot, ScriptValue** result);
void Builtin_SetComputedCaller(BuiltinComputedCaller caller);

// The short form of Builtin_CallComputed for a list of one value for each
// letter of the row's pattern (BuiltinComputedList::valuesOnly), its records
// lent where they are kept: when every value is of its letter's class and
// the records may be lent now, the handler is called with them (the
// small-result slot offered), *result is its value and true comes back, the
// list read to its end. False, nothing done, otherwise: the caller then
// makes the call by Builtin_CallComputed, which ends it where reading the
// text ends it. (The argument reader's library installs how: until then,
// false.)
using BuiltinLentCaller = bool (*)(Interpreter* ip, int row, ScriptValue* const* records, int32_t count,
                                   BuiltinSmallResult* slot, ScriptValue** result);
extern std::atomic<BuiltinLentCaller> g_builtinLentCaller;
inline bool Builtin_CallLent(Interpreter* ip, int row, ScriptValue* const* records, int32_t count,
                             BuiltinSmallResult* slot, ScriptValue** result) {
    const BuiltinLentCaller caller = g_builtinLentCaller.load(std::memory_order_acquire);
    return caller && caller(ip, row, records, count, slot, result);
}

// A call site that makes the same lent call again and again keeps its
// argument record (Builtin_LentFrameMake: for the row and that many values,
// null when the row takes no such list): it writes its values where values
// points, while no call made with the record is under way (busy), and calls
// the handler with them by Builtin_LentFrameCall, as Builtin_CallLent calls
// it (false, nothing done, when they cannot be lent now). The argument
// reader's library installs how (until then no record is made); the record
// goes with Builtin_LentFrameFree.
struct BuiltinLentFrame {
    ScriptValue** values = nullptr;
    bool busy = false;
};
// A call site of a list of output names and values, one for each letter
// (no 'w', no tail), keeps one too (Builtin_ComputedFrameMake, from its list:
// its names read once; null when it takes no such record): its records and
// outputs, as Builtin_CallComputed takes them, given at each call by
// Builtin_ComputedFrameCall, which calls the handler as Builtin_CallComputed
// would, the list read to its end; false, nothing done, where that call
// would not lend them all (the caller then makes it by Builtin_CallComputed).
struct BuiltinLentFrameOps {
    BuiltinLentFrame* (*make)(int row, int32_t count);
    bool (*call)(Interpreter* ip, BuiltinLentFrame* frame, BuiltinSmallResult* slot, ScriptValue** result);
    void (*free)(BuiltinLentFrame* frame);
    BuiltinLentFrame* (*makeComputed)(int row, const BuiltinComputedList& list);
    bool (*callComputed)(Interpreter* ip, BuiltinLentFrame* frame, ScriptValue* const* records,
                         ScriptValue* const* outputs, BuiltinSmallResult* slot, ScriptValue** result);
};
extern std::atomic<const BuiltinLentFrameOps*> g_builtinLentFrameOps;
inline BuiltinLentFrame* Builtin_LentFrameMake(int row, int32_t count) {
    const BuiltinLentFrameOps* ops = g_builtinLentFrameOps.load(std::memory_order_acquire);
    return ops ? ops->make(row, count) : nullptr;
}
// (Only with a record made: the library that made it installed the calls.)
inline bool Builtin_LentFrameCall(Interpreter* ip, BuiltinLentFrame* frame, BuiltinSmallResult* slot,
                                  ScriptValue** result) {
    return g_builtinLentFrameOps.load(std::memory_order_relaxed)->call(ip, frame, slot, result);
}
inline BuiltinLentFrame* Builtin_ComputedFrameMake(int row, const BuiltinComputedList& list) {
    const BuiltinLentFrameOps* ops = g_builtinLentFrameOps.load(std::memory_order_acquire);
    return ops ? ops->makeComputed(row, list) : nullptr;
}
inline bool Builtin_ComputedFrameCall(Interpreter* ip, BuiltinLentFrame* frame, ScriptValue* const* records,
                                      ScriptValue* const* outputs, BuiltinSmallResult* slot, ScriptValue** result) {
    return g_builtinLentFrameOps.load(std::memory_order_relaxed)->callComputed(ip, frame, records, outputs, slot,
                                                                              result);
}
inline void Builtin_LentFrameFree(BuiltinLentFrame* frame) {
    if (frame) g_builtinLentFrameOps.load(std::memory_order_relaxed)->free(frame);
}

// Calls a value row's handler with its arguments read, the small-result slot
// offered to it (null: none offered).
inline ScriptValue* Builtin_CallValueHandlerSmall(Interpreter* ip, const BuiltinEntry& e, BuiltinArgs& args,
                                                  BuiltinSmallResult* slot) {
    BuiltinSmallOffer offer(slot);
    return e.values(ip, args);
}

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
