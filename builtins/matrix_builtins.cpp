// Matrix builtins: matrix_add and matrix_sub cell by cell, matrix_mul as the
// matrix product and matrix_div by the same row-times-column pattern with a
// quotient in place of each product. The arrays are read into buffers of
// BigFloat cells in row-major order and the result is pushed on the return
// stack as a one-dimensional array (cells, then the size on top); the
// builtin's value is the int 1, the dimension count of that array.
#include "builtins/matrix.h"

#include <new>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/arrays.h"

namespace {

// A + B or A - B.
BigFloat Plus(const BigFloat& a, const BigFloat& b) { return BigFloat_Add(a, b); }
BigFloat Minus(const BigFloat& a, const BigFloat& b) { return BigFloat_Sub(a, b); }
BigFloat Times(const BigFloat& a, const BigFloat& b) { return a * b; }
// A zero divisor is refused by the engine; its quotient counts as 0.
BigFloat Over(const BigFloat& a, const BigFloat& b) {
    BigFloat q;
    if (!BigFloat_Div(a, b, &q)) BigFloat_Init(q);
    return q;
}

using CellOp = BigFloat (*)(const BigFloat&, const BigFloat&);

}  // namespace

int64_t Matrix_CellCount(int32_t rows, int32_t cols) {
    const int64_t n = int64_t(rows) * int64_t(cols);
    return n < 0 || n > kMatrixMaxCells ? -1 : n;
}

void Matrix_AddSub(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rows, int32_t cols, bool subtract) {
    CellOp op = subtract ? Minus : Plus;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < cols; ++j) out[i * cols + j] = op(a[i * cols + j], b[i * cols + j]);
}

int64_t Matrix_TermCount(int32_t rowsA, int32_t colsA, int32_t rowsB, int32_t colsB) {
    const int64_t terms = colsA < rowsB ? colsA : rowsB;
    if (rowsA <= 0 || colsB <= 0 || terms <= 0) return 0;
    return int64_t(rowsA) * int64_t(colsB) * terms;  // each factor below 2^31
}

void Matrix_MulDiv(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rowsA, int32_t colsA, int32_t rowsB,
                   int32_t colsB, bool divide) {
    CellOp op = divide ? Over : Times;
    // B cells beyond its rows count as 0: their products are 0 and their
    // quotients (by a zero divisor) too, so the sum stops at B's last row.
    const int64_t terms = colsA < rowsB ? colsA : rowsB;
    for (int64_t i = 0; i < rowsA; ++i) {
        for (int64_t j = 0; j < colsB; ++j) {
            BigFloat sum = BigFloat_FromInt(0);
            for (int64_t k = 0; k < terms; ++k) BigFloat_AddAssign(sum, op(a[i * colsA + k], b[k * colsB + j]));
            out[i * colsB + j] = sum;
        }
    }
}

namespace {

// An owned buffer of zero cells.
struct Cells {
    BigFloat* data = nullptr;
    explicit Cells(int64_t n) {
        if (n >= 0) data = new (std::nothrow) BigFloat[size_t(n > 0 ? n : 1)];
    }
    ~Cells() { delete[] data; }
    Cells(const Cells&) = delete;
    Cells& operator=(const Cells&) = delete;
};

// Pushes the result as a one-dimensional array; the value is its dimension
// count.
ScriptValue* Finish(Interpreter* ip, const BigFloat* cells, int64_t count) {
    const int32_t size = int32_t(count);
    ScriptValue* v = Value_NewInt32(VT_INT, Interpreter_StoreMatrix(ip, cells, 1, &size));
    if (!v) Builtin_SetLastError(17);
    return v;
}

// Refused sizes and failed allocations: error 17, no value.
ScriptValue* OutOfMemory() {
    Builtin_SetLastError(17);
    return nullptr;
}

// (rows, cols, A[], B[])
template <bool Subtract> ScriptValue* H_AddSub(Interpreter* ip, BuiltinArgs& args) {
    const int32_t rows = args.Int(0), cols = args.Int(1);
    ArrayRef &a = args.Array(0), &b = args.Array(1);

    const int64_t n = Matrix_CellCount(rows, cols);
    if (n < 0) return OutOfMemory();
    Cells ca(n), cb(n), out(n);
    if (!ca.data || !cb.data || !out.data) return OutOfMemory();
    Interpreter_LoadMatrix(ip, &a, ca.data, int32_t(n));
    Interpreter_LoadMatrix(ip, &b, cb.data, int32_t(n));
    Matrix_AddSub(ca.data, cb.data, out.data, rows, cols, Subtract);
    return Finish(ip, out.data, n);
}

// (rowsA, colsA, A[], rowsB, colsB, B[])
template <bool Divide> ScriptValue* H_MulDiv(Interpreter* ip, BuiltinArgs& args) {
    const int32_t rowsA = args.Int(0), colsA = args.Int(1), rowsB = args.Int(2), colsB = args.Int(3);
    ArrayRef &a = args.Array(0), &b = args.Array(1);

    const int64_t na = Matrix_CellCount(rowsA, colsA);
    const int64_t nb = Matrix_CellCount(rowsB, colsB);
    const int64_t nr = Matrix_CellCount(rowsA, colsB);
    if (na < 0 || nb < 0 || nr < 0) return OutOfMemory();
    if (Matrix_TermCount(rowsA, colsA, rowsB, colsB) > kMatrixMaxTerms) return OutOfMemory();
    Cells ca(na), cb(nb), out(nr);
    if (!ca.data || !cb.data || !out.data) return OutOfMemory();
    Interpreter_LoadMatrix(ip, &a, ca.data, int32_t(na));
    Interpreter_LoadMatrix(ip, &b, cb.data, int32_t(nb));
    Matrix_MulDiv(ca.data, cb.data, out.data, rowsA, colsA, rowsB, colsB, Divide);
    return Finish(ip, out.data, nr);
}

// Builtin family: Matrices
// (dimensions: integers; arrays: "name[]" references)
const BuiltinRow kRows[] = {
    {"matrix_add", H_AddSub<false>, "iiaa"},
    {"matrix_sub", H_AddSub<true>, "iiaa"},
    {"matrix_mul", H_MulDiv<false>, "iiaiia"},
    {"matrix_div", H_MulDiv<true>, "iiaiia"},
};

}  // namespace

void Builtins_InstallMatrix() { Builtin_InstallRows(kRows); }
