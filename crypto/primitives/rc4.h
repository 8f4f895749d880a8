#pragma once
// The RC4 stream cipher over a caller-owned state.
//
// Use: Rc4_Clear, Rc4_AddKey (1 to 256 key bytes in all; more are dropped),
// Rc4_Schedule, then Rc4_Crypt as often as needed: the keystream runs on
// across calls. Wipe the state (SecureWipe) when done with it.
#include <cstdint>

struct Rc4State {
    uint8_t S[256];  // before scheduling: the key bytes gathered so far
    uint8_t i;       // before scheduling: count of key bytes gathered, mod 256
    uint8_t j;
};

// Sets the gathered-key count to 0; S is left as it is.
void Rc4_Clear(Rc4State* state);
// Appends key bytes after the gathered ones, at most 256 in all. A length of
// 0 or less does nothing.
void Rc4_AddKey(const void* key, int32_t length, Rc4State* state);
// Runs the key schedule over the 256 gathered bytes, the key repeating with
// the gathered count (a count of 0 uses all 256 bytes).
void Rc4_Schedule(Rc4State* state);
// Xors the keystream into the buffer in place; a length of 0 or less does nothing.
void Rc4_Crypt(void* buffer, int32_t length, Rc4State* state);
