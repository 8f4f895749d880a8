// The math and finance builtins called through the builtin table.
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/finance.h"
#include "numeric/mathkernels.h"
#include "tests/builtins/numeric_builtin_fixture.h"
#include "tests/platform/work_meter.h"

using numeric_builtins_test::NumberText;
using numeric_builtins_test::NumericBuiltinTest;

namespace {

class MathBuiltins : public NumericBuiltinTest {};

// Results are compared as exact text. The table expects fact(3.5) = 3.5 × 2.5 × 1.5 = 13.125, DIFF
// to give the distance in either order, and MAX('a', 3) to compare with the char's code, 97.
TEST_F(MathBuiltins, ExactResults) {
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"pow(2, 10)", "1024"},    {"pow(0, 0)", "1"},     {"pow2(-3)", "9"},       {"pow3(-2)", "-8"},
        {"pow10(3)", "1000"},      {"fact(5)", "120"},     {"fact(0)", "1"},        {"fact(3.5)", "13.125"},
        {"ncr(5, 2)", "10"},       {"npr(5, 2)", "20"},    {"MAX(3, 7)", "7"},      {"MIN(3, 7)", "3"},
        {"MAX(7, 3)", "7"},        {"MIN(7, 3)", "3"},     {"DIFF(3, 7)", "4"},     {"DIFF(7, 3)", "4"},
        {"MAX(-5, -3)", "-3"},     {"MIN(-5, -3)", "-5"},  {"DIFF(-5, -3)", "2"},   {"getppm(5)", "0.000005"},
        {"getpercent(5)", "0.05"}, {"abs(-2.25)", "2.25"}, {"minussqr(4)", "0.25"}, {"sqrt(16)", "4"},
        {"MAX('a', 3)", "97"},
    };
    for (const Case& c : cases) EXPECT_EQ(Num(c.call), c.text) << c.call;
}

// Unsuffixed rows take degrees: sin(390) wraps to sin(30). Grad rows scale by 0.015707963, so
// asin_g(1) comes out slightly above 100. logbn takes the base first (logbn(2, 8) = 3), and sqrtn
// takes the root's degree first (sqrtn(3, 27) = 3).
TEST_F(MathBuiltins, KernelRowsAndUnits) {
    struct Case {
        const char* call;
        double value;
        double tolerance;
    } cases[] = {
        // The inverse functions of the degree and grad columns answer in
        // their own unit.
        {"asin(1)", 90, 1e-12},
        {"asin(0.5)", 30, 1e-12},
        {"atan(1)", 45, 1e-12},
        {"acos(0)", 90, 1e-12},
        // Grads through the kernels' factor 0.015707963 (pi / 200 to nine digits).
        {"asin_g(1)", 1.5707963267948966 / 0.015707963, 1e-12},
        {"acos_g(0)", 1.5707963267948966 / 0.015707963, 1e-12},
        {"atan_g(1)", 0.7853981633974483 / 0.015707963, 1e-12},
        {"asin_r(1)", 1.5707963267948966, 1e-15},
        {"atan_r(1)", 0.7853981633974483, 1e-15},
        // atanh is the inverse hyperbolic tangent in every column.
        {"atanh(0.5)", 0.5493061443340549, 1e-15},
        {"atanh_r(0.5)", 0.5493061443340549, 1e-15},
        {"atanh_g(0.5)", 0.5493061443340549, 1e-15},
        {"sin(30)", 0.5, 1e-15},
        {"sin(390)", 0.5, 1e-15},
        {"cos(60)", 0.5, 1e-15},
        {"tan(45)", 1, 1e-15},
        {"sin_r(1)", 0.8414709848078965, 1e-15},
        {"sin_g(100)", std::sin(1.5707963), 1e-15},
        {"sinh(1)", 1.1752011936438014, 1e-15},
        {"cosh_g(1)", 1.5430806348152437, 1e-15},
        {"tanh_r(1)", 0.7615941559557649, 1e-15},
        {"asinh(1)", 0.881373587019543, 1e-15},
        {"acosh_r(2)", 1.3169578969248166, 1e-15},
        {"log10(1000)", 3, 1e-15},
        {"log(1)", 0, 0},
        {"logbn(2, 8)", 3, 1e-15},
        {"logbn(8, 2)", 1.0 / 3, 1e-15},
        {"sqrtn(3, 27)", 3, 1e-15},
        {"sqrtn(27, 3)", std::pow(3.0, 1.0 / 27), 1e-15},
        {"powe(1)", 2.718281828459045, 1e-15},
        {"pow(2, 0.5)", 1.4142135623730951, 1e-15},
    };
    // Each row carries its own tolerance; log(1) must be exactly 0.
    for (const Case& c : cases) EXPECT_NEAR(Approx(c.call), c.value, c.tolerance) << c.call;
}

