// Crypt contexts and their ten chaining modes: against openssl enc (ECB,
// CBC, CFB for AES, Blowfish and CAST-128), XTS-AES of the cryptography
// package, LRW against its definition through Gf128_Multiply, round trips of
// every algorithm in every mode, and a table of hostile calls. Output
// buffers are exactly Cipher_ModeOutputBound bytes, so a write past them
// stops the test under ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/crypt_context.h"
#include "crypto/gf_multiply.h"
#include "tests/crypto/cipher_test_util.h"
#include "tests/crypto/crypt_oracle.h"

namespace {

Bytes Pattern(size_t n, uint8_t seed = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(37 * i + seed);
    return b;
}

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

std::unique_ptr<CryptContext> Context(int id, const Bytes& key, int32_t ivLength, const Bytes* iv) {
    auto ctx = std::make_unique<CryptContext>();
    Bytes ivBytes;
    if (iv) {
        ivBytes = *iv;
        ivBytes.resize(size_t(ivLength > 0 ? ivLength : 0), 0);
    }
    EXPECT_EQ(ctx->Setup(kCipherFamily, id, key.data(), int32_t(key.size()), ivLength, iv ? ivBytes.data() : nullptr),
              1);
    return ctx;
}

// One Cipher_RunMode call into a buffer of exactly the bound's size; the
// result cut to the reported length.
Bytes RunMode(CryptContext& ctx, int32_t mode, uint8_t flag, const Bytes& in, uint8_t* reg = nullptr) {
    const int64_t bound = Cipher_ModeOutputBound(&ctx, mode, flag, int32_t(in.size()));
    Bytes out(size_t(bound > 0 ? bound : 0));
    int32_t reported = -1;
    EXPECT_EQ(Cipher_RunMode(&ctx, mode, flag, reg, in.data(), int32_t(in.size()), out.data(), &reported), 1);
    EXPECT_GE(reported, 0);
    EXPECT_LE(reported, bound);
    out.resize(size_t(reported));
    return out;
}

Bytes ZeroPadded(Bytes b, size_t block) {
    b.resize((b.size() + block - 1) / block * block, 0);
    return b;
}

// ---- chaining modes against openssl ----

TEST(CryptModes, EcbCbcCfbMatchOpensslAcrossCalls) {
    struct Cipher {
        int id;
        const char* openssl;
        size_t keyLength, block;
    };
    const Cipher ciphers[] = {{6, "aes-128", 16, 16}, {18, "bf", 16, 8}, {16, "cast5", 16, 8}};
    struct Mode {
        int32_t mode;
        const char* suffix;
    };
    const Mode modes[] = {{1, "ecb"}, {2, "cfb"}, {3, "cfb"}, {4, "cfb"}, {5, "cbc"}, {6, "cbc"}, {7, "cbc"}};
    CryptOracle oracle;
    for (const Cipher& c : ciphers) {
        const Bytes key = Pattern(c.keyLength, 1), iv = Pattern(c.block, 2), data = Pattern(3 * c.block + 5, 3);
        for (const Mode& m : modes) {
            oracle.Ask(std::string("enc ") + c.openssl + "-" + m.suffix + " " + ToHex(key) + " " +
                       (m.mode == 1 ? "-" : ToHex(iv)) + " " + ToHex(ZeroPadded(data, c.block)));
        }
    }
    ASSERT_TRUE(oracle.Run());
    size_t q = 0;
    for (const Cipher& c : ciphers) {
        const Bytes key = Pattern(c.keyLength, 1), iv = Pattern(c.block, 2), data = Pattern(3 * c.block + 5, 3);
        const int32_t b = int32_t(c.block);
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message() << c.openssl << " mode " << m.mode);
            const Bytes want = oracle.Answer(q++);
            ASSERT_EQ(want.size(), 4 * c.block);
            const bool withRegister = m.mode == 4 || m.mode == 7;
            auto ctx = Context(c.id, key, b, withRegister ? nullptr : &iv);
            Bytes reg = iv;
            uint8_t* r = withRegister ? reg.data() : nullptr;
            // Two calls: the chain runs on from one to the next.
            Bytes got = RunMode(*ctx, m.mode, 1, Slice(data, 0, 2 * c.block), r);
            const Bytes rest = RunMode(*ctx, m.mode, 1, Slice(data, 2 * c.block, c.block + 5), r);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(ToHex(got), ToHex(want));
            if (withRegister) {
                EXPECT_EQ(ToHex(reg), ToHex(Slice(want, 3 * c.block, c.block)));  // the last ciphertext block
            }
            // Back on the same context after Reset (and a fresh register).
            ctx->Reset();
            reg = iv;
            EXPECT_EQ(ToHex(RunMode(*ctx, m.mode, 0, want, r)), ToHex(ZeroPadded(data, c.block)));
        }
    }
}

