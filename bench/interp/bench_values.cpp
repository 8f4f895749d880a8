// Value operators and conversions on small numbers (the common case of
// script loops), and variable access by name.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/small_ops.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// One operator on two small values into a fresh result of the tag, which is
// then released (as the evaluator does).
void BM_Operator(benchmark::State& state,
                 void (*op)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*), uint8_t leftTag,
                 int32_t left, uint8_t rightTag, int32_t right, uint8_t resultTag) {
    ScriptValue* a = Value_NewInt32(leftTag, left);
    ScriptValue* b = Value_NewInt32(rightTag, right);
    for (auto _ : state) {
        ScriptValue* r = Value_New(resultTag);
        op(nullptr, a, b, r);
        benchmark::DoNotOptimize(r);
        Value_Free(r);
    }
    Value_Free(a);
    Value_Free(b);
}
BENCHMARK_CAPTURE(BM_Operator, AddIntInt, Value_Add, VT_INT, 12345, VT_INT, 678, VT_INT);
BENCHMARK_CAPTURE(BM_Operator, ModuloIntInt, Value_Modulo, VT_INT, 123456, VT_INT, 7, VT_BIGFLOAT);
BENCHMARK_CAPTURE(BM_Operator, LessIntInt, Value_Less, VT_INT, 999, VT_INT, 1000000, VT_BIGINT);
BENCHMARK_CAPTURE(BM_Operator, ModuloRealInt, Value_Modulo, VT_BIGFLOAT, 123456, VT_INT, 7, VT_BIGFLOAT);
BENCHMARK_CAPTURE(BM_Operator, ModuloRealIntZero, Value_Modulo, VT_BIGFLOAT, 123459, VT_INT, 7, VT_BIGFLOAT);
BENCHMARK_CAPTURE(BM_Operator, AddIntRealIntoInt, Value_Add, VT_INT, 2999990, VT_BIGFLOAT, 5, VT_INT);
BENCHMARK_CAPTURE(BM_Operator, LessRealInt, Value_Less, VT_BIGFLOAT, 999, VT_INT, 1000000, VT_BIGINT);
BENCHMARK_CAPTURE(BM_Operator, DivideExact, Value_Divide, VT_INT, 123456, VT_INT, 64, VT_BIGFLOAT);

void BM_ConcatStrings(benchmark::State& state) {
    ScriptValue* a = Value_NewFromText(nullptr, VT_STRING, "hello, ", 0);
    ScriptValue* b = Value_NewFromText(nullptr, VT_STRING, "world", 0);
    for (auto _ : state) {
        ScriptValue* r = Value_New(VT_STRING);
        Value_Add(nullptr, a, b, r);
        benchmark::DoNotOptimize(r->text);
        Value_Free(r);
    }
    Value_Free(a);
    Value_Free(b);
}
BENCHMARK(BM_ConcatStrings);

void BM_ToInt32(benchmark::State& state) {
    ScriptValue* a = Value_NewInt32(VT_INT, -123456);
    for (auto _ : state) benchmark::DoNotOptimize(Value_ToInt32(a));
    Value_Free(a);
}
BENCHMARK(BM_ToInt32);

// The operations of "s += (i * 3) % 7" and its loop, one by one: the product
// is a bigfloat, so the remainder has a real dividend and the sum a real
// right operand narrowed into an int.
void BM_IncrementInt(benchmark::State& state) {
    ScriptValue* a = Value_NewInt32(VT_INT, 0);
    for (auto _ : state) {
        Value_Increment(nullptr, a);
        benchmark::DoNotOptimize(Value_Integer(a));
    }
    Value_Free(a);
}
BENCHMARK(BM_IncrementInt);

void BM_TruthInt(benchmark::State& state) {
    ScriptValue* a = Value_NewInt32(VT_BIGINT, 1);
    for (auto _ : state) benchmark::DoNotOptimize(Value_IsTrue(a));
    Value_Free(a);
}
BENCHMARK(BM_TruthInt);

void BM_StoreIntegerIntoFloat64(benchmark::State& state) {
    const BigInteger n = BigInteger_FromInt(123456);
    ScriptValue* r = Value_New(VT_FLOAT64);
    for (auto _ : state) {
        Value_StoreBigInteger(nullptr, r, n);
        benchmark::DoNotOptimize(Value_Real(r));
    }
    Value_Free(r);
}
BENCHMARK(BM_StoreIntegerIntoFloat64);

