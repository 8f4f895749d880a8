// Digest throughput on a 1 MiB message (peer: `openssl speed`, see
// peer_openssl_speed.sh beside this file), plus the HMACs, RC4 and Base64.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "crypto/primitives/base64.h"
#include "crypto/primitives/digest_accel.h"
#include "crypto/primitives/hmac.h"
#include "crypto/primitives/md5.h"
#include "crypto/primitives/password_hash.h"
#include "crypto/primitives/rc4.h"
#include "crypto/primitives/ripemd160.h"
#include "crypto/primitives/sha1.h"
#include "crypto/primitives/sha2.h"
#include "crypto/primitives/whirlpool.h"

namespace {

constexpr size_t kMiB = 1 << 20;

const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kMiB);
        for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 131 + 17);
        return v;
    }();
    return d;
}

void BM_Md5(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) {
        Md5Context c;
        Md5_Init(&c);
        Md5_Update(&c, d.data(), uint32_t(d.size()));
        Md5_Final(&c);
        benchmark::DoNotOptimize(c.digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Md5);

void BM_Sha1(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[20];
    for (auto _ : state) {
        Sha1_Digest(d.data(), int32_t(d.size()), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Sha1);

void BM_Sha256(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[32];
    for (auto _ : state) {
        Sha256_Digest(out, d.data(), uint32_t(d.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Sha256);

// SHA-1 and SHA-256 without the processor's SHA instructions.
void BM_Sha1_Portable(benchmark::State& state) {
    DigestAccel_SetEnabled(false);
    BM_Sha1(state);
    DigestAccel_SetEnabled(true);
}
BENCHMARK(BM_Sha1_Portable);

void BM_Sha256_Portable(benchmark::State& state) {
    DigestAccel_SetEnabled(false);
    BM_Sha256(state);
    DigestAccel_SetEnabled(true);
}
BENCHMARK(BM_Sha256_Portable);

void BM_Sha512(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[64];
    for (auto _ : state) {
        Sha512_Digest(out, d.data(), uint32_t(d.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Sha512);

void BM_Ripemd160(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[20];
    for (auto _ : state) {
        Ripemd160Context c;
        Ripemd160_Init(&c);
        Ripemd160_Update(&c, d.data(), uint32_t(d.size()));
        Ripemd160_Final(out, &c);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Ripemd160);

void BM_Whirlpool(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[64];
    for (auto _ : state) {
        WhirlpoolContext c;
        Whirlpool_Init(&c);
        Whirlpool_Add(d.data(), uint32_t(d.size() * 8), &c);
        Whirlpool_Finalize(&c, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Whirlpool);

// Short messages: the per-call cost of the HMAC construction.
void BM_HmacSha256_64B(benchmark::State& state) {
    const auto& d = Data();
    uint8_t out[32];
    for (auto _ : state) {
        Sha2_Hmac256("a 16-byte key!!!", 16, d.data(), 64, out, 32);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_HmacSha256_64B);

void BM_NtHash_8B(benchmark::State& state) {
    uint8_t out[16];
    for (auto _ : state) {
        NtHash_Compute("password", 8, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_NtHash_8B);

void BM_Rc4(benchmark::State& state) {
    std::vector<uint8_t> buf = Data();
    for (auto _ : state) {
        Rc4State st;
        std::memset(&st, 0, sizeof st);
        Rc4_AddKey("0123456789abcdef", 16, &st);
        Rc4_Schedule(&st);
        Rc4_Crypt(buf.data(), int32_t(buf.size()), &st);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Rc4);

void BM_Base64Encode(benchmark::State& state) {
    const auto& d = Data();
    std::vector<char> out(4 * ((d.size() + 2) / 3));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64_Encode(out.data(), d.data(), int32_t(d.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
    const auto& d = Data();
    std::vector<char> text(4 * ((d.size() + 2) / 3));
    int32_t n = Base64_Encode(text.data(), d.data(), int32_t(d.size()));
    std::vector<uint8_t> out(3 * size_t(n) / 4 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64_Decode(out.data(), text.data(), n));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_Base64Decode);

}  // namespace

BENCHMARK_MAIN();
