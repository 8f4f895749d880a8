// Twofish with g computed on the fly: the q permutations and key-word xors of
// h, then the MDS multiplication through four 256-word tables (which already
// hold the last q layer).

#include "crypto/primitives/twofish.h"

#include <bit>
#include <cstring>
#include <mutex>

#include "crypto/primitives/digest_bytes.h"

static_assert(std::endian::native == std::endian::little, "block words are loaded little-endian");

namespace {

// The 4-bit tables t0..t3 of the permutations q0 and q1.
constexpr uint8_t kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};

// Shared tables; written only inside the std::call_once builders.
uint8_t gQ[2][256];
uint32_t gMds[4][256];
std::once_flag gQOnce;
std::once_flag gMdsOnce;

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Multiplication in GF(2^8) modulo the MDS field polynomial x^8+x^6+x^5+x^3+1.
uint8_t MdsMul(uint8_t a, uint8_t b) {
    // Shift-and-add: for each set bit of b, the running x is xored into r; x is then doubled and
    // reduced whenever bit 8 becomes set.
    uint32_t r = 0, x = a;
    while (b != 0) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x169;
        b >>= 1;
    }
    return uint8_t(r);
}

inline uint8_t Byte(uint32_t w, int i) { return uint8_t(w >> (8 * i)); }

// Each builder runs its body once per process under std::call_once, so later calls only check the
// flags. Encrypt and Decrypt still call this each time so the tables exist before use.
inline void EnsureTables() {
    Twofish_BuildQTables();
    Twofish_BuildMdsTables();
}

inline uint32_t G(const TwofishContext* ctx, uint32_t x) { return Twofish_H(ctx, x, ctx->sboxKeys); }

using digest_detail::LoadLe32;
using digest_detail::StoreLe32;

}  // namespace

uint8_t Twofish_Q(int table, uint8_t x) {
    const auto& t = kQt[table & 1];
    // The byte is split into nibbles a0 (high) and b0 (low). Each of the two layers mixes them
    // with xor, a 4-bit right rotation by one and a shift by three mod 16, then looks up t0..t3.
    // The result packs b4 high and a4 low.
    const uint8_t a0 = x >> 4, b0 = x & 15;
    const uint8_t a1 = a0 ^ b0;
    const uint8_t b1 = (a0 ^ ((b0 >> 1) | (b0 << 3)) ^ (a0 << 3)) & 15;
    const uint8_t a2 = t[0][a1], b2 = t[1][b1];
    const uint8_t a3 = a2 ^ b2;
    const uint8_t b3 = (a2 ^ ((b2 >> 1) | (b2 << 3)) ^ (a2 << 3)) & 15;
    const uint8_t a4 = t[2][a3], b4 = t[3][b3];
    return uint8_t((b4 << 4) | a4);
}

void Twofish_BuildQTables() {
    std::call_once(gQOnce, [] {
        for (int x = 0; x < 256; ++x) {
            gQ[0][x] = Twofish_Q(0, uint8_t(x));
            gQ[1][x] = Twofish_Q(1, uint8_t(x));
        }
    });
}

