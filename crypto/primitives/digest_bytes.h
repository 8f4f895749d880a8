#pragma once
// Little helpers for reading and writing words in a fixed byte order (and
// feeding a digest its blocks). Used only by the digests, hashes and block
// ciphers of this folder; byte by byte, they compile to plain loads and
// stores.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/primitives/secure_wipe.h"

namespace digest_detail {

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadBe64(const uint8_t* p) { return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4); }
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreBe64(uint8_t* p, uint64_t v) {
    StoreBe32(p, uint32_t(v >> 32));
    StoreBe32(p + 4, uint32_t(v));
}
// Feeds `length` bytes to a digest that compresses kBlock-byte blocks and
// keeps `used` bytes of a started block in `buffer`: that block is filled
// first and compressed by `full()` once whole, then whole blocks are
// compressed straight from the data by `blocks(p, count)`; the rest waits in
// the buffer.
template <uint32_t kBlock, typename Full, typename Blocks>
inline void FeedBlocks(uint8_t* buffer, uint32_t used, const uint8_t* p, uint32_t length, Full full, Blocks blocks) {
    static_assert((kBlock & (kBlock - 1)) == 0, "a block is a power of two");
    if (used != 0) {
        uint32_t take = kBlock - used;
        if (take > length) take = length;
        std::memcpy(buffer + used, p, take);
        p += take;
        length -= take;
        if (used + take < kBlock) return;
        full();
    }
    if (length >= kBlock) {
        blocks(p, length / kBlock);
        p += length & ~(kBlock - 1);
        length &= kBlock - 1;
    }
    if (length > 0) std::memcpy(buffer, p, length);
}

// Compresses whole blocks of 16 words straight from bytes (each word read by
// Load) with compress(words); the word copy, which may hold key pads, is
// wiped once at the end.
template <typename Word, Word (*Load)(const uint8_t*), typename Compress>
inline void CompressBlocks(const uint8_t* p, size_t blocks, Compress compress) {
    Word W[16];
    for (; blocks > 0; --blocks, p += sizeof W) {
        for (int k = 0; k < 16; ++k) W[k] = Load(p + sizeof(Word) * k);
        compress(W);
    }
    SecureWipe(W, sizeof W);
}

inline uint32_t Rotl32(uint32_t v, unsigned n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
inline uint32_t Rotr32(uint32_t v, unsigned n) { return (v >> (n & 31)) | (v << ((32 - n) & 31)); }
inline uint64_t Rotr64(uint64_t v, unsigned n) { return (v >> (n & 63)) | (v << ((64 - n) & 63)); }

}  // namespace digest_detail
