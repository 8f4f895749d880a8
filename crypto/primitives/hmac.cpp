/*
 * Computes HMAC over RIPEMD-160, SHA-224/256/384/512 and Whirlpool through one template, and
 * HMAC-SHA-1 through a streaming context. Each Ops struct adapts one digest to begin/add/end calls
 * and gives its block length B and digest length D, which size the template's stack buffers. The
 * template hashes an over-long key down, hashes the inner pad and data, then the outer pad and
 * inner digest, and wipes every intermediate. The SHA-1 context keeps both key pads, so Restart
 * begins a new message under the same key without the key.
 */
#include "crypto/primitives/hmac.h"

#include <cstring>

#include "crypto/primitives/ripemd160.h"
#include "crypto/primitives/secure_wipe.h"
#include "crypto/primitives/sha2.h"
#include "crypto/primitives/whirlpool.h"

namespace {

// Each digest as begin / add bytes / finish, for the generic construction.
struct Ripemd160Ops {
    // B is the block length in bytes and sizes the key pads; D is the digest length in bytes.
    static constexpr int B = 64, D = 20;
    using Ctx = Ripemd160Context;
    static void Begin(Ctx* c) { Ripemd160_Init(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Ripemd160_Update(c, p, n); }
    static void End(Ctx* c, uint8_t* out) { Ripemd160_Final(out, c); }
};
// SHA-224 shares SHA-256's context and update function and differs only in its Begin and End
// calls.
struct Sha224Ops {
    static constexpr int B = 64, D = 28;
    using Ctx = Sha256Context;
    static void Begin(Ctx* c) { Sha224_Begin(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Sha256_Hash(p, n, c); }
    static void End(Ctx* c, uint8_t* out) { Sha224_End(out, c); }
};
struct Sha256Ops {
    static constexpr int B = 64, D = 32;
    using Ctx = Sha256Context;
    static void Begin(Ctx* c) { Sha256_Begin(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Sha256_Hash(p, n, c); }
    static void End(Ctx* c, uint8_t* out) { Sha256_End(out, c); }
};
// Likewise SHA-384 runs on the SHA-512 context with a 128-byte block.
struct Sha384Ops {
    static constexpr int B = 128, D = 48;
    using Ctx = Sha512Context;
    static void Begin(Ctx* c) { Sha384_Begin(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Sha512_Hash(p, n, c); }
    static void End(Ctx* c, uint8_t* out) { Sha384_End(out, c); }
};
struct Sha512Ops {
    static constexpr int B = 128, D = 64;
    using Ctx = Sha512Context;
    static void Begin(Ctx* c) { Sha512_Begin(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Sha512_Hash(p, n, c); }
    static void End(Ctx* c, uint8_t* out) { Sha512_End(out, c); }
};
struct WhirlpoolOps {
    static constexpr int B = 64, D = 64;
    using Ctx = WhirlpoolContext;
    static void Begin(Ctx* c) { Whirlpool_Init(c); }
    static void Add(Ctx* c, const uint8_t* p, uint32_t n) { Whirlpool_AddBytes(c, p, n); }
    static void End(Ctx* c, uint8_t* out) { Whirlpool_Finalize(c, out); }
};

template <class Ops>
void Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out, int32_t outLength) {
    constexpr int B = Ops::B, D = Ops::D;
    typename Ops::Ctx ctx;
    uint8_t keyDigest[D];
    uint8_t pad[B];
    uint8_t inner[D];
    uint8_t result[D];

    const uint8_t* k = static_cast<const uint8_t*>(key);
    // A negative key length counts as an empty key; then no key byte is read and the pads stay
    // plain 0x36 and 0x5c.
    uint32_t kn = keyLength > 0 ? uint32_t(keyLength) : 0;
    // Only a key longer than B is hashed; a key of exactly B bytes is used as is. With SHA-256, a
    // 65-byte key becomes its 32-byte digest, while a 64-byte key is XORed in whole.
    if (kn > uint32_t(B)) {
        Ops::Begin(&ctx);
        Ops::Add(&ctx, k, kn);
        Ops::End(&ctx, keyDigest);
        k = keyDigest;
        kn = D;
    }

    // Bytes past kn count as zero, so filling the pad first and XORing only kn bytes gives the
    // zero-padded key XOR ipad.
    std::memset(pad, 0x36, B);
    for (uint32_t i = 0; i < kn; ++i) pad[i] ^= k[i];
    Ops::Begin(&ctx);
    Ops::Add(&ctx, pad, B);
    if (dataLength > 0) Ops::Add(&ctx, static_cast<const uint8_t*>(data), uint32_t(dataLength));
    // One ctx serves every hash here, so each pass starts with Begin.
    Ops::End(&ctx, inner);

    std::memset(pad, 0x5c, B);
    for (uint32_t i = 0; i < kn; ++i) pad[i] ^= k[i];
    Ops::Begin(&ctx);
    Ops::Add(&ctx, pad, B);
    Ops::Add(&ctx, inner, D);
    Ops::End(&ctx, result);

    // With SHA-512 and outLength 16, only the first 16 of 64 result bytes are written; an
    // outLength of 0 or less writes nothing.
    if (outLength > 0) std::memcpy(out, result, size_t(outLength < D ? outLength : D));

    // The context, pads and digests all hold key-derived bytes, so each is wiped before return.
    SecureWipe(&ctx, sizeof ctx);
    SecureWipe(keyDigest, sizeof keyDigest);
    SecureWipe(pad, sizeof pad);
    SecureWipe(inner, sizeof inner);
    SecureWipe(result, sizeof result);
}

}  // namespace

void Sha1_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
               int32_t outLength) {
    // SHA-1 goes through the streaming context instead of the template; the output is truncated by
    // the same rule.
    Sha1HmacContext ctx;
    Sha1Hmac_Key(&ctx, key, keyLength);
    if (dataLength > 0) Sha1Hmac_Data(&ctx, data, dataLength);
    uint8_t result[20];
    Sha1Hmac_End(&ctx, result);
    if (outLength > 0) std::memcpy(out, result, size_t(outLength < 20 ? outLength : 20));
    SecureWipe(result, sizeof result);
    Sha1Hmac_Clear(&ctx);
}

void Ripemd160_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                    int32_t outLength) {
    Hmac<Ripemd160Ops>(key, keyLength, data, dataLength, out, outLength);
}
void Sha2_Hmac224(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength) {
    Hmac<Sha224Ops>(key, keyLength, data, dataLength, out, outLength);
}
void Sha2_Hmac256(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength) {
    Hmac<Sha256Ops>(key, keyLength, data, dataLength, out, outLength);
}
void Sha2_Hmac384(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength) {
    Hmac<Sha384Ops>(key, keyLength, data, dataLength, out, outLength);
}
void Sha2_Hmac512(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                  int32_t outLength) {
    Hmac<Sha512Ops>(key, keyLength, data, dataLength, out, outLength);
}
void Whirlpool_Hmac(const void* key, int32_t keyLength, const void* data, int32_t dataLength, uint8_t* out,
                    int32_t outLength) {
    Hmac<WhirlpoolOps>(key, keyLength, data, dataLength, out, outLength);
}

void Sha1Hmac_Key(Sha1HmacContext* ctx, const void* key, int32_t keyLength) {
    uint8_t keyDigest[20];
    const uint8_t* k = static_cast<const uint8_t*>(key);
    int32_t kn = keyLength > 0 ? keyLength : 0;
    // Same rule as the template: keys over 64 bytes become their 20-byte SHA-1 digest.
    if (kn > 64) {
        Sha1_Digest(key, kn, keyDigest);
        k = keyDigest;
        kn = 20;
    }
    std::memset(ctx->innerPad, 0x36, 64);
    std::memset(ctx->outerPad, 0x5c, 64);
    // Both pads are built in one pass and kept in the context, so later messages never need the
    // key.
    for (int32_t i = 0; i < kn; ++i) {
        ctx->innerPad[i] ^= k[i];
        ctx->outerPad[i] ^= k[i];
    }
    SecureWipe(keyDigest, sizeof keyDigest);
    Sha1Hmac_Restart(ctx);
}

void Sha1Hmac_Data(Sha1HmacContext* ctx, const void* data, int32_t length) { Sha1_Hash(&ctx->hash, data, length); }

void Sha1Hmac_End(Sha1HmacContext* ctx, uint8_t out[20]) {
    uint8_t inner[20];
    // Finishing the inner hash frees ctx->hash, which is then reused for the outer hash over
    // outerPad and the 20 inner bytes; afterwards no inner state remains.
    Sha1_End(&ctx->hash, inner);
    Sha1_Begin(&ctx->hash);
    Sha1_Append(&ctx->hash, ctx->outerPad, 64);
    Sha1_Append(&ctx->hash, inner, 20);
    Sha1_End(&ctx->hash, out);
    SecureWipe(inner, sizeof inner);
}

// The 64-byte inner pad leaves the hash at a block boundary before any data arrives.
void Sha1Hmac_Restart(Sha1HmacContext* ctx) {
    Sha1_Begin(&ctx->hash);
    Sha1_Append(&ctx->hash, ctx->innerPad, 64);
}

// Wipes the whole context: hash state and both pads.
void Sha1Hmac_Clear(Sha1HmacContext* ctx) { SecureWipe(ctx, sizeof *ctx); }
