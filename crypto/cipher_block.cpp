// The block and stream cipher classes: DES, Rijndael, RC4, AES, CAST-128,
// Twofish, Blowfish and Serpent. All share one loop: the input goes in steps
// of the block size option n; a last step shorter than n is enciphered as if
// zero-padded to n and cut back to its length.
//
// Soundness rules of this loop (the primitives would otherwise be driven
// outside what they define):
// - n must be a positive multiple of the cipher's own block (and at most
//   kCipherMaxBlockSize); a step of several blocks enciphers every block of
//   it, so no input byte ever reaches the output unenciphered;
// - a key that the primitive's key set-up refuses, or no key at all, fails
//   Process instead of enciphering under an all-zero schedule;
// - AES CBC and CFB need an IV of 16 bytes or more.
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/cipher_classes.h"
#include "crypto/primitives/aes.h"
#include "crypto/primitives/blowfish.h"
#include "crypto/primitives/cast128.h"
#include "crypto/primitives/des.h"
#include "crypto/primitives/rc4.h"
#include "crypto/primitives/rijndael.h"
#include "crypto/primitives/secure_wipe.h"
#include "crypto/primitives/serpent.h"
#include "crypto/primitives/twofish.h"

namespace {

class BlockCipherClass : public CipherAlgorithm {
public:
    explicit BlockCipherClass(int32_t nativeBlock) : CipherAlgorithm(nativeBlock, nativeBlock), native_(nativeBlock) {}

    int32_t Process(uint8_t* output) override { return Transform(input_, inputLength_, output); }
    int32_t Transform(const uint8_t* in, int32_t length, uint8_t* out) override;
    bool Blockwise() const override { return modeWord_ == kCipherModeEcb; }
    bool ChainEncrypt(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out) override;
    bool ChainFeedback(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out, bool encrypting) override;

protected:
    void KeyingChanged() override {
        if (scheduled_) WipeSchedule();
        scheduled_ = false;
    }
    virtual bool AcceptsMode(int32_t word) const { return word == kCipherModeEcb; }
    virtual bool NeedsIv() const { return false; }
    // Builds the schedule from the key for the current direction and mode
    // word; false when the key set-up refuses the key.
    virtual bool BuildSchedule() = 0;
    virtual void WipeSchedule() = 0;
    // Around one Transform call (state that lives for one call only).
    virtual void BeginCall() {}
    virtual void EndCall() {}
    // Enciphers or deciphers `length` bytes, a multiple of the block size
    // option; `in` may equal `out`.
    virtual void Run(const uint8_t* in, int32_t length, uint8_t* out) = 0;
    // CBC encryption over whole steps (ChainEncrypt after the checks).
    virtual void RunChained(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out) {
        const int32_t n = blockSize_;
        for (int32_t i = 0; i < length; i += n) {
            for (int32_t k = 0; k < n; ++k) chain[k] ^= in[i + k];
            Run(chain, n, out + i);
            std::memcpy(chain, out + i, size_t(n));
        }
    }

    // CFB over whole steps (ChainFeedback after the checks).
    virtual void RunFeedback(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out, bool encrypting) {
        const int32_t n = blockSize_;
        for (int32_t i = 0; i < length; i += n) {
            Run(chain, n, out + i);
            for (int32_t k = 0; k < n; ++k) out[i + k] ^= in[i + k];
            std::memcpy(chain, encrypting ? out + i : in + i, size_t(n));
        }
    }

    const int32_t native_;

private:
    // The checks of every call: mode word, block size, IV, key schedule.
    bool Ready();

