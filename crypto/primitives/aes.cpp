// Table-driven AES: each round is 16 lookups into four 256-word tables that
// combine SubBytes, ShiftRows and MixColumns for little-endian state words.
// Where the CPU has AES-NI, the block loops run on it instead, over the same
// round keys and with the same results.

#include "crypto/primitives/aes.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only on x86-64, where the AES-NI routines below are compiled; whether they actually run
// is still decided at run time by UseHardware.
#define QV_AES_HARDWARE 1
#endif

#include "crypto/primitives/aes_sbox.h"
#include "crypto/primitives/digest_bytes.h"

// The round tables, LoadLe32 and the AES-NI loads all read round-key and state words straight from
// memory, so byte 0 of a block must be the low byte of word 0.
static_assert(std::endian::native == std::endian::little, "state words are loaded little-endian");

namespace {

// Only called with n = 8, 16 or 24; n = 0 or 32 would shift a 32-bit value by 32, which C++ leaves
// undefined.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Tables fwd[k] and rev[k] hold one column rotated left by 8k bits, so a single lookup per state
// byte yields SubBytes and MixColumns (or their inverses) for a byte in row k.
struct AesTables {
    std::array<std::array<uint32_t, 256>, 4> fwd{};  // forward round tables
    std::array<std::array<uint32_t, 256>, 4> rev{};  // inverse round tables
};

// Runs at compile time through the constexpr kTables, so no static-initialisation order or
// run-time setup is involved.
constexpr AesTables BuildTables() {
    AesTables t;
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kAesSbox.forward[x];
        // s2 is 2·s in GF(2^8) and s3 is 3·s, built as 2s xor s.
        const uint8_t s2 = AesField_XTime(s);
        const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
        // Column (2s, s, s, 3s), byte 0 lowest.
        const uint32_t f = uint32_t(s2) | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(s3) << 24);
        // The inverse table starts from the inverse S-box output and applies the InvMixColumns
        // coefficients 14, 9, 13 and 11.
        const uint8_t v = kAesSbox.inverse[x];
        // Column (14v, 9v, 13v, 11v).
        const uint32_t r = uint32_t(AesField_Mul(v, 0x0e)) | (uint32_t(AesField_Mul(v, 0x09)) << 8) |
                           (uint32_t(AesField_Mul(v, 0x0d)) << 16) | (uint32_t(AesField_Mul(v, 0x0b)) << 24);
        // For k = 1, the column (2s, s, s, 3s) rotated left by 8 bits becomes (3s, 2s, s, s),
        // which is what a byte in row 1 contributes to an output column.
        for (int k = 0; k < 4; ++k) {
            t.fwd[k][x] = k == 0 ? f : Rotl(f, 8 * k);
            t.rev[k][x] = k == 0 ? r : Rotl(r, 8 * k);
        }
    }
    return t;
}

alignas(64) constexpr AesTables kTables = BuildTables();
alignas(64) constexpr std::array<uint8_t, 256> kSbox = kAesSbox.forward;
alignas(64) constexpr std::array<uint8_t, 256> kInvSbox = kAesSbox.inverse;
// Round constants for the word index i/nk of 1..10. AES-128 uses all ten, AES-192 reaches index 7
// (i = 48) and AES-256 reaches index 6 (i = 56).
constexpr uint32_t kRoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

using digest_detail::LoadLe32;
using digest_detail::StoreLe32;

// Substitutes each of the four bytes through the S-box and keeps every byte in its position.
inline uint32_t SubWord(uint32_t w) {
    return uint32_t(kSbox[w & 0xff]) | (uint32_t(kSbox[(w >> 8) & 0xff]) << 8) |
           (uint32_t(kSbox[(w >> 16) & 0xff]) << 16) | (uint32_t(kSbox[w >> 24]) << 24);
}

// Key size in bytes for the accepted sizes, 0 otherwise.
int KeyBytes(int keySize) {
    // Sizes are accepted in bytes or in bits. For example, both 24 and 192 give 24 key bytes,
    // which means nk = 6 and 12 rounds.
    switch (keySize) {
        case 16:
        case 128: return 16;
        case 24:
        case 192: return 24;
        case 32:
        case 256: return 32;
        default: return 0;
    }
}

