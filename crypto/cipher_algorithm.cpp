/*
 * Supplies the base behaviour of the cipher objects: byte copies that end in an extra zero byte
 * and are wiped before they are freed, storage of the key, input, IV and options, and a
 * KeyingChanged call whenever the key, mode word or direction changes. The factory tries the
 * cipher classes first, then the digest classes, and starts the result. PBKDF2 runs on a class's
 * Hmac and derives its output one h-byte block at a time through a single object.
 */
#include "crypto/cipher_algorithm.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "crypto/cipher_classes.h"
#include "crypto/primitives/secure_wipe.h"

// A negative length copies nothing and gives a buffer holding a single zero byte. With a length of
// 0, bytes is never read. The result is null only when malloc fails.
uint8_t* Cipher_CopyBytes(const uint8_t* bytes, int32_t length) {
    if (length < 0) length = 0;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size_t(length) + 1));
    if (!copy) return nullptr;
    if (length > 0) std::memcpy(copy, bytes, size_t(length));
    copy[length] = 0;
    return copy;
}

// Wipes length + 1 bytes, which covers the zero byte added by Cipher_CopyBytes. The caller must
// pass the same length that was used for the copy.
void Cipher_FreeBytes(uint8_t* bytes, int32_t length) {
    if (!bytes) return;
    SecureWipe(bytes, size_t(length > 0 ? length : 0) + 1);
    std::free(bytes);
}

CipherAlgorithm::CipherAlgorithm(int32_t blockSize, int32_t outputSize)
    : outputSize_(outputSize), blockSize_(blockSize) {}

CipherAlgorithm::~CipherAlgorithm() {
    Cipher_FreeBytes(key_, keyLength_);
    Cipher_FreeBytes(input_, inputLength_);
    // The IV comes from calloc without a trailing byte, so it is wiped over exactly ivLength_
    // bytes rather than through Cipher_FreeBytes.
    if (iv_) {
        SecureWipe(iv_, size_t(ivLength_));
        std::free(iv_);
    }
}

int32_t CipherAlgorithm::SetKey(const uint8_t* key, int32_t length) {
    // KeyingChanged runs even when the copy fails, so a cached schedule never outlives the key it
    // was built from.
    if (!key || length < 0) length = 0;
    Cipher_FreeBytes(key_, keyLength_);
    key_ = Cipher_CopyBytes(key, length);
    keyLength_ = key_ ? length : 0;
    KeyingChanged();
    return key_ ? 1 : 0;
}

int32_t CipherAlgorithm::SetInput(const uint8_t* data, int32_t length) {
    if (!data || length < 0) length = 0;
    Cipher_FreeBytes(input_, inputLength_);
    input_ = Cipher_CopyBytes(data, length);
    inputLength_ = input_ ? length : 0;
    // For example, a 10-byte input makes GetOption(6) report 10 until the next SetInput.
    outputSize_ = inputLength_;
    return input_ ? 1 : 0;
}

int32_t CipherAlgorithm::Start() { return 1; }

void CipherAlgorithm::Release() {}

void CipherAlgorithm::SetOption(uint32_t option, int32_t value, const uint8_t* bytes, int32_t length) {
    switch (option) {
        case kCipherOptMode:
            modeWord_ = value;
            KeyingChanged();
            break;
        case kCipherOptBlockSize: blockSize_ = value; break;
        case kCipherOptIv: {
            // A value of 0 with no bytes still clears the IV and then builds an all-zero one of
            // block-size length.
            if (!bytes && value != 0) break;  // a number is not IV bytes
            if (iv_) {
                SecureWipe(iv_, size_t(ivLength_));
                std::free(iv_);
                iv_ = nullptr;
                ivLength_ = 0;
            }
            // A block size that no cipher step uses gets no IV.
            if (blockSize_ <= 0 || blockSize_ > kCipherMaxBlockSize) break;
            // With a block size of 16, 8 given bytes fill the first 8 and leave the other 8 zero.
            // With 20 given bytes, only the first 16 are copied.
            iv_ = static_cast<uint8_t*>(std::calloc(size_t(blockSize_), 1));
            if (!iv_) break;
            ivLength_ = blockSize_;
            if (bytes && length > 0) std::memcpy(iv_, bytes, size_t(length < ivLength_ ? length : ivLength_));
            break;
        }
        default: break;
    }
}

int32_t CipherAlgorithm::GetOption(uint32_t option) const {
    switch (option) {
        case kCipherOptMode: return modeWord_;
        case kCipherOptBlockSize: return blockSize_;
        case kCipherOptKeyLength: return keyLength_;
        case kCipherOptIv: return iv_ ? 1 : 0;
        case kCipherOptInputLength: return inputLength_;
        case kCipherOptOutputSize: return outputSize_;
        default: return 0;
    }
}

void CipherAlgorithm::Hmac(const uint8_t*, int32_t, const uint8_t*, int32_t, uint8_t*, int32_t) const {}

void CipherAlgorithm::SetEncrypt(uint8_t flag) {
    // Setting the same flag again returns early, so a cached schedule survives.
    if (flag == encrypt_) return;
    encrypt_ = flag;
    KeyingChanged();
}

