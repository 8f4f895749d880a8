// Matrix builtins: matrix_add and matrix_sub cell by cell, matrix_mul as the
// matrix product and matrix_div by the same row-times-column pattern with a
// quotient in place of each product. The arrays are read into buffers of
// BigFloat cells in row-major order and the result is pushed on the return
// stack as a one-dimensional array (cells, then the size on top); the
// builtin's value is the int 1, the dimension count of that array.
#include "builtins/matrix.h"

#include <new>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"

namespace {

// The text of a token scanned at the cursor without moving it (cut to the
// buffer), its kind and the full length of its text.
struct Peek {
    char text[kMatrixNameLimit + 1];
    LexToken tok;
};

int PeekToken(Interpreter* ip, const char* cursor, Peek& p) {
    return Lexer_Scan(ip, cursor, p.text, sizeof p.text, &p.tok);
}

bool IsBracket(int kind, const Peek& p, char c) { return kind == TK_BRACKET && p.text[0] == c; }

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

// ---- array references ----

bool Matrix_ParseRef(Interpreter* ip, const char** cursor, MatrixRef* ref) {
    *ref = MatrixRef{};
    Peek p;
    const char* c = *cursor;
    if (PeekToken(ip, c, p) != TK_NAME || p.tok.textLen > kMatrixNameLimit) return false;
    ref->baseName.assign(p.text, size_t(p.tok.textLen));
    c = p.tok.end;
    if (!IsBracket(PeekToken(ip, c, p), p, '[')) return false;
    bool open = false;
    for (;;) {
        int kind = PeekToken(ip, c, p);
        if (kind == TK_MEMBER) {
            // a.length and the like: the reference ends with the member.
            if (p.tok.textLen > kMatrixNameLimit) return false;
            ref->member.assign(p.text, size_t(p.tok.textLen));
            c = p.tok.end;
            break;
        }
        if (!IsBracket(kind, p, '[')) break;
        if (int(ref->indices.size()) >= kMatrixMaxDimensions) break;
        c = p.tok.end;
        kind = PeekToken(ip, c, p);
        if (IsBracket(kind, p, ']')) {
            c = p.tok.end;
            ref->indices.push_back(-1);
            open = true;
            continue;
        }
        if (open) return false;  // a fixed index after an open dimension
        ScriptValue* v = Builtin_EvalArg(ip, &c);
        if (!v) return false;
        const int32_t index = Value_ToInt32(v);
        Value_Free(v);
        kind = PeekToken(ip, c, p);
        if (!IsBracket(kind, p, ']') || index < 0) return false;
        c = p.tok.end;
        ref->indices.push_back(index);
    }
    *cursor = c;
    return true;
}

namespace {

std::string ElementName(const std::string& base, const std::vector<int32_t>& indices) {
    std::string name = base;
    for (int32_t i : indices) {
        name += '[';
        name += std::to_string(i);
        name += ']';
    }
    return name;
}

}  // namespace

int64_t Matrix_Load(Interpreter* ip, const MatrixRef& ref, BigFloat* cells, int64_t capacity) {
    if (capacity <= 0) return 0;
    if (!ref.member.empty()) {
        // A member such as a.length: the one variable.
        ScriptValue* v = Interpreter_LookupVariable(ip, ElementName(ref.baseName, ref.indices) + "." + ref.member);
        cells[0] = v ? Value_GetBigFloat(ip, v) : BigFloat();
        return 1;
    }
    // Sizes of the open dimensions from their length variables.
    std::vector<int32_t> counters = ref.indices;
    std::vector<int32_t> sizes(counters.size(), 0);
    size_t firstOpen = counters.size();
    for (size_t d = 0; d < counters.size(); ++d) {
        if (counters[d] >= 0) continue;
        if (firstOpen == counters.size()) firstOpen = d;
        std::vector<int32_t> prefix(counters.begin(), counters.begin() + ptrdiff_t(d));
        for (size_t e = firstOpen; e < d; ++e) prefix[e] = 0;
        sizes[d] = Interpreter_GetVariableInt32(ip, ElementName(ref.baseName, prefix) + ".length");
        if (sizes[d] <= 0) return 0;  // an empty slice
        counters[d] = 0;
    }
    int64_t written = 0;
    for (;;) {
        ScriptValue* v = Interpreter_LookupVariable(ip, ElementName(ref.baseName, counters));
        cells[written++] = v ? Value_GetBigFloat(ip, v) : BigFloat();
        if (written >= capacity) return written;
        // Advance the open counters in row-major order (the last fastest).
        size_t d = counters.size();
        for (;;) {
            if (d == firstOpen) return written;
            --d;
            if (++counters[d] < sizes[d]) break;
            counters[d] = 0;
        }
    }
}

void Matrix_Store(Interpreter* ip, const BigFloat* cells, int64_t count) {
    for (int64_t i = count; i-- > 0;) {
        ScriptValue* v = Value_NewFromBigFloat(ip, VT_BIGFLOAT, cells[i]);
        if (!v) {
            Builtin_SetLastError(17);
            continue;
        }
        Interpreter_PushReturnValue(ip, v);
    }
    ScriptValue* size = Value_NewInt32(VT_INT, int32_t(count));
    if (size) {
        Interpreter_PushReturnValue(ip, size);
    } else {
        Builtin_SetLastError(17);
    }
}

int64_t Matrix_CellCount(int32_t rows, int32_t cols) {
    const int64_t n = int64_t(rows) * int64_t(cols);
    return n < 0 || n > kMatrixMaxCells ? -1 : n;
}

void Matrix_AddSub(const BigFloat* a, const BigFloat* b, BigFloat* out, int32_t rows, int32_t cols, bool subtract) {
    CellOp op = subtract ? Minus : Plus;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < cols; ++j) out[i * cols + j] = op(a[i * cols + j], b[i * cols + j]);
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

// A dimension argument: an integer value, as a signed 32-bit count.
bool ReadDimension(Interpreter* ip, const char** cursor, int32_t* out) {
    ScriptValue* v = Builtin_EvalArg(ip, cursor);
    const bool ok = Arg_IsInteger(v);
    if (ok) *out = Value_ToInt32(v);
    Value_Free(v);
    return ok;
}

ScriptValue* Finish(Interpreter* ip, const BigFloat* cells, int64_t count) {
    Matrix_Store(ip, cells, count);
    ScriptValue* v = Value_NewInt32(VT_INT, 1);
    if (!v) Builtin_SetLastError(17);
    return v;
}

// Refused sizes and failed allocations: error 17, no value.
ScriptValue* OutOfMemory() {
    Builtin_SetLastError(17);
    return nullptr;
}

// (rows, cols, A[], B[])
template <bool Subtract>
ScriptValue* H_AddSub(Interpreter* ip, const char** cursor) {
    int32_t rows, cols;
    MatrixRef a, b;
    Builtin_SkipOpen(ip, cursor);
    if (!ReadDimension(ip, cursor, &rows)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!ReadDimension(ip, cursor, &cols)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!Matrix_ParseRef(ip, cursor, &a)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!Matrix_ParseRef(ip, cursor, &b)) return nullptr;
    Builtin_SkipClose(ip, cursor);

    const int64_t n = Matrix_CellCount(rows, cols);
    if (n < 0) return OutOfMemory();
    Cells ca(n), cb(n), out(n);
    if (!ca.data || !cb.data || !out.data) return OutOfMemory();
    Matrix_Load(ip, a, ca.data, n);
    Matrix_Load(ip, b, cb.data, n);
    Matrix_AddSub(ca.data, cb.data, out.data, rows, cols, Subtract);
    return Finish(ip, out.data, n);
}

// (rowsA, colsA, A[], rowsB, colsB, B[])
template <bool Divide>
ScriptValue* H_MulDiv(Interpreter* ip, const char** cursor) {
    int32_t rowsA, colsA, rowsB, colsB;
    MatrixRef a, b;
    Builtin_SkipOpen(ip, cursor);
    if (!ReadDimension(ip, cursor, &rowsA)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!ReadDimension(ip, cursor, &colsA)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!Matrix_ParseRef(ip, cursor, &a)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!ReadDimension(ip, cursor, &rowsB)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!ReadDimension(ip, cursor, &colsB)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!Matrix_ParseRef(ip, cursor, &b)) return nullptr;
    Builtin_SkipClose(ip, cursor);

    const int64_t na = Matrix_CellCount(rowsA, colsA);
    const int64_t nb = Matrix_CellCount(rowsB, colsB);
    const int64_t nr = Matrix_CellCount(rowsA, colsB);
    if (na < 0 || nb < 0 || nr < 0) return OutOfMemory();
    Cells ca(na), cb(nb), out(nr);
    if (!ca.data || !cb.data || !out.data) return OutOfMemory();
    Matrix_Load(ip, a, ca.data, na);
    Matrix_Load(ip, b, cb.data, nb);
    Matrix_MulDiv(ca.data, cb.data, out.data, rowsA, colsA, rowsB, colsB, Divide);
    return Finish(ip, out.data, nr);
}

}  // namespace

void Builtins_InstallMatrix() {
    Builtin_SetHandler("matrix_add", H_AddSub<false>);
    Builtin_SetHandler("matrix_sub", H_AddSub<true>);
    Builtin_SetHandler("matrix_mul", H_MulDiv<false>);
    Builtin_SetHandler("matrix_div", H_MulDiv<true>);
}
