// The handler protocol shared by every builtin family: a handler stands just
// after its name, passes over "(" without looking at it, evaluates each value
// argument, passes over "," and ")" without looking at them, reads output
// variables as raw names, and returns a new value or null (no value).
//
// Called from compiled code, a row whose handler takes values is handed the
// values the caller computed (Builtin_CallComputed, builtin_table.h). For a
// cursor handler (a row with a pattern), or a value row's list that cannot be
// handed over that way, the arguments are planned by the caller
// (ip->builtinGiven, builtin_table.h): the readers below then
// pass over "(", "," and ")" without reading them and take each value from
// the caller's plan where they stand at its start, and read the text wherever
// else the cursor stands. Handlers read their lists only through them (or
// through Builtin_ReadArgs) and work the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/script_token.h"
#include "interp/value.h"

// The evaluator that handlers use for their arguments: it reads one expression
// at the cursor and returns a new value owned by the caller, or null. The
// interpreter's evaluator (Interpreter_EvalExpression) is used unless another
// is installed (tests).
using BuiltinEvalFn = ScriptValue* (*)(Interpreter* ip, const char** cursor);
void Builtins_SetEvaluator(BuiltinEvalFn fn);
BuiltinEvalFn Builtins_GetEvaluator();

// Whether the next token is a ")": the argument list ends there.
bool Builtin_AtCloseParen(Interpreter* ip, const char* cursor);

// One value argument (null: no value). At the ")" that ends the list there is
// no further argument: no value, and the ")" stays, so that a builtin given
// too few arguments never reads past its own list.
ScriptValue* Builtin_EvalArg(Interpreter* ip, const char** cursor);

// A list of one string argument that is a plain variable, read in place
// (no copy): the variable's record, the cursor after the ")". Null when the
// list is anything else (nothing is read then): read it with the pattern "s".
// Only for handlers that read the string before anything else runs.
const ScriptValue* Builtin_OneStringInPlace(Interpreter* ip, const char** cursor);
// Makes the plan of the list's argument that Builtin_OneStringInPlace reads
// the variable through (a list read another way has none: plans are made on
// a position's second evaluation, and such a list is never evaluated).
void Builtin_PlanOneString(Interpreter* ip, const char* cursor);
// The same for one argument at the cursor (no parentheses): the string
// variable's record when the argument is a plain variable, the cursor after
// it; null otherwise (nothing read): read it with Builtin_EvalArg.
const ScriptValue* Builtin_StringArgInPlace(Interpreter* ip, const char** cursor);

// Passes over an argument that only reads (names, literals, brackets,
// member names, operators other than assignments, "++" and "--"; parentheses
// balanced and none after a name; at most 64 tokens): the token after it (the
// "," or the ")"), or kind TK_END when the argument is anything else.
ScriptToken Builtin_AfterReadOnlyArgument(Interpreter* ip, const char* p);

// One string argument read where it is kept, without a copy of its bytes: a
// string variable, a string literal or a string element alone (*element: it
// is an element), when every argument after it in the list only reads (no
// script code runs before the handler, so nothing changes it). The record is
// the variable's own (its NUL mark included): the handler reads it and
// changes nothing in it, stores into no variable that may be it, and reads it
// with the interpreter lock held; none is given while script threads run
// (the lock is on), nor to the differential runs (Value_GeneralPathOnly) or
// an installed evaluator. Null when the argument is anything else (nothing
// read): read it with Builtin_EvalArg.
const ScriptValue* Builtin_StringArgView(Interpreter* ip, const char** cursor, bool* element);

// The planned arguments of the list being read, or null.
inline BuiltinGiven* Builtin_Given(const Interpreter* ip) {
    BuiltinGiven* g = ip->builtinGiven;
    return g && g->active ? g : nullptr;
}

