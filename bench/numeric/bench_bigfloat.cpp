// BigFloat kernels at 20 and at 300 significant digits, and quotients of short
// integers.  peer_decimal.py prints Python's decimal figures (prec=308) for the
// same operands.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "numeric/bigfloat.h"
#include "numeric/biginteger.h"
#include "numeric/limbs.h"

namespace {

std::string digitsOf(int n, unsigned seed) {
    std::string s;
    unsigned v = seed;
    for (int i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>('1' + (v >> 16) % 9);
    }
    return s;
}

struct Operands {
    BigFloat a20, b20, a300, b300;
    Operands() {
        a20 = BigFloat_FromText("1234567890.1234567891");
        b20 = BigFloat_FromText("98765.432109876543211");
        // 300-digit mantissas enter directly (the text reader keeps 128 digits).
        a300.mantissa = Int1024_Parse(digitsOf(300, 1).c_str(), 10);
        a300.exponent = -150;
        b300.mantissa = Int1024_Parse(digitsOf(300, 2).c_str(), 10);
        b300.exponent = -160;
    }
};
const Operands& ops() {
    static const Operands o;
    return o;
}

template <int Digits> const BigFloat& A() { return Digits == 20 ? ops().a20 : ops().a300; }
template <int Digits> const BigFloat& B() { return Digits == 20 ? ops().b20 : ops().b300; }

template <int D> void BM_BigFloat_Add(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Add(A<D>(), B<D>()));
}
template <int D> void BM_BigFloat_Sub(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Sub(A<D>(), B<D>()));
}
template <int D> void BM_BigFloat_Mul(benchmark::State& st) {
    for (auto _ : st) {
        BigFloat a = A<D>();
        benchmark::DoNotOptimize(BigFloat_Mul(a, B<D>()));
    }
}
template <int D> void BM_BigFloat_Div(benchmark::State& st) {
    BigFloat q;
    for (auto _ : st) {
        BigFloat_Div(A<D>(), B<D>(), &q);
        benchmark::DoNotOptimize(q);
    }
}
template <int D> void BM_BigFloat_ToText(benchmark::State& st) {
    char buf[400];
    for (auto _ : st) {
        int n = BigFloat_ToText(A<D>(), nullptr, 10);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(BigFloat_ToText(A<D>(), buf, 10));
    }
}
template <int D> void BM_BigFloat_Compare(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Less(A<D>(), B<D>()));
}

// Quotients of two short integers, as a script's "/" of two ints makes them:
// exact (a divisor of twos: fixed-point arithmetic) and inexact (307 digits).
void divideShort(benchmark::State& st, const char* dividend, const char* divisor) {
    const BigFloat a = BigFloat_FromText(dividend), b = BigFloat_FromText(divisor);
    BigFloat q;
    for (auto _ : st) {
        BigFloat_Div(a, b, &q);
        benchmark::DoNotOptimize(q);
    }
}
void BM_BigFloat_DivShortExact(benchmark::State& st) { divideShort(st, "-19088743", "4096"); }
void BM_BigFloat_DivShortInexact(benchmark::State& st) { divideShort(st, "19088743", "120"); }
// A term of the floatsum workload's series, 1 / (2k + 1): 307 digits by one limb.
void BM_BigFloat_DivOneByOdd(benchmark::State& st) { divideShort(st, "1", "399999"); }
// The series as the workload runs it: a new divisor at each term, whose
// reciprocal the long division computes again.
void BM_BigFloat_DivOneByEachOdd(benchmark::State& st) {
    const BigFloat one = BigFloat_FromInt(1);
    BigFloat q;
    int64_t k = 0;
    for (auto _ : st) {
        BigFloat_Div(one, BigFloat_FromInt64(2 * (k++ % 200000) + 1), &q);
        benchmark::DoNotOptimize(q);
    }
}
// The integer part of a short fraction (an int variable assigned a quotient).
void BM_BigFloat_TruncShort(benchmark::State& st) {
    const BigFloat a = BigFloat_FromText("-4660.3376464843750");
    for (auto _ : st) benchmark::DoNotOptimize(BigInteger_FromBigFloat(a));
}

// A sum of two 300-digit mantissas at one exponent whose last digits make
// 100: the settled sum drops its trailing zeros (a short run of them, the
// common case of a long running sum).
void BM_BigFloat_AddEndsInZeros(benchmark::State& st) {
    BigFloat a, b;
    a.mantissa = Int1024_Parse((digitsOf(298, 3) + "25").c_str(), 10);
    a.exponent = -300;
    b.mantissa = Int1024_Parse((digitsOf(298, 4) + "75").c_str(), 10);
    b.exponent = -300;
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Add(a, b));
}

// The reals of a float64 loop: a 300-digit running value times a one-digit
// step (a product of a long and a one-limb mantissa), and its conversion to
// double as a narrowing to float64 makes it, there and back ("%.13f").
void BM_BigFloat_MulByLimb(benchmark::State& st) {
    const BigFloat step = BigFloat_FromText("0.001");
    for (auto _ : st) {
        BigFloat a = ops().a300;
        benchmark::DoNotOptimize(BigFloat_Mul(a, step));
    }
}
// The steps of a float64 loop over long values (the spring workload): the
// square of a 300-digit value (one cut serves both factors), a difference
// whose higher operand is widened by three places in the pass that
// subtracts, and a zero minus a long value.
void BM_BigFloat_Square300(benchmark::State& st) {
    for (auto _ : st) {
        BigFloat a = ops().a300;
        benchmark::DoNotOptimize(BigFloat_Mul(a, ops().a300));
    }
}
void BM_BigFloat_SubWidened300(benchmark::State& st) {
    BigFloat c = ops().b300;
    c.exponent = -153;
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Sub(ops().a300, c));
}
void BM_BigFloat_ZeroMinus300(benchmark::State& st) {
    const BigFloat zero;
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_Sub(zero, ops().a300));
}
const BigFloat& NearOne300() {  // 300 digits, 1 before the point
    static const BigFloat x = [] {
        BigFloat v = ops().a300;
        v.exponent = -299;
        return v;
    }();
    return x;
}
void BM_BigFloat_ToDouble300(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_ToDouble(NearOne300()));
}
void BM_BigFloat_NarrowFloat64(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(BigFloat_FromDouble(BigFloat_ToDouble(NearOne300())));
}