    bool scheduled_ = false;
    bool usable_ = false;
};

bool BlockCipherClass::Ready() {
    if (!AcceptsMode(modeWord_)) return false;
    const int32_t n = blockSize_;
    if (n <= 0 || n > kCipherMaxBlockSize || n % native_ != 0) return false;
    if (NeedsIv() && (!iv_ || ivLength_ < 16)) return false;
    if (!scheduled_) {
        usable_ = keyLength_ > 0 && BuildSchedule();
        scheduled_ = true;
    }
    return usable_;
}

bool BlockCipherClass::ChainEncrypt(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out) {
    if (!Blockwise() || !encrypt_ || !Ready() || length <= 0 || length % blockSize_ != 0) return false;
    BeginCall();
    RunChained(chain, in, length, out);
    EndCall();
    return true;
}

bool BlockCipherClass::ChainFeedback(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out, bool encrypting) {
    if (!Blockwise() || !encrypt_ || !Ready() || length <= 0 || length % blockSize_ != 0) return false;
    BeginCall();
    RunFeedback(chain, in, length, out, encrypting);
    EndCall();
    return true;
}

int32_t BlockCipherClass::Transform(const uint8_t* in, int32_t length, uint8_t* out) {
    if (!Ready()) return -1;
    if (length <= 0 || !in) return 0;
    const int32_t n = blockSize_;

    const int32_t rest = length % n;
    const int32_t whole = length - rest;
    BeginCall();
    if (whole > 0) Run(in, whole, out);
    int32_t done = whole;
    if (rest > 0) {
        uint8_t small[256];
        uint8_t* tail = n <= int32_t(sizeof small) ? small : static_cast<uint8_t*>(std::malloc(size_t(n)));
        if (tail) {
            std::memcpy(tail, in + whole, size_t(rest));
            std::memset(tail + rest, 0, size_t(n - rest));
            Run(tail, n, tail);
            std::memcpy(out + whole, tail, size_t(rest));
            SecureWipe(tail, size_t(n));
            if (tail != small) std::free(tail);
            done = length;
        }
    }
    EndCall();
    return done;
}

// Bits of a key length, or 0 when it does not fit.
int32_t KeyBits(int32_t keyLength) { return keyLength > 0 && keyLength <= (1 << 20) ? keyLength * 8 : 0; }

class AesCipher final : public BlockCipherClass {
public:
    AesCipher() : BlockCipherClass(16) {}
    ~AesCipher() override { WipeSchedule(); }

protected:
    bool AcceptsMode(int32_t w) const override {
        return w == kCipherModeEcb || w == kCipherModeCbc || w == kCipherModeCfb;
    }
    bool NeedsIv() const override { return modeWord_ != kCipherModeEcb; }
    bool BuildSchedule() override {
        std::memset(&ctx_, 0, sizeof ctx_);
        // CFB runs the forward cipher in both directions.
        const bool forward = encrypt_ != 0 || modeWord_ == kCipherModeCfb;
        return (forward ? Aes_SetKeyEnc(&ctx_, key_, keyLength_) : Aes_SetKeyDec(&ctx_, key_, keyLength_)) == 1;
    }
    void WipeSchedule() override { SecureWipe(&ctx_, sizeof ctx_); }
    void Run(const uint8_t* in, int32_t length, uint8_t* out) override {
        const int mode = modeWord_ == kCipherModeEcb   ? kAesModeEcb
                         : modeWord_ == kCipherModeCbc ? kAesModeCbc
                                                       : kAesModeCfb128;
        uint8_t unused[16] = {};
        uint8_t* chain = mode == kAesModeEcb ? unused : iv_;
        if (encrypt_) {
            Aes_EncryptMode(&ctx_, mode, in, length, out, chain);
        } else {
            Aes_DecryptMode(&ctx_, mode, in, length, out, chain);
        }
    }
    // One AES block per step: the primitive's own CBC loop.
    void RunChained(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out) override {
        if (blockSize_ != 16) return BlockCipherClass::RunChained(chain, in, length, out);
        Aes_EncryptMode(&ctx_, kAesModeCbc, in, length, out, chain);
    }

private:
    AesContext ctx_{};
};

// The Rijndael reference interface: the key instance is built from the key
// for one direction; the cipher instance (mode and chaining block) starts
// from a zero IV at every call and runs on through the whole call, in both
// directions.
class RijndaelCipher final : public BlockCipherClass {
public:
    RijndaelCipher() : BlockCipherClass(16) {}
    ~RijndaelCipher() override {
        WipeSchedule();
        SecureWipe(&cipher_, sizeof cipher_);
    }

protected:
    bool AcceptsMode(int32_t w) const override {
        return w == kCipherModeEcb || w == kCipherModeCbc || w == kCipherModeCfb;
    }
    bool BuildSchedule() override {
        std::memset(&key_instance_, 0, sizeof key_instance_);
        const int32_t bits = KeyBits(keyLength_);
        if (bits != 128 && bits != 192 && bits != 256) return false;
        const int direction = encrypt_ ? kRijndaelDirEncrypt : kRijndaelDirDecrypt;
        return Rijndael_MakeKey(&key_instance_, direction, bits, key_) == kRijndaelOk;
    }
    void WipeSchedule() override { SecureWipe(&key_instance_, sizeof key_instance_); }
    void BeginCall() override {
        const int mode = modeWord_ == kCipherModeEcb   ? kRijndaelModeEcb
                         : modeWord_ == kCipherModeCbc ? kRijndaelModeCbc
                                                       : kRijndaelModeCfb1;
        Rijndael_CipherInit(&cipher_, mode, nullptr);
    }
    void EndCall() override { SecureWipe(&cipher_, sizeof cipher_); }
    void Run(const uint8_t* in, int32_t length, uint8_t* out) override {
        // Pieces whose bit count fits the interface's int.
        constexpr int32_t kPiece = 1 << 24;
        while (length > 0) {
            const int32_t m = length < kPiece ? length : kPiece;
            if (encrypt_) {
                Rijndael_BlockEncrypt(&cipher_, &key_instance_, in, m * 8, out);
                // The encrypting CBC loop does not carry its chaining block
                // back into the instance; carry it here so that the chain
                // runs on as it does when deciphering.
                if (cipher_.mode == kRijndaelModeCbc) std::memcpy(cipher_.iv, out + m - 16, 16);
            } else {
                Rijndael_BlockDecrypt(&cipher_, &key_instance_, in, m * 8, out);
            }
            in += m;
            out += m;
            length -= m;
        }
    }

private:
    RijndaelKeyInstance key_instance_{};
    RijndaelCipherInstance cipher_{};
};

// A cipher whose step enciphers each of its blocks with the primitive's
// block function: Traits give the context, the block length, the key set-up
// (true when the key is taken) and the two block functions.
template <typename Traits> class EcbCipher final : public BlockCipherClass {
public:
    EcbCipher() : BlockCipherClass(Traits::kBlock) {}
    ~EcbCipher() override { WipeSchedule(); }

protected:
    bool BuildSchedule() override { return Traits::SetKey(&ctx_, key_, keyLength_); }
    void WipeSchedule() override { SecureWipe(&ctx_, sizeof ctx_); }
    void Run(const uint8_t* in, int32_t length, uint8_t* out) override {
        for (int32_t i = 0; i < length; i += Traits::kBlock) {
            if (encrypt_) {
                Traits::Encrypt(ctx_, in + i, out + i);
            } else {
                Traits::Decrypt(ctx_, in + i, out + i);
            }
        }
    }

private:
    typename Traits::Ctx ctx_{};
};

struct DesTraits {
    using Ctx = DesContext;
    static constexpr int32_t kBlock = 8;
    static bool SetKey(Ctx* c, const uint8_t* key, int32_t length) { return Des_SetKey(c, key, length) == 1; }
    static void Encrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Des_EncryptBlock(&c, in, out); }
    static void Decrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Des_DecryptBlock(&c, in, out); }
};

