/*
 * Computes Whirlpool digests over input counted in bits. The S-box, the eight rotated lookup
 * tables and the ten round constants are computed at compile time into kT, so nothing is set up or
 * locked at run time. Whirlpool_Add appends bits to the 64-byte buffer, keeps the 256-bit length
 * counter and compresses each full block through ProcessBlocks. ProcessBlocks runs ten rounds of
 * Round on the key schedule and the state, then folds the result back into the hash.
 * Whirlpool_Init must come first, and Whirlpool_Finalize pads, appends the length and writes the
 * 64-byte digest.
 */
#include "crypto/primitives/whirlpool.h"

#include <cstring>

#include "crypto/primitives/digest_bytes.h"
#include "crypto/primitives/secure_wipe.h"

using namespace digest_detail;

namespace {

// The S-box is built from its three 4-bit mini-boxes E, E^-1 and R.
constexpr uint8_t kE[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
constexpr uint8_t kR[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};

// Each S-box byte is computed from its index. The high nibble goes through E and the low nibble
// through the inverse of E, which is built here by inverting kE. Both are mixed through R, then
// passed through E and E^-1 once more to form the high and low nibbles of the result.
constexpr uint8_t SboxEntry(int x) {
    uint8_t einv[16] = {};
    for (int k = 0; k < 16; ++k) einv[kE[k]] = uint8_t(k);
    uint8_t a = kE[x >> 4], b = einv[x & 15];
    uint8_t r = kR[a ^ b];
    return uint8_t((kE[a ^ r] << 4) | einv[b ^ r]);
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    // Shift-and-add: for each set bit k of b, the running multiple x = a times 2^k is xored into
    // p. After each doubling the modulus is xored out whenever bit 8 appears, which keeps x below
    // 256.
    unsigned p = 0, x = a;
    for (int k = 0; k < 8; ++k) {
        if (b & (1u << k)) p ^= x;
        x <<= 1;
        if (x & 0x100) x ^= 0x11d;
    }
    return uint8_t(p);
}

// c[k][x] holds the S-box output for byte x multiplied by the matrix row and rotated right by k
// bytes, so a round needs only lookups and xors.
struct Tables {
    uint64_t c[8][256];
    uint64_t rc[11];  // rc[1..10]
};

constexpr Tables MakeTables() {
    Tables t{};
    constexpr uint8_t kRow[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = SboxEntry(x);
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 8) | GfMul(s, kRow[k]);
        // Table k is table 0 rotated right by 8k bits. The case k = 0 is kept apart because a
        // shift by 64 bits is undefined.
        for (int k = 0; k < 8; ++k) t.c[k][x] = k == 0 ? v : ((v >> (8 * k)) | (v << (64 - 8 * k)));
    }
    for (int r = 1; r <= 10; ++r) {
        uint64_t v = 0;
        // Round constant r packs the eight S-box entries from index 8(r - 1), most significant
        // first. Round 1 uses entries 0 to 7 and round 10 uses entries 72 to 79.
        for (int k = 0; k < 8; ++k) v = (v << 8) | SboxEntry(8 * (r - 1) + k);
        t.rc[r] = v;
    }
    return t;
}

constexpr Tables kT = MakeTables();
// Checks the first eight built S-box entries at compile time, so an error in kE, kR or SboxEntry
// stops the build.
static_assert(SboxEntry(0) == 0x18 && SboxEntry(1) == 0x23 && SboxEntry(2) == 0xC6 && SboxEntry(3) == 0xE8 &&
              SboxEntry(4) == 0x87 && SboxEntry(5) == 0xB8 && SboxEntry(6) == 0x01 && SboxEntry(7) == 0x4F);

// One round function on the eight rows, with `key` xored into row i.
__attribute__((always_inline)) inline void Round(const uint64_t in[8], uint64_t out[8], const uint64_t key[8]) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        // Output row i takes byte j of row i - j (mod 8) through table j, where j = 0 is the most
        // significant byte. This combines the substitution, the byte shift between rows and the
        // matrix multiplication in one step.
        out[i] = kT.c[0][in[i] >> 56] ^ kT.c[1][(in[(i + 7) & 7] >> 48) & 0xff] ^
                 kT.c[2][(in[(i + 6) & 7] >> 40) & 0xff] ^ kT.c[3][(in[(i + 5) & 7] >> 32) & 0xff] ^
                 kT.c[4][(in[(i + 4) & 7] >> 24) & 0xff] ^ kT.c[5][(in[(i + 3) & 7] >> 16) & 0xff] ^
                 kT.c[6][(in[(i + 2) & 7] >> 8) & 0xff] ^ kT.c[7][in[(i + 1) & 7] & 0xff] ^ key[i];
    }
}