// nk is the number of key words (4, 6 or 8). roundKeys has 68 slots, more than the 4 * 15 = 60
// words that AES-256 fills.
void ExpandKey(AesContext* ctx, const uint8_t* key, int nk) {
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t* w = ctx->roundKeys;
    for (int i = 0; i < nk; ++i) w[i] = LoadLe32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // The first key byte is the low byte of each word, so RotWord (byte 0 moved to the
            // end) is a right rotation by 8 bits here.
            t = SubWord((t >> 8) | (t << 24)) ^ kRoundConstants[i / nk - 1];  // RotWord, SubWord, Rcon
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    ctx->rounds = rounds;
}

// InvMixColumns of one round-key word: rev[k][S[b]] is InvMixColumns of b.
inline uint32_t InvMixWord(uint32_t w) {
    // The forward S-box applied first cancels the inverse S-box built into rev, since
    // InvSbox(S(b)) = b. What remains is pure InvMixColumns of the round-key word, as the
    // equivalent inverse cipher needs.
    return kTables.rev[0][kSbox[w & 0xff]] ^ kTables.rev[1][kSbox[(w >> 8) & 0xff]] ^
           kTables.rev[2][kSbox[(w >> 16) & 0xff]] ^ kTables.rev[3][kSbox[w >> 24]];
}

// ExpandKey produces only these three counts. Any other value stops the entry points before they
// read or write a block.
inline bool ValidRounds(int32_t r) { return r == 10 || r == 12 || r == 14; }

void EncryptBlock(const AesContext* ctx, const uint8_t* in, uint8_t* out) {
    const uint32_t* rk = ctx->roundKeys;
    const auto& T0 = kTables.fwd[0];
    const auto& T1 = kTables.fwd[1];
    const auto& T2 = kTables.fwd[2];
    const auto& T3 = kTables.fwd[3];
    // Initial AddRoundKey with the first four round-key words.
    uint32_t s0 = LoadLe32(in) ^ rk[0], s1 = LoadLe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadLe32(in + 8) ^ rk[2], s3 = LoadLe32(in + 12) ^ rk[3];
    // Runs rounds - 1 full rounds through the tables. The final round has no MixColumns, so the
    // last lambda handles it.
    for (int r = 1; r < ctx->rounds; ++r) {
        rk += 4;
        // ShiftRows lives in the indexing. Output column 0 takes row 0 of s0, row 1 of s1, row 2
        // of s2 and row 3 of s3.
        const uint32_t t0 = rk[0] ^ T0[s0 & 0xff] ^ T1[(s1 >> 8) & 0xff] ^ T2[(s2 >> 16) & 0xff] ^ T3[s3 >> 24];
        const uint32_t t1 = rk[1] ^ T0[s1 & 0xff] ^ T1[(s2 >> 8) & 0xff] ^ T2[(s3 >> 16) & 0xff] ^ T3[s0 >> 24];
        const uint32_t t2 = rk[2] ^ T0[s2 & 0xff] ^ T1[(s3 >> 8) & 0xff] ^ T2[(s0 >> 16) & 0xff] ^ T3[s1 >> 24];
        const uint32_t t3 = rk[3] ^ T0[s3 & 0xff] ^ T1[(s0 >> 8) & 0xff] ^ T2[(s1 >> 16) & 0xff] ^ T3[s2 >> 24];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round uses the S-box alone, with the same byte selection as the rounds above.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(kSbox[a & 0xff]) | (uint32_t(kSbox[(b >> 8) & 0xff]) << 8) |
               (uint32_t(kSbox[(c >> 16) & 0xff]) << 16) | (uint32_t(kSbox[d >> 24]) << 24);
    };
    StoreLe32(out, rk[0] ^ last(s0, s1, s2, s3));
    StoreLe32(out + 4, rk[1] ^ last(s1, s2, s3, s0));
    StoreLe32(out + 8, rk[2] ^ last(s2, s3, s0, s1));
    StoreLe32(out + 12, rk[3] ^ last(s3, s0, s1, s2));
}