// The short steps of a float64 loop (the integrate workload's (i + 0.5) x h
// and 1 + x x x): a product and a sum of decimals whose mantissas fit 128
// bits; and a long running value beside a short one, which the short route
// turns away at the words above the low 128 bits.
void intoRecord(benchmark::State& st, void (*op)(const BigFloat&, const BigFloat&, BigFloat*), const BigFloat& a,
                const BigFloat& b) {
    BigFloat r;
    for (auto _ : st) {
        op(a, b, &r);
        benchmark::DoNotOptimize(r);
    }
}
void BM_BigFloat_MulShortDecimals(benchmark::State& st) {
    intoRecord(st, BigFloat_MulInto, BigFloat_FromText("12345.5"), BigFloat_FromText("0.000005"));
}
void BM_BigFloat_AddShortDecimals(benchmark::State& st) {
    intoRecord(st, BigFloat_AddInto, BigFloat_FromText("1.0"), BigFloat_FromText("0.00381059980025"));
}
void BM_BigFloat_AddShortToLong(benchmark::State& st) {
    intoRecord(st, BigFloat_AddInto, NearOne300(), BigFloat_FromText("0.5"));
}

// Operands of 306 and 307 digits, as the running values of a float64 loop
// hold them (the spring workload): a sum whose lower operand loses 1, 2 or 7
// digits to the alignment, a product by a one-digit factor that first cuts
// the long one by a digit, and the limb kernel of the cut alone (k digits off
// a 307-digit magnitude).
BigFloat long306(int digitCount, unsigned seed, int exponent) {
    BigFloat x;
    x.mantissa = Int1024_Parse(digitsOf(digitCount, seed).c_str(), 10);
    x.exponent = static_cast<int16_t>(exponent);
    return x;
}
template <int Gap> void BM_BigFloat_AddCut306(benchmark::State& st) {
    intoRecord(st, BigFloat_AddInto, long306(307, 5, -306), long306(306, 6, -306 - Gap));
}
void BM_BigFloat_MulCut307(benchmark::State& st) {
    intoRecord(st, BigFloat_MulInto, BigFloat_FromText("4"), long306(307, 5, -306));
}
template <int K> void BM_Limbs_Cut307(benchmark::State& st) {
    uint64_t m[limbs::kLimbs], u[limbs::kLimbs];
    limbs::load(long306(307, 5, 0).mantissa, m);
    const int n = limbs::usedLimbs(m);
    for (auto _ : st) {
        std::copy(m, m + limbs::kLimbs, u);
        if constexpr (K == 1) limbs::divSmallPow10<10>(u, n);
        else if constexpr (K == 2) limbs::divSmallPow10<100>(u, n);
        else limbs::divPow10(u, n, K);
        benchmark::DoNotOptimize(u);
    }
}

}  // namespace

BENCHMARK(BM_BigFloat_AddCut306<1>);
BENCHMARK(BM_BigFloat_AddCut306<2>);
BENCHMARK(BM_BigFloat_AddCut306<7>);
BENCHMARK(BM_BigFloat_MulCut307);
BENCHMARK(BM_Limbs_Cut307<1>);
BENCHMARK(BM_Limbs_Cut307<2>);
BENCHMARK(BM_Limbs_Cut307<7>);
BENCHMARK(BM_Limbs_Cut307<19>);
BENCHMARK(BM_BigFloat_DivShortExact);
BENCHMARK(BM_BigFloat_DivShortInexact);
BENCHMARK(BM_BigFloat_DivOneByOdd);
BENCHMARK(BM_BigFloat_DivOneByEachOdd);
BENCHMARK(BM_BigFloat_TruncShort);
BENCHMARK(BM_BigFloat_AddEndsInZeros);
BENCHMARK(BM_BigFloat_MulByLimb);
BENCHMARK(BM_BigFloat_Square300);
BENCHMARK(BM_BigFloat_SubWidened300);
BENCHMARK(BM_BigFloat_ZeroMinus300);
BENCHMARK(BM_BigFloat_ToDouble300);
BENCHMARK(BM_BigFloat_NarrowFloat64);
BENCHMARK(BM_BigFloat_MulShortDecimals);
BENCHMARK(BM_BigFloat_AddShortDecimals);
BENCHMARK(BM_BigFloat_AddShortToLong);
BENCHMARK(BM_BigFloat_Add<20>);
BENCHMARK(BM_BigFloat_Add<300>);
BENCHMARK(BM_BigFloat_Sub<20>);
BENCHMARK(BM_BigFloat_Sub<300>);
BENCHMARK(BM_BigFloat_Mul<20>);
BENCHMARK(BM_BigFloat_Mul<300>);
BENCHMARK(BM_BigFloat_Div<20>);
BENCHMARK(BM_BigFloat_Div<300>);
BENCHMARK(BM_BigFloat_ToText<20>);
BENCHMARK(BM_BigFloat_ToText<300>);
BENCHMARK(BM_BigFloat_Compare<20>);
BENCHMARK(BM_BigFloat_Compare<300>);
