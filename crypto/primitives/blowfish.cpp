// Blowfish: the key schedule starts from the digits of pi and enciphers its
// own state to replace the P-array and the S-boxes.

#include "crypto/primitives/blowfish.h"

#include <cstring>

#include "crypto/primitives/blowfish_tables.h"
#include "crypto/primitives/digest_bytes.h"

namespace {

// The round function: the four bytes of x, high to low, index S-boxes 0 to 3, and the lookups are
// combined by add, xor and add, all modulo 2^32.
inline uint32_t F(const BlowfishContext* ctx, uint32_t x) {
    return ((ctx->s[0][x >> 24] + ctx->s[1][(x >> 16) & 0xff]) ^ ctx->s[2][(x >> 8) & 0xff]) + ctx->s[3][x & 0xff];
}

// Each pass runs two rounds, alternating the roles of l and r instead of swapping them; the final
// assignment undoes the last swap and whitens with P entries 16 and 17.
inline void EncryptWords(const BlowfishContext* ctx, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= ctx->p[i];
        r ^= F(ctx, l);
        r ^= ctx->p[i + 1];
        l ^= F(ctx, r);
    }
    left = r ^ ctx->p[17];
    right = l ^ ctx->p[16];
}

// The same rounds with the P-array walked from 17 down to 0, so this inverts EncryptWords under
// the same key.
inline void DecryptWords(const BlowfishContext* ctx, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= ctx->p[i];
        r ^= F(ctx, l);
        r ^= ctx->p[i - 1];
        l ^= F(ctx, r);
    }
    left = r ^ ctx->p[0];
    right = l ^ ctx->p[1];
}

using digest_detail::LoadBe32;
using digest_detail::StoreBe32;

}  // namespace

int Blowfish_SetKey(const uint8_t* key, int keyLength, int rounds, BlowfishContext* ctx) {
    if (ctx == nullptr || key == nullptr || keyLength < 8 || keyLength > 56 || (rounds != 0 && rounds != 16)) {
        return 0;
    }
    std::memcpy(ctx->s, kBlowfishInitS, sizeof ctx->s);
    int j = 0;
    // Key bytes are taken cyclically, big-endian, four per word; e.g. an 8-byte key feeds bytes
    // 0..7, 0..7, ... into the 18 words.
    for (int i = 0; i < 18; ++i) {
        uint32_t w = 0;
        for (int k = 0; k < 4; ++k) {
            w = (w << 8) | key[j];
            if (++j == keyLength) j = 0;
        }
        ctx->p[i] = kBlowfishInitP[i] ^ w;
    }
    // Starting from an all-zero block, each encryption replaces two P words, then two S-box words.
    // Each one uses the state the previous ones left, so these 9 + 512 encryptions must run in
    // this order.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptWords(ctx, l, r);
        ctx->p[i] = l;
        ctx->p[i + 1] = r;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            EncryptWords(ctx, l, r);
            ctx->s[box][i] = l;
            ctx->s[box][i + 1] = r;
        }
    }
    return 1;
}

int Blowfish_Encrypt(const uint8_t input[8], uint8_t output[8], const BlowfishContext* ctx) {
    // Both halves are loaded before anything is stored, so input and output may be the same block.
    uint32_t l = LoadBe32(input), r = LoadBe32(input + 4);
    EncryptWords(ctx, l, r);
    StoreBe32(output, l);
    StoreBe32(output + 4, r);
    return 1;
}

int Blowfish_Decrypt(const uint8_t input[8], uint8_t output[8], const BlowfishContext* ctx) {
    uint32_t l = LoadBe32(input), r = LoadBe32(input + 4);
    DecryptWords(ctx, l, r);
    StoreBe32(output, l);
    StoreBe32(output + 4, r);
    return 1;
}