// Needs the schedule from Aes_SetKeyDec (last encryption key first, middle keys passed through
// InvMixColumns), which lets the inner rounds keep the same table shape as encryption.
void DecryptBlock(const AesContext* ctx, const uint8_t* in, uint8_t* out) {
    const uint32_t* rk = ctx->roundKeys;
    const auto& T0 = kTables.rev[0];
    const auto& T1 = kTables.rev[1];
    const auto& T2 = kTables.rev[2];
    const auto& T3 = kTables.rev[3];
    uint32_t s0 = LoadLe32(in) ^ rk[0], s1 = LoadLe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadLe32(in + 8) ^ rk[2], s3 = LoadLe32(in + 12) ^ rk[3];
    for (int r = 1; r < ctx->rounds; ++r) {
        rk += 4;
        // Inverse ShiftRows moves rows the other way. Row 1 of output column 0 therefore comes
        // from s3, and row 3 comes from s1.
        const uint32_t t0 = rk[0] ^ T0[s0 & 0xff] ^ T1[(s3 >> 8) & 0xff] ^ T2[(s2 >> 16) & 0xff] ^ T3[s1 >> 24];
        const uint32_t t1 = rk[1] ^ T0[s1 & 0xff] ^ T1[(s0 >> 8) & 0xff] ^ T2[(s3 >> 16) & 0xff] ^ T3[s2 >> 24];
        const uint32_t t2 = rk[2] ^ T0[s2 & 0xff] ^ T1[(s1 >> 8) & 0xff] ^ T2[(s0 >> 16) & 0xff] ^ T3[s3 >> 24];
        const uint32_t t3 = rk[3] ^ T0[s3 & 0xff] ^ T1[(s2 >> 8) & 0xff] ^ T2[(s1 >> 16) & 0xff] ^ T3[s0 >> 24];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(kInvSbox[a & 0xff]) | (uint32_t(kInvSbox[(b >> 8) & 0xff]) << 8) |
               (uint32_t(kInvSbox[(c >> 16) & 0xff]) << 16) | (uint32_t(kInvSbox[d >> 24]) << 24);
    };
    StoreLe32(out, rk[0] ^ last(s0, s3, s2, s1));
    StoreLe32(out + 4, rk[1] ^ last(s1, s0, s3, s2));
    StoreLe32(out + 8, rk[2] ^ last(s2, s1, s0, s3));
    StoreLe32(out + 12, rk[3] ^ last(s3, s2, s1, s0));
}

// Copying through 64-bit words keeps unaligned access defined. dst may equal a or b, because both
// are fully read before the store.
inline void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, a, 8);
    std::memcpy(&x1, a + 8, 8);
    std::memcpy(&y0, b, 8);
    std::memcpy(&y1, b + 8, 8);
    x0 ^= y0;
    x1 ^= y1;
    std::memcpy(dst, &x0, 8);
    std::memcpy(dst + 8, &x1, 8);
}

#if QV_AES_HARDWARE
// AES-NI. The encryption schedule is the FIPS-197 round keys in byte order
// and the decryption schedule is that of the equivalent inverse cipher, which
// is what AESENC and AESDEC take, so both contexts serve unchanged.
#define QV_AES_TARGET __attribute__((target("aes,sse2")))

QV_AES_TARGET inline void LoadKeys(const AesContext* ctx, __m128i* k) {
    // Reads rounds + 1 blocks of 16 bytes. k has 15 slots, which is exactly enough for the 14
    // rounds of AES-256.
    for (int r = 0; r <= ctx->rounds; ++r) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ctx->roundKeys) + r);
}

QV_AES_TARGET inline __m128i HwEnc(const __m128i* k, int rounds, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, k[r]);
    return _mm_aesenclast_si128(b, k[rounds]);
}

// AESDEC adds the round key after InvMixColumns. That is why it takes the equivalent-inverse
// schedule that Aes_SetKeyDec builds.
QV_AES_TARGET inline __m128i HwDec(const __m128i* k, int rounds, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, k[r]);
    return _mm_aesdeclast_si128(b, k[rounds]);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Loads the whole schedule on every call. Block and CFB go through this once per 16-byte block.
QV_AES_TARGET void HwBlock(const AesContext* ctx, bool encrypt, const uint8_t* in, uint8_t* out) {
    __m128i k[15] = {};
    LoadKeys(ctx, k);
    Store(out, encrypt ? HwEnc(k, ctx->rounds, Load(in)) : HwDec(k, ctx->rounds, Load(in)));
}

