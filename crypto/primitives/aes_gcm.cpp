// AES-GCM on AES-NI and PCLMULQDQ.
//
// GHASH works on byte-reversed blocks: reversing the 16 bytes of a block
// gives a 128-bit integer whose bit k is the coefficient of x^(127-k) (GCM
// numbers the bits of a block from the top of byte 0). The carry-less
// product of two such integers is the 255-bit product reflected the same
// way, one bit short: shifted left by one, bit k of the 256-bit value is the
// coefficient of x^(255-k). Its high half then holds the terms below x^128
// and its low half L the terms x^128 * L'; with x^128 = x^7 + x^2 + x + 1,
// multiplying by x^j is a right shift by j, and the bits that fall off the
// bottom (degrees 128..134) fold in once more. Both folds together:
//   D = L ^ L<<127 ^ L<<126 ^ L<<121,  result = high ^ D ^ D>>1 ^ D>>2 ^ D>>7
// (128-bit shifts). Four products are summed before one reduction: GHASH of
// blocks X1..X4 after Y is (Y^X1)H^4 + X2 H^3 + X3 H^2 + X4 H.

#include "crypto/primitives/aes_gcm.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_GCM_HARDWARE 1
#endif

#include "crypto/primitives/secure_wipe.h"

namespace {

std::atomic<bool> gAllowed{true};

bool CpuHasInstructions() {
#if QV_GCM_HARDWARE
    static const bool has =
        __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

#if QV_GCM_HARDWARE
#define QV_GCM_TARGET __attribute__((target("aes,pclmul,ssse3,sse4.1")))

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

QV_GCM_TARGET inline __m128i Reverse(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// An unreduced product (or sum of products): low, middle and high terms.
struct Wide {
    __m128i lo, mid, hi;
};

QV_GCM_TARGET inline void MulAdd(Wide& w, __m128i a, __m128i b) {
    w.lo = _mm_xor_si128(w.lo, _mm_clmulepi64_si128(a, b, 0x00));
    w.hi = _mm_xor_si128(w.hi, _mm_clmulepi64_si128(a, b, 0x11));
    w.mid = _mm_xor_si128(w.mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x01), _mm_clmulepi64_si128(a, b, 0x10)));
}

QV_GCM_TARGET inline Wide Product(__m128i a, __m128i b) {
    Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    MulAdd(w, a, b);
    return w;
}

// 128-bit right shift by n (0 < n < 64).
template <int n> QV_GCM_TARGET inline __m128i ShiftRight128(__m128i v) {
    return _mm_or_si128(_mm_srli_epi64(v, n), _mm_slli_epi64(_mm_srli_si128(v, 8), 64 - n));
}

QV_GCM_TARGET inline __m128i Reduce(const Wide& w) {
    __m128i lo = _mm_xor_si128(w.lo, _mm_slli_si128(w.mid, 8));
    __m128i hi = _mm_xor_si128(w.hi, _mm_srli_si128(w.mid, 8));
    // The 256-bit value hi:lo, one bit to the left.
    const __m128i loCarry = _mm_srli_epi64(lo, 63);
    const __m128i hiCarry = _mm_srli_epi64(hi, 63);
    lo = _mm_or_si128(_mm_slli_epi64(lo, 1), _mm_slli_si128(loCarry, 8));
    hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(hi, 1), _mm_slli_si128(hiCarry, 8)), _mm_srli_si128(loCarry, 8));
    // D = L ^ L<<127 ^ L<<126 ^ L<<121: only the low word of L reaches the top.
    const __m128i low = _mm_slli_si128(lo, 8);
    const __m128i d = _mm_xor_si128(
        lo, _mm_xor_si128(_mm_slli_epi64(low, 63), _mm_xor_si128(_mm_slli_epi64(low, 62), _mm_slli_epi64(low, 57))));
    return _mm_xor_si128(hi, _mm_xor_si128(_mm_xor_si128(d, ShiftRight128<1>(d)),
                                           _mm_xor_si128(ShiftRight128<2>(d), ShiftRight128<7>(d))));
}

QV_GCM_TARGET inline __m128i Multiply(__m128i a, __m128i b) { return Reduce(Product(a, b)); }

struct Keys {
    __m128i k[15];
    int rounds;
};

QV_GCM_TARGET inline void LoadKeys(const AesContext* aes, Keys* keys) {
    keys->rounds = aes->rounds;
    for (int r = 0; r <= aes->rounds; ++r) keys->k[r] = Load(reinterpret_cast<const uint8_t*>(aes->roundKeys) + 16 * r);
}

