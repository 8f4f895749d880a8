// Math builtins: logarithms, trigonometric functions in degrees, radians and
// grads with their inverses, hyperbolic functions, roots and powers, the
// constants e and pi, scaling, absolute value, combinatorics and the larger,
// smaller and difference of two numbers. Every argument may be of any numeric
// type; every result is a bigfloat.
#include "builtins/builtin_args.h"
#include "builtins/math_builtins.h"
#include "interp/builtin_table.h"
#include "numeric/mathkernels.h"

ScriptValue* Builtin_NewBigFloat(Interpreter* ip, const BigFloat& x) {
    ScriptValue* v = Value_NewFromBigFloat(ip, VT_BIGFLOAT, x);
    if (!v) Builtin_SetLastError(17);
    return v;
}

namespace {

using Unary = BigFloat (*)(BigFloat);
using Binary = BigFloat (*)(BigFloat, BigFloat);

// (x): the kernel applied to x.
template <Unary Kernel> ScriptValue* H_Unary(Interpreter* ip, BuiltinArgs& a) {
    return Builtin_NewBigFloat(ip, Kernel(a.Number(0)));
}

// (a, b): the kernel applied to a and b in that order.
template <Binary Kernel> ScriptValue* H_Binary(Interpreter* ip, BuiltinArgs& a) {
    return Builtin_NewBigFloat(ip, Kernel(a.Number(0), a.Number(1)));
}

// (): an empty list.
template <BigFloat (*Constant)()> ScriptValue* H_Constant(Interpreter* ip, BuiltinArgs&) {
    return Builtin_NewBigFloat(ip, Constant());
}

BigFloat Fact(BigFloat n) { return Math_Factorial(n, BigFloat_FromInt(1)); }

// Ties go to the second argument for the maximum and to the first for the
// minimum (the same number either way).
BigFloat Max(BigFloat a, BigFloat b) { return BigFloat_Greater(a, b) ? a : b; }
BigFloat Min(BigFloat a, BigFloat b) { return BigFloat_Greater(a, b) ? b : a; }
BigFloat Diff(BigFloat a, BigFloat b) { return BigFloat_Greater(a, b) ? BigFloat_Sub(a, b) : BigFloat_Sub(b, a); }

// Builtin family: Mathematics
// In the order of the builtin table.
const BuiltinRow kRows[] = {
    {"log10", H_Unary<Math_Log10>, "n"},
    {"log", H_Unary<Math_Ln>, "n"},
    {"logbn", H_Binary<Math_LogBase>, "nn"},
    {"sin", H_Unary<Math_SinDeg>, "n"},
    {"cos", H_Unary<Math_CosDeg>, "n"},
    {"tan", H_Unary<Math_TanDeg>, "n"},
    {"sinh", H_Unary<Math_Sinh>, "n"},
    {"cosh", H_Unary<Math_Cosh>, "n"},
    {"tanh", H_Unary<Math_Tanh>, "n"},
    {"asin", H_Unary<Math_AsinDeg>, "n"},
    {"acos", H_Unary<Math_AcosDeg>, "n"},
    {"atan", H_Unary<Math_AtanDeg>, "n"},
    {"asinh", H_Unary<Math_Asinh>, "n"},
    {"acosh", H_Unary<Math_Acosh>, "n"},
    {"atanh", H_Unary<Math_Atanh>, "n"},  // the inverse hyperbolic tangent, as in every column
    {"sin_r", H_Unary<Math_Sin>, "n"},
    {"cos_r", H_Unary<Math_Cos>, "n"},
    {"tan_r", H_Unary<Math_Tan>, "n"},
    {"sinh_r", H_Unary<Math_Sinh>, "n"},
    {"cosh_r", H_Unary<Math_Cosh>, "n"},
    {"tanh_r", H_Unary<Math_Tanh>, "n"},
    {"asin_r", H_Unary<Math_Asin>, "n"},
    {"acos_r", H_Unary<Math_Acos>, "n"},
    {"atan_r", H_Unary<Math_Atan>, "n"},
    {"asinh_r", H_Unary<Math_Asinh>, "n"},
    {"acosh_r", H_Unary<Math_Acosh>, "n"},
    {"atanh_r", H_Unary<Math_Atanh>, "n"},
    {"sin_g", H_Unary<Math_SinGrad>, "n"},
    {"cos_g", H_Unary<Math_CosGrad>, "n"},
    {"tan_g", H_Unary<Math_TanGrad>, "n"},
    {"sinh_g", H_Unary<Math_Sinh>, "n"},
    {"cosh_g", H_Unary<Math_Cosh>, "n"},
    {"tanh_g", H_Unary<Math_Tanh>, "n"},
    {"asin_g", H_Unary<Math_AsinGrad>, "n"},
    {"acos_g", H_Unary<Math_AcosGrad>, "n"},
    {"atan_g", H_Unary<Math_AtanGrad>, "n"},
    {"asinh_g", H_Unary<Math_Asinh>, "n"},
    {"acosh_g", H_Unary<Math_Acosh>, "n"},
    {"atanh_g", H_Unary<Math_Atanh>, "n"},
    {"sqrt", H_Unary<Math_Sqrt>, "n"},
    {"sqrtn", H_Binary<Math_RootN>, "nn"},
    {"minussqr", H_Unary<Math_MinusSqr>, "n"},
    {"pow", H_Binary<Math_Pow>, "nn"},
    {"powe", H_Unary<Math_Exp>, "n"},
    {"pow10", H_Unary<Math_Pow10>, "n"},
    {"pow3", H_Unary<Math_Cube>, "n"},
    {"pow2", H_Unary<Math_Square>, "n"},
    {"gete", H_Constant<Math_GetE>, ""},
    {"getpi", H_Constant<Math_GetPi>, ""},
    {"getppm", H_Unary<Math_PerMillion>, "n"},
    {"getpercent", H_Unary<Math_Percent>, "n"},
    {"abs", H_Unary<Math_Abs>, "n"},
    {"ncr", H_Binary<Math_Combinations>, "nn"},
    {"npr", H_Binary<Math_Permutations>, "nn"},
    {"fact", H_Unary<Fact>, "n"},
    {"MAX", H_Binary<Max>, "nn"},
    {"MIN", H_Binary<Min>, "nn"},
    {"DIFF", H_Binary<Diff>, "nn"},
};

}  // namespace

void Builtins_InstallMath() { Builtin_InstallRows(kRows); }
