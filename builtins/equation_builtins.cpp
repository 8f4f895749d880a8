// equation_1 .. equation_4: polynomial equations with the coefficients highest
// power first; the roots go into the variables named in the call and the
// value is the solver's result code.
#include "builtins/builtin_args.h"
#include "builtins/equation.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

constexpr int kMaxCoefficients = 5;
constexpr int kMaxOutputs = 8;

// The parsed argument list of one equation builtin.
struct EquationArgs {
    BigFloat coefficient[kMaxCoefficients];
    int form = 0;
    char names[kMaxOutputs][kBuiltinNameBuffer];
};

// "(", `coefficients` numbers, the form (an integer) when `withForm`, then
// `outputs` plain names, each of fewer than `nameLimit` bytes, and ")". False
// (nothing written anywhere) on any bad argument.
bool ReadEquationArgs(Interpreter* ip, const char** cursor, int coefficients, bool withForm, int outputs,
                      size_t nameLimit, EquationArgs& out) {
    ArgList args;
    ScriptValue* values[kMaxCoefficients] = {};
    Builtin_SkipOpen(ip, cursor);
    for (int i = 0; i < coefficients; ++i) {
        if (i > 0) Builtin_SkipComma(ip, cursor);
        values[i] = args.Keep(Builtin_EvalArg(ip, cursor));
        if (!Arg_IsNumeric(values[i])) return false;
    }
    ScriptValue* form = nullptr;
    if (withForm) {
        Builtin_SkipComma(ip, cursor);
        form = args.Keep(Builtin_EvalArg(ip, cursor));
        if (!Arg_IsInteger(form)) return false;
    }
    for (int i = 0; i < outputs; ++i) {
        Builtin_SkipComma(ip, cursor);
        if (!Builtin_ReadName(ip, cursor, out.names[i], nameLimit)) return false;
    }
    Builtin_SkipClose(ip, cursor);
    for (int i = 0; i < coefficients; ++i) out.coefficient[i] = Value_GetBigFloat(ip, values[i]);
    // Only the low 8 bits of the form count: 256 asks for modulus and argument.
    if (withForm) out.form = int(uint8_t(Value_ToInt32(form)));
    return true;
}

// Writes every output (0 where the solver wrote nothing) and returns the code.
ScriptValue* Finish(Interpreter* ip, const EquationArgs& args, const BigFloat* roots, int outputs, int code) {
    for (int i = 0; i < outputs; ++i) {
        // A root with no digits (a NaN's "-nan" text, or a magnitude below
        // the 13 decimals kept) is written as a plain 0, without a sign.
        const BigFloat root = BigFloat_IsZero(roots[i]) ? BigFloat() : roots[i];
        ScriptValue* v = Value_NewFromBigFloat(ip, VT_BIGFLOAT, root);
        if (!v) {
            Builtin_SetLastError(17);
            continue;
        }
        Interpreter_AssignVariable(ip, args.names[i], v);
        Value_Free(v);
    }
    ScriptValue* result = Value_NewInt32(VT_INT, code);
    if (!result) Builtin_SetLastError(17);
    return result;
}

ScriptValue* H_equation_1(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 2, false, 1, 1024, a)) return nullptr;
    BigFloat x[1];
    int code = Equation_SolveLinear(a.coefficient[0], a.coefficient[1], x[0]);
    return Finish(ip, a, x, 1, code);
}

ScriptValue* H_equation_2(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 3, false, 2, 512, a)) return nullptr;
    BigFloat x[2];
    int code = Equation_SolveQuadratic(a.coefficient[0], a.coefficient[1], a.coefficient[2], x[0], x[1]);
    return Finish(ip, a, x, 2, code);
}

ScriptValue* H_equation_3(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 4, true, 6, 128, a)) return nullptr;
    BigFloat x[6];
    const BigFloat* c = a.coefficient;
    int code = Equation_SolveCubic(c[0], c[1], c[2], c[3], a.form, x[0], x[1], x[2], x[3], x[4], x[5]);
    return Finish(ip, a, x, 6, code);
}

ScriptValue* H_equation_4(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 5, true, 8, 128, a)) return nullptr;
    BigFloat x[8];
    const BigFloat* c = a.coefficient;
    int code = Equation_SolveQuartic(c[0], c[1], c[2], c[3], c[4], a.form, x[0], x[1], x[2], x[3], x[4], x[5],
                                     x[6], x[7]);
    return Finish(ip, a, x, 8, code);
}

}  // namespace

void Builtins_InstallEquation() {
    Builtin_SetHandler("equation_1", H_equation_1, "nnv");
    Builtin_SetHandler("equation_2", H_equation_2, "nnnvv");
    Builtin_SetHandler("equation_3", H_equation_3, "nnnnivvvvvv");
    Builtin_SetHandler("equation_4", H_equation_4, "nnnnnivvvvvvvv");
}
