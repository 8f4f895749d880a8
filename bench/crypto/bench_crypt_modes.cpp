// Crypt-context chaining modes over 1 MiB (AES-128, SHA-256), beside mbed
// TLS doing the same work in the same run: CBC, XTS in 512-byte data units,
// SHA-256. LRW and ECB have no peer and are here to watch the modes' own
// cost. Script-level figures beside openssl: crypt_context_bench.py.
#include <benchmark/benchmark.h>

#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>

#include <cstdint>
#include <vector>

#include "crypto/crypt_context.h"

namespace {

constexpr int32_t kBytes = 1 << 20;
const uint8_t kKey[32] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f',
                          'f', 'e', 'd', 'c', 'b', 'a', '9', '8', '7', '6', '5', '4', '3', '2', '1', '0'};

std::vector<uint8_t> Data() {
    std::vector<uint8_t> b(kBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + 7);
    return b;
}

// One mode over 1 MiB per iteration; Reset between calls, as a script that
// encrypts one buffer after the other from the same key and IV.
void RunContext(benchmark::State& state, int32_t id, int32_t ivLength, int32_t mode, uint8_t encrypt) {
    CryptContext ctx;
    ctx.Setup(kCipherFamily, id, kKey, 16, ivLength, kKey + 16);
    const std::vector<uint8_t> in = Data();
    std::vector<uint8_t> out(size_t(Cipher_ModeOutputBound(&ctx, mode, encrypt, kBytes)));
    for (auto _ : state) {
        ctx.Reset();
        int32_t reported = 0;
        Cipher_RunMode(&ctx, mode, encrypt, nullptr, in.data(), kBytes, out.data(), &reported);
        benchmark::DoNotOptimize(out.data());
        if (reported <= 0) state.SkipWithError("nothing processed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_ContextCbcEncrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainCbc, 1); }
void BM_ContextCbcDecrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainCbc, 0); }
void BM_ContextXtsEncrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainXts, 1); }
void BM_ContextXtsDecrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainXts, 0); }
void BM_ContextLrwEncrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainLrw, 1); }
void BM_ContextEcbEncrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainEcb, 1); }
void BM_ContextCfbEncrypt(benchmark::State& s) { RunContext(s, 6, 16, kChainCfb, 1); }
void BM_ContextSha256(benchmark::State& s) { RunContext(s, 11, 32, kChainWhole, 1); }

void BM_MbedtlsCbc(benchmark::State& state) {
    const int mode = int(state.range(0));
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    if (mode == MBEDTLS_AES_ENCRYPT) {
        mbedtls_aes_setkey_enc(&aes, kKey, 128);
    } else {
        mbedtls_aes_setkey_dec(&aes, kKey, 128);
    }
    const std::vector<uint8_t> in = Data();
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        uint8_t iv[16];
        std::copy(kKey + 16, kKey + 32, iv);
        mbedtls_aes_crypt_cbc(&aes, mode, kBytes, iv, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    mbedtls_aes_free(&aes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_MbedtlsXts(benchmark::State& state) {
    const int mode = int(state.range(0));
    mbedtls_aes_xts_context xts;
    mbedtls_aes_xts_init(&xts);
    if (mode == MBEDTLS_AES_ENCRYPT) {
        mbedtls_aes_xts_setkey_enc(&xts, kKey, 256);
    } else {
        mbedtls_aes_xts_setkey_dec(&xts, kKey, 256);
    }
    const std::vector<uint8_t> in = Data();
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        for (int32_t u = 0; u < kBytes / 512; ++u) {
            uint8_t unit[16] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16)};
            mbedtls_aes_crypt_xts(&xts, mode, 512, unit, in.data() + 512 * u, out.data() + 512 * u);
        }
        benchmark::DoNotOptimize(out.data());
    }
    mbedtls_aes_xts_free(&xts);
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

void BM_MbedtlsSha256(benchmark::State& state) {
    const std::vector<uint8_t> in = Data();
    uint8_t digest[32];
    for (auto _ : state) {
        mbedtls_sha256_ret(in.data(), kBytes, digest, 0);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

}  // namespace

BENCHMARK(BM_ContextCbcEncrypt);
BENCHMARK(BM_MbedtlsCbc)->Arg(MBEDTLS_AES_ENCRYPT)->ArgName("encrypt");
BENCHMARK(BM_ContextCbcDecrypt);
BENCHMARK(BM_MbedtlsCbc)->Arg(MBEDTLS_AES_DECRYPT)->ArgName("encrypt");
BENCHMARK(BM_ContextXtsEncrypt);
BENCHMARK(BM_MbedtlsXts)->Arg(MBEDTLS_AES_ENCRYPT)->ArgName("encrypt");
BENCHMARK(BM_ContextXtsDecrypt);
BENCHMARK(BM_MbedtlsXts)->Arg(MBEDTLS_AES_DECRYPT)->ArgName("encrypt");
BENCHMARK(BM_ContextSha256);
BENCHMARK(BM_MbedtlsSha256);
BENCHMARK(BM_ContextLrwEncrypt);
BENCHMARK(BM_ContextEcbEncrypt);
BENCHMARK(BM_ContextCfbEncrypt);
BENCHMARK_MAIN();
