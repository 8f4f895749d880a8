// Table-driven DES. The eight S-boxes are combined with the P permutation
// into eight 64-entry tables (a round is eight lookups), and the initial and
// final permutations are byte-indexed tables; all are built at compile time
// from the tables of FIPS 46-3.
//
// Inside the rounds both halves are kept rotated left by one bit, so that
// every 6-bit group of the E expansion is a plain byte-aligned field of the
// half or of the half rotated right by four.

#include "crypto/primitives/des.h"

#include <array>
#include <cstring>

namespace {

// Tables of FIPS 46-3; bit positions count from 1 at the most significant bit.
constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                             14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                             27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotation of each 28-bit key half per round; the counts add up to 28, so C and D are back at
// their starting value after round 16.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// Collects each row's values in a 16-bit mask; a row that holds each of 0..15 once gives 0xffff,
// so a mistyped entry stops compilation.
constexpr bool SboxRowsArePermutations() {
    for (const auto& box : kSbox) {
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int c = 0; c < 16; ++c) seen |= 1u << box[16 * row + c];
            if (seen != 0xffff) return false;
        }
    }
    return true;
}
static_assert(SboxRowsArePermutations(), "DES S-box rows must be permutations of 0..15");

constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Positions count from 1 at the most significant bit, as in the FIPS tables; e.g. Bit64(v, 1) is
// bit 63 of v.
constexpr uint64_t Bit64(uint64_t v, int pos) { return (v >> (64 - pos)) & 1; }  // pos 1..64
constexpr uint32_t Bit32(uint32_t v, int pos) { return (v >> (32 - pos)) & 1; }  // pos 1..32

// Each S-box with P applied, indexed by the raw 6-bit group (b1..b6, b1 the
// most significant), result rotated left by one like the halves.
constexpr std::array<std::array<uint32_t, 64>, 8> BuildSp() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int box = 0; box < 8; ++box) {
        for (int v = 0; v < 64; ++v) {
            // The row is b1 b6 and the column b2..b5; e.g. v = 0b100001 gives row 3, column 0.
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            // Box k's 4-bit output goes into nibble k counted from the top (box 0 in bits 28..31),
            // its place in the 32-bit S-box output before P.
            const uint32_t s = uint32_t(kSbox[box][16 * row + col]) << (28 - 4 * box);
            uint32_t p = 0;
            for (int i = 1; i <= 32; ++i) p |= Bit32(s, kP[i - 1]) << (32 - i);
            // P sends the eight nibbles to disjoint bits, so F can combine the eight lookups with
            // OR.
            sp[box][v] = Rotl(p, 1);
        }
    }
    return sp;
}

// Applies IP to a 64-bit block and returns (rotl(L, 1) << 32) | rotl(R, 1).
constexpr uint64_t InitialPermutation(uint64_t in) {
    uint64_t out = 0;
    // Output bit i is input bit kIp[i-1]; e.g. output bit 1 is input bit 58.
    for (int i = 1; i <= 64; ++i) out |= Bit64(in, kIp[i - 1]) << (64 - i);
    const uint32_t l = uint32_t(out >> 32), r = uint32_t(out);
    return (uint64_t(Rotl(l, 1)) << 32) | Rotl(r, 1);
}

// Takes (rotl(R16, 1) << 32) | rotl(L16, 1) and returns IP^-1(R16 L16).
constexpr uint64_t FinalPermutation(uint64_t in) {
    // Removes the one-bit rotation from both halves before IP^-1 is applied.
    const uint64_t pre = (uint64_t(Rotr(uint32_t(in >> 32), 1)) << 32) | Rotr(uint32_t(in), 1);
    uint64_t out = 0;
    // IP^-1: bit kIp[i] of the output is bit i of the input.
    for (int i = 1; i <= 64; ++i) out |= Bit64(pre, i) << (64 - kIp[i - 1]);
    return out;
}

using ByteTable = std::array<std::array<uint64_t, 256>, 8>;

template <uint64_t (*Perm)(uint64_t)> constexpr ByteTable BuildByteTable() {
    ByteTable t{};
    for (int pos = 0; pos < 8; ++pos) {
        // Entry [pos][v] is the permutation of byte v alone at byte position pos. A bit
        // permutation maps disjoint bits to disjoint bits, so a whole block's permutation is the
        // OR of its eight byte entries, which Permute computes.
        for (int v = 0; v < 256; ++v) t[pos][v] = Perm(uint64_t(v) << (56 - 8 * pos));
    }
    return t;
}

alignas(64) constexpr auto kSp = BuildSp();
alignas(64) constexpr ByteTable kIpTable = BuildByteTable<InitialPermutation>();
alignas(64) constexpr ByteTable kFpTable = BuildByteTable<FinalPermutation>();

inline uint64_t Permute(const ByteTable& t, const uint8_t* b) {
    return t[0][b[0]] | t[1][b[1]] | t[2][b[2]] | t[3][b[3]] | t[4][b[4]] | t[5][b[5]] | t[6][b[6]] | t[7][b[7]];
}

inline uint32_t F(uint32_t r, const uint32_t* k) {
    // With r held as rotl(R, 1), rotating right by 4 puts E groups 1, 3, 5 and 7 in the low six
    // bits of bytes 0..3, high to low. E.g. the top byte's low six bits are R bits 32, 1, 2, 3, 4
    // and 5. The first subkey word holds the matching key groups in the same places.
    uint32_t w = Rotr(r, 4) ^ k[0];
    uint32_t f = kSp[6][w & 63] | kSp[4][(w >> 8) & 63] | kSp[2][(w >> 16) & 63] | kSp[0][(w >> 24) & 63];
    // Unrotated, the same byte fields of r hold E groups 2, 4, 6 and 8, which the second subkey
    // word matches.
    w = r ^ k[1];
    f |= kSp[7][w & 63] | kSp[5][(w >> 8) & 63] | kSp[3][(w >> 16) & 63] | kSp[1][(w >> 24) & 63];
    return f;
}

}  // namespace