// ECB, four blocks at a time to keep the AES unit busy.
QV_AES_TARGET void HwEcb(const AesContext* ctx, bool encrypt, const uint8_t* in, uint8_t* out, int blocks) {
    __m128i k[15] = {};
    LoadKeys(ctx, k);
    const int rounds = ctx->rounds;
    // Four independent blocks pass through each round together so that their instructions overlap.
    // The 0 to 3 leftover blocks take the single-block loop; for example, 7 blocks run as one
    // group of four and then three singles.
    for (; blocks >= 4; blocks -= 4, in += 64, out += 64) {
        __m128i b0 = _mm_xor_si128(Load(in), k[0]), b1 = _mm_xor_si128(Load(in + 16), k[0]);
        __m128i b2 = _mm_xor_si128(Load(in + 32), k[0]), b3 = _mm_xor_si128(Load(in + 48), k[0]);
        if (encrypt) {
            for (int r = 1; r < rounds; ++r) {
                b0 = _mm_aesenc_si128(b0, k[r]);
                b1 = _mm_aesenc_si128(b1, k[r]);
                b2 = _mm_aesenc_si128(b2, k[r]);
                b3 = _mm_aesenc_si128(b3, k[r]);
            }
            b0 = _mm_aesenclast_si128(b0, k[rounds]);
            b1 = _mm_aesenclast_si128(b1, k[rounds]);
            b2 = _mm_aesenclast_si128(b2, k[rounds]);
            b3 = _mm_aesenclast_si128(b3, k[rounds]);
        } else {
            for (int r = 1; r < rounds; ++r) {
                b0 = _mm_aesdec_si128(b0, k[r]);
                b1 = _mm_aesdec_si128(b1, k[r]);
                b2 = _mm_aesdec_si128(b2, k[r]);
                b3 = _mm_aesdec_si128(b3, k[r]);
            }
            b0 = _mm_aesdeclast_si128(b0, k[rounds]);
            b1 = _mm_aesdeclast_si128(b1, k[rounds]);
            b2 = _mm_aesdeclast_si128(b2, k[rounds]);
            b3 = _mm_aesdeclast_si128(b3, k[rounds]);
        }
        Store(out, b0);
        Store(out + 16, b1);
        Store(out + 32, b2);
        Store(out + 48, b3);
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        Store(out, encrypt ? HwEnc(k, rounds, Load(in)) : HwDec(k, rounds, Load(in)));
    }
}

QV_AES_TARGET void HwCbcEncrypt(const AesContext* ctx, uint8_t* iv, const uint8_t* in, uint8_t* out, int blocks) {
    __m128i k[15] = {};
    LoadKeys(ctx, k);
    __m128i chain = Load(iv);
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        // chain is the previous ciphertext block, starting from iv. Each block depends on it, so
        // encryption cannot be interleaved.
        chain = HwEnc(k, ctx->rounds, _mm_xor_si128(Load(in), chain));
        Store(out, chain);
    }
    Store(iv, chain);
}

// CBC deciphering, four blocks at a time; every input block of a group is
// read before any output is written, so input and output may coincide.
QV_AES_TARGET void HwCbcDecrypt(const AesContext* ctx, uint8_t* iv, const uint8_t* in, uint8_t* out, int blocks) {
    __m128i k[15] = {};
    LoadKeys(ctx, k);
    const int rounds = ctx->rounds;
    __m128i chain = Load(iv);
    for (; blocks >= 4; blocks -= 4, in += 64, out += 64) {
        // All four ciphertexts are kept in registers before any store, because they are still
        // needed as chain values when out overlaps in.
        const __m128i c0 = Load(in), c1 = Load(in + 16), c2 = Load(in + 32), c3 = Load(in + 48);
        __m128i b0 = _mm_xor_si128(c0, k[0]), b1 = _mm_xor_si128(c1, k[0]);
        __m128i b2 = _mm_xor_si128(c2, k[0]), b3 = _mm_xor_si128(c3, k[0]);
        for (int r = 1; r < rounds; ++r) {
            b0 = _mm_aesdec_si128(b0, k[r]);
            b1 = _mm_aesdec_si128(b1, k[r]);
            b2 = _mm_aesdec_si128(b2, k[r]);
            b3 = _mm_aesdec_si128(b3, k[r]);
        }
        // Plaintext i is D(c_i) xor c_{i-1}. The first block of a group uses the chain carried in
        // from the previous group or from iv.
        Store(out, _mm_xor_si128(_mm_aesdeclast_si128(b0, k[rounds]), chain));
        Store(out + 16, _mm_xor_si128(_mm_aesdeclast_si128(b1, k[rounds]), c0));
        Store(out + 32, _mm_xor_si128(_mm_aesdeclast_si128(b2, k[rounds]), c1));
        Store(out + 48, _mm_xor_si128(_mm_aesdeclast_si128(b3, k[rounds]), c2));
        chain = c3;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        const __m128i c = Load(in);
        Store(out, _mm_xor_si128(HwDec(k, rounds, c), chain));
        chain = c;
    }
    // Leaves the last ciphertext block in iv. With zero blocks this writes back the iv unchanged.
    Store(iv, chain);
}