inline void Builtin_SkipOpen(Interpreter* ip, const char** cursor) {
    if (BuiltinGiven* g = Builtin_Given(ip); g && *cursor == g->open) {
        *cursor = g->afterOpen;
        return;
    }
    Interpreter_SkipToken(ip, cursor);
}
// Passes over the separator before an argument, unchecked, but never the ")"
// that ends the list.
void Builtin_SkipComma(Interpreter* ip, const char** cursor);
void Builtin_SkipClose(Interpreter* ip, const char** cursor);
// Abandons the rest of the argument list: skips to the ")" that closes it and
// then over that ")".
inline void Builtin_AbandonArgs(Interpreter* ip, const char** cursor) {
    Interpreter_SkipToCloseParen(ip, cursor);
    Interpreter_SkipCloseParen(ip, cursor);
}

// Reads an output variable's name: one raw token that must be a plain name
// (kind 19) shorter than the buffer. False otherwise (the token is consumed,
// except the ")" that ends the list).
constexpr size_t kBuiltinNameBuffer = 1024;
bool Builtin_ReadName(Interpreter* ip, const char** cursor, char* buffer, size_t size);

// Whether the cursor stands before the ")" that closes the argument list (or
// before ";" or the end of the text): no further argument follows.
bool Builtin_AtListEnd(Interpreter* ip, const char* cursor);

// For lists of any length read one value after the other (a pattern ending
// in '*'): passes over the separator before the next value, unchecked (the
// caller asked Builtin_AtListEnd first).
void Builtin_SkipSeparator(Interpreter* ip, const char** cursor);
// The next value argument as Builtin_EvalArg reads it, except that a value
// the caller planned is taken as Builtin_ReadArgs takes it (BuiltinGiven::
// take): a variable, a literal or a string element alone may be the record
// where it is kept (*owned false: read it, change nothing in it, and read it
// before anything else runs or stores), a small number made without reading
// records. *owned true: the caller frees it.
ScriptValue* Builtin_TakeArg(Interpreter* ip, const char** cursor, bool* owned);

// Argument classes.
inline bool Arg_IsString(const ScriptValue* v) { return v && v->tag == VT_STRING; }
inline bool Arg_IsInteger(const ScriptValue* v) { return v && Type_IsInteger(v->tag); }
inline bool Arg_IsNumeric(const ScriptValue* v) { return v && Type_IsNumeric(v->tag); }
inline bool Arg_IsReal(const ScriptValue* v) { return v && Type_IsReal(v->tag); }
inline bool Arg_IsHandle(const ScriptValue* v) { return v && v->tag == VT_HANDLE; }

// Frees every value it holds when it goes out of scope.
class ArgList {
public:
    ArgList() = default;
    ~ArgList() {
        for (int i = 0; i < count_; ++i) Value_Free(values_[i]);
        if (values_ != inline_) std::free(values_);
    }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;
    // Keeps the value (a null one is not kept) and returns it. When no room
    // can be had the value is freed and null (no value) is returned.
    ScriptValue* Keep(ScriptValue* v) {
        if (!v) return nullptr;
        if (count_ == capacity_ && !Grow()) {
            Value_Free(v);
            return nullptr;
        }
        values_[count_++] = v;
        return v;
    }

private:
    bool Grow() {
        const int capacity = capacity_ * 2;
        ScriptValue** grown = static_cast<ScriptValue**>(std::malloc(sizeof(ScriptValue*) * size_t(capacity)));
        if (!grown) return false;
        std::memcpy(grown, values_, sizeof(ScriptValue*) * size_t(count_));
        if (values_ != inline_) std::free(values_);
        values_ = grown;
        capacity_ = capacity;
        return true;
    }

    ScriptValue* inline_[8] = {};
    ScriptValue** values_ = inline_;
    int count_ = 0;
    int capacity_ = 8;
};

// Output variable names read by Builtin_ReadArgs go into buffers of this size
// (names of 128 bytes or more are refused).
constexpr size_t kBuiltinOutputName = 128;
using BuiltinOutputName = char[kBuiltinOutputName];