// The hyperbolic rows take no angle unit, so the _r and _g forms must give the same text as the
// plain name at 1.5.
TEST_F(MathBuiltins, GradAndRadianHyperbolicRowsShareTheirKernel) {
    for (const char* f : {"sinh", "cosh", "tanh", "asinh", "acosh", "atanh"}) {
        std::string arg = "(1.5)";
        std::string plain = Num((std::string(f) + arg).c_str());
        EXPECT_EQ(Num((std::string(f) + "_r" + arg).c_str()), plain) << f;
        EXPECT_EQ(Num((std::string(f) + "_g" + arg).c_str()), plain) << f;
    }
}

// The constants must match the kernels' values digit for digit, compared through NumberText.
TEST_F(MathBuiltins, ConstantsCarryEveryDigit) {
    EXPECT_EQ(Num("gete()"), NumberText(Math_GetE()));
    EXPECT_EQ(Num("getpi()"), NumberText(Math_GetPi()));
    // The two tokens after the name are passed over unread.
    std::string rest;
    ScriptValue* v = Call("getpi a b + 1", &rest);
    ASSERT_NE(v, nullptr);
    // Call hands back a value the caller owns and must free.
    Value_Free(v);
    EXPECT_EQ(rest, " + 1");
}

// Five variables of different numeric types all hold 4, and sqrt of each must give the text "2".
TEST_F(MathBuiltins, EveryNumericTypeIsAccepted) {
    Declare("c", VT_CHAR, "4");
    Declare("u", VT_UINT64, "4");
    Declare("n", VT_BIGINT, "4");
    Declare("f", VT_FLOAT, "4");
    Declare("d", VT_FLOAT64, "4");
    for (const char* call : {"sqrt(c)", "sqrt(u)", "sqrt(n)", "sqrt(f)", "sqrt(d)"}) EXPECT_EQ(Num(call), "2") << call;
}

TEST_F(MathBuiltins, NonNumericArgumentsGiveNoValue) {
    // Cleared first, so a code left by an earlier test cannot mask one set here. None of these
    // calls may set an error: they give no value and nothing more.
    Builtin_SetLastError(0);
    for (const char* call :
         {"log10(\"100\")", "MAX(2, \"3\")", "MAX(\"2\", 3)", "pow()", "sin(undefined)", "ncr(5, )"}) {
        EXPECT_EQ(Num(call), "<none>") << call;
    }
    EXPECT_EQ(Builtin_GetLastError(), 0);
}

// After the argument list is read, rest holds everything from the closing parenthesis on.
TEST_F(MathBuiltins, TheCursorEndsAfterTheList) {
    std::string rest;
    ScriptValue* v = Call("pow(2, 3); next", &rest);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(NumberText(Value_Real(v)), "8");
    Value_Free(v);
    EXPECT_EQ(rest, "; next");
}

class FinanceBuiltins : public NumericBuiltinTest {};

