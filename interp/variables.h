// Script variables: values kept under names in the interpreter's globals and
// locals lists. A local is named "scopePath:name"; lookups try the local of the
// current call first, then the global. A declaration narrows its initial value
// to the declared type; an assignment converts into the variable's kind (integer,
// real, string or handle) without narrowing and never creates a variable.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/symbols.h"
#include "interp/value.h"

struct Interpreter;

// The local "scopePath:name" of the current call as a key of the locals list,
// hashed from the scope path's running hash without building the joined text.
SplitName Interpreter_LocalKey(Interpreter* ip, std::string_view name);
// The same key with the scope path's shared head, for storing the local: the
// node keeps a reference to the head and the name alone.
SplitName Interpreter_LocalStoreKey(Interpreter* ip, std::string_view name);

enum VariableScope : int { SCOPE_GLOBAL = 1, SCOPE_LOCAL = 2 };

// The stored value (not a copy), or null.
ScriptValue* Interpreter_LookupVariable(Interpreter* ip, std::string_view name);
// The global of that name (not a copy; never a local or an array's family
// name), or null.
ScriptValue* Interpreter_LookupGlobal(Interpreter* ip, std::string_view name);
// The same without a variable site, for a caller that keeps its own: *kept
// is the number of the innermost frame's local found among the frame's
// locals (in the order their names were first declared), or -1 when it is
// no such local (a parameter, a global, an element). The local of that
// number in a later frame (the kept node, SymbolList::Kept, from the frame's
// keptBase on), stored under that frame's id with that name
// (SymbolNode_TailIs), is the variable of the name there, whatever the
// globals hold.
ScriptValue* Interpreter_LookupVariableNumbered(Interpreter* ip, std::string_view name, int32_t* kept);
// The variable's tag, or -1.
int Interpreter_GetVariableType(Interpreter* ip, std::string_view name);
// Declares (or re-declares, replacing) a variable from an initial text: integer
// and real tags parse it in the radix and narrow to the tag; string takes the
// bytes (length -1: strlen); handle reads it as a hexadecimal handle number.
// Returns the new value, or null when nothing was declared.
ScriptValue* Interpreter_DeclareVariable(Interpreter* ip, int scope, std::string_view name, int tag, const char* text,
                                         int32_t length);
// The value such a declaration gives the variable (null for other tags).
ScriptValue* Interpreter_NewDeclaredValue(Interpreter* ip, int tag, const char* text, int32_t length);
// Declares an integer variable from an integer value whose number is small,
// exactly as declaring it from the value's text would (radix 10): the number
// narrowed to the tag. False (nothing done) for every other case, which the
// caller declares through the text.
bool Interpreter_DeclareSmallInteger(Interpreter* ip, int scope, std::string_view name, int tag,
                                     const ScriptValue* value);
// Declares a local string variable from a string value whose bytes it takes
// (the value is left empty), exactly as declaring it from the value's text
// would. False (nothing done) for other tags and values.
bool Interpreter_DeclareLocalString(Interpreter* ip, std::string_view name, int tag, ScriptValue* value);
// The value a parameter of the tag is bound to from its argument, which it
// takes: what a declaration of the tag from the argument makes (as
// Interpreter_DeclareSmallInteger, else through the argument's text).
ScriptValue* Interpreter_ParameterValue(Interpreter* ip, int tag, ScriptValue* arg);
// The same for an argument it does not take, bound to a parameter that is
// not a string.
ScriptValue* Interpreter_NumberParameterValue(Interpreter* ip, int tag, const ScriptValue* arg);
// The float or float64 value that declaring the tag from the radix-10 text
// of the number gives, made from the number itself; null when that
// shortcut does not apply (the text is to decide).
ScriptValue* Interpreter_ShortRealValue(const Interpreter* ip, int tag, const ScriptValue* number);
// Binds a value parameter of the innermost call (just pushed; function is the
// called function's position) to the value, which it takes: kept in the
// frame's parameter slots (interpreter.h), where lookups of the frame's
// locals find it first.
void Interpreter_BindParameterSlot(Interpreter* ip, const char* function, std::string_view name, ScriptValue* value);
// The slot index of the innermost frame's live parameter of that name, or -1.
int Interpreter_ParamSlotOf(const Interpreter* ip, std::string_view name);
// When v is the record of a parameter of the innermost frame holding an
// integer and nothing else (no text, no handle, a zero real field: what
// Value_Copy of it makes, bit for bit), or a string with no handle and zero
// numbers (the same, but for its text block), takes it out of its slot and gives it
// to the caller; null otherwise (nothing changed). For a call that ends.
ScriptValue* Interpreter_TakeParameterRecord(Interpreter* ip, const ScriptValue* v);
// The same for a string record (what Value_Copy of it makes, but for its
// text block) that is the parameter or the local of that name of the
// innermost frame: the caller gets the record, the variable is left empty.
// For a call that ends.
ScriptValue* Interpreter_TakeLocalRecord(Interpreter* ip, std::string_view name, const ScriptValue* v);
// Stores a converted copy of the value into an existing variable; the caller
// keeps the value. False when no variable has that name.
bool Interpreter_AssignVariable(Interpreter* ip, std::string_view name, const ScriptValue* value);
// Converts the value into the target's kind (the assignment's conversion).
void Value_AssignConverted(const Interpreter* ip, ScriptValue* target, const ScriptValue* value);
void Interpreter_AddIncludeDir(Interpreter* ip, const char* name);

// By-name getters for an embedding host (a missing variable reads as null).
char* Interpreter_GetVariableText(Interpreter* ip, std::string_view name, int32_t* length = nullptr);
int8_t Interpreter_GetVariableChar(Interpreter* ip, std::string_view name);
uint8_t Interpreter_GetVariableByte(Interpreter* ip, std::string_view name);
int8_t Interpreter_GetVariableInt8(Interpreter* ip, std::string_view name);
uint8_t Interpreter_GetVariableUInt8(Interpreter* ip, std::string_view name);
int16_t Interpreter_GetVariableInt16(Interpreter* ip, std::string_view name);
uint16_t Interpreter_GetVariableUInt16(Interpreter* ip, std::string_view name);
int32_t Interpreter_GetVariableInt32(Interpreter* ip, std::string_view name);
uint32_t Interpreter_GetVariableUInt32(Interpreter* ip, std::string_view name);
int64_t Interpreter_GetVariableInt64(Interpreter* ip, std::string_view name);
uint64_t Interpreter_GetVariableUInt64(Interpreter* ip, std::string_view name);
BigInteger Interpreter_GetVariableBigInteger(Interpreter* ip, std::string_view name);
float Interpreter_GetVariableFloat(Interpreter* ip, std::string_view name);
double Interpreter_GetVariableDouble(Interpreter* ip, std::string_view name);
BigFloat Interpreter_GetVariableBigFloat(Interpreter* ip, std::string_view name);
HandleRecord* Interpreter_GetVariableHandle(Interpreter* ip, std::string_view name);
