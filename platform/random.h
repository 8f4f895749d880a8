// The operating system's random source.
#pragma once

#include <cstddef>

// Fills `n` bytes from the kernel's random source (getrandom, or /dev/urandom
// where that call is missing). False when the source cannot be read.
bool Platform_RandomBytes(void* buffer, size_t n);