void Twofish_BuildMdsTables() {
    // The q tables are built first because the MDS tables read gQ.
    Twofish_BuildQTables();
    std::call_once(gMdsOnce, [] {
        // MDS matrix rows: 01 EF 5B 5B / 5B EF EF 01 / EF 5B 01 EF / EF 01 EF 5B.
        // Table j holds column j times the last q of byte j (q1, q0, q1, q0).
        static constexpr uint8_t kMds[4][4] = {
            {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
        for (int j = 0; j < 4; ++j) {
            const uint8_t* q = gQ[(j & 1) ? 0 : 1];
            for (int x = 0; x < 256; ++x) {
                const uint8_t y = q[x];
                uint32_t w = 0;
                // Byte i of entry x is row i, column j of the matrix times q(x). Xoring one entry
                // from each table therefore gives the full matrix-vector product.
                for (int i = 0; i < 4; ++i) w |= uint32_t(MdsMul(kMds[i][j], y)) << (8 * i);
                gMds[j][x] = w;
            }
        }
    });
}

uint32_t Twofish_H(const TwofishContext* ctx, uint32_t x, const uint32_t* l) {
    uint8_t b0 = Byte(x, 0), b1 = Byte(x, 1), b2 = Byte(x, 2), b3 = Byte(x, 3);
    const uint8_t* q0 = gQ[0];
    const uint8_t* q1 = gQ[1];
    // A key of four words adds two extra q-and-xor layers and three words adds one. The default
    // case, reached for two words, applies only the final two layers, using l[1] and then l[0].
    switch (ctx->keyWords) {
        case 4:
            b0 = q1[b0] ^ Byte(l[3], 0);
            b1 = q0[b1] ^ Byte(l[3], 1);
            b2 = q0[b2] ^ Byte(l[3], 2);
            b3 = q1[b3] ^ Byte(l[3], 3);
            [[fallthrough]];
        case 3:
            b0 = q1[b0] ^ Byte(l[2], 0);
            b1 = q1[b1] ^ Byte(l[2], 1);
            b2 = q0[b2] ^ Byte(l[2], 2);
            b3 = q0[b3] ^ Byte(l[2], 3);
            [[fallthrough]];
        default:
            b0 = q0[q0[b0] ^ Byte(l[1], 0)] ^ Byte(l[0], 0);
            b1 = q0[q1[b1] ^ Byte(l[1], 1)] ^ Byte(l[0], 1);
            b2 = q1[q0[b2] ^ Byte(l[1], 2)] ^ Byte(l[0], 2);
            b3 = q1[q1[b3] ^ Byte(l[1], 3)] ^ Byte(l[0], 3);
            break;
    }
    return gMds[0][b0] ^ gMds[1][b1] ^ gMds[2][b2] ^ gMds[3][b3];
}

// The high word is fed in first, then the low word. Each of the four steps per word shifts out the
// top byte b and xors multiples of b (g2 and g3) back into the remaining bytes.
uint32_t Twofish_RsRemainder(uint32_t low, uint32_t high) {
    uint32_t r = 0;
    for (int half = 0; half < 2; ++half) {
        r ^= half == 0 ? high : low;
        for (int step = 0; step < 4; ++step) {
            const uint32_t b = r >> 24;
            const uint32_t g2 = ((b << 1) ^ ((b & 0x80) ? 0x14d : 0)) & 0xff;
            const uint32_t g3 = ((b >> 1) & 0x7f) ^ ((b & 1) ? (0x14d >> 1) : 0) ^ g2;
            r = (r << 8) ^ (g3 << 24) ^ (g2 << 16) ^ (g3 << 8) ^ b;
        }
    }
    return r;
}

int Twofish_SetKey(TwofishContext* ctx, const uint8_t* key, int keyBits) {
    // Accepted lengths run from 128 to 319 bits, and k = keyBits / 64 rounds down. For example,
    // 200 bits gives k = 3, and only 24 key bytes are read.
    if (ctx == nullptr || key == nullptr || keyBits < 128 || keyBits >= 320) return -1;
    EnsureTables();
    const int k = keyBits / 64;
    uint32_t even[4] = {}, odd[4] = {};
    for (int i = 0; i < k; ++i) {
        even[i] = LoadLe32(key + 8 * i);
        odd[i] = LoadLe32(key + 8 * i + 4);
    }
    ctx->keyWords = k;
    for (int i = 0; i < 4; ++i) ctx->sboxKeys[i] = 0;
    // The pairs are stored in reverse order: the remainder of the first 8 key bytes goes to
    // sboxKeys[k-1]. Entries at k and above stay zero.
    for (int i = 0; i < k; ++i) ctx->sboxKeys[k - 1 - i] = Twofish_RsRemainder(even[i], odd[i]);
    for (int i = 0; i < 20; ++i) {
        // Multiplying by 0x01010101 copies the index into all four bytes, so i = 3 hashes
        // 0x06060606 with the even words and 0x07070707 with the odd words. This fills 40 subkeys:
        // k[0..7] for whitening and k[8..39] for the rounds.
        const uint32_t a = Twofish_H(ctx, uint32_t(2 * i) * 0x01010101u, even);
        const uint32_t b = Rotl(Twofish_H(ctx, uint32_t(2 * i + 1) * 0x01010101u, odd), 8);
        ctx->subkeys[2 * i] = a + b;
        ctx->subkeys[2 * i + 1] = Rotl(a + 2 * b, 9);
    }
    std::memset(even, 0, sizeof even);
    std::memset(odd, 0, sizeof odd);
    return 1;
}

void Twofish_Encrypt(const TwofishContext* ctx, const uint8_t input[16], uint8_t output[16]) {
    EnsureTables();
    const uint32_t* k = ctx->subkeys;
    uint32_t x0 = LoadLe32(input) ^ k[0], x1 = LoadLe32(input + 4) ^ k[1];
    uint32_t x2 = LoadLe32(input + 8) ^ k[2], x3 = LoadLe32(input + 12) ^ k[3];
    // Each iteration performs two rounds and uses k[8+2r] to k[11+2r], so r = 14 uses k[36..39].
    // The second round swaps the roles of the two halves instead of moving the words.
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = G(ctx, x0), t1 = G(ctx, Rotl(x1, 8));
        x2 = Rotr(x2 ^ (t0 + t1 + k[8 + 2 * r]), 1);
        x3 = Rotl(x3, 1) ^ (t0 + 2 * t1 + k[9 + 2 * r]);
        t0 = G(ctx, x2);
        t1 = G(ctx, Rotl(x3, 8));
        x0 = Rotr(x0 ^ (t0 + t1 + k[10 + 2 * r]), 1);
        x1 = Rotl(x1, 1) ^ (t0 + 2 * t1 + k[11 + 2 * r]);
    }
    // The halves are written out swapped, which undoes the swap of the last round, and are
    // whitened with k[4..7].
    StoreLe32(output, x2 ^ k[4]);
    StoreLe32(output + 4, x3 ^ k[5]);
    StoreLe32(output + 8, x0 ^ k[6]);
    StoreLe32(output + 12, x1 ^ k[7]);
}

void Twofish_Decrypt(const TwofishContext* ctx, const uint8_t input[16], uint8_t output[16]) {
    EnsureTables();
    const uint32_t* k = ctx->subkeys;
    uint32_t x2 = LoadLe32(input) ^ k[4], x3 = LoadLe32(input + 4) ^ k[5];
    uint32_t x0 = LoadLe32(input + 8) ^ k[6], x1 = LoadLe32(input + 12) ^ k[7];
    // The same round pairs run from r = 14 down to 0, with each left rotation and right rotation
    // exchanged so that every step of encryption is inverted.
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = G(ctx, x2), t1 = G(ctx, Rotl(x3, 8));
        x0 = Rotl(x0, 1) ^ (t0 + t1 + k[10 + 2 * r]);
        x1 = Rotr(x1 ^ (t0 + 2 * t1 + k[11 + 2 * r]), 1);
        t0 = G(ctx, x0);
        t1 = G(ctx, Rotl(x1, 8));
        x2 = Rotl(x2, 1) ^ (t0 + t1 + k[8 + 2 * r]);
        x3 = Rotr(x3 ^ (t0 + 2 * t1 + k[9 + 2 * r]), 1);
    }
    StoreLe32(output, x0 ^ k[0]);
    StoreLe32(output + 4, x1 ^ k[1]);
    StoreLe32(output + 8, x2 ^ k[2]);
    StoreLe32(output + 12, x3 ^ k[3]);
}