// Reads a whole argument list described by a pattern, one letter per
// argument: 's' string, 'i' integer, 'n' number, 'h' handle, 'f', 'd', 'e', 'p'
// a file, directory, directory-entry or pattern handle (a closed handle passes: its
// kind's failure object),
// 'r' real (float, float64, bigfloat; an integer is refused), 'x' any value
// (or none), 'v' an output variable's name (into the next of `names`). It
// passes over "(" first, a separator before every argument but the first, and
// ")" after the last. The values (kept in `args`) go to `out` in order. False
// (no value) as soon as an argument has the wrong class or a name is not a
// plain name; the cursor then stays where reading stopped.
//
// A string argument of 's' or 'x' may be the record of a variable, literal or
// element itself (Builtin_StringArgView): handlers only read such values (no
// view is given while script threads run, so a handler may release the lock).
// An output variable of the
// list that is a value read in place (an element's array: any output
// variable) gets a copy of it instead.
bool Builtin_ReadArgs(Interpreter* ip, const char** cursor, ArgList& args, const char* pattern, ScriptValue** out,
                      BuiltinOutputName* names = nullptr);

// Stores `length` bytes (the empty string for none) into the named variable,
// converted to its kind. False when the value could not be made (nothing is
// stored then).
bool Builtin_StoreBytes(Interpreter* ip, const char* name, const char* bytes, size_t length);

// Hands a malloc'd buffer holding `length` bytes (room for at least one more)
// to the named variable when it is a string variable: the variable's text
// becomes the buffer itself, with no copy of a large result. False, and the
// buffer still the caller's, for every other kind of variable or name (store
// those with Builtin_StoreBytes).
bool Builtin_AdoptBytes(Interpreter* ip, const char* name, char* buffer, int32_t length);

// Assigns a newly made value to the named variable and frees it; a null value
// (it could not be made) assigns nothing and sets error 17.
void Builtin_AssignValue(Interpreter* ip, const char* name, ScriptValue* v);

// ---- handlers that take values ----
//
// A row installed from a family's table (BuiltinRow: name, handler, pattern)
// has a handler `ScriptValue* H(Interpreter*, BuiltinArgs&)`. The one reader
// (Builtin_ReadValues) reads the list its pattern describes, from the text or
// from the values compiled code computed, exactly as Builtin_ReadArgs reads
// it; the handler runs only when every argument fits. Value arguments are
// numbered in order (output names are not counted among them), output
// variables in order among themselves.
struct ArrayRef;

// One item of a tail of items (a pattern ending in '+'), as BuiltinArgs::Item
// gives it.
struct BuiltinItem {
    // The item's value (null: the expression gave none, or the item is an
    // array or a raw name). The reader owns it (BuiltinArgs::TakeItem hands
    // it over).
    const ScriptValue* value = nullptr;
    // kItemArrays: the array the item names ("m[]" whole, "m[2][]" a part).
    ArrayRef* array = nullptr;
    // kItemName: the plain name the item starts with; kItemFunction: the
    // function's name. A view of the program text.
    std::string_view name;
};
// What BuiltinArgs::Item accepts for the next item (0: any expression,
// evaluated).
enum : unsigned {
    // An item naming an array as a script call passes one ("m[]", "m[2][]")
    // is given as that array; one naming a single element ("m[1][2]" written
    // that way) as its value, a reference to nothing as the integer 0.
    kItemArrays = 1,
    // The item starts with a plain name (it->name), then is evaluated from
    // there. An item that starts with anything else ends the list: the rest
    // is passed over from that item, to its ")", and Item is false.
    kItemName = 2,
    // The next token as it stands (no "," passed over before it): a
    // function's name shorter than 256 bytes, not evaluated (it->name).
    // Anything else ends the list as for kItemName.
    kItemFunction = 4,
    // (On the first call after fixed letters.) The separator after the
    // fixed letters is not passed over unread: the items start right after
    // them, "," passed over as they come.
    kItemRightAfter = 8,
};

struct BuiltinArgs {
    static constexpr int kMax = 32;         // value arguments
    static constexpr int kMaxOutputs = 12;  // output variables

    Interpreter* ip = nullptr;
    int count = 0;    // value arguments
    int outputs = 0;  // output variables ('v')
    // Output names are shorter than this many bytes (set before reading: the
    // row's limit, at most kBuiltinNameBuffer).
    size_t nameSize = kBuiltinOutputName;

