// The cell arithmetic of the matrix builtins (the arrays are loaded and the
// result pushed by the interpreter's array operations).
#pragma once

#include <cstdint>

#include "numeric/bigfloat.h"

// Largest cell count of one buffer; a larger (or negative) count is refused.
constexpr int64_t kMatrixMaxCells = int64_t(1) << 18;

// Most products (or quotients) one matrix_mul or matrix_div may form; a larger
// product is refused like an absurd size, so that every call ends in bounded
// time.
constexpr int64_t kMatrixMaxTerms = int64_t(1) << 24;

// rows * cols computed in 64 bits; -1 when negative or above kMatrixMaxCells.
int64_t Matrix_CellCount(int32_t rows, int32_t cols);

// out = a + b (or a - b) over rows x cols cells; nothing for negative sizes.
void Matrix_AddSub(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rows, int32_t cols, bool subtract);

// The number of terms Matrix_MulDiv forms: rowsA * colsB * min(colsA, rowsB),
// 0 when a loop does not run.
int64_t Matrix_TermCount(int32_t rowsA, int32_t colsA, int32_t rowsB, int32_t colsB);

// out[i][j] = sum over k of a[i][k] * b[k][j] (or a[i][k] / b[k][j]), with the
// buffers holding rowsA * colsA, rowsB * colsB and rowsA * colsB cells. Cells
// of B beyond its rows count as 0 (a quotient by a zero divisor is 0).
void Matrix_MulDiv(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rowsA, int32_t colsA, int32_t rowsB,
                   int32_t colsB, bool divide);
