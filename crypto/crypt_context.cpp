#include "crypto/crypt_context.h"

#include <cstdlib>
#include <cstring>

#include "crypto/cipher_classes.h"
#include "crypto/gf_multiply.h"
#include "crypto/primitives/secure_wipe.h"

// ---- the context ----

CryptContext::~CryptContext() { Clear(); }

void CryptContext::Clear() {
    delete algorithm;
    algorithm = nullptr;
    Cipher_FreeBytes(workingKey, keyLength);
    Cipher_FreeBytes(pristineKey, keyLength);
    Cipher_FreeBytes(workingIv, ivLength);
    Cipher_FreeBytes(pristineIv, ivLength);
    workingKey = pristineKey = workingIv = pristineIv = nullptr;
    keyLength = ivLength = algorithmId = family = 0;
}

int32_t CryptContext::Setup(int32_t familyId, int32_t id, const uint8_t* key, int32_t keyBytes, int32_t ivBytes,
                            const uint8_t* iv) {
    Clear();
    if (ivBytes < 0 || ivBytes > kCipherMaxBlockSize) return 0;
    family = familyId;
    algorithmId = id;
    if (key && keyBytes > 0) {
        workingKey = Cipher_CopyBytes(key, keyBytes);
        pristineKey = Cipher_CopyBytes(key, keyBytes);
        keyLength = keyBytes;
        if (!workingKey || !pristineKey) {
            Clear();
            return 0;
        }
    }
    ivLength = ivBytes;
    if (iv) {
        workingIv = Cipher_CopyBytes(iv, ivBytes);
        pristineIv = Cipher_CopyBytes(iv, ivBytes);
        if (!workingIv || !pristineIv) {
            Clear();
            return 0;
        }
    }
    return 1;
}

void CryptContext::Reset() {
    delete algorithm;
    algorithm = nullptr;
    if (workingIv && pristineIv) std::memcpy(workingIv, pristineIv, size_t(ivLength));
    if (workingKey && pristineKey) std::memcpy(workingKey, pristineKey, size_t(keyLength));
}

