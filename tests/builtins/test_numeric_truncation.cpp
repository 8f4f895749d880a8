// Every truncation of a call to the numeric builtins ends without reading
// past the text (ASan watches the copy's end).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/builtins/numeric_builtin_fixture.h"

using numeric_builtins_test::NumericBuiltinTest;

namespace {

class NumericTruncation : public NumericBuiltinTest {};

TEST_F(NumericTruncation, EveryPrefixOfACall) {
    DeclareArray("A", VT_INT, {"1", "2", "3", "4"});
    DeclareArray("B", VT_INT, {"5", "6", "7", "8"});
    for (const char* n : {"r1", "i1", "r2", "i2", "r3", "i3", "r4", "i4"}) Declare(n, VT_BIGFLOAT, "0");
    const char* calls[] = {
        "logbn(2, 8)",
        "getpi()",
        "fact(3.5)",
        "matrix_add(2, 2, A[], B[])",
        "matrix_mul(2, 2, A[0], 2, 2, B[])",
        "equation_2(1, 2, 5, r1, r2)",
        "equation_4(1, -10, 35, -50, 24, 1, r1, i1, r2, i2, r3, i3, r4, i4)",
        "finance_saving(100, 0, 1250, 0.12, 0, 0)",
        "finance_deposit(1000, 12, 0, 0.05, 0, 4)",
    };
    for (const char* call : calls) {
        const size_t len = std::strlen(call);
        for (size_t cut = 0; cut <= len; ++cut) {
            // An exact-size copy so that a read past the end is caught.
            std::unique_ptr<char[]> text(new char[cut + 1]);
            std::memcpy(text.get(), call, cut);
            text[cut] = '\0';
            const char* cursor = text.get();
            char name[64];
            if (Interpreter_NextToken(&ip, name, &cursor) != TK_BUILTIN) continue;
            Value_Free(Interpreter_CallBuiltin(&ip, name, &cursor));
            EXPECT_GE(cursor, text.get());
            EXPECT_LE(cursor, text.get() + cut);
            while (ip.returnCount > 0) Value_Free(Interpreter_PopReturnValue(&ip));
        }
    }
}

}  // namespace
