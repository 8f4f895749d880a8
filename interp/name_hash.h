// Hashing of short names (identifiers, variable names) for the symbol tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// FNV-1a over the bytes of the name, folded. The running state can be carried
// from one piece of a name to the next, so the hash of "prefix" + "name" is
// NameHashFinish(NameHashStep(NameHashStep(kNameHashSeed, prefix), name)),
// the same as NameHash of the joined text.
constexpr uint64_t kNameHashSeed = 1469598103934665603ull;

inline uint64_t NameHashStep(uint64_t h, std::string_view s) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

inline uint64_t NameHashStep(uint64_t h, char c) {
    h ^= (unsigned char)c;
    return h * 1099511628211ull;
}

inline uint64_t NameHashFinish(uint64_t h) { return h ^ (h >> 29); }

inline uint64_t NameHash(std::string_view s) { return NameHashFinish(NameHashStep(kNameHashSeed, s)); }
