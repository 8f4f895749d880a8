// The pieces of the matrix builtins: array references parsed at the cursor,
// loading an array slice into BigFloat cells, pushing a result array on the
// return stack, and the cell arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interp/interpreter.h"
#include "numeric/bigfloat.h"

// Longest array name (and member name) accepted in a reference.
constexpr int kMatrixNameLimit = 255;
// References hold at most this many bracket pairs.
constexpr int kMatrixMaxDimensions = 99;
// Largest cell count of one buffer; a larger (or negative) count is refused.
constexpr int64_t kMatrixMaxCells = int64_t(1) << 20;

// A parsed array reference such as m[], m[2][] or m[1][2].
struct MatrixRef {
    std::string baseName;
    std::vector<int32_t> indices;  // -1 for an open "[]"
    std::string member;            // the name after "." (a.length), or empty
};

// Parses a name, its brackets (index expressions evaluated) and an optional
// member at the cursor. False, the cursor unmoved, when the text is not a name
// followed by "[", an index is negative or not closed by "]", or a fixed index
// follows an open dimension.
bool Matrix_ParseRef(Interpreter* ip, const char** cursor, MatrixRef* ref);

// Reads the elements of the referenced slice in row-major order into cells,
// at most `capacity` of them (the open dimensions' sizes come from the length
// variables; a missing element reads as 0). Returns the number written.
int64_t Matrix_Load(Interpreter* ip, const MatrixRef& ref, BigFloat* cells, int64_t capacity);

// Pushes the cells as bigfloat values, the last first, then their count as an
// int: the count on top with cell 0 under it.
void Matrix_Store(Interpreter* ip, const BigFloat* cells, int64_t count);

// rows * cols computed in 64 bits; -1 when negative or above kMatrixMaxCells.
int64_t Matrix_CellCount(int32_t rows, int32_t cols);

// out = a + b (or a - b) over rows x cols cells; nothing for negative sizes.
void Matrix_AddSub(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rows, int32_t cols, bool subtract);

// out[i][j] = sum over k of a[i][k] * b[k][j] (or a[i][k] / b[k][j]), with the
// buffers holding rowsA * colsA, rowsB * colsB and rowsA * colsB cells. Cells
// of B beyond its rows count as 0 (a quotient by a zero divisor is 0).
void Matrix_MulDiv(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rowsA, int32_t colsA, int32_t rowsB,
                   int32_t colsB, bool divide);
