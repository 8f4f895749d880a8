// Arrays: element and length variables, declaration, initializers, fill,
// copy, passing, returning and the queue/stack protocol.
#include <gtest/gtest.h>

#include <string>

#include "interp/arrays.h"
#include "script_harness.h"

namespace {

using harness::Program;
using harness::RunMain;

struct ArrayCase {
    const char* what;
    const char* program;
    const char* expected;
};

// Worked numbers: byte a[2] = 300 stores 300 - 256 = 44, while the fill a[] = 300 keeps 300. a[] =
// b[] prints 3 and leaves 4, 5, 6, so 4 + 50 + 600 = 654. Copying five elements into three stops
// at three (1 + 20 + 300 = 321). Copying three into five leaves b[3] and b[4] as 4 and 5 (7 + 7 +
// 40 + 500 = 554). An assignment from a returned array, and a returned array used in an
// expression, both print 1. The literals '7' and 'A' read as 7 and 0.
const ArrayCase kArrays[] = {
    {"declaration with lengths",
     "main() { int m[2][3]; puts(m.length); puts(m[0].length); puts(m[1].length); puts(m[1][2]); puts(m[2][0]); }",
     "2\n3\n3\n0\n<none>\n"},
    {"declaration with a value", "main() { int a[3] = 7; puts(a[0] + a[2]); }", "14\n"},
    {"declaration narrows", "main() { byte a[2] = 300; puts(a[1]); }", "44\n"},
    {"initializer list", "main() { int a[] = {1, 2, 3}; puts(a.length); puts(a[0] + a[1] + a[2]); }", "3\n6\n"},
    {"two-dimensional initializer",
     "main() { int m[][] = {{1, 2}, {3, 4}}; puts(m.length); puts(m[0].length); puts(m[1].length); puts(m[1][1]); }",
     "2\n2\n2\n4\n"},
    {"string initializer", "main() { string s[] = {\"ab\", \"cd\"}; puts(s[0] + s[1]); }", "abcd\n"},
    {"character literal elements from their text", "main() { int a[] = {'7', 'A'}; puts(a[0]); puts(a[1]); }",
     "7\n0\n"},
    {"a bounded list stops at its size", "main() { int a[2] = {1, 2}; puts(a.length); puts(a[1]); }", "2\n2\n"},
    {"fill a row", "main() { int m[2][3]; m[1][] = 7; puts(m[0][2]); puts(m[1][0] + m[1][2]); }", "0\n14\n"},
    {"fill all", "main() { int a[4]; a[] = 2; puts(a[0] + a[3]); }", "4\n"},
    {"fill converts without narrowing", "main() { byte a[2]; a[] = 300; puts(a[1]); }", "300\n"},
    {"fill from an element", "main() { int a[3]; int b[2]; b[1] = 5; a[] = b[1]; puts(a[0] + a[2]); }", "10\n"},
    {"copy same shape",
     "main() { int a[3]; int b[] = {4, 5, 6}; puts(a[] = b[]); puts(a[0] + a[1] * 10 + a[2] * 100); }", "3\n654\n"},
    {"copy into longer rows keeps the extras",
     "main() { int t[2][3] = 9; int s[][] = {{1, 2}, {3, 4}}; t[][] = s[][];"
     " puts(t[0][0]); puts(t[0][1]); puts(t[0][2]); puts(t[1][0]); puts(t[1][1]); puts(t[1][2]); }",
     "1\n2\n9\n3\n4\n9\n"},
    {"copy into a shorter and into a longer array",
     "main() { int a[3]; int b[] = {1, 2, 3, 4, 5}; a[] = b[]; puts(a[0] + a[1] * 10 + a[2] * 100);"
     " a[] = 7; b[] = a[]; puts(b[0] + b[2] + b[3] * 10 + b[4] * 100); }",
     "321\n554\n"},
    {"a float array into an int parameter truncates",
     "f(int p[]) { puts(p[0]); puts(p[1]); } main() { float x[] = {2.7, 3.9}; x[1] = -x[1]; f(x[]); }", "2\n-3\n"},
    {"a signed number in an initializer list",
     "main() { int x[] = {1, -2, +3}; puts(x[1]); puts(x[2]); puts(x.length); } ", "-2\n3\n3\n"},
    {"compound assignment on an element", "main() { int a[2] = 3; a[1] *= 4; puts(a[1]); }", "12\n"},
    // The target of a compound assignment is the reference's full name, which
    // for a[] is "a": no variable, so nothing is computed or stored.
    {"compound assignment on an open slice", "main() { int a[2] = 3; puts(a[] += 1); puts(a[0] + a[1]); }",
     "<none>\n6\n"},
    {"passing an array",
     "int sum(int v[]) { int s = 0; int i; for (i = 0; i < v.length; i++) s += v[i]; return s; }"
     " main() { int a[] = {1, 2, 3, 4}; puts(sum(a[])); }",
     "10\n"},
    {"passing a row",
     "int sum(int v[]) { int s = v[0] + v[1]; return s; } main() { int m[][] = {{1, 2}, {30, 40}}; puts(sum(m[1][])); }",
     "70\n"},
    {"return of an expression that begins with an element",
     "int f() { int v[] = {30, 40}; return v[0] + v[1]; } main() { puts(f()); }", "70\n"},
    {"passing a two-dimensional array",
     "int f(int m[][]) { puts(m.length); puts(m[1].length); return m[1][2]; }"
     " main() { int a[2][3]; a[1][2] = 8; puts(f(a[][])); }",
     "2\n3\n8\n"},
    {"an array parameter converts to its type", "f(byte v[]) { puts(v[0]); } main() { int a[] = {300}; f(a[]); }",
     "44\n"},
    {"an element argument", "f(int x) { puts(x); } main() { int a[] = {5, 6}; f(a[1]); f(a[9]); }", "6\n0\n"},
    {"returning an array and assigning it",
     "int mk() { int r[] = {7, 8, 9}; return r[]; } main() { int a[3]; puts(a[] = mk()); puts(a[0] + a[1] + a[2]); }",
     "1\n24\n"},
    {"a returned array into a shorter target",
     "int mk() { int r[] = {7, 8, 9}; return r[]; } main() { int a[2]; a[] = mk(); puts(a[0] + a[1]); }", "15\n"},
    {"a returned array's count in an expression", "int mk() { int r[] = {7, 8}; return r[]; } main() { puts(mk()); }",
     "1\n"},
    {"returning an element", "int f() { int r[] = {7, 8}; return r[1]; } main() { puts(f()); }", "8\n"},
    {"a[i] index expressions", "main() { int a[5]; int i; for (i = 0; i < 5; i++) a[i] = i * i; puts(a[2 + 2]); }",
     "16\n"},
    {"a negative index refuses the reference", "main() { int a[2] = 1; puts(a[-1]); }", "<none>\n"},
    {"a huge declaration is refused", "main() { int a[2000000000]; puts(a[0]); puts(a.length); }", "<none>\n<none>\n"},
    {"an overflowing product is refused", "main() { int a[65536][65536][65536]; puts(a[0][0][0]); }", "<none>\n"},
    {"a negative length walks nothing", "main() { int a[2] = 1; a.length = -5; a[] = 9; puts(a[0]); puts(a.length); }",
     "1\n-5\n"},
    {"a huge length variable is refused", "main() { int a[2] = 1; a.length = 2000000000; a[] = 9; puts(a[1]); }",
     "1\n"},
    {"a length read by a whole-array operation",
     "int n(int v[]) { return v.length; } main() { int a[4]; a.length = 2; puts(n(a[])); }", "2\n"},
};

// Each case runs in its own RunMain. EXPECT rather than ASSERT lets every case run, and each
// failure is labelled by its what text.
TEST(Arrays, Programs) {
    for (const ArrayCase& c : kArrays) EXPECT_EQ(RunMain(c.program), c.expected) << c.what;
}

// The protocol in the argument queue: count of open dimensions, sizes,
// elements in row-major order.
TEST(Arrays, QueueProtocol) {
    // The global m has two rows of three. The queue layout checked below is: the count of open
    // dimensions, then each size, then the elements row by row.
    Program p("int m[][] = {{1, 2, 3}, {4, 5, 6}};");
    const char* cur = "m[][]";
    ArrayRef ref;
    // ParseArrayRef advances cur past the text it reads. A reference whose brackets are all empty
    // is classed AREF_OPEN.
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    EXPECT_EQ(ref.kind, AREF_OPEN);
    // For the whole array the call returns 0. For the row m[1][] further down it returns 1.
    EXPECT_EQ(Interpreter_PassArray(&p.ip, &ref), 0);
    std::string got;
    // Drain the queue until argCount reaches 0. Each taken value belongs to the test and is freed
    // here. Show output is joined with spaces, which is why the expected text ends with a space.
    while (p.ip.argCount > 0) {
        ScriptValue* v = Interpreter_TakeFirstArgument(&p.ip);
        got += harness::Show(&p.ip, v) + " ";
        Value_Free(v);
    }
    // 2 open dimensions, sizes 2 and 3, then the six elements 1 to 6.
    EXPECT_EQ(got, "2 2 3 1 2 3 4 5 6 ");
    // cur must be reset because the first parse moved it past "m[][]".
    cur = "m[1][]";
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    EXPECT_EQ(Interpreter_PassArray(&p.ip, &ref), 1);
    got.clear();
    while (p.ip.argCount > 0) {
        ScriptValue* v = Interpreter_TakeFirstArgument(&p.ip);
        got += harness::Show(&p.ip, v) + " ";
        Value_Free(v);
    }
    // One open dimension of size 3, then only the elements of row 1: 4, 5 and 6.
    EXPECT_EQ(got, "1 3 4 5 6 ");
}

// Same layout as the argument queue, read off the return stack. For m[][] that is count 2, sizes 2
// and 2, then 1 to 4. ReturnArray itself returns 2.
TEST(Arrays, ReturnStackProtocol) {
    Program p("int m[][] = {{1, 2}, {3, 4}};");
    const char* cur = "m[][]";
    ArrayRef ref;
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    EXPECT_EQ(Interpreter_ReturnArray(&p.ip, &ref), 2);
    std::string got;
    // Pop until returnCount is 0, freeing each popped value as in the queue test.
    while (p.ip.returnCount > 0) {
        ScriptValue* v = Interpreter_PopReturnValue(&p.ip);
        got += harness::Show(&p.ip, v) + " ";
        Value_Free(v);
    }
    EXPECT_EQ(got, "2 2 2 1 2 3 4 ");
}

TEST(Arrays, MatrixStoreFillsOneDimensionalTarget) {
    Program p("int c[4]; int d[2][2];");
    BigFloat cells[4] = {BigFloat_FromInt(1), BigFloat_FromInt(2), BigFloat_FromInt(3), BigFloat_FromInt(4)};
    int32_t size = 4;
    // Leaves four cells with the single size 4 on the return stack. The call returns 1.
    EXPECT_EQ(Interpreter_StoreMatrix(&p.ip, cells, 1, &size), 1);
    const char* cur = "c[]";
    ArrayRef ref;
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    // Assigns what StoreMatrix left into c[] and returns 1. returnCount being 0 afterwards shows
    // the assignment consumed all of it.
    EXPECT_EQ(Interpreter_AssignArrayFromReturn(&p.ip, &ref), 1);
    // Global returns text, so + joins "1" and "4" into "14" rather than adding them.
    EXPECT_EQ(p.Global("c[0]") + p.Global("c[3]"), "14");
    EXPECT_EQ(p.ip.returnCount, 0);
    // The buffer has room for eight cells. The first load is bounded by c's four elements, so it
    // returns 4 and out[2] holds 3.
    BigFloat out[8];
    // The earlier parse advanced cur, so it is pointed at the reference again.
    cur = "c[]";
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    EXPECT_EQ(Interpreter_LoadMatrix(&p.ip, &ref, out, 8), 4);
    EXPECT_TRUE(BigFloat_EqualInt(out[2], 3));
    EXPECT_EQ(Interpreter_LoadMatrix(&p.ip, &ref, out, 2), 2);  // bounded by the cells given
}

// A builtin that leaves a matrix result (four cells 1..4) the way the matrix
// builtins do: the cells and the size on the stack, int 1 as its own value.
ScriptValue* FourCells(Interpreter* ip, BuiltinArgs&) {
    // Stores the cells exactly as the matrix builtins leave them. The int 1 returned is what a
    // plain element target receives.
    BigFloat cells[4] = {BigFloat_FromInt(1), BigFloat_FromInt(2), BigFloat_FromInt(3), BigFloat_FromInt(4)};
    int32_t size = 4;
    Interpreter_StoreMatrix(ip, cells, 1, &size);
    return Value_NewInt32(VT_INT, 1);
}

// c[] = matrix_add() prints 1 and stores 1, 2, 3, 4. So c[0] + c[1] * 10 + c[3] * 100 = 1 + 20 +
// 400 = 421.
TEST(Arrays, AssignmentFromABuiltinResult) {
    // Registers the handler under "matrix_add" with an empty letter string.
    Builtin_SetValueHandler("matrix_add", FourCells, "");
    EXPECT_EQ(RunMain("main() { int c[4]; puts(c[] = matrix_add()); puts(c[0] + c[1] * 10 + c[3] * 100); }"),
              "1\n421\n");
    // A target with two dimensions is walked as d[i]: none of its elements.
    EXPECT_EQ(RunMain("main() { int d[2][2] = 9; d[][] = matrix_add(); puts(d[0][0] + d[1][1]); }"), "18\n");
    // An element target takes the builtin's own value.
    EXPECT_EQ(RunMain("main() { int c[4]; c[2] = matrix_add(); puts(c[2]); }"), "1\n");
    // Clears the handler set above, so later tests run without it.
    Builtin_SetValueHandler("matrix_add", nullptr, nullptr);
}

// With i = 2, "a[1][i + 1]" evaluates its index and names a[1][3]. "a[2][]" is open and drops its
// empty pair from the full name, yet still counts 2 dimensions. An empty pair before a fixed one,
// a negative index, an unclosed bracket and a bare name are all refused. ".length" after one index
// stays in the full name.
TEST(Arrays, ReferenceParsing) {
    Program p("int i = 2;");
    struct Case {
        const char* text;
        bool ok;
        const char* full;
        int dims;
        int kind;
    };
    const Case cases[] = {
        {"a[1][i + 1]", true, "a[1][3]", 2, AREF_FIXED},
        {"a[2][]", true, "a[2]", 2, AREF_OPEN},
        {"a[][2]", false, "", 0, 0},
        {"a[1].length", true, "a[1].length", 1, AREF_FIXED},
        {"a[-1]", false, "", 0, 0},
        {"a[1", false, "", 0, 0},
        {"a", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        const char* cur = c.text;
        ArrayRef ref;
        bool ok = Interpreter_ParseArrayRef(&p.ip, &cur, &ref);
        EXPECT_EQ(ok, c.ok) << c.text;
        // When the parse result differs from what is expected, the line above has already reported
        // it. Fields of a refused reference are not compared.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(ref.fullName, c.full) << c.text;
        EXPECT_EQ(ref.dimensionCount, c.dims) << c.text;
        EXPECT_EQ(ref.kind, c.kind) << c.text;
    }
    // More than 100 bracket pairs: the reference stops at 100.
    std::string many;
    many += "a";
    // 150 pairs of [0] after the name.
    for (int k = 0; k < 150; ++k) many += "[0]";
    const char* cur = many.c_str();
    ArrayRef ref;
    // The extra pairs do not make the parse fail; only the dimension count is capped.
    ASSERT_TRUE(Interpreter_ParseArrayRef(&p.ip, &cur, &ref));
    EXPECT_EQ(ref.dimensionCount, kArrayMaxDimensions);
}

}  // namespace
