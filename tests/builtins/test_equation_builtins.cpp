// equation_1 .. equation_4 called through the builtin table: codes, roots
// written to the named variables, and refused argument lists. The rows are
// called with values; lists refused while they are read (a literal where an
// output name belongs), from text.
#include <gtest/gtest.h>

#include "tests/builtins/numeric_builtin_fixture.h"

using numeric_builtins_test::NumericBuiltinTest;
using Texts = std::vector<std::string>;

namespace {

// Calls the equation builtins by name through the builtin table. Every output variable is a
// BigFloat preset to 99, so any variable a call leaves alone stands out.
class EquationBuiltins : public NumericBuiltinTest {
protected:
    void SetUp() override {
        NumericBuiltinTest::SetUp();
        for (const char* n : {"x", "x1", "x2", "r1", "i1", "r2", "i2", "r3", "i3", "r4", "i4"})
            Declare(n, VT_BIGFLOAT, "99");
    }
    // Returns the text of each named variable, in the order given.
    Texts Vars(std::initializer_list<const char*> names) {
        Texts out;
        for (const char* n : names) out.push_back(Var(n));
        return out;
    }
    // Lists the outputs in argument order, one real/imaginary or modulus/argument pair per root.
    Texts Cubic() { return Vars({"r1", "i1", "r2", "i2", "r3", "i3"}); }
    Texts Quartic() { return Vars({"r1", "i1", "r2", "i2", "r3", "i3", "r4", "i4"}); }

