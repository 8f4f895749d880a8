// Helpers shared by the numeric builtin families (math, matrices, equations,
// finance).
#pragma once

#include "builtins/builtin_args.h"
#include "numeric/bigfloat.h"

// A new bigfloat value of x; when it cannot be made, error code 17 and null.
ScriptValue* Builtin_NewBigFloat(Interpreter* ip, const BigFloat& x);

