#pragma once
#include <cstddef>

// Overwrites memory that held key material, pads or hash states with zeros.
// Unlike memset, the stores are never removed by the optimiser.
void SecureWipe(void* p, size_t n);
