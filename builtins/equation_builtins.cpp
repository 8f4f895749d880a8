// equation_1 .. equation_4: polynomial equations with the coefficients highest
// power first; the roots go into the variables named in the call and the
// value is the solver's result code.
#include "builtins/builtin_args.h"
#include "builtins/equation.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

constexpr int kMaxCoefficients = 3;

// The parsed argument list of equation_1 or equation_2.
struct EquationArgs {
    BigFloat coefficient[kMaxCoefficients];
    char names[2][kBuiltinNameBuffer];
};

// "(", `coefficients` numbers, then `outputs` plain names, each of fewer than
// `nameLimit` bytes, and ")". False (nothing written anywhere) on any bad
// argument.
bool ReadEquationArgs(Interpreter* ip, const char** cursor, int coefficients, int outputs, size_t nameLimit,
                      EquationArgs& out) {
    ArgList args;
    ScriptValue* values[kMaxCoefficients] = {};
    Builtin_SkipOpen(ip, cursor);
    for (int i = 0; i < coefficients; ++i) {
        if (i > 0) Builtin_SkipComma(ip, cursor);
        values[i] = args.Keep(Builtin_EvalArg(ip, cursor));
        if (!Arg_IsNumeric(values[i])) return false;
    }
    for (int i = 0; i < outputs; ++i) {
        Builtin_SkipComma(ip, cursor);
        if (!Builtin_ReadName(ip, cursor, out.names[i], nameLimit)) return false;
    }
    Builtin_SkipClose(ip, cursor);
    for (int i = 0; i < coefficients; ++i) out.coefficient[i] = Value_GetBigFloat(ip, values[i]);
    return true;
}

// Writes every output (0 where the solver wrote nothing) and returns the code.
template <typename Name>
ScriptValue* Finish(Interpreter* ip, Name name, const BigFloat* roots, int outputs, int code) {
    for (int i = 0; i < outputs; ++i) {
        // A root with no digits (a NaN's "-nan" text, or a magnitude below
        // the 13 decimals kept) is written as a plain 0, without a sign.
        const BigFloat root = BigFloat_IsZero(roots[i]) ? BigFloat() : roots[i];
        ScriptValue* v = Value_NewFromBigFloat(ip, VT_BIGFLOAT, root);
        if (!v) {
            Builtin_SetLastError(17);
            continue;
        }
        Interpreter_AssignVariable(ip, name(i), v);
        Value_Free(v);
    }
    ScriptValue* result = Value_NewInt32(VT_INT, code);
    if (!result) Builtin_SetLastError(17);
    return result;
}

// equation_1 and equation_2 read output names of up to 1,023 and 511 bytes,
// longer than the value reader takes: they read their own lists.
ScriptValue* H_equation_1(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 2, 1, 1024, a)) return nullptr;
    BigFloat x[1];
    int code = Equation_SolveLinear(a.coefficient[0], a.coefficient[1], x[0]);
    return Finish(ip, [&](int i) { return a.names[i]; }, x, 1, code);
}

ScriptValue* H_equation_2(Interpreter* ip, const char** cursor) {
    EquationArgs a;
    if (!ReadEquationArgs(ip, cursor, 3, 2, 512, a)) return nullptr;
    BigFloat x[2];
    int code = Equation_SolveQuadratic(a.coefficient[0], a.coefficient[1], a.coefficient[2], x[0], x[1]);
    return Finish(ip, [&](int i) { return a.names[i]; }, x, 2, code);
}

// Coefficient k of a value list.
BigFloat Coefficient(Interpreter* ip, const BuiltinArgs& a, int k) { return Value_GetBigFloat(ip, a[k]); }
// The form after the coefficients: only its low 8 bits count (256 asks for
// modulus and argument).
int Form(const BuiltinArgs& a, int k) { return int(uint8_t(a.Int(k))); }

// (a, b, c, d, form, x1 .. x6)
ScriptValue* H_equation_3(Interpreter* ip, BuiltinArgs& a) {
    BigFloat c[4], x[6];
    for (int i = 0; i < 4; ++i) c[i] = Coefficient(ip, a, i);
    int code = Equation_SolveCubic(c[0], c[1], c[2], c[3], Form(a, 4), x[0], x[1], x[2], x[3], x[4], x[5]);
    return Finish(ip, [&](int i) { return a.Output(i); }, x, 6, code);
}

// (a, b, c, d, e, form, x1 .. x8)
ScriptValue* H_equation_4(Interpreter* ip, BuiltinArgs& a) {
    BigFloat c[5], x[8];
    for (int i = 0; i < 5; ++i) c[i] = Coefficient(ip, a, i);
    int code = Equation_SolveQuartic(c[0], c[1], c[2], c[3], c[4], Form(a, 5), x[0], x[1], x[2], x[3], x[4], x[5],
                                     x[6], x[7]);
    return Finish(ip, [&](int i) { return a.Output(i); }, x, 8, code);
}

// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"equation_3", H_equation_3, "nnnnivvvvvv"},
    {"equation_4", H_equation_4, "nnnnnivvvvvvvv"},
};

}  // namespace

void Builtins_InstallEquation() {
    Builtin_InstallRows(kRows);
    Builtin_SetHandler("equation_1", H_equation_1, "nnv");
    Builtin_SetHandler("equation_2", H_equation_2, "nnnvv");
}