namespace {

// A byte buffer of n bytes: on the stack when small, else on the heap.
class Scratch {
public:
    explicit Scratch(int64_t n) {
        if (n <= int64_t(sizeof small_)) {
            p_ = small_;
        } else if (n <= INT32_MAX) {
            p_ = static_cast<uint8_t*>(std::malloc(size_t(n)));
        }
        n_ = p_ ? n : 0;
    }
    ~Scratch() {
        if (!p_) return;
        SecureWipe(p_, size_t(n_));
        if (p_ != small_) std::free(p_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* get() const { return p_; }

private:
    uint8_t small_[256];
    uint8_t* p_ = nullptr;
    int64_t n_ = 0;
};

void XorBytes(uint8_t* dst, const uint8_t* src, int64_t n) {
    for (int64_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// Sets up an object for the context as its first processing call does.
CipherAlgorithm* NewObject(const CryptContext* ctx, uint8_t flag) {
    CipherAlgorithm* a = Cipher_CreateAlgorithm(ctx->family, ctx->algorithmId);
    if (!a) return nullptr;
    a->SetKey(ctx->workingKey, ctx->keyLength);
    a->SetOption(kCipherOptBlockSize, ctx->ivLength);
    a->SetEncrypt(flag);
    return a;
}

// The context's object; the first call makes it with its direction fixed by
// that call's flag until Reset.
CipherAlgorithm* Algorithm(CryptContext* ctx, uint8_t flag) {
    if (!ctx->algorithm) ctx->algorithm = NewObject(ctx, flag);
    return ctx->algorithm;
}

// Modes 1 to 7 walk the input in chunks of the IV length.
bool Chunked(int32_t mode) { return mode >= kChainEcb && mode <= kChainCbcRegister; }

// The flag with which a mode makes the object: CFB runs the forward cipher
// in both directions (through the caller's register too: deciphering the
// register would not invert the encryption).
uint8_t CreationFlag(int32_t mode, uint8_t flag) {
    return mode == kChainCfb || mode == kChainCfbAlt || mode == kChainCfbRegister ? 1 : flag;
}

int64_t ProcessOne(CipherAlgorithm* a, const uint8_t* in, int32_t length, uint8_t* out) {
    const int32_t r = a->Transform(in, length, out);
    return r > 0 ? r : 0;
}

// `count` blocks of `blockLength` bytes in place, each through its own
// Process (in one call when the algorithm is blockwise). False when any
// block does not come back as one block of the same length (a failure, or
// an algorithm such as a digest that does not keep lengths).
bool ProcessEachBlock(CipherAlgorithm* a, uint8_t* data, int64_t count, int32_t blockLength) {
    if (count <= 0) return true;
    if (a->Blockwise()) {
        const int64_t n = count * blockLength;
        return a->Transform(data, int32_t(n), data) == n;
    }
    const int64_t bound = a->OutputBound(blockLength);
    Scratch scratch(bound > blockLength ? bound : blockLength);
    if (!scratch.get()) return false;
    for (int64_t i = 0; i < count; ++i, data += blockLength) {
        if (a->Transform(data, blockLength, scratch.get()) != blockLength) return false;
        std::memcpy(data, scratch.get(), size_t(blockLength));
    }
    return true;
}

// Modes 1 to 7: chunks of b bytes, the last one zero-padded.
int64_t RunChunks(CryptContext* ctx, int32_t mode, uint8_t flag, uint8_t* reg, const uint8_t* in, int32_t length,
                  uint8_t* out) {
    const int32_t b = ctx->ivLength;
    if (b <= 0) return 0;
    uint8_t* chain = nullptr;
    if (mode == kChainCfbRegister || mode == kChainCbcRegister) {
        chain = reg;
    } else if (mode != kChainEcb) {
        chain = ctx->workingIv;
    }
    // A mode that chains needs its register: no silent zero IV.
    if (mode != kChainEcb && !chain) return 0;
    CipherAlgorithm* a = Algorithm(ctx, CreationFlag(mode, flag));
    if (!a) return 0;

    const int64_t chunks = (int64_t(length) + b - 1) / b;
    if (chunks * b > INT32_MAX - 1) return 0;
    const int32_t rest = length % b;
    Scratch padded(rest ? b : 0);
    if (rest) {
        if (!padded.get()) return 0;
        std::memcpy(padded.get(), in + (length - rest), size_t(rest));
        std::memset(padded.get() + rest, 0, size_t(b - rest));
    }
    auto P = [&](int64_t i) { return rest && i == chunks - 1 ? padded.get() : in + i * b; };
    const bool encrypting = flag != 0;

    // Blockwise algorithms take ECB and CBC decryption in one call.
    if (a->Blockwise() && (mode == kChainEcb || (!encrypting && (mode >= kChainCbc && mode <= kChainCbcRegister)))) {
        std::memcpy(out, in, size_t(length));
        if (rest) std::memset(out + length, 0, size_t(b - rest));
        const int32_t whole = int32_t(chunks * b);
        const int64_t r = ProcessOne(a, out, whole, out);
        if (mode != kChainEcb) {
            for (int64_t i = chunks - 1; i > 0; --i) XorBytes(out + i * b, in + (i - 1) * b, b);
            XorBytes(out, chain, b);
            std::memcpy(chain, P(chunks - 1), size_t(b));
        }
        return r;
    }

    // CBC encryption and CFB in one pass where the algorithm can chain by
    // itself (the same blocks as the steps below).
    const bool cbc = mode >= kChainCbc && mode <= kChainCbcRegister;
    const bool cfb = mode >= kChainCfb && mode <= kChainCfbRegister;
    if ((cbc && encrypting) || cfb) {
        auto chained = [&](const uint8_t* from, int32_t n, uint8_t* to) {
            return n == 0 ||
                   (cbc ? a->ChainEncrypt(chain, from, n, to) : a->ChainFeedback(chain, from, n, to, encrypting));
        };
        const int32_t whole = length - rest;
        if (chained(in, whole, out) && (rest == 0 || chained(padded.get(), b, out + whole))) return chunks * b;
    }

    int64_t o = 0, total = 0;
    for (int64_t i = 0; i < chunks; ++i) {
        uint8_t* q = out + o;
        const uint8_t* p = P(i);
        int64_t r;
        switch (mode) {
            case kChainEcb:
                std::memcpy(q, p, size_t(b));
                r = ProcessOne(a, q, b, q);
                break;
            case kChainCfb:
            case kChainCfbAlt:
            case kChainCfbRegister:
                r = ProcessOne(a, chain, b, q);
                XorBytes(q, p, b);
                std::memcpy(chain, encrypting ? q : p, size_t(b));
                break;
            default:  // CBC
                if (encrypting) {
                    XorBytes(chain, p, b);
                    r = ProcessOne(a, chain, b, q);
                    std::memcpy(chain, q, size_t(b));
                } else {
                    std::memcpy(q, p, size_t(b));
                    r = ProcessOne(a, q, b, q);
                    XorBytes(q, chain, b);
                    std::memcpy(chain, p, size_t(b));
                }
                break;
        }
        o += r;
        total += r;
    }
    return total;
}

// Tweaks are kept as two 64-bit words (the block's bytes in memory order)
// and xored into the data word by word; a batch's tweaks are computed again
// for the xor after the cipher instead of being stored.
struct Tweak {
    uint64_t w[2];
};

void XorTweak(uint8_t* block, const Tweak& t, int n) {
    for (int i = 0; i < n / 8; ++i) {
        uint64_t v;
        std::memcpy(&v, block + 8 * i, 8);
        v ^= t.w[i];
        std::memcpy(block + 8 * i, &v, 8);
    }
}

// The tweak of LRW block index I, rev(K * rev(I)), is linear in the bits of
// I: T(I) is the xor of E[i] over the set bits i of I, E[i] = rev(K * x^i).
// From one index to the next the bits 0 to t flip (t the count of trailing
// ones), so T changes by the prefix xor E[0] ^ ... ^ E[t]. K * x^(i+1) is
// K * x^i times x: one step of the multiplication's shift register.
class LrwTweaks {
public:
    struct Cursor {
        uint64_t index;
        Tweak t;
    };

    LrwTweaks(const uint8_t* k, int bytes, uint64_t first) : n_(bytes) {
        uint8_t z[16], e[16] = {};
        std::memcpy(z, k, size_t(n_));
        start_ = {first, {{0, 0}}};
        Tweak acc{{0, 0}};
        for (int i = 0; i < 64; ++i) {
            Crypt_ReverseBitString(z, e, n_);
            Tweak ei{{0, 0}};
            std::memcpy(ei.w, e, size_t(n_));
            for (int j = 0; j < 2; ++j) {
                acc.w[j] ^= ei.w[j];
                if (first >> i & 1) start_.t.w[j] ^= ei.w[j];
            }
            prefix_[i] = acc;
            const bool carry = z[n_ - 1] & 1;
            if (n_ == 16) {
                Crypt_ShiftRight128(z);
            } else {
                Crypt_ShiftRight64(z);
            }
            if (carry) z[0] ^= n_ == 16 ? 0xE1 : 0xD8;
        }
        SecureWipe(z, sizeof z);
        SecureWipe(e, sizeof e);
    }
    ~LrwTweaks() {
        SecureWipe(prefix_, sizeof prefix_);
        SecureWipe(&start_, sizeof start_);
    }
    Cursor Start() const { return start_; }
    // Xors the tweaks of `count` blocks from the cursor into data and moves
    // the cursor past them.
    void Apply(Cursor& c, uint8_t* data, int64_t count) const {
        for (int64_t j = 0; j < count; ++j, data += n_) {
            XorTweak(data, c.t, n_);
            const int flips = ~c.index ? __builtin_ctzll(~c.index) : 63;
            c.t.w[0] ^= prefix_[flips].w[0];
            c.t.w[1] ^= prefix_[flips].w[1];
            ++c.index;
        }
    }

private:
    Tweak prefix_[64];
    Cursor start_;
    int n_;
};

// Blocks per batch of the tweaked modes (one XTS data unit).
constexpr int64_t kBatchBlocks = 32;

// T := T * alpha: T read as a 128-bit little-endian number, shifted left by
// one bit, 0x87 folded into byte 0 when bit 127 falls off.
void MultiplyAlpha(Tweak& t) {
    const uint64_t carry = t.w[1] >> 63;
    t.w[1] = t.w[1] << 1 | t.w[0] >> 63;
    t.w[0] = t.w[0] << 1 ^ (carry * 0x87);
}

// Xors the XTS tweaks of `count` blocks, starting from t, into data.
void ApplyXts(Tweak t, uint8_t* data, int64_t count) {
    for (int64_t j = 0; j < count; ++j, data += 16) {
        XorTweak(data, t, 16);
        MultiplyAlpha(t);
    }
}

}  // namespace

int32_t Cipher_ProcessBlocks(CryptContext* ctx, uint8_t flag, uint8_t* buffer, int32_t length) {
    if (!ctx || !buffer) return 0;
    CipherAlgorithm* a = Algorithm(ctx, flag);
    return a ? int32_t(ProcessOne(a, buffer, length, buffer)) : 0;
}

int32_t Cipher_LrwProcess(CryptContext* ctx, int32_t b, uint8_t flag, uint8_t* data, int32_t length,
                          uint64_t firstIndex) {
    if (!ctx || !data || b <= 0 || length < b) return 0;
    const bool tweaked = b == 16 || b == 8;
    if (tweaked && (!ctx->workingIv || ctx->ivLength < b)) return 0;
    CipherAlgorithm* a = Algorithm(ctx, flag);
    if (!a) return 0;
    const int64_t blocks = length / b;
    if (!tweaked) return ProcessEachBlock(a, data, blocks, b) ? int32_t(blocks * b) : 0;

    const LrwTweaks tweaks(ctx->workingIv, b, firstIndex);
    LrwTweaks::Cursor cursor = tweaks.Start();
    for (int64_t done = 0; done < blocks;) {
        const int64_t count = blocks - done < kBatchBlocks ? blocks - done : kBatchBlocks;
        uint8_t* run = data + done * b;
        const LrwTweaks::Cursor batch = cursor;
        tweaks.Apply(cursor, run, count);
        if (!ProcessEachBlock(a, run, count, b)) return 0;
        cursor = batch;
        tweaks.Apply(cursor, run, count);
        done += count;
    }
    return int32_t(blocks * b);
}

int32_t Cipher_XtsProcess(CryptContext* ctx, uint8_t flag, uint8_t* data, int32_t length, uint64_t firstUnit,
                          int32_t firstBlock) {
    if (!ctx || !data || length < 16 || firstBlock < 0 || firstBlock >= kBatchBlocks) return 0;
    if (!ctx->workingIv || ctx->ivLength <= 0) return 0;
    CipherAlgorithm* a = Algorithm(ctx, flag);
    if (!a) return 0;
    // The tweak cipher: the same algorithm keyed with the working IV.
    CipherAlgorithm* tweakCipher = Cipher_CreateAlgorithm(ctx->family, ctx->algorithmId);
    if (!tweakCipher) return 0;
    tweakCipher->SetEncrypt(1);
    tweakCipher->SetOption(kCipherOptBlockSize, 16);
    tweakCipher->SetKey(ctx->workingIv, ctx->ivLength);

    uint8_t tweakOut[128];
    bool ok = tweakCipher->OutputBound(16) <= int64_t(sizeof tweakOut);
    int64_t remaining = length / 16, done = 0;
    uint64_t unit = firstUnit;
    int64_t skip = firstBlock;
    while (ok && remaining > 0) {
        uint8_t tweakIn[16] = {};
        for (int i = 0; i < 8; ++i) tweakIn[i] = uint8_t(unit >> (8 * i));
        std::memcpy(tweakOut, tweakIn, sizeof tweakIn);
        if (tweakCipher->Transform(tweakIn, 16, tweakOut) <= 0) {
            ok = false;
            break;
        }
        Tweak t;
        std::memcpy(t.w, tweakOut, 16);
        for (int64_t j = 0; j < skip; ++j) MultiplyAlpha(t);
        const int64_t count = (remaining + skip < kBatchBlocks ? remaining + skip : kBatchBlocks) - skip;
        uint8_t* run = data + done * 16;
        ApplyXts(t, run, count);
        ok = ProcessEachBlock(a, run, count, 16);
        ApplyXts(t, run, count);
        SecureWipe(&t, sizeof t);
        done += count;
        remaining -= count;
        skip = 0;
        ++unit;
    }
    delete tweakCipher;
    SecureWipe(tweakOut, sizeof tweakOut);
    return ok ? int32_t(done * 16) : 0;
}

int32_t Cipher_RunMode(CryptContext* ctx, int32_t mode, uint8_t flag, uint8_t* reg, const uint8_t* input,
                       int32_t length, uint8_t* output, int32_t* reported) {
    int64_t total = 0;
    if (ctx && output && (input || length == 0) && length >= 0) {
        switch (mode) {
            case kChainWhole:
                if (CipherAlgorithm* a = Algorithm(ctx, flag)) total = ProcessOne(a, input, length, output);
                break;
            case kChainLrw:
                if (length > 0) {
                    std::memcpy(output, input, size_t(length));
                    total = Cipher_LrwProcess(ctx, ctx->ivLength, flag, output, length, 0);
                }
                break;
            case kChainXts:
                if (length > 0) {
                    std::memcpy(output, input, size_t(length));
                    total = Cipher_XtsProcess(ctx, flag, output, length, 0, 0);
                }
                break;
            default:
                if (Chunked(mode) && length > 0) total = RunChunks(ctx, mode, flag, reg, input, length, output);
                break;
        }
    }
    if (reported) *reported = total > INT32_MAX ? 0 : int32_t(total);
    return 1;
}

int64_t Cipher_ModeOutputBound(const CryptContext* ctx, int32_t mode, uint8_t flag, int32_t length) {
    if (!ctx || length < 0) return 0;
    if (mode == kChainLrw || mode == kChainXts) return length;
    if (mode != kChainWhole && !Chunked(mode)) return 0;
    // The object as the call will find or make it, without making it here.
    CipherAlgorithm* temporary = ctx->algorithm ? nullptr : NewObject(ctx, CreationFlag(mode, flag));
    const CipherAlgorithm* a = ctx->algorithm ? ctx->algorithm : temporary;
    int64_t bound = 0;
    if (mode == kChainWhole) {
        bound = a ? a->OutputBound(length) : 0;
    } else if (ctx->ivLength > 0) {
        const int32_t b = ctx->ivLength;
        const int64_t perChunk = a ? a->OutputBound(b) : 0;
        bound = (int64_t(length) + b - 1) / b * (perChunk > b ? perChunk : b);
    }
    delete temporary;
    return bound;
}
