// Value operators and conversions on small numbers (the common case of
// script loops), and variable access by name.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// One operator on two small values into a fresh result of the tag, which is
// then released (as the evaluator does).
void BM_Operator(benchmark::State& state, void (*op)(const Interpreter*, const ScriptValue*, const ScriptValue*, ScriptValue*),
                 uint8_t leftTag, int32_t left, uint8_t rightTag, int32_t right, uint8_t resultTag) {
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
        benchmark::DoNotOptimize(a->integer);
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
        benchmark::DoNotOptimize(r->real);
    }
    Value_Free(r);
}
BENCHMARK(BM_StoreIntegerIntoFloat64);

void BM_CopyAndFreeInt(benchmark::State& state) {
    ScriptValue* a = Value_NewInt32(VT_INT, 123456);
    for (auto _ : state) {
        ScriptValue* c = Value_Copy(a);
        benchmark::DoNotOptimize(c->integer);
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

}  // namespace
