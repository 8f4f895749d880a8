// Helpers shared by the numeric builtin families (math, matrices, equations,
// finance).
#pragma once

#include "builtins/builtin_args.h"
#include "numeric/bigfloat.h"

// A new bigfloat value of x; when it cannot be made, error code 17 and null.
ScriptValue* Builtin_NewBigFloat(Interpreter* ip, const BigFloat& x);

// Evaluates one argument that must be numeric (char .. bigfloat) and converts
// it to a BigFloat. False (the value freed) for no value or any other type.
bool Builtin_EvalNumber(Interpreter* ip, const char** cursor, BigFloat* out);
