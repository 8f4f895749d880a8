// Block-cipher throughput over buffers of the sizes `openssl speed` uses.
// AES-128 ECB and CBC are the figures to set beside openssl_speed_cipher.py;
// the other ciphers and the key set-ups (which the cipher classes repeat at
// every Process call) are here for reference.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/primitives/aes.h"
#include "crypto/primitives/blowfish.h"
#include "crypto/primitives/cast128.h"
#include "crypto/primitives/des.h"
#include "crypto/primitives/rijndael.h"
#include "crypto/primitives/serpent.h"
#include "crypto/primitives/twofish.h"

namespace {

const uint8_t kKey[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                          0x88, 0x09, 0xcf, 0x4f, 0x3c, 1,    2,    3,    4,    5,    6,
                          7,    8,    9,    10,   11,   12,   13,   14,   15,   16};

std::vector<uint8_t> Buffer(int64_t n) {
    std::vector<uint8_t> b(static_cast<size_t>(n));
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + 7);
    return b;
}

// Sizes of `openssl speed`; second argument 0 = table-driven, 1 = AES-NI.
void AesSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "aesni"});
    for (int hw : {0, 1}) {
        for (int n : {16, 64, 256, 1024, 8192, 16384}) b->Args({n, hw});
    }
}

void AesTwoSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "aesni"});
    for (int hw : {0, 1}) {
        for (int n : {16, 8192}) b->Args({n, hw});
    }
}

// Selects the path for one benchmark; the AES-NI rows are skipped without it.
bool SelectPath(benchmark::State& state) {
    const int want = int(state.range(1));
    if (Aes_SetHardwareEnabled(want) != want) {
        state.SkipWithError("AES-NI not available");
        return false;
    }
    return true;
}