// Compresses `blocks` consecutive 64-byte blocks into hash.
void ProcessBlocks(uint64_t hash[8], const uint8_t* block, size_t blocks) {
    // rk carries the round constant in row 0 only; rows 1 to 7 stay zero in every round.
    uint64_t K[8], L[8], m[8], st[8], rk[8] = {};
    // Each block is enciphered with the current hash as key and the block as plaintext. The
    // ciphertext, the block and the old hash are then xored together to form the new hash.
    for (; blocks > 0; --blocks, block += 64) {
        for (int i = 0; i < 8; ++i) {
            m[i] = LoadBe64(block + 8 * i);
            K[i] = hash[i];
            st[i] = m[i] ^ K[i];
        }
#pragma GCC unroll 10
        for (int r = 1; r <= 10; ++r) {
            rk[0] = kT.rc[r];
            // The key is stepped before the state because the new key L is the one the state round
            // adds. Stepping the state first would add the previous round's key.
            Round(K, L, rk);
            Round(st, K, L);  // K now holds the state, L the round key
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                st[i] = K[i];
                K[i] = L[i];
            }
        }
        for (int i = 0; i < 8; ++i) hash[i] ^= st[i] ^ m[i];
    }
    // The working copies derive from the message and the hash, so they are cleared before
    // returning; rk holds only constants.
    SecureWipe(K, sizeof K);
    SecureWipe(L, sizeof L);
    SecureWipe(m, sizeof m);
    SecureWipe(st, sizeof st);
}

void ProcessBlock(uint64_t hash[8], const uint8_t block[64]) { ProcessBlocks(hash, block, 1); }

}  // namespace

void Whirlpool_Init(WhirlpoolContext* ctx) { std::memset(ctx, 0, sizeof *ctx); }

// Compresses the buffer as it stands, without padding and without changing the length or the
// buffer position.
void Whirlpool_Transform(WhirlpoolContext* ctx) { ProcessBlock(ctx->state, ctx->buffer); }

