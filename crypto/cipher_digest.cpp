// The digest classes (MD5, SHA-1, RIPEMD-160, SHA-2, Whirlpool), the fixed
// password hashes (NT hash, MySQL hash) and the Base64 codec.
//
// A digest class owns its digest context from Start to Release: SetInput
// feeds the bytes to it, Process writes the digest and starts a new message.
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/cipher_classes.h"
#include "crypto/primitives/base64.h"
#include "crypto/primitives/hmac.h"
#include "crypto/primitives/md5.h"
#include "crypto/primitives/password_hash.h"
#include "crypto/primitives/ripemd160.h"
#include "crypto/primitives/secure_wipe.h"
#include "crypto/primitives/sha1.h"
#include "crypto/primitives/sha2.h"
#include "crypto/primitives/whirlpool.h"

namespace {

// The digest context a class owns from Start to Release (wiped when freed);
// Begin starts a message in it.
template <typename Ctx> class DigestContextOwner : public CipherAlgorithm {
public:
    using CipherAlgorithm::CipherAlgorithm;
    ~DigestContextOwner() override { DigestContextOwner::Release(); }

    int32_t Start() override {
        if (!ctx_) ctx_ = new (std::nothrow) Ctx();
        if (!ctx_) return 0;
        Begin();
        return 1;
    }
    void Release() override {
        if (!ctx_) return;
        SecureWipe(ctx_, sizeof *ctx_);
        delete ctx_;
        ctx_ = nullptr;
    }

protected:
    virtual void Begin() = 0;
    Ctx* ctx_ = nullptr;
};

// One digest over a context type: Init, Feed (length > 0) and Final, which
// writes kLength bytes; Hmac when kHasHmac.
template <typename Traits> class DigestClass : public DigestContextOwner<typename Traits::Ctx> {
    using Base = DigestContextOwner<typename Traits::Ctx>;

public:
    DigestClass() : Base(Traits::kBlock, Traits::kLength) {}
    int32_t SetInput(const uint8_t* data, int32_t length) override {
        if (!this->ctx_) return 0;
        if (data && length > 0) Traits::Feed(this->ctx_, data, length);
        return 1;
    }
    int32_t Process(uint8_t* output) override {
        if (!this->ctx_) return -1;
        Finish(output);
        Begin();
        return Traits::kLength;
    }
    void Hmac(const uint8_t* key, int32_t keyLength, const uint8_t* data, int32_t dataLength, uint8_t* output,
              int32_t outputLength) const override {
        if constexpr (Traits::kHasHmac) Traits::Hmac(key, keyLength, data, dataLength, output, outputLength);
    }
    bool HasHmac() const override { return Traits::kHasHmac; }
    int64_t OutputBound(int32_t) const override { return Traits::kLength; }

protected:
    void Begin() override {
        SecureWipe(this->ctx_, sizeof *this->ctx_);
        Traits::Init(this->ctx_);
    }
    virtual void Finish(uint8_t* output) { Traits::Final(this->ctx_, output); }
};

struct Md5Traits {
    using Ctx = Md5Context;
    static constexpr int32_t kBlock = 16, kLength = 16;
    static constexpr bool kHasHmac = false;
    static void Init(Ctx* c) { Md5_Init(c); }
    static void Feed(Ctx* c, const uint8_t* p, int32_t n) { Md5_Update(c, p, uint32_t(n)); }
    static void Final(Ctx* c, uint8_t* out) {
        Md5_Final(c);
        std::memcpy(out, c->digest, 16);
    }
};

struct Sha1Traits {
    using Ctx = Sha1Context;
    static constexpr int32_t kBlock = 64, kLength = 20;
    static constexpr bool kHasHmac = true;
    static constexpr auto Hmac = Sha1_Hmac;
    static void Init(Ctx* c) { Sha1_Begin(c); }
    static void Feed(Ctx* c, const uint8_t* p, int32_t n) { Sha1_Hash(c, p, n); }
    static void Final(Ctx* c, uint8_t* out) { Sha1_End(c, out); }
};

struct Ripemd160Traits {
    using Ctx = Ripemd160Context;
    static constexpr int32_t kBlock = 64, kLength = 20;
    static constexpr bool kHasHmac = true;
    static constexpr auto Hmac = Ripemd160_Hmac;
    static void Init(Ctx* c) { Ripemd160_Init(c); }
    static void Feed(Ctx* c, const uint8_t* p, int32_t n) { Ripemd160_Update(c, p, uint32_t(n)); }
    static void Final(Ctx* c, uint8_t* out) { Ripemd160_Final(out, c); }
};

struct WhirlpoolTraits {
    using Ctx = WhirlpoolContext;
    static constexpr int32_t kBlock = 64, kLength = 64;
    static constexpr bool kHasHmac = true;
    static constexpr auto Hmac = Whirlpool_Hmac;
    static void Init(Ctx* c) { Whirlpool_Init(c); }
    static void Feed(Ctx* c, const uint8_t* p, int32_t n) {
        if (n > 0) Whirlpool_AddBytes(c, p, uint32_t(n));
    }
    static void Final(Ctx* c, uint8_t* out) { Whirlpool_Finalize(c, out); }
};

using Sha1Digest = DigestClass<Sha1Traits>;
using Ripemd160Digest = DigestClass<Ripemd160Traits>;
using WhirlpoolDigest = DigestClass<WhirlpoolTraits>;

// MD5 with its two raw forms: SetInput with length -1 runs the compression
// function once over 64 bytes of the data (which must hold them) without
// counting them, and a block size option of -1 makes Process give the
// running state without the final padding.
class Md5Digest final : public DigestClass<Md5Traits> {
public:
    int32_t SetInput(const uint8_t* data, int32_t length) override {
        if (!ctx_) return 0;
        if (length == -1 && data) {
            Md5_TransformBytes(ctx_, data, 64);
            return 1;
        }
        return DigestClass::SetInput(data, length);
    }

protected:
    void Finish(uint8_t* output) override {
        if (blockSize_ == -1) {
            Md5_FinalRaw(ctx_);
        } else {
            Md5_Final(ctx_);
        }
        std::memcpy(output, ctx_->digest, 16);
    }
};

// SHA-2: the block size option is the digest size in bytes (28, 32, 48 or
// 64). Any SetOption restarts the message; another size leaves the digest
// unusable: it takes no data and Process fails.
class Sha2Digest final : public DigestContextOwner<Sha2Context> {
public:
    explicit Sha2Digest(int32_t size) : DigestContextOwner(size, size) {}
    int32_t SetInput(const uint8_t* data, int32_t length) override {
        if (!Usable()) return 0;
        if (data && length > 0) Sha2_Hash(data, uint32_t(length), ctx_);
        return 1;
    }
    int32_t Process(uint8_t* output) override {
        if (!Usable()) return -1;
        const int32_t n = ctx_->digestLength;
        Sha2_End(output, ctx_);
        Begin();
        return n;
    }
    void SetOption(uint32_t option, int32_t value, const uint8_t* bytes, int32_t length) override {
        CipherAlgorithm::SetOption(option, value, bytes, length);
        if (ctx_) Begin();
        if (Sha2_DigestLength(SizeBits()) > 0) outputSize_ = blockSize_;
    }
    void Hmac(const uint8_t* key, int32_t keyLength, const uint8_t* data, int32_t dataLength, uint8_t* output,
              int32_t outputLength) const override {
        switch (blockSize_) {
            case 28: Sha2_Hmac224(key, keyLength, data, dataLength, output, outputLength); break;
            case 32: Sha2_Hmac256(key, keyLength, data, dataLength, output, outputLength); break;
            case 48: Sha2_Hmac384(key, keyLength, data, dataLength, output, outputLength); break;
            case 64: Sha2_Hmac512(key, keyLength, data, dataLength, output, outputLength); break;
            default: break;
        }
    }
    bool HasHmac() const override { return Sha2_DigestLength(SizeBits()) > 0; }
    int64_t OutputBound(int32_t) const override { return 64; }

private:
    // The block size as a bit count Sha2_Begin takes (224, 256, 384, 512),
    // or 0 for any other block size.
    int32_t SizeBits() const {
        return blockSize_ == 28 || blockSize_ == 32 || blockSize_ == 48 || blockSize_ == 64 ? blockSize_ * 8 : 0;
    }
    bool Usable() const { return ctx_ && Sha2_DigestLength(ctx_->digestLength) > 0; }
    void Begin() override {
        SecureWipe(ctx_, sizeof *ctx_);
        if (Sha2_Begin(SizeBits(), ctx_) != 1) ctx_->digestLength = 0;  // inert
    }
};

// Hashes of the whole stored input.
class NtHashDigest final : public CipherAlgorithm {
public:
    NtHashDigest() : CipherAlgorithm(-1, 16) {}
    int32_t SetInput(const uint8_t* data, int32_t length) override {
        const int32_t r = CipherAlgorithm::SetInput(data, length);
        outputSize_ = 16;
        return r;
    }
    int32_t Process(uint8_t* output) override {
        NtHash_Compute(input_, inputLength_, output);
        return 16;
    }
    int64_t OutputBound(int32_t) const override { return 16; }
};

class MysqlHashDigest final : public CipherAlgorithm {
public:
    MysqlHashDigest() : CipherAlgorithm(-1, 8) {}
    int32_t SetInput(const uint8_t* data, int32_t length) override {
        const int32_t r = CipherAlgorithm::SetInput(data, length);
        outputSize_ = 8;
        return r;
    }
    // An empty input writes nothing.
    int32_t Process(uint8_t* output) override {
        if (inputLength_ > 0) MysqlHash_Compute(output, input_, inputLength_);
        return 8;
    }
    int64_t OutputBound(int32_t) const override { return 8; }
};

// Encodes while the encrypt flag is set, decodes otherwise.
class Base64Codec final : public CipherAlgorithm {
public:
    Base64Codec() : CipherAlgorithm(0, 0) {}
    int32_t Process(uint8_t* output) override {
        if (OutputBound(inputLength_) > INT32_MAX - 1) return -1;
        if (encrypt_) return Base64_Encode(reinterpret_cast<char*>(output), input_, inputLength_);
        return Base64_Decode(output, reinterpret_cast<const char*>(input_), inputLength_);
    }
    int32_t GetOption(uint32_t option) const override {
        if (option != kCipherOptOutputSize) return CipherAlgorithm::GetOption(option);
        const int64_t n = OutputBound(inputLength_);
        return n > INT32_MAX - 1 ? 0 : int32_t(n);
    }
    int64_t OutputBound(int32_t n) const override {
        if (n <= 0) return 0;
        return encrypt_ ? 4 * ((int64_t(n) + 2) / 3) : 3 * ((int64_t(n) + 3) / 4);
    }
};

}  // namespace

CipherAlgorithm* Cipher_NewDigestClass(int32_t id) {
    switch (id) {
        case kCipherSha1: return new (std::nothrow) Sha1Digest();
        case kCipherMd5: return new (std::nothrow) Md5Digest();
        case kCipherBase64: return new (std::nothrow) Base64Codec();
        case kCipherRipemd160: return new (std::nothrow) Ripemd160Digest();
        case kCipherSha2:
        case kCipherSha224: return new (std::nothrow) Sha2Digest(28);
        case kCipherSha256: return new (std::nothrow) Sha2Digest(32);
        case kCipherSha384: return new (std::nothrow) Sha2Digest(48);
        case kCipherSha512: return new (std::nothrow) Sha2Digest(64);
        case kCipherNtHash: return new (std::nothrow) NtHashDigest();
        case kCipherWhirlpool: return new (std::nothrow) WhirlpoolDigest();
        case kCipherMysqlHash: return new (std::nothrow) MysqlHashDigest();
        default: return nullptr;
    }
}