// A product of two short float64 values into a new float64 result (the
// integrate workload's (i + 0.5) x h): the outcome is narrowed to the type in
// the result's record.
void BM_MultiplyFloat64(benchmark::State& state) {
    ScriptValue* a = Value_NewFromBigFloat(nullptr, VT_FLOAT64, BigFloat_FromText("12345.5"));
    ScriptValue* b = Value_NewFromBigFloat(nullptr, VT_FLOAT64, BigFloat_FromText("0.000005"));
    for (auto _ : state) {
        ScriptValue* r = Value_New(VT_FLOAT64);
        Value_Multiply(nullptr, a, b, r);
        benchmark::DoNotOptimize(r);
        Value_Free(r);
    }
    Value_Free(a);
    Value_Free(b);
}
BENCHMARK(BM_MultiplyFloat64);

// A short real passed to a float64 parameter: the parameter's new value,
// narrowed in its record, then released.
void BM_ShortRealParameter(benchmark::State& state) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    ScriptValue* x = Value_NewFromBigFloat(nullptr, VT_BIGFLOAT, BigFloat_FromText("0.6172825"));
    for (auto _ : state) {
        ScriptValue* v = Interpreter_ShortRealValue(&ip, VT_FLOAT64, x);
        benchmark::DoNotOptimize(v);
        Value_Free(v);
    }
    Value_Free(x);
    Interpreter_Destroy(&ip);
}
BENCHMARK(BM_ShortRealParameter);

void BM_CopyAndFreeInt(benchmark::State& state) {
    ScriptValue* a = Value_NewInt32(VT_INT, 123456);
    for (auto _ : state) {
        ScriptValue* c = Value_Copy(a);
        benchmark::DoNotOptimize(Value_Integer(c));
        Value_Free(c);
    }
    Value_Free(a);
}
BENCHMARK(BM_CopyAndFreeInt);

void BM_NewAndFree(benchmark::State& state) {
    for (auto _ : state) {
        ScriptValue* v = Value_New(VT_INT);
        benchmark::DoNotOptimize(v);
        Value_Free(v);
    }
}
BENCHMARK(BM_NewAndFree);

void BM_LocalLookupAndAssign(benchmark::State& state) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    Interpreter_ResetScopePath(&ip);
    Interpreter_PushScope(&ip, "main");
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "v%d", i);
        Interpreter_DeclareVariable(&ip, SCOPE_LOCAL, name, VT_INT, "1", -1);
    }
    ScriptValue* x = Value_NewInt32(VT_INT, 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Interpreter_LookupVariable(&ip, "v500"));
        Interpreter_AssignVariable(&ip, "v501", x);
    }
    Value_Free(x);
    Interpreter_Destroy(&ip);
}
BENCHMARK(BM_LocalLookupAndAssign);

// A fixed-point step, "y = a * b / 4096 + c" into an int (the product a
// bigfloat, the quotient not exact), as the compiled forms take it: the
// quotient kept as a fraction, its sum with c, the assignment's integer part.
void BM_FixedPointStepFraction(benchmark::State& state) {
    int64_t a = 1234, b = -2345, c = 77;
    for (auto _ : state) {
        uint8_t qt, st;
        int64_t qk, qd = 0, sk, sd = 0, y;
        benchmark::DoNotOptimize(a);
        bool ok =
            Value_SmallBinaryOrQuotient(SOP_DIV, VT_BIGFLOAT, a * b, 0, VT_INT, 4096, 0, VT_BIGFLOAT, &qt, &qk, &qd) &&
            Value_SmallBinaryOrQuotient(SOP_ADD, qt, qk, qd, VT_INT, c, 0, Small_ResultTag(TAG_LARGER, qt, VT_INT), &st,
                                        &sk, &sd) &&
            (st != VT_QUOTIENT ? (y = sk, true) : Value_QuotientAssigned(sk, sd, &y));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_FixedPointStepFraction);

// The same step on value records: the general operators' 307-digit quotient,
// the sum, and the assignment's conversion into an int.
void BM_FixedPointStepValues(benchmark::State& state) {
    ScriptValue* p = Value_NewInt32(VT_BIGFLOAT, 1234 * -2345);
    ScriptValue* d = Value_NewInt32(VT_INT, 4096);
    ScriptValue* c = Value_NewInt32(VT_INT, 77);
    ScriptValue* y = Value_NewInt32(VT_INT, 0);
    for (auto _ : state) {
        ScriptValue* q = Value_New(VT_BIGFLOAT);
        Value_Divide(nullptr, p, d, q);
        ScriptValue* s = Value_New(VT_BIGFLOAT);
        Value_Add(nullptr, q, c, s);
        Value_AssignConverted(nullptr, y, s);
        benchmark::DoNotOptimize(Value_Integer(y));
        Value_Free(q);
        Value_Free(s);
    }
    for (ScriptValue* v : {p, d, c, y}) Value_Free(v);
}
BENCHMARK(BM_FixedPointStepValues);

}  // namespace