// ---- XTS ----

TEST(CryptModes, XtsMatchesXtsAesOfCryptography) {
    // Key and IV of 16 bytes: XTS-AES-128; of 32 bytes: XTS-AES-256 (the IV is the second key).
    const Bytes data = Pattern(1536, 11);
    CryptOracle oracle;
    for (size_t k : {16, 32}) {
        const Bytes key = Pattern(k, 4), iv = Pattern(k, 5);
        Bytes both = key;
        both.insert(both.end(), iv.begin(), iv.end());
        for (int u = 0; u < 7; ++u)
            oracle.Ask("xts " + ToHex(both) + " " + std::to_string(u) + " " +
                       ToHex(Slice(data, 512 * size_t(u % 3), 512)));
        oracle.Ask("xts " + ToHex(both) + " 0 " + ToHex(Slice(data, 0, 32)));
    }
    ASSERT_TRUE(oracle.Run());
    size_t q = 0;
    for (size_t k : {16, 32}) {
        SCOPED_TRACE(k);
        const Bytes key = Pattern(k, 4), iv = Pattern(k, 5);
        std::vector<Bytes> units;
        for (int u = 0; u < 7; ++u) units.push_back(oracle.Answer(q++));
        const Bytes short32 = oracle.Answer(q++);
        auto ctx = Context(6, key, int32_t(k), &iv);
        const Bytes ct = RunMode(*ctx, 9, 1, data);
        ASSERT_EQ(ct.size(), data.size());
        for (size_t u = 0; u < 3; ++u) EXPECT_EQ(ToHex(Slice(ct, 512 * u, 512)), ToHex(units[u])) << "unit " << u;
        // Every call starts again at data unit 0; decrypting gives the data back.
        EXPECT_EQ(RunMode(*ctx, 9, 1, data), ct);
        ctx->Reset();
        EXPECT_EQ(RunMode(*ctx, 9, 0, ct), data);

        // 40 bytes: two blocks processed, the rest reported as not processed.
        ctx->Reset();
        const Bytes part = RunMode(*ctx, 9, 1, Slice(data, 0, 40));
        EXPECT_EQ(ToHex(part), ToHex(short32));

        // From unit 5, block 30: blocks 30 and 31 of unit 5, then block 0 of unit 6.
        Bytes mid = Slice(data, 480, 48);
        // Units 5 and 6 of the oracle ran over data units 2 and 0 of `data`.
        const Bytes unit5Plain = Slice(data, 1024, 512), unit6Plain = Slice(data, 0, 512);
        std::memcpy(mid.data(), unit5Plain.data() + 480, 32);
        std::memcpy(mid.data() + 32, unit6Plain.data(), 16);
        ctx->Reset();
        ASSERT_EQ(Cipher_XtsProcess(ctx.get(), 1, mid.data(), 48, 5, 30), 48);
        EXPECT_EQ(ToHex(Slice(mid, 0, 32)), ToHex(Slice(units[5], 480, 32)));
        EXPECT_EQ(ToHex(Slice(mid, 32, 16)), ToHex(Slice(units[6], 0, 16)));
    }
}

// ---- LRW ----

// One block by the definition: T = rev(K * (rev(BE64(I)) || 0^64)), the
// block enciphered between two xors with T (K * x in GF(2^64) for 8-byte
// blocks).
Bytes LrwReference(CryptContext& ecb, const Bytes& k, const Bytes& block, uint64_t index) {
    const size_t n = block.size();
    uint8_t be[8], y[16] = {}, z[16], t[16];
    for (int i = 0; i < 8; ++i) be[i] = uint8_t(index >> (56 - 8 * i));
    Crypt_ReverseBitString(be, y, 8);
    if (n == 16) {
        Gf128_Multiply(k.data(), y, z);
    } else {
        Gf64_Multiply(k.data(), y, z);
    }
    Crypt_ReverseBitString(z, t, int(n));
    Bytes x = block;
    for (size_t i = 0; i < n; ++i) x[i] ^= t[i];
    x = RunMode(ecb, 1, 1, x);
    for (size_t i = 0; i < n; ++i) x[i] ^= t[i];
    return x;
}

