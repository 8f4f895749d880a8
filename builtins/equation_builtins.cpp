// equation_1 .. equation_4: polynomial equations with the coefficients highest
// power first; the roots go into the variables named in the call and the
// value is the solver's result code.
#include "builtins/builtin_args.h"
#include "builtins/equation.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

// Writes every output (0 where the solver wrote nothing) and returns the code.
template <typename Name> ScriptValue* Finish(Interpreter* ip, Name name, const BigFloat* roots, int outputs, int code) {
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

// Coefficient k of a value list.
BigFloat Coefficient(Interpreter* ip, const BuiltinArgs& a, int k) { return Value_GetBigFloat(ip, a[k]); }
// The form after the coefficients: only its low 8 bits count (256 asks for
// modulus and argument).
int Form(const BuiltinArgs& a, int k) { return int(uint8_t(a.Int(k))); }

// (a, b, x)
ScriptValue* H_equation_1(Interpreter* ip, BuiltinArgs& a) {
    BigFloat x[1];
    int code = Equation_SolveLinear(Coefficient(ip, a, 0), Coefficient(ip, a, 1), x[0]);
    return Finish(
        ip, [&](int i) { return a.Output(i); }, x, 1, code);
}

// (a, b, c, x1, x2)
ScriptValue* H_equation_2(Interpreter* ip, BuiltinArgs& a) {
    BigFloat x[2];
    int code = Equation_SolveQuadratic(Coefficient(ip, a, 0), Coefficient(ip, a, 1), Coefficient(ip, a, 2), x[0], x[1]);
    return Finish(
        ip, [&](int i) { return a.Output(i); }, x, 2, code);
}

// (a, b, c, d, form, x1 .. x6)
ScriptValue* H_equation_3(Interpreter* ip, BuiltinArgs& a) {
    BigFloat c[4], x[6];
    for (int i = 0; i < 4; ++i) c[i] = Coefficient(ip, a, i);
    int code = Equation_SolveCubic(c[0], c[1], c[2], c[3], Form(a, 4), x[0], x[1], x[2], x[3], x[4], x[5]);
    return Finish(
        ip, [&](int i) { return a.Output(i); }, x, 6, code);
}

// (a, b, c, d, e, form, x1 .. x8)
ScriptValue* H_equation_4(Interpreter* ip, BuiltinArgs& a) {
    BigFloat c[5], x[8];
    for (int i = 0; i < 5; ++i) c[i] = Coefficient(ip, a, i);
    int code =
        Equation_SolveQuartic(c[0], c[1], c[2], c[3], c[4], Form(a, 5), x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
    return Finish(
        ip, [&](int i) { return a.Output(i); }, x, 8, code);
}

// Builtin family: Polynomial equations
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"equation_1", H_equation_1, "nnv", 1024},
    {"equation_2", H_equation_2, "nnnvv", 512},
    {"equation_3", H_equation_3, "nnnnivvvvvv"},
    {"equation_4", H_equation_4, "nnnnnivvvvvvvv"},
};

}  // namespace

void Builtins_InstallEquation() { Builtin_InstallRows(kRows); }