    // Value argument k: a value of the class of its letter, never null. It
    // may be the record of a variable, literal or element read where it is
    // kept (no copy): read it, change nothing in it.
    const ScriptValue* operator[](int k) const { return value[k]; }
    int32_t Int(int k) const { return Value_ToInt32(value[k]); }
    int64_t Int64(int k) const { return Value_ToInt64(value[k]); }
    uint64_t UInt64(int k) const { return Value_ToUInt64(value[k]); }
    BigFloat Number(int k) const { return Value_ToBigFloat(ip, value[k]); }
    // A string argument's bytes (its length, NUL bytes included).
    std::string_view Text(int k) const {
        const ScriptValue* v = value[k];
        return v->text && v->length > 0 ? std::string_view(v->text, size_t(v->length)) : std::string_view();
    }

    // Output variable j: its name, and stores through the interpreter's
    // assignment rules (local first, then global; converted to its kind).
    const char* Output(int j) const { return outName_[j]; }
    // Assigns a new value and frees it; null (not made) sets error 17.
    void Assign(int j, ScriptValue* v) const { Builtin_AssignValue(ip, outName_[j], v); }
    bool StoreBytes(int j, const char* bytes, size_t length) const;
    bool AdoptBytes(int j, char* buffer, int32_t length) const;

    // Array j of the list ('a': a name and its brackets, "m[]" for a whole
    // array, read as Interpreter_ParseArrayRef reads it).
    ArrayRef& Array(int j) const { return *array_[j]; }
    // (The reader's: reads the next array reference at the cursor.)
    bool ReadArray(const char** cursor);
    // (The reader's: the buffers for `n` output names of nameSize bytes.)
    bool PrepareOutputs(int n);

    // Variable-length rows (a pattern ending in '*'): the next value of the
    // list's tail, evaluated only now (*v valid until the next call; it may be
    // a record read in place). False at the list's end, or no value (the
    // handler then stops reading). A value the handler never asks for is
    // never evaluated.
    bool Next(const ScriptValue** v);
    // Rows with a tail of items (a pattern ending in '+'): the next item,
    // read only now (*item valid until the next call). Separators are passed
    // over as they come (several "," as one); an item that reads nothing is
    // passed over by its first token. False once the ")" that closes the list
    // (or the end of the text) is passed, or when an item does not fit
    // `accept` (the rest of the list is then passed over).
    bool Item(BuiltinItem* item, unsigned accept = 0);
    // The value of the item Item gave last, handed over (the caller frees
    // it); null when it had none.
    ScriptValue* TakeItem();
    // Rows that read output names one at a time after their fixed letters (a
    // pattern ending in '+', read from the text only: scanf, whose names
    // compiled code cannot know): whether the ")" that closes the list
    // stands next (no further name), and the next name: one token passed over
    // unchecked, then a plain name shorter than nameSize into `buffer`, read
    // as a 'v' is. False for anything else (the handler then calls Stop()).
    bool AtClose() const;
    bool NextName(char* buffer);
    // Drops the value Next or Item gave last (they drop it too).
    void Release();
    // Passes over the rest of the tail unevaluated, to the ")" that closes it.
    void Abandon();
    // Ends the call where reading stands, as a refused argument does: the
    // rest of the tail and its ")" stay in the text (the handler gives no
    // value).
    void Stop() {
        Release();
        cursor = nullptr;
    }
    // (The reader's: passes over the ")" after a tail, or the rest of an
    // abandoned list.)
    void CloseList();

    BuiltinArgs() = default;
    ~BuiltinArgs();
    static constexpr int kMaxArrays = 4;
    BuiltinArgs(const BuiltinArgs&) = delete;
    BuiltinArgs& operator=(const BuiltinArgs&) = delete;

    // Filled by the reader (or by a test that calls a handler with values:
    // Builtin_CallWithValues).
    ScriptValue* value[kMax];
    ArgList owned;                  // the values the reader made
    const char** cursor = nullptr;  // a tail row's list, standing after the last value read