TEST(CryptModes, LrwFollowsItsDefinition) {
    struct Case {
        int id;
        size_t keyLength, block;
        uint64_t first;
    };
    const Case cases[] = {
        {6, 16, 16, 0},
        {6, 16, 16, 7},
        {6, 16, 16, 0xFFFFFFFEull},
        {6, 16, 16, ~0ull - 2},  // wraps to 0
        {18, 16, 8, 0},
        {18, 16, 8, (1ull << 40) + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " from " << c.first);
        const Bytes key = Pattern(c.keyLength, 6), k = Pattern(c.block, 7);
        const Bytes data = Pattern(40 * c.block + 3, 8);
        auto ctx = Context(c.id, key, int32_t(c.block), &k);
        auto ecb = Context(c.id, key, int32_t(c.block), nullptr);
        Bytes lrw = data;
        ASSERT_EQ(Cipher_LrwProcess(ctx.get(), int32_t(c.block), 1, lrw.data(), int32_t(lrw.size()), c.first),
                  int32_t(40 * c.block));
        for (size_t j = 0; j < 40; ++j) {
            ASSERT_EQ(ToHex(Slice(lrw, j * c.block, c.block)),
                      ToHex(LrwReference(*ecb, k, Slice(data, j * c.block, c.block), c.first + j)))
                << "block " << j;
        }
        EXPECT_EQ(Slice(lrw, 40 * c.block, 3), Slice(data, 40 * c.block, 3));  // the rest stays
        if (c.first == 0) {
            // Through the mode: block 0 of a call is the ECB block.
            ctx->Reset();
            const Bytes viaMode = RunMode(*ctx, 8, 1, data);
            EXPECT_EQ(viaMode, Slice(lrw, 0, 40 * c.block));
            EXPECT_EQ(Slice(viaMode, 0, c.block), RunMode(*ecb, 1, 1, Slice(data, 0, c.block)));
            ctx->Reset();
            EXPECT_EQ(RunMode(*ctx, 8, 0, viaMode), Slice(data, 0, 40 * c.block));
        }
    }
}

// ---- the behaviours of single modes ----

TEST(CryptModes, EcbChunksAreZeroPadded) {
    const Bytes key = Pattern(16, 1), iv = Pattern(16, 2), data = Pattern(32, 3);
    auto ctx = Context(6, key, 16, &iv);
    const Bytes whole = RunMode(*ctx, 1, 1, data);
    EXPECT_EQ(whole.size(), 32u);
    Bytes twenty = Slice(data, 0, 20), padded = Slice(data, 16, 4);
    padded.resize(16, 0);
    const Bytes cut = RunMode(*ctx, 1, 1, twenty);
    ASSERT_EQ(cut.size(), 32u);
    EXPECT_EQ(Slice(cut, 0, 16), Slice(whole, 0, 16));
    EXPECT_EQ(Slice(cut, 16, 16), RunMode(*ctx, 1, 1, padded));
}

TEST(CryptModes, CbcChainAndDirectionLastUntilReset) {
    const Bytes key = Pattern(16, 1), iv = Pattern(16, 2), data = Pattern(32, 3);
    auto ctx = Context(6, key, 16, &iv);
    const Bytes whole = RunMode(*ctx, 5, 1, data);
    ctx->Reset();
    Bytes halves = RunMode(*ctx, 5, 1, Slice(data, 0, 16));
    const Bytes second = RunMode(*ctx, 5, 1, Slice(data, 16, 16));
    halves.insert(halves.end(), second.begin(), second.end());
    EXPECT_EQ(halves, whole);
    ctx->Reset();
    EXPECT_EQ(RunMode(*ctx, 5, 1, data), whole);
    // Without Reset the object keeps enciphering: no plaintext comes back.
    EXPECT_NE(RunMode(*ctx, 5, 0, whole), data);
    ctx->Reset();
    EXPECT_EQ(RunMode(*ctx, 5, 0, whole), data);
}