QV_GCM_TARGET inline __m128i EncryptBlock(const Keys& keys, __m128i b) {
    b = _mm_xor_si128(b, keys.k[0]);
    for (int r = 1; r < keys.rounds; ++r) b = _mm_aesenc_si128(b, keys.k[r]);
    return _mm_aesenclast_si128(b, keys.k[keys.rounds]);
}

// GHASH state over whole and partial blocks, four whole blocks per reduction.
struct Ghash {
    __m128i h[4];  // H^1..H^4
    __m128i y;

    QV_GCM_TARGET void Init(const AesGcmContext* ctx) {
        for (int i = 0; i < 4; ++i) h[i] = Load(ctx->hash[i]);
        y = _mm_setzero_si128();
    }

    // `length` bytes; a partial last block counts as padded with zeros.
    QV_GCM_TARGET void Update(const uint8_t* p, size_t length) {
        for (; length >= 64; p += 64, length -= 64) {
            Wide w = Product(_mm_xor_si128(y, Reverse(Load(p))), h[3]);
            MulAdd(w, Reverse(Load(p + 16)), h[2]);
            MulAdd(w, Reverse(Load(p + 32)), h[1]);
            MulAdd(w, Reverse(Load(p + 48)), h[0]);
            y = Reduce(w);
        }
        for (; length >= 16; p += 16, length -= 16) y = Multiply(_mm_xor_si128(y, Reverse(Load(p))), h[0]);
        if (length > 0) {
            uint8_t last[16] = {};
            std::memcpy(last, p, length);
            y = Multiply(_mm_xor_si128(y, Reverse(Load(last))), h[0]);
        }
    }

    // The block of the two lengths in bits; the result in block byte order.
    QV_GCM_TARGET __m128i Finish(uint64_t aadBytes, uint64_t textBytes) {
        // Reversed, the block (aad bits || text bits, both big-endian) is the
        // integer text bits + aad bits * 2^64.
        const __m128i lengths = _mm_set_epi64x(int64_t(aadBytes * 8), int64_t(textBytes * 8));
        return Reverse(Multiply(_mm_xor_si128(y, lengths), h[0]));
    }
};

// The pre-counter block J0.
QV_GCM_TARGET __m128i CounterBlock(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength) {
    if (ivLength == 12) {
        uint8_t j0[16] = {};
        std::memcpy(j0, iv, 12);
        j0[15] = 1;
        return Load(j0);
    }
    Ghash g;
    g.Init(ctx);
    g.Update(iv, ivLength);
    return g.Finish(0, ivLength);
}

// output = input ^ the key stream of the counter blocks after J0 (the low 32
// bits count, modulo 2^32).
QV_GCM_TARGET void CounterMode(const Keys& keys, __m128i j0, const uint8_t* in, uint8_t* out, size_t length) {
    // Swapping the last four bytes makes the counter a little-endian lane.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m128i counter = _mm_add_epi32(_mm_shuffle_epi8(j0, swap), _mm_set_epi32(1, 0, 0, 0));
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    const int rounds = keys.rounds;
    for (; length >= 128; in += 128, out += 128, length -= 128) {
        __m128i b[8];
        for (int i = 0; i < 8; ++i) {
            b[i] = _mm_xor_si128(_mm_shuffle_epi8(counter, swap), keys.k[0]);
            counter = _mm_add_epi32(counter, one);
        }
        for (int r = 1; r < rounds; ++r) {
            const __m128i k = keys.k[r];
            for (int i = 0; i < 8; ++i) b[i] = _mm_aesenc_si128(b[i], k);
        }
        for (int i = 0; i < 8; ++i) {
            b[i] = _mm_aesenclast_si128(b[i], keys.k[rounds]);
            Store(out + 16 * i, _mm_xor_si128(b[i], Load(in + 16 * i)));
        }
    }
    for (; length > 0;) {
        const __m128i stream = EncryptBlock(keys, _mm_shuffle_epi8(counter, swap));
        counter = _mm_add_epi32(counter, one);
        if (length >= 16) {
            Store(out, _mm_xor_si128(stream, Load(in)));
            in += 16;
            out += 16;
            length -= 16;
        } else {
            uint8_t block[16] = {};
            std::memcpy(block, in, length);
            Store(block, _mm_xor_si128(stream, Load(block)));
            std::memcpy(out, block, length);
            length = 0;
        }
    }
}

