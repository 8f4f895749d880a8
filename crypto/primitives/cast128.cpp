// CAST-128: three round-function types in turn over the S-boxes S1 to S4;
// the key schedule runs the RFC 2144 x/z transformations over S5 to S8.

#include "crypto/primitives/cast128.h"

#include "crypto/primitives/cast128_tables.h"
#include "crypto/primitives/digest_bytes.h"

namespace {

const auto& S1 = kCast128SBox[0];
const auto& S2 = kCast128SBox[1];
const auto& S3 = kCast128SBox[2];
const auto& S4 = kCast128SBox[3];
const auto& S5 = kCast128SBox[4];
const auto& S6 = kCast128SBox[5];
const auto& S7 = kCast128SBox[6];
const auto& S8 = kCast128SBox[7];

// The n == 0 case avoids a shift by 32, which C++ leaves undefined; e.g. Rotl(0x80000001, 1) is
// 0x00000003 and a count of 33 acts as 1.
inline uint32_t Rotl(uint32_t x, uint32_t n) {
    n &= 31;
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

using digest_detail::LoadBe32;
using digest_detail::StoreBe32;

// 16 key bytes as four words; byte i of the state is bits (3 - i % 4) * 8 of word i / 4.
struct KeyState {
    uint32_t w[4];
    // Byte 0 is the top byte of w[0]; e.g. i = 5 gives word 1 shifted right by 16, its
    // second-highest byte.
    uint8_t operator[](int i) const { return uint8_t(w[i >> 2] >> (24 - 8 * (i & 3))); }
};

// z0..zF from x0..xF.
KeyState StepZ(const KeyState& x) {
    KeyState z;
    z.w[0] = x.w[0] ^ S5[x[0xD]] ^ S6[x[0xF]] ^ S7[x[0xC]] ^ S8[x[0xE]] ^ S7[x[0x8]];
    // Each z word is read back through z[] as soon as it is written, so the four assignments must
    // keep this order; StepX depends on its order in the same way.
    z.w[1] = x.w[2] ^ S5[z[0x0]] ^ S6[z[0x2]] ^ S7[z[0x1]] ^ S8[z[0x3]] ^ S8[x[0xA]];
    z.w[2] = x.w[3] ^ S5[z[0x7]] ^ S6[z[0x6]] ^ S7[z[0x5]] ^ S8[z[0x4]] ^ S5[x[0x9]];
    z.w[3] = x.w[1] ^ S5[z[0xA]] ^ S6[z[0x9]] ^ S7[z[0xB]] ^ S8[z[0x8]] ^ S6[x[0xB]];
    return z;
}

// x0..xF from z0..zF.
KeyState StepX(const KeyState& z) {
    KeyState x;
    x.w[0] = z.w[2] ^ S5[z[0x5]] ^ S6[z[0x7]] ^ S7[z[0x4]] ^ S8[z[0x6]] ^ S7[z[0x0]];
    x.w[1] = z.w[0] ^ S5[x[0x0]] ^ S6[x[0x2]] ^ S7[x[0x1]] ^ S8[x[0x3]] ^ S8[z[0x2]];
    x.w[2] = z.w[1] ^ S5[x[0x7]] ^ S6[x[0x6]] ^ S7[x[0x5]] ^ S8[x[0x4]] ^ S5[z[0x1]];
    x.w[3] = z.w[3] ^ S5[x[0xA]] ^ S6[x[0x9]] ^ S7[x[0xB]] ^ S8[x[0x8]] ^ S6[z[0x3]];
    return x;
}

// Four subkeys of the first kind (after a z step): K1..K4, K17..K20.
void KeysFromZ1(const KeyState& z, uint32_t* k) {
    // These four functions only read the state; they differ in which state bytes index S5 to S8
    // and in the fifth lookup.
    k[0] = S5[z[0x8]] ^ S6[z[0x9]] ^ S7[z[0x7]] ^ S8[z[0x6]] ^ S5[z[0x2]];
    k[1] = S5[z[0xA]] ^ S6[z[0xB]] ^ S7[z[0x5]] ^ S8[z[0x4]] ^ S6[z[0x6]];
    k[2] = S5[z[0xC]] ^ S6[z[0xD]] ^ S7[z[0x3]] ^ S8[z[0x2]] ^ S7[z[0x9]];
    k[3] = S5[z[0xE]] ^ S6[z[0xF]] ^ S7[z[0x1]] ^ S8[z[0x0]] ^ S8[z[0xC]];
}
// K5..K8, K21..K24 (after an x step).
void KeysFromX1(const KeyState& x, uint32_t* k) {
    k[0] = S5[x[0x3]] ^ S6[x[0x2]] ^ S7[x[0xC]] ^ S8[x[0xD]] ^ S5[x[0x8]];
    k[1] = S5[x[0x1]] ^ S6[x[0x0]] ^ S7[x[0xE]] ^ S8[x[0xF]] ^ S6[x[0xD]];
    k[2] = S5[x[0x7]] ^ S6[x[0x6]] ^ S7[x[0x8]] ^ S8[x[0x9]] ^ S7[x[0x3]];
    k[3] = S5[x[0x5]] ^ S6[x[0x4]] ^ S7[x[0xA]] ^ S8[x[0xB]] ^ S8[x[0x7]];
}
// K9..K12, K25..K28 (after a z step).
void KeysFromZ2(const KeyState& z, uint32_t* k) {
    k[0] = S5[z[0x3]] ^ S6[z[0x2]] ^ S7[z[0xC]] ^ S8[z[0xD]] ^ S5[z[0x9]];
    k[1] = S5[z[0x1]] ^ S6[z[0x0]] ^ S7[z[0xE]] ^ S8[z[0xF]] ^ S6[z[0xC]];
    k[2] = S5[z[0x7]] ^ S6[z[0x6]] ^ S7[z[0x8]] ^ S8[z[0x9]] ^ S7[z[0x2]];
    k[3] = S5[z[0x5]] ^ S6[z[0x4]] ^ S7[z[0xA]] ^ S8[z[0xB]] ^ S8[z[0x6]];
}
// K13..K16, K29..K32 (after an x step).
void KeysFromX2(const KeyState& x, uint32_t* k) {
    k[0] = S5[x[0x8]] ^ S6[x[0x9]] ^ S7[x[0x7]] ^ S8[x[0x6]] ^ S5[x[0x3]];
    k[1] = S5[x[0xA]] ^ S6[x[0xB]] ^ S7[x[0x5]] ^ S8[x[0x4]] ^ S6[x[0x7]];
    k[2] = S5[x[0xC]] ^ S6[x[0xD]] ^ S7[x[0x3]] ^ S8[x[0x2]] ^ S7[x[0x8]];
    k[3] = S5[x[0xE]] ^ S6[x[0xF]] ^ S7[x[0x1]] ^ S8[x[0x0]] ^ S8[x[0xD]];
}

// F1, F2 and F3 mix the data with the masking key by add, xor and subtract respectively, then
// combine four S-box lookups in different orders; kr is already 0..31.
inline uint32_t F1(uint32_t d, uint32_t km, uint32_t kr) {
    const uint32_t i = Rotl(km + d, kr);
    return ((S1[i >> 24] ^ S2[(i >> 16) & 0xff]) - S3[(i >> 8) & 0xff]) + S4[i & 0xff];
}
inline uint32_t F2(uint32_t d, uint32_t km, uint32_t kr) {
    const uint32_t i = Rotl(km ^ d, kr);
    return ((S1[i >> 24] - S2[(i >> 16) & 0xff]) + S3[(i >> 8) & 0xff]) ^ S4[i & 0xff];
}
inline uint32_t F3(uint32_t d, uint32_t km, uint32_t kr) {
    const uint32_t i = Rotl(km - d, kr);
    return ((S1[i >> 24] + S2[(i >> 16) & 0xff]) ^ S3[(i >> 8) & 0xff]) - S4[i & 0xff];
}

// Round r (0-based) of type r % 3 + 1.
inline uint32_t Round(const Cast128Context* ctx, int r, uint32_t d) {
    // Rounds 0, 3, 6, 9, 12 and 15 use type 1, rounds 1, 4, 7, 10 and 13 type 2, and the rest type
    // 3. Decryption passes the same r, so it picks the same type.
    switch (r % 3) {
        case 0: return F1(d, ctx->masking[r], ctx->rotation[r]);
        case 1: return F2(d, ctx->masking[r], ctx->rotation[r]);
        default: return F3(d, ctx->masking[r], ctx->rotation[r]);
    }
}

}  // namespace

uint32_t Cipher_RotateLeft32(uint32_t value, int count) { return Rotl(value, uint32_t(count)); }

int Cast128_SetKey(Cast128Context* ctx, int keyLength, const uint8_t* key) {
    // Only the first 16 key bytes are read; any bytes past them have no effect.
    if (ctx == nullptr || key == nullptr || keyLength < 16) return -1;
    KeyState x;
    for (int i = 0; i < 4; ++i) x.w[i] = LoadBe32(key + 4 * i);
    uint32_t k[32];
    // Each half runs z, x, z, x steps and yields 16 subkeys; x carries into the second half, so
    // the two halves give different keys.
    for (int half = 0; half < 2; ++half) {
        uint32_t* out = k + 16 * half;
        KeyState z = StepZ(x);
        KeysFromZ1(z, out);
        x = StepX(z);
        KeysFromX1(x, out + 4);
        z = StepZ(x);
        KeysFromZ2(z, out + 8);
        x = StepX(z);
        KeysFromX2(x, out + 12);
    }
    // K1..K16 become the masking keys and K17..K32 the rotation keys.
    for (int i = 0; i < 16; ++i) {
        ctx->masking[i] = k[i];
        // Only the low five bits of K17..K32 are kept, the rotation count.
        ctx->rotation[i] = k[16 + i] & 31;
    }
    return 1;
}

void Cast128_Encrypt(const uint8_t input[8], uint8_t output[8], const Cast128Context* ctx) {
    uint32_t l = LoadBe32(input), r = LoadBe32(input + 4);
    for (int i = 0; i < 16; ++i) {
        // The new right half is l ^ f(r), and the old right half becomes the new left.
        const uint32_t t = l ^ Round(ctx, i, r);
        l = r;
        r = t;
    }
    // Storing r before l undoes the last round's swap, so the block comes out as (R16, L16).
    StoreBe32(output, r);
    StoreBe32(output + 4, l);
}

void Cast128_Decrypt(const uint8_t input[8], uint8_t output[8], const Cast128Context* ctx) {
    uint32_t l = LoadBe32(input), r = LoadBe32(input + 4);
    // The same rounds with the key indices in reverse invert the encryption; both halves are
    // loaded first, so in-place use works.
    for (int i = 15; i >= 0; --i) {
        const uint32_t t = l ^ Round(ctx, i, r);
        l = r;
        r = t;
    }
    StoreBe32(output, r);
    StoreBe32(output + 4, l);
}