TEST(CryptModes, DigestsCodecAndRc4ThroughTheModes) {
    const Bytes abc = {'a', 'b', 'c'}, forty = Pattern(40, 9), key = Pattern(16, 4);
    CryptOracle oracle;
    oracle.Ask("digest sha1 616263");
    for (size_t i = 0; i < 3; ++i)
        oracle.Ask("digest sha1 " + ToHex(ZeroPadded(Slice(forty, 16 * i, i < 2 ? 16 : 8), 16)));
    oracle.Ask("digest sha256 " + ToHex(forty));
    oracle.Ask("b64 " + ToHex(forty));
    oracle.Ask("enc rc4 " + ToHex(key) + " - " + ToHex(forty));
    oracle.Ask("enc rc4 " + ToHex(key) + " - " + ToHex(Bytes(16, 0)));
    ASSERT_TRUE(oracle.Run());

    auto sha1 = Context(3, Bytes(), 16, nullptr);
    EXPECT_EQ(ToHex(RunMode(*sha1, 0, 1, abc)), oracle.Text(0));
    // One digest per chunk, one after the other.
    EXPECT_EQ(ToHex(RunMode(*sha1, 1, 1, forty)), oracle.Text(1) + oracle.Text(2) + oracle.Text(3));
    // SHA-2 takes its size from the IV length: 16 is none of its sizes.
    EXPECT_EQ(RunMode(*Context(11, Bytes(), 16, nullptr), 0, 1, forty).size(), 0u);
    EXPECT_EQ(ToHex(RunMode(*Context(11, Bytes(), 32, nullptr), 0, 1, forty)), oracle.Text(4));
    const Bytes b64 = RunMode(*Context(7, Bytes(), 16, nullptr), 0, 1, forty);
    EXPECT_EQ(std::string(b64.begin(), b64.end()), oracle.Text(5));

    auto rc4 = Context(4, key, 16, nullptr);
    EXPECT_EQ(ToHex(RunMode(*rc4, 0, 1, forty)), oracle.Text(6));
    // Mode 1 keys the object afresh for every chunk: the same keystream each time.
    const Bytes stream = oracle.Answer(7), chunks = RunMode(*rc4, 1, 1, forty);
    ASSERT_EQ(chunks.size(), 48u);
    const Bytes padded = ZeroPadded(forty, 16);
    for (size_t i = 0; i < 48; ++i) EXPECT_EQ(chunks[i], padded[i] ^ stream[i % 16]) << i;
}

TEST(CryptModes, BlowfishWideChunkEnciphersEveryByte) {
    const Bytes key = Pattern(16, 1), data = Pattern(32, 5);
    CryptOracle oracle;
    oracle.Ask("enc bf-ecb " + ToHex(key) + " - " + ToHex(data));
    ASSERT_TRUE(oracle.Run());
    EXPECT_EQ(ToHex(RunMode(*Context(18, key, 16, nullptr), 1, 1, data)), oracle.Text(0));
}

// Nothing is processed, and nothing comes back, where the mode or the
// context cannot run: no silent zero IV, no plaintext handed back.
TEST(CryptModes, FailuresReportNothing) {
    const Bytes key = Pattern(16, 1), data = Pattern(64, 3), iv = Pattern(16, 2);
    auto noIv = Context(6, key, 16, nullptr);
    for (int32_t mode : {2, 3, 4, 5, 6, 7, 8, 9}) {
        EXPECT_EQ(RunMode(*noIv, mode, 1, data).size(), 0u) << mode;
    }
    EXPECT_EQ(RunMode(*noIv, 1, 1, data).size(), 64u);
    auto ctx = Context(6, key, 16, &iv);
    for (int32_t mode : {-1, 10, 12, 0x7fffffff}) {
        uint8_t out[80];
        std::memset(out, 0xAA, sizeof out);
        int32_t reported = -1;
        Cipher_RunMode(ctx.get(), mode, 1, nullptr, data.data(), 64, out, &reported);
        EXPECT_EQ(reported, 0) << mode;
        EXPECT_EQ(Bytes(out, out + 80), Bytes(80, 0xAA)) << mode;
        EXPECT_EQ(Cipher_ModeOutputBound(ctx.get(), mode, 1, 64), 0);
    }
    // Too short for a block of LRW or XTS.
    EXPECT_EQ(RunMode(*ctx, 8, 1, Slice(data, 0, 15)).size(), 0u);
    EXPECT_EQ(RunMode(*ctx, 9, 1, Slice(data, 0, 15)).size(), 0u);
    for (int id : {0, 14, 22, -5}) {
        auto none = Context(id, key, 16, &iv);
        for (int32_t mode = 0; mode <= 9; ++mode) EXPECT_EQ(RunMode(*none, mode, 1, data).size(), 0u) << id;
    }
    // CAST-128 takes 16-byte keys only: an 8-byte IV cannot key the XTS tweak.
    EXPECT_EQ(RunMode(*Context(16, key, 8, &iv), 9, 1, data).size(), 0u);
    CryptContext refused;
    EXPECT_EQ(refused.Setup(1, 6, key.data(), 16, -1, nullptr), 0);
    EXPECT_EQ(refused.Setup(1, 6, key.data(), 16, kCipherMaxBlockSize + 1, nullptr), 0);
    EXPECT_EQ(refused.ivLength, 0);
}

