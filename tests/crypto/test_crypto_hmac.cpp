// HMACs of every digest: RFC 2202 / 2286 / 4231 vectors, an oracle table over
// key lengths around the block size, output bounds, and the streaming SHA-1 form.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "crypto/primitives/hmac.h"
#include "tests/crypto/digest_test_support.h"

using namespace digest_test;

namespace {

using HmacFn = void (*)(const void*, int32_t, const void*, int32_t, uint8_t*, int32_t);

// Pairs a one-shot HMAC function with its digest length in bytes; the length is passed as the
// output size, so a call fills exactly one digest.
struct HmacInfo {
    HmacFn fn;
    int digestLength;
};

// Built once, on the first call, as a function-local static. Its keys are the algorithm names used
// by the test cases and by column 0 of the vector table. The largest digest is 64 bytes, which
// sets the size of the output buffers below.
const std::map<std::string, HmacInfo>& Hmacs() {
    static const std::map<std::string, HmacInfo> m = {
        {"sha1", {Sha1_Hmac, 20}},          {"ripemd160", {Ripemd160_Hmac, 20}}, {"sha224", {Sha2_Hmac224, 28}},
        {"sha256", {Sha2_Hmac256, 32}},     {"sha384", {Sha2_Hmac384, 48}},      {"sha512", {Sha2_Hmac512, 64}},
        {"whirlpool", {Whirlpool_Hmac, 64}}};
    return m;
}

// Looks the algorithm up with at(), which throws std::out_of_range on an unknown name. A
// misspelled case or table row therefore fails the test instead of being skipped. The result is
// the digest as lowercase-free hex from Hex.
std::string RunHmac(const std::string& alg, const std::string& key, const std::string& data) {
    const HmacInfo& h = Hmacs().at(alg);
    // 64 bytes holds the longest digests (sha512 and whirlpool).
    uint8_t out[64];
    // Arguments run key, key length, data, data length, output, output length, with both sizes
    // narrowed to int32_t.
    h.fn(key.data(), int32_t(key.size()), data.data(), int32_t(data.size()), out, h.digestLength);
    return Hex(out, size_t(h.digestLength));
}

TEST(Hmac, RfcVectors) {
    // k20 is 20 bytes of 0x0b. aa80 is 80 bytes of 0xaa, longer than the 64-byte block of SHA-1
    // and RIPEMD-160. aa131 is 131 bytes, longer than the 128-byte block of SHA-384/512. Both long
    // keys therefore exercise the hash-the-key-first path.
    const std::string k20(20, '\x0b'), aa131(131, '\xaa'), aa80(80, '\xaa');
    const std::string jefe = "Jefe", jefeData = "what do ya want for nothing?";
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    const std::string big2 =
        "This is a test using a larger than block-size key and a larger than block-size data. "
        "The key needs to be hashed before being used by the HMAC algorithm.";
    const std::string big80 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
    // One vector: the algorithm name, the raw key and data bytes, and the expected MAC in hex.
    struct Case {
        const char* alg;
        std::string key, data;
        const char* mac;
    } cases[] = {
        // RFC 2202
        {"sha1", k20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1", jefe, jefeData, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1", aa80, big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"sha1", aa80, big80, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // RFC 2286
        {"ripemd160", k20, "Hi There", "24cb4bd67d20fc1a5d2ed7732dcc39377f0a5668"},
        {"ripemd160", jefe, jefeData, "dda6c0213a485a9e24f4742064a7f033b43c4069"},
        {"ripemd160", aa80, big, "6466ca07ac5eac29e1bd523e5ada7605b791fd8b"},
        {"ripemd160", aa80, big80, "69ea60798d71616cce5fd0871e23754cd75d5a0a"},
        // RFC 4231
        {"sha224", k20, "Hi There", "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {"sha224", jefe, jefeData, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {"sha224", aa131, big, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {"sha224", aa131, big2, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
        {"sha256", k20, "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256", jefe, jefeData, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256", aa131, big, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"sha256", aa131, big2, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"sha384", jefe, jefeData,
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"sha384", aa131, big,
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {"sha512", jefe, jefeData,
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
         "caeab1a34d4a6b4b636e070a38bce737"},
        {"sha512", aa131, big2,
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
         "134676fb6de0446065c97440fa8c6a58"},
    };
    // Several cases share the same data, so the failure message names the algorithm and the key
    // length to tell them apart.
    for (auto& c : cases) EXPECT_EQ(RunHmac(c.alg, c.key, c.data), c.mac) << c.alg << " key " << c.key.size();
}

// Keys of 0, 1, 3, B - 1, B, B + 1 and 200 bytes with data of 0, 3 and 100
// bytes, against Python's hmac and openssl (Whirlpool).
TEST(Hmac, KeysAroundBlockSizeAgreeWithOracle) {
    // Each row is read as algorithm, key length, data length and expected hex, in that order, from
    // columns r[0] to r[3].
    auto rows = ReadTable("hmac_vectors.txt");
    // A lower bound on the row count, so that a missing or truncated table cannot pass by checking
    // nothing.
    ASSERT_GE(rows.size(), 140u);
    // The lambda ignores its flag, so every mode ForEachAccelMode runs must give the same MACs as
    // the oracle.
    ForEachAccelMode([&](bool) {
        for (auto& r : rows) {
            size_t kl = std::stoul(r[1]), dl = std::stoul(r[2]);
            std::string key(kl, '\0');
            // Key byte i is (7*i + 1) mod 256, giving 1, 8, 15, … and wrapping past 255. The
            // oracle table must have been built with the same pattern.
            for (size_t i = 0; i < kl; ++i) key[i] = char((7 * i + 1) & 0xff);
            auto msg = Message(dl);
            // Message returns a byte sequence; it is copied into a std::string because RunHmac
            // takes strings.
            EXPECT_EQ(RunHmac(r[0], key, std::string(msg.begin(), msg.end())), r[3])
                << r[0] << " key " << kl << " data " << dl;
        }
    });
}

TEST(Hmac, OutputLengthIsBounded) {
    const std::string jefe = "Jefe", data = "what do ya want for nothing?";
    for (auto& [name, h] : Hmacs()) {
        SCOPED_TRACE(name);
        uint8_t full[64];
        // The reference digest, requested at exactly its natural length.
        h.fn(jefe.data(), 4, data.data(), int32_t(data.size()), full, h.digestLength);
        // Asking for more than the digest writes the digest and nothing after it.
        uint8_t big[100];
        // 0xA5 is a sentinel fill: any byte the call writes past the digest would change it.
        std::memset(big, 0xA5, sizeof big);
        h.fn(jefe.data(), 4, data.data(), int32_t(data.size()), big, int32_t(sizeof big));
        EXPECT_EQ(0, std::memcmp(big, full, size_t(h.digestLength)));
        // ASSERT stops at the first stray byte and reports its index.
        for (size_t i = size_t(h.digestLength); i < sizeof big; ++i) ASSERT_EQ(big[i], 0xA5) << i;
        // A shorter request writes that many bytes.
        uint8_t part[64];
        std::memset(part, 0xA5, sizeof part);
        // A 10-byte request must equal the first 10 bytes of the full digest, that is, a plain
        // truncation.
        h.fn(jefe.data(), 4, data.data(), int32_t(data.size()), part, 10);
        EXPECT_EQ(0, std::memcmp(part, full, 10));
        for (size_t i = 10; i < sizeof part; ++i) ASSERT_EQ(part[i], 0xA5);
        // Zero or negative output lengths write nothing; negative key and data
        // lengths count as empty.
        std::memset(part, 0xA5, sizeof part);
        h.fn(jefe.data(), 4, data.data(), int32_t(data.size()), part, 0);
        // A negative output length, like zero, must leave every sentinel byte untouched.
        h.fn(jefe.data(), 4, data.data(), int32_t(data.size()), part, -3);
        for (uint8_t b : part) ASSERT_EQ(b, 0xA5);
        uint8_t a[64], e[64];
        // Negative key and data lengths must give the same MAC as the (nullptr, 0) call below.
        // That call shows a null pointer is accepted when its length is zero.
        h.fn(jefe.data(), -4, data.data(), -1, a, h.digestLength);
        h.fn(nullptr, 0, nullptr, 0, e, h.digestLength);
        EXPECT_EQ(Hex(a, size_t(h.digestLength)), Hex(e, size_t(h.digestLength)));
    }
    // The spot value, asked for 40 bytes.
    uint8_t out[40];
    std::memset(out, 0, sizeof out);
    // out starts zeroed, so bytes 32 to 39 must still be 0 after a 40-byte request. The first 32
    // bytes must equal the RFC 4231 "Jefe" SHA-256 vector above.
    Sha2_Hmac256(jefe.data(), 4, data.data(), int32_t(data.size()), out, 40);
    EXPECT_EQ(Hex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    for (int i = 32; i < 40; ++i) EXPECT_EQ(out[i], 0);
}

TEST(Sha1Hmac, StreamingMatchesOneShotAndRestarts) {
    const std::string key(70, 'k');  // longer than a block: hashed first
    const std::string d1 = "first message, fed in pieces", d2 = "second";
    uint8_t expect1[20], expect2[20], got[20];
    // One-shot MACs that the streaming context must reproduce.
    Sha1_Hmac(key.data(), int32_t(key.size()), d1.data(), int32_t(d1.size()), expect1, 20);
    Sha1_Hmac(key.data(), int32_t(key.size()), d2.data(), int32_t(d2.size()), expect2, 20);

    Sha1HmacContext c;
    Sha1Hmac_Key(&c, key.data(), int32_t(key.size()));
    // d1 is 28 bytes and is fed as 5, then a length of -2 that must consume nothing, then the
    // remaining 23. The result has to equal expect1.
    Sha1Hmac_Data(&c, d1.data(), 5);
    Sha1Hmac_Data(&c, d1.data() + 5, -2);
    Sha1Hmac_Data(&c, d1.data() + 5, int32_t(d1.size() - 5));
    Sha1Hmac_End(&c, got);
    EXPECT_EQ(Hex(got, 20), Hex(expect1, 20));

    // Restart reuses the already-keyed context without a new Sha1Hmac_Key call. The second MAC
    // equals the one-shot MAC of d2 alone, so Restart drops d1's data but keeps the key.
    Sha1Hmac_Restart(&c);
    Sha1Hmac_Data(&c, d2.data(), int32_t(d2.size()));
    Sha1Hmac_End(&c, got);
    EXPECT_EQ(Hex(got, 20), Hex(expect2, 20));

    Sha1Hmac_Clear(&c);
    // Clear must zero every byte of the context, checked here through its raw object bytes.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(raw[i], 0);
}

}  // namespace