void BM_Aes128EcbEncrypt(benchmark::State& state) {
    if (!SelectPath(state)) return;
    AesContext ctx{};
    Aes_SetKeyEnc(&ctx, kKey, 16);
    auto in = Buffer(state.range(0)), out = in;
    uint8_t iv[16] = {};
    for (auto _ : state) {
        Aes_EncryptMode(&ctx, kAesModeEcb, in.data(), int(in.size()), out.data(), iv);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128EcbEncrypt)->Apply(AesSizes);

void BM_Aes128EcbDecrypt(benchmark::State& state) {
    if (!SelectPath(state)) return;
    AesContext ctx{};
    Aes_SetKeyDec(&ctx, kKey, 16);
    auto in = Buffer(state.range(0)), out = in;
    uint8_t iv[16] = {};
    for (auto _ : state) {
        Aes_DecryptMode(&ctx, kAesModeEcb, in.data(), int(in.size()), out.data(), iv);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128EcbDecrypt)->Apply(AesTwoSizes);

void BM_Aes128CbcEncrypt(benchmark::State& state) {
    if (!SelectPath(state)) return;
    AesContext ctx{};
    Aes_SetKeyEnc(&ctx, kKey, 16);
    auto in = Buffer(state.range(0)), out = in;
    uint8_t iv[16] = {};
    for (auto _ : state) {
        Aes_EncryptMode(&ctx, kAesModeCbc, in.data(), int(in.size()), out.data(), iv);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128CbcEncrypt)->Apply(AesSizes);

void BM_Aes128CbcDecrypt(benchmark::State& state) {
    if (!SelectPath(state)) return;
    AesContext ctx{};
    Aes_SetKeyDec(&ctx, kKey, 16);
    auto in = Buffer(state.range(0)), out = in;
    uint8_t iv[16] = {};
    for (auto _ : state) {
        Aes_DecryptMode(&ctx, kAesModeCbc, in.data(), int(in.size()), out.data(), iv);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128CbcDecrypt)->Apply(AesTwoSizes);

void BM_Aes128KeySetup(benchmark::State& state) {
    AesContext ctx{};
    for (auto _ : state) {
        if (state.range(0) != 0) {
            Aes_SetKeyEnc(&ctx, kKey, 16);
        } else {
            Aes_SetKeyDec(&ctx, kKey, 16);
        }
        benchmark::DoNotOptimize(&ctx);
    }
}
BENCHMARK(BM_Aes128KeySetup)->ArgName("encrypt")->Arg(1)->Arg(0);

void BM_Rijndael128CbcEncrypt(benchmark::State& state) {
    RijndaelKeyInstance key{};
    Rijndael_MakeKey(&key, kRijndaelDirEncrypt, 128, kKey);
    RijndaelCipherInstance ci{};
    Rijndael_CipherInit(&ci, kRijndaelModeCbc, nullptr);
    auto in = Buffer(state.range(0)), out = in;
    for (auto _ : state) {
        Rijndael_BlockEncrypt(&ci, &key, in.data(), int(in.size()) * 8, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Rijndael128CbcEncrypt)->Arg(8192);

// One 8192-byte buffer, block by block, for the other ciphers.
template <typename Ctx, typename Fn> void RunBlocks(benchmark::State& state, const Ctx& ctx, int block, Fn fn) {
    auto in = Buffer(8192), out = in;
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); i += size_t(block)) fn(ctx, in.data() + i, out.data() + i);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}

void BM_DesEcbEncrypt(benchmark::State& state) {
    DesContext ctx{};
    Des_SetKey(&ctx, kKey, 7);
    auto in = Buffer(8192), out = in;
    for (auto _ : state) {
        Des_EncryptEcb(&ctx, in.data(), int(in.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_DesEcbEncrypt);

void BM_BlowfishEncrypt(benchmark::State& state) {
    auto ctx = std::make_unique<BlowfishContext>();
    Blowfish_SetKey(kKey, 16, 0, ctx.get());
    RunBlocks(state, *ctx, 8,
              [](const BlowfishContext& c, const uint8_t* i, uint8_t* o) { Blowfish_Encrypt(i, o, &c); });
}
BENCHMARK(BM_BlowfishEncrypt);

void BM_Cast128Encrypt(benchmark::State& state) {
    Cast128Context ctx{};
    Cast128_SetKey(&ctx, 16, kKey);
    RunBlocks(state, ctx, 8, [](const Cast128Context& c, const uint8_t* i, uint8_t* o) { Cast128_Encrypt(i, o, &c); });
}
BENCHMARK(BM_Cast128Encrypt);

void BM_SerpentEncrypt(benchmark::State& state) {
    SerpentContext ctx{};
    Serpent_SetKey(kKey, 16, &ctx);
    RunBlocks(state, ctx, 16, [](const SerpentContext& c, const uint8_t* i, uint8_t* o) { Serpent_Encrypt(i, o, &c); });
}
BENCHMARK(BM_SerpentEncrypt);

void BM_TwofishEncrypt(benchmark::State& state) {
    TwofishContext ctx{};
    Twofish_SetKey(&ctx, kKey, 128);
    RunBlocks(state, ctx, 16, [](const TwofishContext& c, const uint8_t* i, uint8_t* o) { Twofish_Encrypt(&c, i, o); });
}
BENCHMARK(BM_TwofishEncrypt);

void BM_KeySetups(benchmark::State& state) {
    auto bf = std::make_unique<BlowfishContext>();
    DesContext des{};
    Cast128Context cast{};
    SerpentContext serpent{};
    TwofishContext twofish{};
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: Des_SetKey(&des, kKey, 7); break;
            case 1: Blowfish_SetKey(kKey, 16, 0, bf.get()); break;
            case 2: Cast128_SetKey(&cast, 16, kKey); break;
            case 3: Serpent_SetKey(kKey, 16, &serpent); break;
            default: Twofish_SetKey(&twofish, kKey, 128); break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeySetups)->ArgName("des_bf_cast_serpent_twofish")->DenseRange(0, 4);

}  // namespace

BENCHMARK_MAIN();