// Evaluated once during static initialisation.
const bool kCpuHasAes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
// A run-time switch from Aes_SetHardwareEnabled. Relaxed ordering is enough because it only picks
// between two paths that give identical results.
std::atomic<bool> gHardwareEnabled{true};

inline bool UseHardware() { return kCpuHasAes && gHardwareEnabled.load(std::memory_order_relaxed); }
#else
inline bool UseHardware() { return false; }
#endif

// One block in either direction through whichever path is in use.
inline void Block(const AesContext* ctx, bool encrypt, const uint8_t* in, uint8_t* out) {
#if QV_AES_HARDWARE
    if (UseHardware()) {
        HwBlock(ctx, encrypt, in, out);
        return;
    }
#endif
    if (encrypt) {
        EncryptBlock(ctx, in, out);
    } else {
        DecryptBlock(ctx, in, out);
    }
}

}  // namespace

int Aes_SetHardwareEnabled(int enabled) {
#if QV_AES_HARDWARE
    gHardwareEnabled.store(enabled != 0, std::memory_order_relaxed);
#else
    (void)enabled;
#endif
    // Reports the effective state. Without CPU support this is 0 even after enabled = 1.
    return UseHardware() ? 1 : 0;
}

int Aes_SetKeyEnc(AesContext* ctx, const uint8_t* key, int keySize) {
    const int bytes = KeyBytes(keySize);
    // Inputs are checked before ExpandKey, so a rejected call never writes to ctx.
    if (ctx == nullptr || key == nullptr || bytes == 0) return -1;
    ExpandKey(ctx, key, bytes / 4);
    return 1;
}

int Aes_SetKeyDec(AesContext* ctx, const uint8_t* key, int keySize) {
    const int bytes = KeyBytes(keySize);
    if (ctx == nullptr || key == nullptr || bytes == 0) return -1;
    // Builds the encryption schedule in a temporary, copies it into ctx in reverse round order,
    // then zeroes it.
    AesContext enc;
    ExpandKey(&enc, key, bytes / 4);
    const int rounds = enc.rounds;
    uint32_t* d = ctx->roundKeys;
    // For AES-128, rounds = 10, so words 40..43 (the last encryption key) become the first
    // decryption key.
    const uint32_t* last = enc.roundKeys + 4 * rounds;
    for (int i = 0; i < 4; ++i) d[i] = last[i];
    d += 4;
    // Round keys rounds-1 down to 1 go through InvMixColumns, as both DecryptBlock and AESDEC
    // expect.
    for (int r = rounds - 1; r >= 1; --r) {
        const uint32_t* e = enc.roundKeys + 4 * r;
        for (int i = 0; i < 4; ++i) d[i] = InvMixWord(e[i]);
        d += 4;
    }
    // The original first key comes last and is added after the final inverse round.
    for (int i = 0; i < 4; ++i) d[i] = enc.roundKeys[i];
    ctx->rounds = rounds;
    std::memset(&enc, 0, sizeof enc);
    return 1;
}

void Aes_CryptBlock(const AesContext* ctx, int mode, const uint8_t input[16], uint8_t output[16]) {
    if (ctx == nullptr || !ValidRounds(ctx->rounds)) return;
    // Any non-zero mode enciphers. The context must hold the schedule for that direction; mode 0
    // needs the Aes_SetKeyDec one.
    Block(ctx, mode != 0, input, output);
}

void Aes_CbcEncrypt(const AesContext* ctx, int mode, int length, uint8_t iv[16], const uint8_t* input,
                    uint8_t* output) {
    // Mode 0 is forwarded before any check, because Aes_CbcDecrypt runs its own validation.
    if (mode == 0) {
        Aes_CbcDecrypt(ctx, length, iv, input, output);
        return;
    }
    if (ctx == nullptr || !ValidRounds(ctx->rounds)) return;
#if QV_AES_HARDWARE
    if (UseHardware()) {
        // Processes length / 16 whole blocks. A length below 16 leaves both output and iv
        // untouched.
        if (length >= 16) HwCbcEncrypt(ctx, iv, input, output, length / 16);
        return;
    }
#endif
    for (int blocks = length / 16; blocks > 0; --blocks) {
        // XORs the plaintext with the chain straight into output and then encrypts in place, so
        // input may equal output.
        Xor16(output, input, iv);
        EncryptBlock(ctx, output, output);
        std::memcpy(iv, output, 16);
        input += 16;
        output += 16;
    }
}