QV_GCM_TARGET void SetHashPowers(AesGcmContext* ctx) {
    Keys keys{};
    LoadKeys(&ctx->aes, &keys);
    const __m128i h = Reverse(EncryptBlock(keys, _mm_setzero_si128()));
    __m128i power = h;
    for (int i = 0; i < 4; ++i) {
        Store(ctx->hash[i], power);
        power = Multiply(power, h);
    }
    SecureWipe(&keys, sizeof keys);
}

// The tag before it is cut or compared: E(J0) ^ GHASH(aad, ciphertext).
QV_GCM_TARGET __m128i Tag(const AesGcmContext* ctx, const Keys& keys, __m128i j0, const uint8_t* aad, size_t aadLength,
                          const uint8_t* cipher, size_t length) {
    Ghash g;
    g.Init(ctx);
    g.Update(aad, aadLength);
    g.Update(cipher, length);
    return _mm_xor_si128(EncryptBlock(keys, j0), g.Finish(aadLength, length));
}

QV_GCM_TARGET void Encrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad,
                           size_t aadLength, const uint8_t* input, size_t length, uint8_t* output, uint8_t* tag) {
    Keys keys{};
    LoadKeys(&ctx->aes, &keys);
    const __m128i j0 = CounterBlock(ctx, iv, ivLength);
    CounterMode(keys, j0, input, output, length);
    Store(tag, Tag(ctx, keys, j0, aad, aadLength, output, length));
    SecureWipe(&keys, sizeof keys);
}

QV_GCM_TARGET bool Decrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad,
                           size_t aadLength, const uint8_t* input, size_t length, uint8_t* output, const uint8_t* tag) {
    Keys keys{};
    LoadKeys(&ctx->aes, &keys);
    const __m128i j0 = CounterBlock(ctx, iv, ivLength);
    // Every byte of the difference counts, whatever the first mismatch.
    const __m128i diff = _mm_xor_si128(Tag(ctx, keys, j0, aad, aadLength, input, length), Load(tag));
    const bool match = _mm_testz_si128(diff, diff) != 0;
    if (match) CounterMode(keys, j0, input, output, length);
    SecureWipe(&keys, sizeof keys);
    return match;
}
#endif

}  // namespace

bool AesGcm_Available() { return gAllowed.load(std::memory_order_relaxed) && CpuHasInstructions(); }

int AesGcm_SetHardwareEnabled(int enabled) {
    gAllowed.store(enabled != 0, std::memory_order_relaxed);
    return AesGcm_Available() ? 1 : 0;
}

int AesGcm_SetKey(AesGcmContext* ctx, const uint8_t* key, int keyBytes) {
    if (ctx == nullptr) return 0;
    ctx->ready = 0;
    if (!AesGcm_Available() || (keyBytes != 16 && keyBytes != 24 && keyBytes != 32)) return 0;
    if (Aes_SetKeyEnc(&ctx->aes, key, keyBytes) != 1) return 0;
#if QV_GCM_HARDWARE
    SetHashPowers(ctx);
    ctx->ready = 1;
#endif
    return ctx->ready;
}

void AesGcm_Wipe(AesGcmContext* ctx) {
    if (ctx != nullptr) SecureWipe(ctx, sizeof *ctx);
}

void AesGcm_Encrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad, size_t aadLength,
                    const uint8_t* input, size_t length, uint8_t* output, uint8_t tag[16]) {
#if QV_GCM_HARDWARE
    if (ctx != nullptr && ctx->ready && ivLength > 0)
        Encrypt(ctx, iv, ivLength, aad, aadLength, input, length, output, tag);
#else
    (void)ctx, (void)iv, (void)ivLength, (void)aad, (void)aadLength, (void)input, (void)length, (void)output, (void)tag;
#endif
}

bool AesGcm_Decrypt(const AesGcmContext* ctx, const uint8_t* iv, size_t ivLength, const uint8_t* aad, size_t aadLength,
                    const uint8_t* input, size_t length, uint8_t* output, const uint8_t tag[16]) {
#if QV_GCM_HARDWARE
    return ctx != nullptr && ctx->ready && ivLength > 0 &&
           Decrypt(ctx, iv, ivLength, aad, aadLength, input, length, output, tag);
#else
    (void)ctx, (void)iv, (void)ivLength, (void)aad, (void)aadLength, (void)input, (void)length, (void)output, (void)tag;
    return false;
#endif
}