void Whirlpool_Add(const void* data, uint32_t bits, WhirlpoolContext* ctx) {
    const uint8_t* source = static_cast<const uint8_t*>(data);
    uint8_t* bitLength = ctx->bitLength;

    // Adds bits to the 256-bit big-endian counter from its last byte upward, one byte at a time
    // with carry, and stops once nothing remains to add. For example, adding 8 to a counter ending
    // in 0xFC gives 0x04 with a carry of 1 into the byte before.
    uint64_t value = bits;
    uint32_t carry = 0;
    for (int i = 31; i >= 0 && (carry != 0 || value != 0); --i) {
        carry += bitLength[i] + uint32_t(value & 0xff);
        bitLength[i] = uint8_t(carry);
        carry >>= 8;
        value >>= 8;
    }
    // The counter is updated first, so a zero-bit call returns without touching the buffer.
    if (bits == 0) return;

    uint8_t* buffer = ctx->buffer;
    int bufferBits = ctx->bufferBits;
    int bufferPos = ctx->bufferPos;
    int sourcePos = 0;

    // Whole bytes onto a byte boundary: copy straight into the block.
    if ((bits & 7) == 0 && (bufferBits & 7) == 0) {
        uint32_t bytes = bits >> 3;
        while (bytes > 0) {
            // With an empty buffer, as many whole blocks as possible are compressed straight from
            // the source. For example, 200 bytes compress 3 blocks and copy the last 8 into the
            // buffer.
            if (bufferPos == 0 && bytes >= 64) {
                ProcessBlocks(ctx->state, source + sourcePos, bytes / 64);
                sourcePos += int(bytes & ~63u);
                bytes &= 63;
                continue;
            }
            uint32_t take = uint32_t(64 - bufferPos);
            if (take > bytes) take = bytes;
            std::memcpy(buffer + bufferPos, source + sourcePos, take);
            sourcePos += int(take);
            bytes -= take;
            bufferPos += int(take);
            if (bufferPos == 64) {
                ProcessBlock(ctx->state, buffer);
                bufferPos = 0;
            }
        }
        // The byte after the data is zeroed because later partial-byte adds and the padding in
        // Whirlpool_Finalize OR into buffer[bufferPos].
        if (bufferPos < 64) buffer[bufferPos] = 0;
        ctx->bufferBits = bufferPos * 8;
        ctx->bufferPos = bufferPos;
        return;
    }

    // General case, bit by bit in bytes: the first source byte holds only its
    // low (bits mod 8) bits when bits is not a multiple of 8.
    const int sourceGap = int((8 - (bits & 7)) & 7);
    // bufferRem counts the bits of buffer[bufferPos] already used, so each b splits into a high
    // part ORed into that byte and a low part that starts the next byte. For example, with
    // bufferRem 3, b >> 3 fills the five free bits and b << 5 carries the other three.
    const int bufferRem = bufferBits & 7;
    uint32_t b;
    uint32_t sourceBits = bits;
    while (sourceBits > 8) {
        // Each pass takes eight source bits, the low bits of this byte and the high bits of the
        // next, left-justified in b. A block is compressed as soon as 512 bits are reached between
        // the two halves.
        b = ((uint32_t(source[sourcePos]) << sourceGap) & 0xff) | (uint32_t(source[sourcePos + 1]) >> (8 - sourceGap));
        buffer[bufferPos++] |= uint8_t(b >> bufferRem);
        bufferBits += 8 - bufferRem;
        if (bufferBits == 512) {
            ProcessBlock(ctx->state, buffer);
            bufferBits = bufferPos = 0;
        }
        buffer[bufferPos] = uint8_t(b << (8 - bufferRem));
        bufferBits += bufferRem;
        sourceBits -= 8;
        sourcePos++;
    }
    // 1 to 8 bits left, all in source[sourcePos], left-justified in b.
    b = (uint32_t(source[sourcePos]) << sourceGap) & 0xff;
    buffer[bufferPos] |= uint8_t(b >> bufferRem);
    // When the remaining bits fit in the free bits of the current byte, the position stays put.
    // Otherwise the byte is closed and the overflow starts the next byte; for example, bufferRem 6
    // with 4 bits left puts 2 bits in this byte and 2 in the next.
    if (bufferRem + sourceBits < 8) {
        bufferBits += int(sourceBits);
    } else {
        bufferPos++;
        bufferBits += 8 - bufferRem;
        sourceBits -= uint32_t(8 - bufferRem);
        if (bufferBits == 512) {
            ProcessBlock(ctx->state, buffer);
            bufferBits = bufferPos = 0;
        }
        buffer[bufferPos] = uint8_t(b << (8 - bufferRem));
        bufferBits += int(sourceBits);
    }
    ctx->bufferBits = bufferBits;
    ctx->bufferPos = bufferPos;
}

void Whirlpool_AddBytes(WhirlpoolContext* ctx, const void* data, uint32_t length) {
    // The largest piece, 2^28 bytes, is passed as 2^31 bits, which still fits the uint32_t count.
    constexpr uint32_t kPiece = 1u << 28;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const uint32_t take = length < kPiece ? length : kPiece;
        Whirlpool_Add(p, take * 8, ctx);
        p += take;
        length -= take;
    }
}

void Whirlpool_Finalize(WhirlpoolContext* ctx, uint8_t out[64]) {
    uint8_t* buffer = ctx->buffer;
    int bufferPos = ctx->bufferPos;
    // Appends a single 1 bit right after the last data bit. With bufferBits & 7 equal to 3, 0x80
    // >> 3 sets the fourth bit of the current byte, which then counts as used.
    buffer[bufferPos] |= uint8_t(0x80u >> (ctx->bufferBits & 7));
    bufferPos++;
    // The last 32 bytes of the final block hold the length, so a padding bit that lands past byte
    // 32 forces an extra zero-padded block. For example, 33 data bytes leave bufferPos at 34 and
    // compress two blocks, while 31 bytes end exactly at 32 and fit in one.
    if (bufferPos > 32) {
        if (bufferPos < 64) std::memset(buffer + bufferPos, 0, size_t(64 - bufferPos));
        ProcessBlock(ctx->state, buffer);
        bufferPos = 0;
    }
    if (bufferPos < 32) std::memset(buffer + bufferPos, 0, size_t(32 - bufferPos));
    std::memcpy(buffer + 32, ctx->bitLength, 32);
    ProcessBlock(ctx->state, buffer);
    for (int i = 0; i < 8; ++i) StoreBe64(out + 8 * i, ctx->state[i]);
    ctx->bufferPos = 32;
}