void Aes_CbcDecrypt(const AesContext* ctx, int length, uint8_t iv[16], const uint8_t* input, uint8_t* output) {
    if (ctx == nullptr || !ValidRounds(ctx->rounds)) return;
#if QV_AES_HARDWARE
    if (UseHardware()) {
        if (length >= 16) HwCbcDecrypt(ctx, iv, input, output, length / 16);
        return;
    }
#endif
    // kept saves the ciphertext before an in-place decryption overwrites it. It then becomes the
    // next chain value.
    uint8_t kept[16];
    for (int blocks = length / 16; blocks > 0; --blocks) {
        std::memcpy(kept, input, 16);
        DecryptBlock(ctx, input, output);
        Xor16(output, output, iv);
        std::memcpy(iv, kept, 16);
        input += 16;
        output += 16;
    }
}

void Aes_Cfb128(const AesContext* ctx, int mode, int length, int32_t* position, uint8_t iv[16], const uint8_t* input,
                uint8_t* output) {
    if (ctx == nullptr || position == nullptr || !ValidRounds(ctx->rounds)) return;
    // Only the low four bits are used, so a position of 17 starts at byte 1.
    int32_t n = *position & 15;
    for (int i = 0; i < length; ++i) {
        // Entering a new block position encrypts the IV block in place to make the next 16
        // key-stream bytes. Starting at a non-zero position continues the key stream left by an
        // earlier call.
        if (n == 0) Block(ctx, true, iv, iv);
        if (mode != 0) {
            // When encrypting, the ciphertext byte replaces the key-stream byte, so after 16 bytes
            // iv holds the last ciphertext block for feedback.
            const uint8_t c = iv[n] ^ input[i];
            output[i] = c;
            iv[n] = c;
        } else {
            // When decrypting, the incoming ciphertext byte is the feedback. It is read before
            // output is written, so in-place operation works.
            const uint8_t c = input[i];
            output[i] = c ^ iv[n];
            iv[n] = c;
        }
        // Starting at 14 with length 3 processes bytes 14, 15 and then 0, which encrypts a fresh
        // block first. The call ends at position 1.
        n = (n + 1) & 15;
    }
    *position = n;
}

namespace {

// Shared by Aes_EncryptMode and Aes_DecryptMode. Unknown modes fall through to default and do
// nothing.
void RunMode(const AesContext* ctx, int mode, bool encrypt, const uint8_t* input, int length, uint8_t* output,
             uint8_t iv[16]) {
    if (length <= 0 || ctx == nullptr || !ValidRounds(ctx->rounds)) return;
    switch (mode) {
        case kAesModeEcb:
#if QV_AES_HARDWARE
            if (UseHardware()) {
                // Only whole blocks are processed, and a trailing partial block is left alone.
                if (length >= 16) HwEcb(ctx, encrypt, input, output, length / 16);
                break;
            }
#endif
            for (int blocks = length / 16; blocks > 0; --blocks) {
                if (encrypt) {
                    EncryptBlock(ctx, input, output);
                } else {
                    DecryptBlock(ctx, input, output);
                }
                input += 16;
                output += 16;
            }
            break;
        case kAesModeCbc:
            if (encrypt) {
                // Passing 1 as the mode keeps Aes_CbcEncrypt on its encryption path.
                Aes_CbcEncrypt(ctx, 1, length, iv, input, output);
            } else {
                Aes_CbcDecrypt(ctx, length, iv, input, output);
            }
            break;
        case kAesModeCfb128: {
            // Each call starts at position 0, and the final position is not passed back. iv is
            // still updated byte by byte.
            int32_t position = 0;
            Aes_Cfb128(ctx, encrypt ? 1 : 0, length, &position, iv, input, output);
            break;
        }
        default: break;
    }
}

}  // namespace

void Aes_EncryptMode(const AesContext* ctx, int mode, const uint8_t* input, int length, uint8_t* output,
                     uint8_t iv[16]) {
    RunMode(ctx, mode, true, input, length, output, iv);
}

void Aes_DecryptMode(const AesContext* ctx, int mode, const uint8_t* input, int length, uint8_t* output,
                     uint8_t iv[16]) {
    RunMode(ctx, mode, false, input, length, output, iv);
}