int32_t CipherAlgorithm::Transform(const uint8_t* in, int32_t length, uint8_t* out) {
    SetInput(in, length);
    return Process(out);
}

bool CipherAlgorithm::ChainEncrypt(uint8_t*, const uint8_t*, int32_t, uint8_t*) { return false; }

bool CipherAlgorithm::ChainFeedback(uint8_t*, const uint8_t*, int32_t, uint8_t*, bool) { return false; }

// A negative length gives 0.
int64_t CipherAlgorithm::OutputBound(int32_t inputLength) const { return inputLength > 0 ? inputLength : 0; }

CipherAlgorithm* Cipher_CreateAlgorithm(int32_t family, int32_t id) {
    if (family != kCipherFamily) return nullptr;
    CipherAlgorithm* a = Cipher_NewCipherClass(id);
    // An id is looked up as a digest only when no cipher class takes it.
    if (!a) a = Cipher_NewDigestClass(id);
    if (!a) return nullptr;
    // The object is handed out whatever Start reports: a digest without its
    // context fails each Process instead.
    a->Start();
    return a;
}

namespace {

// One object per derivation; the HMAC runs through it.
struct Pbkdf2Object {
    CipherAlgorithm* a;
    explicit Pbkdf2Object(int32_t family, int32_t id) : a(Cipher_CreateAlgorithm(family, id)) {}
    ~Pbkdf2Object() { delete a; }
    int32_t BlockLength() const { return a ? a->GetOption(kCipherOptOutputSize) : 0; }
    // h is capped at 64 because u, next and block are 64-byte buffers.
    bool Usable() const { return a && a->HasHmac() && BlockLength() > 0 && BlockLength() <= 64; }
};

// U1 ^ ... ^ Uc of block `index` into h bytes of out.
bool Pbkdf2Block(const Pbkdf2Object& o, const uint8_t* password, int32_t passwordLength, const uint8_t* salt,
                 int32_t saltLength, int32_t iterations, uint8_t* out, uint32_t index) {
    if (!o.Usable() || saltLength < 0 || (saltLength > 0 && !salt)) return false;
    const int32_t h = o.BlockLength();
    std::vector<uint8_t> first;
    try {
        first.resize(size_t(saltLength) + 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (saltLength > 0) std::memcpy(first.data(), salt, size_t(saltLength));
    // INT(i): the block index as four big-endian bytes.
    first[size_t(saltLength)] = uint8_t(index >> 24);
    first[size_t(saltLength) + 1] = uint8_t(index >> 16);
    first[size_t(saltLength) + 2] = uint8_t(index >> 8);
    first[size_t(saltLength) + 3] = uint8_t(index);
    uint8_t u[64], next[64];
    std::memset(u, 0, sizeof u);
    // U1 = HMAC(password, salt || INT(index)). Each later round takes U(j) = HMAC(password,
    // U(j-1)) and xors it into out. An iterations value of 1 or less leaves U1 alone.
    o.a->Hmac(password, passwordLength, first.data(), int32_t(first.size()), u, h);
    std::memcpy(out, u, size_t(h));
    for (int32_t j = 2; j <= iterations; ++j) {
        o.a->Hmac(password, passwordLength, u, h, next, h);
        std::memcpy(u, next, size_t(h));
        for (int32_t k = 0; k < h; ++k) out[k] ^= u[k];
    }
    SecureWipe(u, sizeof u);
    SecureWipe(next, sizeof next);
    return true;
}

}  // namespace

int32_t Cipher_Pbkdf2Block(int32_t family, int32_t id, const uint8_t* password, int32_t passwordLength,
                           const uint8_t* salt, int32_t saltLength, int32_t iterations, uint8_t* blockOutput,
                           uint32_t index) {
    Pbkdf2Object o(family, id);
    return Pbkdf2Block(o, password, passwordLength, salt, saltLength, iterations, blockOutput, index) ? 1 : 0;
}

int32_t Cipher_Pbkdf2(int32_t family, int32_t id, const uint8_t* password, int32_t passwordLength, const uint8_t* salt,
                      int32_t saltLength, int32_t iterations, uint8_t* output, int32_t outputLength) {
    Pbkdf2Object o(family, id);
    if (!o.Usable() || outputLength < 1 || !output) return 0;
    const int32_t h = o.BlockLength();
    uint8_t block[64];
    uint32_t index = 1;
    // done is 64-bit, so adding h near the int32 limit cannot overflow. With h = 20 and an output
    // length of 50, blocks 1, 2 and 3 supply 20, 20 and 10 bytes.
    for (int64_t done = 0; done < outputLength; done += h, ++index) {
        if (!Pbkdf2Block(o, password, passwordLength, salt, saltLength, iterations, block, index)) {
            // The partial block is wiped on failure as well.
            SecureWipe(block, sizeof block);
            return 0;
        }
        const int64_t take = outputLength - done < h ? outputLength - done : h;
        std::memcpy(output + done, block, size_t(take));
    }
    SecureWipe(block, sizeof block);
    return 1;
}