// Blowfish keys of 8 to 56 bytes; the set-up refuses others.
struct BlowfishTraits {
    using Ctx = BlowfishContext;
    static constexpr int32_t kBlock = 8;
    static bool SetKey(Ctx* c, const uint8_t* key, int32_t length) { return Blowfish_SetKey(key, length, 0, c) == 1; }
    static void Encrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Blowfish_Encrypt(in, out, &c); }
    static void Decrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Blowfish_Decrypt(in, out, &c); }
};

struct Cast128Traits {
    using Ctx = Cast128Context;
    static constexpr int32_t kBlock = 8;
    static bool SetKey(Ctx* c, const uint8_t* key, int32_t length) { return Cast128_SetKey(c, length, key) == 1; }
    static void Encrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Cast128_Encrypt(in, out, &c); }
    static void Decrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Cast128_Decrypt(in, out, &c); }
};

struct SerpentTraits {
    using Ctx = SerpentContext;
    static constexpr int32_t kBlock = 16;
    static bool SetKey(Ctx* c, const uint8_t* key, int32_t length) { return Serpent_SetKey(key, length, c) == 1; }
    static void Encrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Serpent_Encrypt(in, out, &c); }
    static void Decrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Serpent_Decrypt(in, out, &c); }
};

// Twofish takes the key length in bits.
struct TwofishTraits {
    using Ctx = TwofishContext;
    static constexpr int32_t kBlock = 16;
    static bool SetKey(Ctx* c, const uint8_t* key, int32_t length) {
        const int32_t bits = KeyBits(length);
        return bits > 0 && Twofish_SetKey(c, key, bits) == 1;
    }
    static void Encrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Twofish_Encrypt(&c, in, out); }
    static void Decrypt(const Ctx& c, const uint8_t* in, uint8_t* out) { Twofish_Decrypt(&c, in, out); }
};

// RC4: the scheduled state is kept; every call starts the keystream afresh
// from it, and the keystream runs on through the steps of that call.
class Rc4Cipher final : public BlockCipherClass {
public:
    Rc4Cipher() : BlockCipherClass(1) { blockSize_ = outputSize_ = 16; }
    ~Rc4Cipher() override {
        WipeSchedule();
        SecureWipe(&work_, sizeof work_);
    }
    bool Blockwise() const override { return false; }

protected:
    bool BuildSchedule() override {
        Rc4_Clear(&schedule_);
        Rc4_AddKey(key_, keyLength_, &schedule_);
        Rc4_Schedule(&schedule_);
        return true;
    }
    void WipeSchedule() override { SecureWipe(&schedule_, sizeof schedule_); }
    void BeginCall() override { work_ = schedule_; }
    void EndCall() override { SecureWipe(&work_, sizeof work_); }
    void Run(const uint8_t* in, int32_t length, uint8_t* out) override {
        if (in != out) std::memmove(out, in, size_t(length));
        Rc4_Crypt(out, length, &work_);
    }

private:
    Rc4State schedule_{};
    Rc4State work_{};
};

}  // namespace

CipherAlgorithm* Cipher_NewCipherClass(int32_t id) {
    switch (id) {
        case kCipherDes: return new (std::nothrow) EcbCipher<DesTraits>();
        case kCipherRijndael: return new (std::nothrow) RijndaelCipher();
        case kCipherRc4: return new (std::nothrow) Rc4Cipher();
        case kCipherAes: return new (std::nothrow) AesCipher();
        case kCipherCast128: return new (std::nothrow) EcbCipher<Cast128Traits>();
        case kCipherTwofish: return new (std::nothrow) EcbCipher<TwofishTraits>();
        case kCipherBlowfish: return new (std::nothrow) EcbCipher<BlowfishTraits>();
        case kCipherSerpent: return new (std::nothrow) EcbCipher<SerpentTraits>();
        default: return nullptr;
    }
}
