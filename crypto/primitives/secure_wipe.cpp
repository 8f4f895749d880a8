/*
 * Zeroes memory through explicit_bzero, skipping a null pointer or zero length.
 */
#include "crypto/primitives/secure_wipe.h"

#include <string.h>

void SecureWipe(void* p, size_t n) {
    if (p != nullptr && n > 0) explicit_bzero(p, n);
}
