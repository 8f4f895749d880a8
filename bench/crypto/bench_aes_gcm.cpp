// AES-GCM deciphering (tag check, then counter mode) over TLS record sizes,
// beside mbed TLS's GCM (the library the TLS session used for every record
// before); `openssl speed -evp aes-128-gcm -decrypt` is the outside peer.

#include <benchmark/benchmark.h>
#include <mbedtls/gcm.h>

#include <cstdint>
#include <vector>

#include "crypto/primitives/aes_gcm.h"

namespace {

const uint8_t kKey[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                          0x88, 0x09, 0xcf, 0x4f, 0x3c, 1,    2,    3,    4,    5,    6,
                          7,    8,    9,    10,   11,   12,   13,   14,   15,   16};
const uint8_t kIv[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
const uint8_t kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0x40, 0};

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "key"});
    for (int key : {128, 256})
        for (int n : {1024, 16384}) b->Args({n, key});
}

// Deciphers one ciphertext again and again (the tag holds each time).
void BM_AesGcmDecrypt(benchmark::State& state) {
    if (!AesGcm_Available()) return state.SkipWithError("no AES-NI/PCLMULQDQ");
    const size_t n = size_t(state.range(0));
    AesGcmContext ctx;
    AesGcm_SetKey(&ctx, kKey, int(state.range(1) / 8));
    std::vector<uint8_t> plain(n, 0x61), cipher(n), out(n);
    uint8_t tag[16];
    AesGcm_Encrypt(&ctx, kIv, 12, kAad, sizeof kAad, plain.data(), n, cipher.data(), tag);
    for (auto _ : state) {
        if (!AesGcm_Decrypt(&ctx, kIv, 12, kAad, sizeof kAad, cipher.data(), n, out.data(), tag))
            return state.SkipWithError("tag");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
    AesGcm_Wipe(&ctx);
}
BENCHMARK(BM_AesGcmDecrypt)->Apply(Sizes);

void BM_MbedTlsGcmDecrypt(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    mbedtls_gcm_context ctx;
    mbedtls_gcm_init(&ctx);
    mbedtls_gcm_setkey(&ctx, MBEDTLS_CIPHER_ID_AES, kKey, unsigned(state.range(1)));
    std::vector<uint8_t> plain(n, 0x61), cipher(n), out(n);
    uint8_t tag[16];
    mbedtls_gcm_crypt_and_tag(&ctx, MBEDTLS_GCM_ENCRYPT, n, kIv, 12, kAad, sizeof kAad, plain.data(), cipher.data(), 16,
                              tag);
    for (auto _ : state) {
        if (mbedtls_gcm_auth_decrypt(&ctx, n, kIv, 12, kAad, sizeof kAad, tag, 16, cipher.data(), out.data()) != 0)
            return state.SkipWithError("tag");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
    mbedtls_gcm_free(&ctx);
}
BENCHMARK(BM_MbedTlsGcmDecrypt)->Name("peer: mbedtls_gcm_auth_decrypt")->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
