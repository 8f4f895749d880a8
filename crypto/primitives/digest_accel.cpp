/*
 * Computes SHA-1 and SHA-256 compression over whole 64-byte blocks with the x86 SHA instructions,
 * and decides at run time whether they may be used. CPUID is read once and cached, and
 * DigestAccel_Active combines that answer with a switch any thread may flip. The block functions
 * load the state into the lane layout the instructions expect, unroll all rounds through
 * compile-time group templates, add the saved state after each block and store the words back in
 * their usual order. Without x86 the block functions are empty and DigestAccel_Active is false.
 */
#include "crypto/primitives/digest_accel.h"

#include <atomic>
#include <utility>

#include "crypto/primitives/sha256_constants.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QV_DIGEST_X86 1
#endif

namespace {

std::atomic<bool> g_enabled{true};

bool Detect() {
#ifdef QV_DIGEST_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 1 reports SSSE3 in ECX bit 9 and SSE4.1 in ECX bit 19; leaf 7 subleaf 0 reports the SHA
    // extensions in EBX bit 29. A failed query counts as no support.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    const bool sha = (b & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

}  // namespace

bool DigestAccel_Available() {
    static const bool available = Detect();
    return available;
}

// Relaxed ordering is enough: the flag guards no other data, it only picks the path later digest
// calls take.
void DigestAccel_SetEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool DigestAccel_Active() { return g_enabled.load(std::memory_order_relaxed) && DigestAccel_Available(); }

#ifdef QV_DIGEST_X86

#define QV_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// SHA-1 rounds 4g .. 4g + 3 with the schedule kept in m[0..3].
template <int g> QV_SHA_TARGET __attribute__((always_inline)) inline void Sha1Group(__m128i& abcd, __m128i& e0,
                                                                                    __m128i& e1, __m128i m[4]) {
    // e0 and e1 take turns: one receives this group's E input while the other saves the current
    // ABCD, from which the next group derives its E.
    __m128i& ea = (g % 2 == 0) ? e0 : e1;
    __m128i& eb = (g % 2 == 0) ? e1 : e0;
    __m128i& w = m[g % 4];
    // Group 0 has no earlier ABCD to derive E from, so the caller's E is added to the words
    // directly.
    if constexpr (g == 0) {
        ea = _mm_add_epi32(ea, w);
    } else {
        ea = _mm_sha1nexte_epu32(ea, w);
    }
    eb = abcd;
    // Each m slot is rebuilt over three groups (msg1 at g, xor at g+1, msg2 at g+2) and used at
    // g+3; the ranges stop once the words for group 19 exist.
    if constexpr (g >= 3 && g <= 18) m[(g + 1) % 4] = _mm_sha1msg2_epu32(m[(g + 1) % 4], w);
    // The immediate g / 5 picks round function and constant: groups 0 to 4 use 0, groups 15 to 19
    // use 3.
    abcd = _mm_sha1rnds4_epu32(abcd, ea, g / 5);
    if constexpr (g >= 1 && g <= 16) m[(g + 3) % 4] = _mm_sha1msg1_epu32(m[(g + 3) % 4], w);
    if constexpr (g >= 2 && g <= 17) m[(g + 2) % 4] = _mm_xor_si128(m[(g + 2) % 4], w);
}

template <int... G>
QV_SHA_TARGET __attribute__((always_inline)) inline void Sha1AllGroups(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                       __m128i m[4], std::integer_sequence<int, G...>) {
    (Sha1Group<G>(abcd, e0, e1, m), ...);
}

using digest_detail::kSha256K;

// SHA-256 rounds 4g .. 4g + 3; state0 holds ABEF and state1 CDGH.
template <int g>
QV_SHA_TARGET __attribute__((always_inline)) inline void Sha256Group(__m128i& state0, __m128i& state1, __m128i m[4]) {
    __m128i& w = m[g % 4];
    // kSha256K needs 64 words, since group 15 reads entries 60 to 63.
    __m128i msg = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
    if constexpr (g >= 3 && g <= 14) {
        __m128i& next = m[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(w, m[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, w);
    }
    // sha256rnds2 uses only the low two words of msg, so the upper two are moved down for the
    // second pair of rounds.
    msg = _mm_shuffle_epi32(msg, 0x0E);
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    if constexpr (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], w);
}

template <int... G>
QV_SHA_TARGET __attribute__((always_inline)) inline void Sha256AllGroups(__m128i& state0, __m128i& state1, __m128i m[4],
                                                                         std::integer_sequence<int, G...>) {
    (Sha256Group<G>(state0, state1, m), ...);
}

}  // namespace

QV_SHA_TARGET void DigestAccel_Sha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // Reverses all 16 bytes, so each big-endian word becomes native and word 0 lands in the
    // highest lane, as sha1rnds4 expects.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four words so A sits in the highest lane; E sits alone in the highest lane
    // of e0.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i e1;
        __m128i m[4];
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), mask);
        Sha1AllGroups(abcd, e0, e1, m, std::make_integer_sequence<int, 20>());
        // After group 19, e0 holds the ABCD from before the last four rounds; sha1nexte derives E
        // from it and adds the saved E.
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

QV_SHA_TARGET void DigestAccel_Sha256Blocks(uint32_t state[8], const uint8_t* data, size_t blocks) {
    // Swaps bytes inside each 32-bit word only, without moving lanes.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);         // CDAB
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                                                        // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                                             // CDGH
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i save0 = state0, save1 = state1;
        __m128i m[4];
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), mask);
        Sha256AllGroups(state0, state1, m, std::make_integer_sequence<int, 16>());
        state0 = _mm_add_epi32(state0, save0);
        state1 = _mm_add_epi32(state1, save1);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // ABEF
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#else

void DigestAccel_Sha1Blocks(uint32_t*, const uint8_t*, size_t) {}
void DigestAccel_Sha256Blocks(uint32_t*, const uint8_t*, size_t) {}

#endif
