// The matrix builtins called through the builtin table, over arrays declared
// as their element and length variables.
#include <gtest/gtest.h>

#include "builtins/matrix.h"
#include "interp/arrays.h"
#include "tests/builtins/numeric_builtin_fixture.h"

using numeric_builtins_test::NumericBuiltinTest;
using Cells = std::vector<std::string>;

namespace {

// Every test starts with A = 1..6 and B = 7..12 as int arrays. How many cells are used depends on
// the sizes given in each call.
class MatrixBuiltins : public NumericBuiltinTest {
protected:
    void SetUp() override {
        NumericBuiltinTest::SetUp();
        DeclareArray("A", VT_INT, {"1", "2", "3", "4", "5", "6"});
        DeclareArray("B", VT_INT, {"7", "8", "9", "10", "11", "12"});
    }
};

TEST_F(MatrixBuiltins, AddAndSubtract) {
    DeclareArray("P", VT_INT, {"1", "2", "3", "4"});
    DeclareArray("Q", VT_FLOAT64, {"10", "20", "30", "40.5"});
    // Results are read back with PopMatrix; returnCount 0 afterwards shows nothing is left over.
    // Int and float64 cells mix: 4 + 40.5 = 44.5.
    EXPECT_EQ(CallInt("matrix_add(2, 2, P[], Q[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"11", "22", "33", "44.5"}));
    EXPECT_EQ(CallInt("matrix_sub(2, 2, P[], Q[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"-9", "-18", "-27", "-36.5"}));
    EXPECT_EQ(ip.returnCount, 0);
}

TEST_F(MatrixBuiltins, MultiplyAndDivide) {
    // The first cell is 1·7 + 2·9 + 3·11 = 58, a row of A times a column of B.
    EXPECT_EQ(CallInt("matrix_mul(2, 3, A[], 3, 2, B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"58", "64", "139", "154"}));
    DeclareArray("N", VT_INT, {"6", "8"});
    DeclareArray("D", VT_INT, {"3", "4"});
    // Division sums the quotients of a row of N and a column of D: 6/3 + 8/4 = 4.
    EXPECT_EQ(CallInt("matrix_div(1, 2, N[], 2, 1, D[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"4"}));
    // rowsB only sizes B's buffer: the first two cells of B are used.
    EXPECT_EQ(CallInt("matrix_mul(1, 2, A[], 5, 1, B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"23"}));
}

TEST_F(MatrixBuiltins, CellsBeyondTheRowsOfBCountAsZero) {
    // colsA 3 > rowsB 2: the third term would read past B's two cells.
    EXPECT_EQ(CallInt("matrix_mul(1, 3, A[], 2, 1, B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"23"}));  // 1 * 7 + 2 * 8
    DeclareArray("T", VT_INT, {"10", "20"});
    EXPECT_EQ(CallInt("matrix_div(1, 3, A[], 2, 1, T[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"0.2"}));  // 1 / 10 + 2 / 20
}

TEST_F(MatrixBuiltins, ArraysOfOtherSizesAndShapes) {
    // A holds six elements; the 1 x 2 buffer takes the first two.
    EXPECT_EQ(CallInt("matrix_add(1, 2, A[], B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"8", "10"}));
    // A shorter array leaves the remaining cells 0.
    DeclareArray("S", VT_INT, {"1"});
    EXPECT_EQ(CallInt("matrix_add(1, 3, S[], B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"8", "8", "9"}));
    // A two-dimensional array is read row by row; a fixed index picks a row.
    Declare("M[0][0]", VT_INT, "1");
    Declare("M[0][1]", VT_INT, "2");
    Declare("M[1][0]", VT_INT, "3");
    Declare("M[1][1]", VT_INT, "4");
    Declare("M[0].length", VT_INT, "2");
    Declare("M[1].length", VT_INT, "2");
    Declare("M.length", VT_INT, "2");
    EXPECT_EQ(CallInt("matrix_add(2, 2, M[][], M[][])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"2", "4", "6", "8"}));
    // Row 1 of M is {3, 4}; adding B's first two cells 7 and 8 gives 10 and 12.
    EXPECT_EQ(CallInt("matrix_add(1, 2, M[1][], B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"10", "12"}));
}

TEST_F(MatrixBuiltins, BothDimensionsNegative) {
    // Two negative dimensions multiply to 6 cells, and the expected cells are all 0.
    EXPECT_EQ(CallInt("matrix_add(-2, -3, A[], B[])"), 1);
    EXPECT_EQ(PopMatrix(), (Cells{"0", "0", "0", "0", "0", "0"}));
}

// A refused size returns INT32_MIN, sets error 17 and pushes nothing. 512³ = 2^27 products exceeds
// the 256³ term limit.
TEST_F(MatrixBuiltins, NegativeOrAbsurdSizesAreRefused) {
    for (const char* call : {"matrix_add(-2, 3, A[], B[])", "matrix_add(65536, 65536, A[], B[])",
                             "matrix_add(2147483647, 2, A[], B[])", "matrix_mul(2, -3, A[], 3, 2, B[])",
                             "matrix_mul(2, 3, A[], 3, -2, B[])", "matrix_mul(100000, 3, A[], 3, 100000, B[])",
                             // 512 x 512 by 512 x 512: cells within bounds, but 2^27 products.
                             "matrix_mul(512, 512, A[], 512, 512, B[])"}) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallInt(call), INT32_MIN) << call;
        EXPECT_EQ(Builtin_GetLastError(), 17) << call;
        EXPECT_EQ(ip.returnCount, 0) << call;
    }
}

// Bad argument forms also return INT32_MIN, but error stays 0, unlike the 17 set for a refused
// size.
TEST_F(MatrixBuiltins, BadArgumentsGiveNoValue) {
    Declare("r", VT_FLOAT64, "2");
    for (const char* call :
         {"matrix_add(2.0, 2, A[], B[])", "matrix_add(2, \"2\", A[], B[])", "matrix_add(r, 2, A[], B[])",
          "matrix_add(2, 2, A, B[])", "matrix_add(2, 2, A[], 5)", "matrix_mul(1, 2, A[], 2, 1, \"B\")",
          "matrix_add(2, 2, A[-1], B[])", "matrix_add(2, 2, A[][0], B[])"}) {
        Builtin_SetLastError(0);
        EXPECT_EQ(CallInt(call), INT32_MIN) << call;
        EXPECT_EQ(Builtin_GetLastError(), 0) << call;
        EXPECT_EQ(ip.returnCount, 0) << call;
    }
}

TEST_F(MatrixBuiltins, ArrayArgumentsEndWhereTheirBracketsEnd) {
    std::string rest;
    ScriptValue* v = Call("matrix_add(1, 1, A[], B[]) + 1", &rest);
    ASSERT_NE(v, nullptr);
    Value_Free(v);
    EXPECT_EQ(rest, " + 1");
    // The matrix is still pushed even though the expression continues past the call.
    EXPECT_EQ(PopMatrix(), (Cells{"8"}));
}

TEST(MatrixCells, CountsIn64Bits) {
    // The product is taken in 64 bits: two negatives give a positive count, a single negative
    // gives -1, and anything above 512 × 512 gives -1.
    EXPECT_EQ(Matrix_CellCount(-2, -3), 6);
    EXPECT_EQ(Matrix_CellCount(0, 5), 0);
    EXPECT_EQ(Matrix_CellCount(-1, 5), -1);
    EXPECT_EQ(Matrix_CellCount(65536, 65536), -1);  // 2^32: 0 in 32 bits
    EXPECT_EQ(Matrix_CellCount(INT32_MIN, -1), -1);
    EXPECT_EQ(Matrix_CellCount(512, 512), kMatrixMaxCells);
    EXPECT_EQ(Matrix_CellCount(512, 513), -1);
}

TEST(MatrixCells, TermCount) {
    // Terms are rowsA × colsB × the smaller of colsA and rowsB: 2 × 2 × 3 = 12 and 1 × 1 × 2 = 2.
    // Above the limit the count is still returned, not clamped.
    EXPECT_EQ(Matrix_TermCount(2, 3, 3, 2), 12);
    EXPECT_EQ(Matrix_TermCount(1, 3, 2, 1), 2);  // B's rows bound the sum
    EXPECT_EQ(Matrix_TermCount(-2, -3, -3, -2), 0);
    EXPECT_EQ(Matrix_TermCount(256, 256, 256, 256), kMatrixMaxTerms);
    EXPECT_EQ(Matrix_TermCount(1024, 1024, 1024, 1024), int64_t(1) << 30);
}

}  // namespace
