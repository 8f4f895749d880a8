/*
 * Runs the RC4 stream cipher: Rc4_Clear resets the key fill, Rc4_AddKey gathers key bytes into S
 * with i as their count, Rc4_Schedule runs the key schedule over them, and Rc4_Crypt XORs the
 * keystream into a buffer in place, so one call both encrypts and decrypts.
 */
#include "crypto/primitives/rc4.h"

#include <cstring>

#include "crypto/primitives/secure_wipe.h"

void Rc4_Clear(Rc4State* state) { state->i = 0; }

void Rc4_AddKey(const void* key, int32_t length, Rc4State* state) {
    if (length <= 0) return;
    // Key bytes beyond the 256 that S holds are dropped.
    uint32_t room = 256u - state->i;
    uint32_t n = uint32_t(length) < room ? uint32_t(length) : room;
    std::memcpy(state->S + state->i, key, n);
    state->i = uint8_t(state->i + n);
}

void Rc4_Schedule(Rc4State* state) {
    uint8_t K[256];
    // The key is copied out first because the schedule overwrites S with the identity permutation.
    std::memcpy(K, state->S, sizeof K);
    const unsigned count = state->i;
    uint8_t* S = state->S;
    for (int n = 0; n < 256; ++n) S[n] = uint8_t(n);
    unsigned j = 0, k = 0;
    for (int n = 0; n < 256; ++n) {
        j = (j + S[n] + K[k]) & 0xff;
        uint8_t t = S[n];
        S[n] = S[j];
        S[j] = t;
        // k cycles over the count gathered bytes, repeating a short key.
        k = (k + 1 == count) ? 0 : k + 1;
    }
    state->i = state->j = 0;
    SecureWipe(K, sizeof K);
}

void Rc4_Crypt(void* buffer, int32_t length, Rc4State* state) {
    if (length <= 0) return;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    uint8_t* S = state->S;
    uint8_t i = state->i, j = state->j;
    for (int32_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        uint8_t si = S[i];
        j = uint8_t(j + si);
        uint8_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        p[n] ^= S[uint8_t(si + sj)];
    }
    state->i = i;
    state->j = j;
}