    // A tail given as values (Builtin_CallWithValues) instead of a list.
    const ScriptValue* const* given = nullptr;
    int givenCount = 0;
    // Output j's name (PrepareOutputs: a buffer of nameSize bytes).
    char* outName_[kMaxOutputs];
    // A list compiled code computed (Builtin_CallComputed): output j's record
    // where the caller holds it (null: looked up by outText_[j], its name
    // where the program text holds it, of the length of outName_[j]).
    bool computed_ = false;
    ScriptValue* outRecord_[kMaxOutputs];
    const char* outText_[kMaxOutputs];
    // The variable output j stores into.
    ScriptValue* OutputRecord(int j) const;

private:
    BuiltinOutputName name_[kMaxOutputs];
    char* longNames_ = nullptr;  // the buffers of names longer than name_ holds
    ArrayRef* array_[kMaxArrays] = {};
    int arrays_ = 0;
    ArrayRef* itemArray_ = nullptr;
    ScriptValue* current_ = nullptr;
    bool currentOwned_ = false;
    bool abandoned_ = false;
    bool closed_ = false;      // a tail of items read to its ")"
    bool itemsBegun_ = false;  // the separator after the fixed letters passed
    int taken_ = 0;
};

// A pattern holding an 'a' or a '+' is read from the text only: compiled
// code does not plan such a list (Builtin_ValuePattern gives none for it).
//
// 'w' before a value letter: an output name that is also the value of the
// expression it starts (its token read as a name, then evaluated from the
// same place as a value of that letter's class). A string that is the
// variable alone (the rest of the list only reading) is the output's own
// record (OutputRecord(j) == value[k]); a value of another class is the
// reader's own.
// 'y': any value, never none.
//
// Reads the argument list at the cursor that the pattern describes into
// `args` (its letters as Builtin_ReadArgs reads them): false, the cursor
// where reading stopped and no later argument evaluated, when an argument is
// missing or of the wrong class or an output is not a plain name.
bool Builtin_ReadValues(Interpreter* ip, const char** cursor, const char* pattern, BuiltinArgs& args);

// Calls the value handler of a named row with values already made (tests,
// hosts): `values` in order (those past a last '*' are the tail), `outputs`
// the output variables' names. No value when the row takes no values, a value
// or a count does not fit its pattern.
ScriptValue* Builtin_CallWithValues(Interpreter* ip, const char* name, std::initializer_list<const ScriptValue*> values,
                                    std::initializer_list<const char*> outputs = {});

// Installs a family's rows (each name must be a row of the builtin table). A
// row whose pattern holds more values, outputs or arrays than BuiltinArgs
// keeps is not installed.
void Builtin_InstallRowList(const BuiltinRow* rows, size_t count);
template <size_t N> void Builtin_InstallRows(const BuiltinRow (&rows)[N]) { Builtin_InstallRowList(rows, N); }

// The installer of each builtin family sets its rows' handlers.
void Builtins_InstallConsole();      // printf, sprintf, puts, scanf, getchar, debug
void Builtins_InstallRuntime();      // string, character, number, time, random, environment, handletype, exit
void Builtins_InstallTimestamp();    // QVTimestamp_*: dates, times, the sexagenary cycle, lunar calendar
void Builtins_InstallFiles();        // fopen ... ffill, fprintf
void Builtins_InstallDirectories();  // dopen ... dentry*, mkdir, rmdir, unlink, stat, chdir
void Builtins_InstallPatterns();     // QVPattern_*
void Builtins_InstallStrings();      // QVStr_*
void Builtins_InstallMemory();       // memset, memcpy, memcmp, malloc, sizeof, mempack, memunpack
void Builtins_InstallBitString();    // BITPROC_*
void Builtins_InstallMath();         // elementary functions, constants, combinatorics, MAX/MIN/DIFF
void Builtins_InstallMatrix();       // matrix_add, matrix_sub, matrix_mul, matrix_div
void Builtins_InstallEquation();     // equation_1 .. equation_4
void Builtins_InstallFinance();      // finance_saving, finance_deposit
void Builtins_InstallProcess();      // system, pipes, sleep, fork, threads, native_call, LoadLibrary, FreeLibrary
// Installs every family built so far; the entry calls it once at start-up.
void Builtins_InstallStandard();
