// The big-integer steps of the bignum script workload, `s = (s + a * (a + i)) % m`
// with a 100-digit a and a 59-digit m.  peer_python.py prints CPython's int figures
// for the same operands (its results differ: the engine keeps 128 digits of a
// product, Python all of them).
#include <benchmark/benchmark.h>

#include "numeric/biginteger.h"

namespace {

struct Operands {
    BigInteger a = BigInteger_FromText(
        "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890");
    BigInteger a1 = BigInteger_FromText(
        "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234579");
    BigInteger m = BigInteger_FromText("98765432109876543210987654321098765432109876543210987654321");
    BigInteger s = BigInteger_FromText("23506894989752591493380359149338035945416960107681519568264");
    BigFloat x;  // s + a * a1 as the workload makes it: a real of 200 digits
    Operands() { x = BigInteger_Add(s, static_cast<const BigFloat&>(BigInteger_Mul(a, a1))); }
};
const Operands& ops() {
    static const Operands o;
    return o;
}

// a + i: a 100-digit integer plus a small one.
void BM_BigInteger_Add_100digits(benchmark::State& st) {
    const Operands& o = ops();
    const BigInteger i = BigInteger_FromInt(12345);
    for (auto _ : st) benchmark::DoNotOptimize(BigInteger_Add(o.a, i));
}
// a * (a + i): 100 by 100 digits, the product truncated to the integer route's 128 digits.
void BM_BigInteger_Mul_100x100digits(benchmark::State& st) {
    const Operands& o = ops();
    for (auto _ : st) benchmark::DoNotOptimize(BigInteger_Mul(o.a, o.a1));
}
// s + product: a 59-digit integer plus a 200-digit real.
void BM_BigInteger_AddReal_200digits(benchmark::State& st) {
    const Operands& o = ops();
    const BigFloat p = BigInteger_Mul(o.a, o.a1);
    for (auto _ : st) benchmark::DoNotOptimize(BigInteger_Add(o.s, p));
}
// (...) % m: the 200-digit real by the 59-digit integer.
void BM_BigInteger_RealMod_200by59digits(benchmark::State& st) {
    const Operands& o = ops();
    BigFloat r;
    for (auto _ : st) {
        BigFloat_ModBigInteger(o.x, o.m, &r);
        benchmark::DoNotOptimize(r);
    }
}
// The remainder's integer division alone.
void BM_Int1024_DivMod_200by59digits(benchmark::State& st) {
    const Operands& o = ops();
    const Int1024 x = o.x.mantissa, m = o.m.mantissa;
    Int1024 r;
    for (auto _ : st) {
        Int1024_DivMod(x, m, nullptr, &r);
        benchmark::DoNotOptimize(r);
    }
}

// The steps of the modpow script workload, `(r * b) % m` over the 61-bit prime
// m = 2^61 - 1: a product of two residues (below 2^122), and its remainder, the
// product as the workload holds it (a real); the second product has a trailing
// zero, so its record stands one exponent above the divisor's.
struct ModPowOperands {
    BigInteger m = BigInteger_FromText("2305843009213693951");
    BigInteger r = BigInteger_FromText("1234567890123456789");
    BigInteger b = BigInteger_FromText("2222222222222222227");
    BigInteger r0 = BigInteger_FromText("1234567890123456780");
    BigFloat p, p0;
    ModPowOperands() {
        p = BigInteger_Mul(r, b);
        p0 = BigInteger_Mul(r0, b);
    }
};
const ModPowOperands& modPowOps() {
    static const ModPowOperands o;
    return o;
}

void BM_BigInteger_Mul_61x61bits(benchmark::State& st) {
    const ModPowOperands& o = modPowOps();
    for (auto _ : st) benchmark::DoNotOptimize(BigInteger_Mul(o.r, o.b));
}
void modPowRemainder(benchmark::State& st, const BigFloat& x) {
    BigFloat r;
    for (auto _ : st) {
        BigFloat_ModBigInteger(x, modPowOps().m, &r);
        benchmark::DoNotOptimize(r);
    }
}
void BM_BigInteger_RealMod_122by61bits(benchmark::State& st) { modPowRemainder(st, modPowOps().p); }
void BM_BigInteger_RealMod_122by61bitsScaled(benchmark::State& st) { modPowRemainder(st, modPowOps().p0); }

}  // namespace

BENCHMARK(BM_BigInteger_Mul_61x61bits);
BENCHMARK(BM_BigInteger_RealMod_122by61bits);
BENCHMARK(BM_BigInteger_RealMod_122by61bitsScaled);
BENCHMARK(BM_BigInteger_Add_100digits);
BENCHMARK(BM_BigInteger_Mul_100x100digits);
BENCHMARK(BM_BigInteger_AddReal_200digits);
BENCHMARK(BM_BigInteger_RealMod_200by59digits);
BENCHMARK(BM_Int1024_DivMod_200by59digits);
