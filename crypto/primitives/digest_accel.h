#pragma once
// Processor SHA instructions (x86 SHA extensions) for SHA-1 and SHA-256.
// The digests use them when the processor has them; the results are the
// same bit for bit as the portable code.
#include <cstddef>
#include <cstdint>

// True when the processor has the SHA extensions (and SSSE3 / SSE4.1).
bool DigestAccel_Available();
// On by default. Tests and benchmarks switch it off to run the portable code.
void DigestAccel_SetEnabled(bool on);
// True when the SHA instructions are available and not switched off.
bool DigestAccel_Active();

// Whole 64-byte blocks through the SHA instructions. Call only when
// DigestAccel_Active() is true.
void DigestAccel_Sha1Blocks(uint32_t state[5], const uint8_t* data, size_t blocks);
void DigestAccel_Sha256Blocks(uint32_t state[8], const uint8_t* data, size_t blocks);
