// RC4: RFC 6229 keystreams, keys of every length against a textbook RC4, the
// 256-byte key limit, and the keystream running on across calls.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/primitives/rc4.h"
#include "crypto/primitives/secure_wipe.h"
#include "tests/crypto/digest_test_support.h"

using namespace digest_test;

namespace {

// Textbook RC4 (key byte k mod key length), written independently of the
// gathered-key form under test.
std::vector<uint8_t> Textbook(const std::vector<uint8_t>& key, size_t n) {
    uint8_t S[256];
    for (int i = 0; i < 256; ++i) S[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + S[i] + key[size_t(i) % key.size()]) & 255;
        std::swap(S[i], S[j]);
    }
    std::vector<uint8_t> out(n);
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 255;
        j = (j + S[i]) & 255;
        std::swap(S[i], S[j]);
        out[k] = S[(S[i] + S[j]) & 255];
    }
    return out;
}

std::vector<uint8_t> Keystream(const std::vector<uint8_t>& key, size_t n) {
    Rc4State st;
    std::memset(&st, 0, sizeof st);
    Rc4_Clear(&st);
    Rc4_AddKey(key.data(), int32_t(key.size()), &st);
    Rc4_Schedule(&st);
    std::vector<uint8_t> buf(n, 0);
    Rc4_Crypt(buf.data(), int32_t(n), &st);
    SecureWipe(&st, sizeof st);
    return buf;
}

TEST(Rc4, Rfc6229Keystreams) {
    EXPECT_EQ(Hex(Keystream({1, 2, 3, 4, 5}, 32)), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
    EXPECT_EQ(Hex(Keystream({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 32)),
              "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c");
}

TEST(Rc4, EveryKeyLengthMatchesTextbook) {
    std::mt19937 rng(6229);
    for (size_t len = 1; len <= 256; ++len) {
        std::vector<uint8_t> key(len);
        for (auto& b : key) b = uint8_t(rng());
        ASSERT_EQ(Hex(Keystream(key, 300)), Hex(Textbook(key, 300))) << "key length " << len;
    }
}

TEST(Rc4, KeysBeyond256BytesUseTheirFirst256) {
    std::vector<uint8_t> key(300);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> first(key.begin(), key.begin() + 256);
    EXPECT_EQ(Hex(Keystream(key, 64)), Hex(Textbook(first, 64)));

    // Gathered in pieces, the key is the same as given at once.
    Rc4State st;
    std::memset(&st, 0, sizeof st);
    Rc4_Clear(&st);
    Rc4_AddKey(key.data(), 3, &st);
    Rc4_AddKey(key.data() + 3, 0, &st);
    Rc4_AddKey(key.data() + 3, -7, &st);
    Rc4_AddKey(key.data() + 3, 297, &st);
    EXPECT_EQ(st.i, 0);  // 256 bytes gathered wrap the count to 0
    Rc4_Schedule(&st);
    std::vector<uint8_t> buf(64, 0);
    Rc4_Crypt(buf.data(), 64, &st);
    EXPECT_EQ(Hex(buf), Hex(Textbook(first, 64)));
}

TEST(Rc4, EmptyKeyOnZeroedStateActsAs256ZeroBytes) {
    EXPECT_EQ(Hex(Keystream({}, 40)), Hex(Textbook(std::vector<uint8_t>(256, 0), 40)));
}

TEST(Rc4, KeystreamContinuesAcrossCalls) {
    std::vector<uint8_t> key = {'K', 'e', 'y'};
    std::vector<uint8_t> plain = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
    Rc4State st;
    std::memset(&st, 0, sizeof st);
    Rc4_AddKey(key.data(), 3, &st);
    Rc4_Schedule(&st);
    std::vector<uint8_t> buf = plain;
    Rc4_Crypt(buf.data(), 4, &st);
    Rc4_Crypt(buf.data() + 4, 0, &st);
    Rc4_Crypt(buf.data() + 4, -1, &st);
    Rc4_Crypt(buf.data() + 4, 5, &st);
    EXPECT_EQ(Hex(buf), "bbf316e8d940af0ad3");  // the classic "Key"/"Plaintext" vector

    // Decryption is the same operation.
    std::memset(&st, 0, sizeof st);
    Rc4_AddKey(key.data(), 3, &st);
    Rc4_Schedule(&st);
    Rc4_Crypt(buf.data(), 9, &st);
    EXPECT_EQ(buf, plain);
}

}  // namespace