// A 0 in the first or third slot makes the call solve for it, as the paired rows show. Worked
// values: 1278 = 1200 + 100 × 0.12 × 78 / 12; 1040 = 1000 × (1 + 0.05 × 0.8); 1040.4 = 1000 ×
// 1.02²; 1020.1 = 1000 × 1.01².
TEST_F(FinanceBuiltins, ClosedForms) {
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {
        {"finance_saving(100, 12, 0, 0.12, 0, 2)", "1280.9328043328941786781301"},
        {"finance_saving(100, 12, 0, 0.12, 0, 0)", "1278"},
        {"finance_saving(0, 12, 1278, 0.12, 0, 0)", "100"},
        {"finance_deposit(1000, 12, 0, 0.05, 0, 1)", "1050"},
        {"finance_deposit(0, 12, 1050, 0.05, 0, 1)", "1000"},
        {"finance_deposit(1000, 12, 0, 0.05, 0.2, 0)", "1040"},
        {"finance_deposit(0, 12, 1040, 0.05, 0.2, 0)", "1000"},
        {"finance_deposit(1000, 0, 1040, 0.05, 0.2, 0)", "12"},
        {"finance_deposit(1000, 12, 0, 0.04, 0, 2)", "1040.4"},
        {"finance_deposit(1000, 6, 0, 0.04, 0, 3)", "1020.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Num(c.call), c.text) << c.call;
    // 1000 (1 + 0.05 / 12)^12 to the digits the engine keeps.
    std::string monthly = Num("finance_deposit(1000, 12, 0, 0.05, 0, 4)");
    // Only the first 25 characters are compared, so digits the engine adds past them do not
    // matter.
    EXPECT_EQ(monthly.substr(0, 25), "1051.16189788173318980487") << monthly;
}

TEST_F(FinanceBuiltins, SavingPlanMonthly) {
    // 1.01 (1.01^12 - 1) / 0.01 under model 1 at the effective rate
    // (1 + 0.12)^(1/12) per month, checked against the double formula.
    double k = 0.12, w = std::pow(1 + k, 1.0 / 12);
    double g = (std::pow(1 + k, 13.0 / 12) - w) / (w - 1);
    EXPECT_NEAR(Approx("finance_saving(100, 12, 0, 0.12, 0, 1)"), 100 * g, 1e-9);
    // Solving the months under this model gives 12 only to within 1e-12, not exactly.
    EXPECT_NEAR(Approx("finance_deposit(1000, 0, 1050, 0.05, 0, 1)"), 12, 1e-12);
}

// With the months slot at 0 the call searches for them, and the three models land on slightly
// different fractional months.
TEST_F(FinanceBuiltins, MonthSearch) {
    EXPECT_EQ(Num("finance_saving(100, 0, 1250, 0.12, 0, 0)"), "11.76");
    EXPECT_EQ(Num("finance_saving(100, 0, 1250, 0.12, 0, 1)"), "11.77");
    EXPECT_EQ(Num("finance_saving(100, 0, 1250, 0.12, 0, 2)"), "11.73");
    // A payment of 0 or less never reaches the amount: -1 instead of a
    // search without end.
    EXPECT_EQ(Num("finance_saving(-100, 0, 1250, 0.12, 0, 0)"), "-1");
    EXPECT_EQ(Num("finance_saving(100, 0, -5, 0.12, 0, 0)"), "-1");
}

TEST_F(FinanceBuiltins, MonthSearchIsBoundedWhenTheAmountStalls) {
    const work_meter::Meter meter;
    // A negative rate keeps the simple-interest amount from ever growing past
    // a ceiling below the target.
    EXPECT_EQ(Finance_SolveSaving(100, 1e9, -2.4, 0), -1.0);
    // The solver is called directly here; the meter shows each call returns -1 in bounded CPU time
    // rather than searching forever.
    EXPECT_EQ(Finance_SolveSaving(100, 1e12, -0.5, 1), -1.0);
    EXPECT_LT(meter.CpuSeconds(), 20.0);  // CPU time, not the wall clock of a busy machine
}

// Per the rows: saving accepts models 0 to 2 and deposit accepts 0 to 4. A string rate, a missing
// sixth argument, or nonzero months together with a nonzero amount give no value.
TEST_F(FinanceBuiltins, NoValue) {
    for (const char* call : {"finance_saving(100, 12, 1000, 0.12, 0, 0)", "finance_saving(100, 12, 0, 0.12, 0, 3)",
                             "finance_deposit(1000, 12, 0, 0.05, 0, 5)", "finance_deposit(1000, 12, 0, 0.05, 0, -1)",
                             "finance_deposit(1000, 12, 0, \"0.05\", 0, 1)", "finance_saving(100, 12, 0, 0.12, 0)"}) {
        EXPECT_EQ(Num(call), "<none>") << call;
    }
}

}  // namespace

namespace {

// 58 + 4 + 4 + 2 = 68 rows. The names at the group edges pin the order, and every row up to 67
// must have a handler.
TEST(NumericBuiltinRows, TheFirstSixtyEightRowsHaveHandlers) {
    Builtins_InstallStandard();
    const BuiltinEntry* table = Builtin_Table();
    // 58 math rows, 4 matrix, 4 equation and 2 finance rows, in that order.
    EXPECT_STREQ(table[0].name, "log10");
    EXPECT_STREQ(table[57].name, "DIFF");
    EXPECT_STREQ(table[58].name, "matrix_add");
    EXPECT_STREQ(table[62].name, "equation_1");
    EXPECT_STREQ(table[67].name, "finance_deposit");
    for (int row = 0; row < 68; ++row) EXPECT_TRUE(Builtin_Installed(row)) << table[row].name;
}

}  // namespace

#include <fstream>
#include <sstream>

namespace {

class OracleVectors : public NumericBuiltinTest {};

// |got - want| <= |want| * 10^-digits.
bool AgreesTo(const std::string& got, const std::string& want, int digits) {
    // The bound literal is "0." followed by digits − 1 zeros and a 1: digits 3 gives 0.001. When
    // want is 0 the bound is 0, so only an exact match passes.
    BigFloat g = BigFloat_Parse(got.c_str(), 10), w = BigFloat_Parse(want.c_str(), 10);
    BigFloat diff = Math_Abs(BigFloat_Sub(g, w));
    BigFloat bound = Math_Abs(w);
    BigFloat_MulAssign(bound, BigFloat_Parse(("0." + std::string(size_t(digits - 1), '0') + "1").c_str(), 10));
    return BigFloat_LessEqual(diff, bound) != 0;
}

TEST_F(OracleVectors, AgreeWithPythonDecimal) {
    // Each line holds three tab-separated fields: the call, the expected text and the number of
    // digits that must agree.
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/builtins/data/numeric_builtins.txt");
    ASSERT_TRUE(in) << "vectors missing";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string call, want, digits;
        // A malformed line stops the test at once rather than being skipped.
        ASSERT_TRUE(std::getline(fields, call, '\t') && std::getline(fields, want, '\t') &&
                    std::getline(fields, digits, '\t'))
            << line;
        std::string got = Num(call.c_str());
        ASSERT_NE(got, "<none>") << call;
        EXPECT_TRUE(AgreesTo(got, want, std::stoi(digits))) << call << "\n got  " << got << "\n want " << want;
        ++count;
    }
    // At least 31 lines must be checked, so an emptied or truncated file does not pass.
    EXPECT_GT(count, 30);
}

}  // namespace
