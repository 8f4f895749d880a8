// Hashing of short names (identifiers, variable names) for the symbol tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// FNV-1a over the bytes of the name, folded to size_t.
inline uint64_t NameHash(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}