void Des_KeySchedule(uint32_t subkeys[32], const uint8_t key[7]) {
    // The 8-byte key whose byte i holds key bits 7i .. 7i + 6 in its upper seven bits.
    uint64_t bits56 = 0;
    // Packs the seven key bytes into a 56-bit big-endian value.
    for (int i = 0; i < 7; ++i) bits56 = (bits56 << 8) | key[i];
    uint64_t key64 = 0;
    // Spreads the 56 bits over eight bytes, seven in the upper bits of each; e.g. i = 0 moves bits
    // 49..55 of bits56 to bits 57..63 of key64. The low bit of each byte (a parity position) stays
    // 0, and PC-1 never reads it.
    for (int i = 0; i < 8; ++i) key64 |= ((bits56 >> (49 - 7 * i)) & 0x7f) << (57 - 8 * i);
    uint32_t c = 0, d = 0;  // 28-bit halves in the low bits
    // PC-1's first 28 entries select C and the last 28 select D, each into the low 28 bits with
    // its first bit highest.
    for (int i = 1; i <= 28; ++i) c |= uint32_t(Bit64(key64, kPc1[i - 1])) << (28 - i);
    for (int i = 1; i <= 28; ++i) d |= uint32_t(Bit64(key64, kPc1[i + 27])) << (28 - i);
    for (int round = 0; round < 16; ++round) {
        const int s = kShifts[round];
        // A rotation within 28 bits: the mask clears whatever was shifted past bit 27.
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        const uint64_t cd = (uint64_t(c) << 28) | d;  // 56 bits, bit 1 = bit 55
        uint32_t groups[8] = {};
        for (int i = 1; i <= 48; ++i) {
            // Gathers PC-2's 48 bits as eight 6-bit groups, each with its first bit highest, the
            // order the S-box tables use for their index.
            const uint32_t bit = uint32_t((cd >> (56 - kPc2[i - 1])) & 1);
            groups[(i - 1) / 6] |= bit << (5 - (i - 1) % 6);
        }
        // Groups 1, 3, 5 and 7 (FIPS counting) fill the first word and groups 2, 4, 6 and 8 the
        // second, one group in the low six bits of each byte. These are the fields F reads from
        // rotr(r, 4) and from r.
        subkeys[2 * round] = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
        subkeys[2 * round + 1] = (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
    }
}

int Des_SetKey(DesContext* ctx, const uint8_t* key, int keyLength) {
    // Reads exactly 7 bytes, a 56-bit key without parity bits rather than the 8-byte form; bytes
    // beyond the seventh are ignored.
    if (ctx == nullptr || key == nullptr || keyLength < 7) return -1;
    Des_KeySchedule(ctx->subkeys, key);
    // Words 32..63 take the round-key pairs in reverse round order, so decryption runs the same
    // block routine from ctx->subkeys + 32.
    for (int round = 0; round < 16; ++round) {
        ctx->subkeys[32 + 2 * round] = ctx->subkeys[30 - 2 * round];
        ctx->subkeys[33 + 2 * round] = ctx->subkeys[31 - 2 * round];
    }
    return 1;
}

void Des_CryptBlock(const uint32_t subkeys[32], const uint8_t input[8], uint8_t output[8]) {
    // The IP table yields both halves already rotated left by one, the form F expects.
    const uint64_t lr = Permute(kIpTable, input);
    uint32_t l = uint32_t(lr >> 32), r = uint32_t(lr);
    // Two rounds per pass with no swap: l takes the odd rounds and r the even ones, and round k
    // reads subkey words 2k - 2 and 2k - 1, e.g. round 2 reads words 2 and 3.
    for (int round = 0; round < 16; round += 2) {
        l ^= F(r, subkeys + 2 * round);
        r ^= F(l, subkeys + 2 * round + 2);
    }
    uint8_t pre[8];
    // Writes R16 before L16, undoing the last swap; the halves are still rotated, and the FP table
    // removes that.
    for (int i = 0; i < 4; ++i) {
        pre[i] = uint8_t(r >> (24 - 8 * i));
        pre[4 + i] = uint8_t(l >> (24 - 8 * i));
    }
    const uint64_t out = Permute(kFpTable, pre);
    for (int i = 0; i < 8; ++i) output[i] = uint8_t(out >> (56 - 8 * i));
}

void Des_EncryptEcb(const DesContext* ctx, const uint8_t* input, int length, uint8_t* output) {
    // Only whole 8-byte blocks are processed, each independently under the same key. Bytes past
    // the last whole block are neither read nor written, and a length below 8 does nothing.
    for (int blocks = length / 8; blocks > 0; --blocks) {
        Des_CryptBlock(ctx->subkeys, input, output);
        input += 8;
        output += 8;
    }
}

void Des_DecryptEcb(const DesContext* ctx, const uint8_t* input, int length, uint8_t* output) {
    for (int blocks = length / 8; blocks > 0; --blocks) {
        Des_CryptBlock(ctx->subkeys + 32, input, output);
        input += 8;
        output += 8;
    }
}

void Des_EncryptBlock(const DesContext* ctx, const uint8_t input[8], uint8_t output[8]) {
    Des_CryptBlock(ctx->subkeys, input, output);
}

void Des_DecryptBlock(const DesContext* ctx, const uint8_t input[8], uint8_t output[8]) {
    Des_CryptBlock(ctx->subkeys + 32, input, output);
}
