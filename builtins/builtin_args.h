// The handler protocol shared by every builtin family: a row of a family's
// table names its handler and the pattern of its argument list; one reader
// (Builtin_ReadValues) reads that list, from the program text or from the
// values compiled code computed (Builtin_CallComputed, builtin_table.h), and
// the handler is called with the values (BuiltinArgs) and returns a new value
// or null (no value). A handler never sees the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "interp/value.h"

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

    ScriptValue* inline_[8];  // (only the first count_ are read)
    ScriptValue** values_ = inline_;
    int count_ = 0;
    int capacity_ = 8;
};

// Output variable names are read into buffers of this size unless the row
// says otherwise (names of 128 bytes or more are refused); a row's own limit
// is at most kBuiltinNameBuffer.
constexpr size_t kBuiltinOutputName = 128;
using BuiltinOutputName = char[kBuiltinOutputName];
constexpr size_t kBuiltinNameBuffer = 1024;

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
// from the values compiled code computed, with the same checks and stops;
// the handler runs only when every argument fits. Value arguments are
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
    int32_t Int(int k) const {
        // (An integer held in place read as Value_ToInt32 reads it, without
        // the call.)
        const ScriptValue* v = value[k];
        if (v && Type_IsInteger(v->tag) && !v->numberInRecord) return value_detail::Strtol32(v->small);
        return Value_ToInt32(v);
    }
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
    // (The reader's: the buffers for `n` output names of nameSize bytes;
    // with shortNames, of the standard size, for names the reader knows
    // are shorter, until WidenOutputs gives the first `kept` names, kept,
    // and the others buffers of nameSize bytes.)
    bool PrepareOutputs(int n, bool shortNames = false);
    bool WidenOutputs(int n, int kept);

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
        stopped_ = true;
        Release();
        cursor = nullptr;
    }
    // (The reader's: passes over the ")" after a tail, or the rest of an
    // abandoned list.)
    void CloseList();
    // (A lent call's kept record, after its handler: a list of values only,
    // with nothing to read, is as made but for a stop or abandon.)
    void Renew() {
        stopped_ = false;
        abandoned_ = false;
    }

    BuiltinArgs() = default;
    ~BuiltinArgs() {
        // (Most lists hold none of these: a compiled call ends here.)
        if (__builtin_expect(currentOwned_ || arrays_ || itemArray_ || longNames_, 0)) FreeHeld();
    }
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
    // A computed list's tail (given): the places of its last fixed argument
    // and of each tail value, and where reading it from the text would have
    // left the cursor once the handler returned.
    const BuiltinArgPlace* places_ = nullptr;
    const char* TailEnd(const char* listEnd) const;
    // A computed tail whose values from given[from] on are computed when
    // Next reaches each (BuiltinComputedList::lazy, called with first + the
    // tail value's number), copied unless lent; from a value whose reading
    // ended off the plan on, the rest of the list is read from the text at
    // textAt (cursor then points to it).
    struct LazyTail {
        const BuiltinLazyTail* list;
        int32_t from, first;
        bool lent;
        const char* textAt;
    };
    LazyTail* lazy_ = nullptr;

private:
    BuiltinOutputName name_[kMaxOutputs];
    char* longNames_ = nullptr;  // the buffers of names longer than name_ holds
    ArrayRef* array_[kMaxArrays];  // (only the first arrays_ are read)
    int arrays_ = 0;
    ArrayRef* itemArray_ = nullptr;
    ScriptValue* current_ = nullptr;
    bool currentOwned_ = false;
    bool abandoned_ = false;
    bool stopped_ = false;
    bool closed_ = false;      // a tail of items read to its ")"
    bool itemsBegun_ = false;  // the separator after the fixed letters passed
    int taken_ = 0;
    // What the list holds beyond its values: freed when it goes.
    void FreeHeld();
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
// Letters: 's' string, 'i' integer, 'n' number, 'r' real (float, float64,
// bigfloat; an integer is refused), 'h' handle, 'f', 'd', 'e', 'p' a file,
// directory, directory-entry or pattern handle (a closed handle passes: its
// kind's failure object), 'x' any value (or none), 'v' an output variable's
// name, 'a' an array reference. "(" is passed over first, a separator before
// every argument but the first, and ")" after the last, none of them looked
// at.
//
// A string argument of 's', 'x' or 'y' that is a variable, literal or string
// element alone, every argument after it only reading, is the record where
// it is kept (no copy; none while script threads run or in the differential
// runs): handlers only read it. An output variable of the list that is such
// a value (an element's array: any output variable) gets a copy instead.
//
// Reads the argument list at the cursor that the pattern describes into
// `args`: false, the cursor
// where reading stopped and no later argument evaluated, when an argument is
// missing or of the wrong class or an output is not a plain name.
bool Builtin_ReadValues(Interpreter* ip, const char** cursor, const char* pattern, BuiltinArgs& args);

// Calls the value handler of a named row with values already made (tests,
// hosts): `values` in order (those past a last '*' are the tail), `outputs`
// the output variables' names. No value when the row takes no values, a value
// or a count does not fit its pattern.
ScriptValue* Builtin_CallWithValues(Interpreter* ip, const char* name, std::initializer_list<const ScriptValue*> values,
                                    std::initializer_list<const char*> outputs = {});

// Installs a family's rows: a name the builtin table does not hold yet gets
// the next row of the table, so the families' install order is the rows'
// order. A row whose pattern holds more values, outputs or arrays than
// BuiltinArgs keeps is not installed (nor added).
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
