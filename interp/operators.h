// The script's operators on values. Binary operators take (left, right,
// result): the result comes preset with the tag the evaluator chose, and the
// outcome is stored into it narrowed to that tag. Unary operators work in place.
// An operator that meets operands it cannot use fails: the result becomes the
// zero value of its tag (empty text, 0) with status -1.
#pragma once

#include "interp/value.h"

struct Interpreter;

// Switches the small-integer shortcuts of the values and operators off (true)
// or on, for differential tests. They start off when the interpreter's caches
// are switched off (QV_NO_CACHES at build or run time).
void Value_SetGeneralPathOnly(bool on);

// Stores a computed number into the result by the result's tag (narrowed for
// numeric tags, as text for string; nothing for handle and other tags).
void Value_StoreBigInteger(const Interpreter* ip, ScriptValue* result, const BigInteger& n);
void Value_StoreBigFloat(const Interpreter* ip, ScriptValue* result, const BigFloat& n);
// Makes the result the failed zero value of its tag (status -1).
void Value_Fail(ScriptValue* result);
// Truth of a value (integer or real not 0, string not empty); false for others.
bool Value_IsTrue(const ScriptValue* v);

// In place.
void Value_Increment(const Interpreter* ip, ScriptValue* v);
void Value_Decrement(const Interpreter* ip, ScriptValue* v);
void Value_Negate(const Interpreter* ip, ScriptValue* v);
void Value_LogicalNot(const Interpreter* ip, ScriptValue* v);
void Value_BitNot(const Interpreter* ip, ScriptValue* v);

// "target = target + piece" for a string target, in place: what the operator
// gives (the piece's bytes, or its number's text, after the target's; the
// empty text when it fails) and the assignment stores, without copying the
// target's text. The piece may be the target itself.
void Value_AppendConverted(const Interpreter* ip, ScriptValue* target, const ScriptValue* piece);

// Binary.
void Value_LogicalAnd(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_LogicalOr(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_BitOr(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_BitXor(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_BitAnd(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_ShiftRight(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_ShiftLeft(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Less(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_LessEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Greater(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_GreaterEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Equal(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_NotEqual(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Add(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Subtract(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Multiply(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Divide(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
void Value_Modulo(const Interpreter* ip, const ScriptValue* l, const ScriptValue* r, ScriptValue* res);