    // A row called with values: the code (INT32_MIN for no value).
    int64_t Solve(const char* row, std::initializer_list<const ScriptValue*> values,
                  std::initializer_list<const char*> outputs) {
        // A null result means the call gave no value; otherwise the result must be an integer, and
        // it is freed after reading.
        ScriptValue* v = Builtin_CallWithValues(&ip, row, values, outputs);
        if (!v) return INT32_MIN;
        EXPECT_EQ(v->tag, VT_INT) << row;
        const int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    // Argument values stay in made_ until TearDown, so their pointers remain valid for every call
    // in a test.
    const ScriptValue* Int(int32_t n) {
        made_.push_back(Value_NewInt32(VT_INT, n));
        return made_.back();
    }
    // The test's values are freed before the base fixture tears down.
    void TearDown() override {
        for (ScriptValue* v : made_) Value_Free(v);
        NumericBuiltinTest::TearDown();
    }

private:
    std::vector<ScriptValue*> made_;
};

TEST_F(EquationBuiltins, LinearAndQuadratic) {
    EXPECT_EQ(Solve("equation_1", {Int(2), Int(4)}, {"x"}), 1);
    EXPECT_EQ(Var("x"), "-2");
    struct Case {
        int a, b, c;
        int code;
        const char *x1, *x2;
    } cases[] = {
        {1, -3, 2, 2, "2", "1"}, {1, 2, 1, 3, "-1", "-1"}, {1, 2, 5, 4, "-1", "2"},  // -1 +- 2i
        {0, 2, 4, 1, "-2", "0"}, {0, 0, 4, 0, "0", "0"},   {4, 0, -1, 2, "0.5", "-0.5"},
    };
    // The cases run in order on the same x1 and x2. In the linear row, x2 reads "0" after the
    // previous row's "2", which shows the builtin writes both outputs even when one is unused.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
        EXPECT_EQ(Solve("equation_2", {Int(c.a), Int(c.b), Int(c.c)}, {"x1", "x2"}), c.code);
        EXPECT_EQ(Var("x1"), c.x1);
        EXPECT_EQ(Var("x2"), c.x2);
    }
}

TEST_F(EquationBuiltins, CubicForms) {
    // (a, b, c, d, form): the code and the six outputs.
    const struct {
        int a, b, c, d, form;
        int code;
        Texts roots;
    } cases[] = {
        {1, -6, 11, -6, 1, 5, {"3", "0", "1", "0", "2", "0"}},
        {1, -6, 11, -6, 0, 6, {"3", "0", "1", "0", "2", "0"}},
        // Only the low 8 bits of the form count.
        {1, -6, 11, -6, 256, 6, {"3", "0", "1", "0", "2", "0"}},
        {1, 0, 0, -1, 1, 5, {"1", "0", "-0.5", "0.8660254037844", "-0.5", "-0.8660254037844"}},
        {1, 0, 0, -1, 0, 6, {"1", "0", "1", "-1.0471975511966", "1", "1.0471975511966"}},
        {1, 0, 0, -8, 1, 5, {"2", "0", "-1", "1.7320508075689", "-1", "-1.7320508075689"}},
        // (x - 1)^3: Q = R = 0 gives 0 / 0, written as 0 (without the NaN's sign).
        {1, -3, 3, -1, 1, 5, {"0", "0", "0", "0", "0", "0"}},
        // A leading 0 drops to the quadratic; every output is written.
        {0, 1, -3, 2, 1, 2, {"2", "0", "1", "0", "0", "0"}},
        {0, 0, 0, 2, 1, 0, {"0", "0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d << " form " << c.form);
        EXPECT_EQ(Solve("equation_3", {Int(c.a), Int(c.b), Int(c.c), Int(c.d), Int(c.form)},
                        {"r1", "i1", "r2", "i2", "r3", "i3"}),
                  c.code);
        // All six outputs are compared, so slots that a lower-degree solve does not fill must read
        // 0, not the preset 99.
        EXPECT_EQ(Cubic(), c.roots);
    }
}

TEST_F(EquationBuiltins, Quartic) {
    const struct {
        int a, b, c, d, e;
        int code;
        Texts roots;
    } cases[] = {
        {1, -10, 35, -50, 24, 5, {"2", "0", "1", "0", "4", "0", "3", "0"}},
        {1, 0, -5, 0, 4, 5, {"-1", "0", "-2", "0", "2", "0", "1", "0"}},
        // x^4 - 1: the resolvent's first root is 0 and both quadratics meet
        // 0 / 0; every output is 0.
        {1, 0, 0, 0, -1, 5, {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {0, 0, 1, -3, 2, 2, {"2", "0", "1", "0", "0", "0", "0", "0"}},
        {0, 1, 0, 0, -1, 5, {"1", "0", "-0.5", "0.8660254037844", "-0.5", "-0.8660254037844", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d << " " << c.e);
        // The last argument is form 1, which asks for real and imaginary parts.
        EXPECT_EQ(Solve("equation_4", {Int(c.a), Int(c.b), Int(c.c), Int(c.d), Int(c.e), Int(1)},
                        {"r1", "i1", "r2", "i2", "r3", "i3", "r4", "i4"}),
                  c.code);
        EXPECT_EQ(Quartic(), c.roots);
    }
}

TEST_F(EquationBuiltins, IrrationalRootsKeepTheEnginesDigits) {
    // 2x^2 - 1 gives +-1/sqrt(2); only the leading digits of the engine's text are compared.
    EXPECT_EQ(Solve("equation_2", {Int(2), Int(0), Int(-1)}, {"x1", "x2"}), 2);
    EXPECT_EQ(Var("x1").substr(0, 42), "0.7071067811865475244008443621048490392848");
    EXPECT_EQ(Var("x2").substr(0, 43), "-0.7071067811865475244008443621048490392848");
}

// Each root is stored as the kind of its variable: the integer n and the string s each hold their
// root in their own type.
TEST_F(EquationBuiltins, RootsTakeTheVariablesKind) {
    Declare("n", VT_INT, "7");
    Declare("s", VT_STRING, "");
    EXPECT_EQ(Solve("equation_2", {Int(2), Int(-5), Int(2)}, {"n", "s"}), 2);  // 2 and 0.5
    EXPECT_EQ(Var("n"), "2");
    EXPECT_EQ(Var("s"), "0.5");
}

TEST_F(EquationBuiltins, BadArgumentsWriteNothing) {
    Builtin_SetLastError(0);
    // Every list here is refused: a real form, a string literal in an output slot, a string
    // coefficient, a literal in equation_1's output slot, and a string form.
    for (const char* call : {"equation_3(1, 2, 3, 4, 1.0, r1, i1, r2, i2, r3, i3)", "equation_2(1, 2, 3, x1, \"y\")",
                             "equation_2(1, \"2\", 3, x1, x2)", "equation_1(2, 4, 5)",
                             "equation_4(1, 0, 0, 0, -1, \"1\", r1, i1, r2, i2, r3, i3, r4, i4)"}) {
        EXPECT_EQ(CallInt(call), INT32_MIN) << call;
    }
    // None of the refused calls wrote a variable.
    EXPECT_EQ(Vars({"x", "x1", "x2", "r1", "i4"}), (Texts{"99", "99", "99", "99", "99"}));
    // The refusals leave the last error at the 0 set before them.
    EXPECT_EQ(Builtin_GetLastError(), 0);
}

TEST_F(EquationBuiltins, LongNamesAreRefused) {
    // equation_3 and equation_4 keep names of at most 127 characters,
    // equation_2 of at most 511 and equation_1 of at most 1,023.
    std::string name(127, 'v');
    Declare(name, VT_BIGFLOAT, "0");
    std::string call = "equation_3(1, -6, 11, -6, 1, " + name + ", i1, r2, i2, r3, i3)";
    // A name of exactly 127 characters is accepted and receives the first root.
    EXPECT_EQ(CallInt(call.c_str()), 5);
    EXPECT_EQ(Var(name), "3");
    std::string longer = name + "w";
    call = "equation_3(1, -6, 11, -6, 1, " + longer + ", i1, r2, i2, r3, i3)";
    // One character more, and the call gives no value.
    EXPECT_EQ(CallInt(call.c_str()), INT32_MIN);
    const std::string q511(511, 'q'), q512(512, 'q'), e1023(1023, 'e'), e1024(1024, 'e');
    for (const std::string& n : {q511, e1023}) Declare(n, VT_BIGFLOAT, "0");
    // equation_2 refuses a 512-character output name, and 511 characters pass.
    EXPECT_EQ(Solve("equation_2", {Int(1), Int(-3), Int(2)}, {q512.c_str(), "x2"}), INT32_MIN);
    EXPECT_EQ(Solve("equation_2", {Int(1), Int(-3), Int(2)}, {q511.c_str(), "x2"}), 2);
    EXPECT_EQ(Var(q511), "2");
    EXPECT_EQ(Solve("equation_1", {Int(2), Int(-6)}, {e1024.c_str()}), INT32_MIN);
    EXPECT_EQ(Solve("equation_1", {Int(2), Int(-6)}, {e1023.c_str()}), 1);
    EXPECT_EQ(Var(e1023), "3");
    // A 600-character name read from the call's text is refused as well.
    call = "equation_2(1, -3, 2, " + std::string(600, 'q') + ", x2)";
    EXPECT_EQ(CallInt(call.c_str()), INT32_MIN);
}

}  // namespace