// ---- every algorithm, every mode it supports ----

TEST(CryptModes, EveryAlgorithmRoundTripsInEveryMode) {
    struct Case {
        int id;
        size_t keyLength;
        int32_t b;
        std::vector<int32_t> modes;
    };
    const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {1, 8, 8, all},
        {2, 16, 16, all},
        {4, 16, 16, all},
        {6, 32, 16, all},
        {16, 16, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}},  // XTS: see FailuresReportNothing
        {17, 24, 16, all},
        {18, 16, 8, all},
        {19, 20, 16, all},
        {7, 0, 16, {0}},
    };
    const size_t lengths[] = {1, 15, 16, 17, 511, 512, 513, 1000};
    for (const Case& c : cases) {
        const Bytes key = Pattern(c.keyLength, 1), iv = Pattern(size_t(c.b), 2);
        for (int32_t mode : c.modes) {
            for (size_t n : lengths) {
                SCOPED_TRACE(testing::Message() << "id " << c.id << " mode " << mode << " length " << n);
                const Bytes data = Pattern(n, uint8_t(n));  // holds NUL bytes
                auto ctx = Context(c.id, key, c.b, &iv);
                Bytes reg = iv;
                uint8_t* r = mode == 4 || mode == 7 ? reg.data() : nullptr;
                const Bytes ct = RunMode(*ctx, mode, 1, data, r);
                const size_t tweakBlock = mode == 9 ? 16 : size_t(c.b);
                size_t expected = mode == 0   ? (c.id == 7 ? 4 * ((n + 2) / 3) : n)
                                  : mode >= 8 ? n / tweakBlock * tweakBlock
                                              : (n + size_t(c.b) - 1) / size_t(c.b) * size_t(c.b);
                ASSERT_EQ(ct.size(), expected);
                if (expected == 0) continue;
                if (n >= 16 && expected >= 16) {
                    EXPECT_NE(Slice(ct, 0, 16), Slice(data, 0, 16));
                }
                ctx->Reset();
                reg = iv;
                const Bytes back = RunMode(*ctx, mode, 0, ct, r);
                // Mode 0 cuts a block cipher's last short block: it cannot come back.
                const bool cuts = mode == 0 && c.id != 4 && c.id != 7;
                const size_t common = std::min(cuts ? n / size_t(c.b) * size_t(c.b) : n, back.size());
                ASSERT_GE(back.size(), std::min(n, expected));
                EXPECT_EQ(Slice(back, 0, common), Slice(data, 0, common));
            }
        }
    }
}

// Hostile calls: every id, mode and length against odd keys and IV lengths.
// Nothing may write past the bound, report more than it, or process for an
// id that names no class.
TEST(CryptModes, HostileCallsStayInBounds) {
    struct Config {
        size_t keyLength;
        int32_t ivLength;
        bool iv;
    };
    const Config configs[] = {{16, 16, true}, {1000, 8, true}, {0, 1, true}, {16, 33, true}, {5, 64, false}};
    const size_t lengths[] = {0, 1, 15, 16, 17, 511, 512, 513};
    uint8_t reg[64] = {};
    for (const Config& cfg : configs) {
        const Bytes key = Pattern(cfg.keyLength, 3), iv = Pattern(size_t(cfg.ivLength), 4);
        for (int id = -1; id <= 22; ++id) {
            auto ctx = Context(id, key, cfg.ivLength, cfg.iv ? &iv : nullptr);
            const bool named = std::unique_ptr<CipherAlgorithm>(Cipher_CreateAlgorithm(1, id)) != nullptr;
            for (int32_t mode = -1; mode <= 12; ++mode) {
                for (size_t n : lengths) {
                    SCOPED_TRACE(testing::Message() << "id " << id << " mode " << mode << " length " << n);
                    const Bytes data = Pattern(n, 7);
                    const Bytes out = RunMode(*ctx, mode, uint8_t(n & 1), data, mode % 3 ? reg : nullptr);
                    if (!named) {
                        ASSERT_EQ(out.size(), 0u);
                    }
                    if (mode == 8 || mode == 9) {
                        ASSERT_LE(out.size(), n);
                    }
                }
                if (mode % 4 == 0) ctx->Reset();
            }
        }
    }
}

}  // namespace
