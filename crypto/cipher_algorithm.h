// Cipher algorithm objects: every cipher, digest and encoding that a script
// can reach is a CipherAlgorithm made by number through one factory,
// Cipher_CreateAlgorithm. The classes are thin adapters over the primitives of
// crypto/primitives/: each keeps copies of its key, input and IV and computes
// on Process; the key schedule a block or stream class derives from its key
// is kept between calls and rebuilt whenever the key, the direction or the
// mode word changes, so each call computes exactly what a fresh schedule
// would give.
//
// Usage: Cipher_CreateAlgorithm (the object comes back started), then SetKey,
// SetOption, SetEncrypt and SetInput in any order, then Process; SetInput and
// Process may repeat. Destroying the object wipes every key, IV, input and
// round-key copy it holds.
#pragma once

#include <cstddef>
#include <cstdint>

enum CipherAlgorithmId : int32_t {
    kCipherDes = 1,
    kCipherRijndael = 2,
    kCipherSha1 = 3,
    kCipherRc4 = 4,
    kCipherMd5 = 5,
    kCipherAes = 6,
    kCipherBase64 = 7,
    kCipherRipemd160 = 8,
    kCipherSha2 = 9,  // SHA-224 until option 2 selects another size
    kCipherSha224 = 10,
    kCipherSha256 = 11,
    kCipherSha384 = 12,
    kCipherSha512 = 13,
    kCipherNtHash = 15,
    kCipherCast128 = 16,
    kCipherTwofish = 17,
    kCipherBlowfish = 18,
    kCipherSerpent = 19,
    kCipherWhirlpool = 20,
    kCipherMysqlHash = 21,
};

// The only algorithm family.
constexpr int32_t kCipherFamily = 1;

enum CipherOptionId : uint32_t {
    kCipherOptMode = 1,         // CipherModeWord
    kCipherOptBlockSize = 2,    // step length of the block loop; SHA-2: the digest size
    kCipherOptKeyLength = 3,    // read only
    kCipherOptIv = 4,           // IV bytes (block-size bytes, zero-extended)
    kCipherOptInputLength = 5,  // read only
    kCipherOptOutputSize = 6,   // read only: bytes that Process writes
};

enum CipherModeWord : int32_t {
    kCipherModeEcb = 1,
    kCipherModeCfb = 2,  // AES: 128-bit feedback; Rijndael: 1-bit feedback
    kCipherModeCbc = 5,
};

// Largest block size option a cipher class runs with (and largest IV a crypt
// context keeps); larger values make Process fail.
constexpr int32_t kCipherMaxBlockSize = 1 << 20;

class CipherAlgorithm {
public:
    CipherAlgorithm(int32_t blockSize, int32_t outputSize);
    CipherAlgorithm(const CipherAlgorithm&) = delete;
    CipherAlgorithm& operator=(const CipherAlgorithm&) = delete;

    // Stores a copy of the key (a negative length counts as 0). 1, or 0 when
    // the copy cannot be had (the key is then none, its length 0).
    virtual int32_t SetKey(const uint8_t* key, int32_t length);
    // Stores a copy of the input and sets the output size to its length; 1 or
    // 0 as SetKey. The digest classes feed the bytes to their digest instead.
    virtual int32_t SetInput(const uint8_t* data, int32_t length);
    // Writes the result into output (room for GetOption(6) bytes, and for
    // OutputBound of the input) and returns its byte count, or -1 on failure
    // (a refused mode word, block size or key, a missing IV, a digest without
    // a usable context); output is then untouched.
    virtual int32_t Process(uint8_t* output) = 0;
    // 1; a digest class makes its context here and gives 0 when it cannot.
    virtual int32_t Start();
    // Frees what Start made.
    virtual void Release();
    // Options 1 and 2 store the value; option 4 sets the IV: block-size bytes
    // of zero, overwritten by the first min(length, block size) of `bytes`
    // when given; a value other than 0 without bytes leaves the IV as it is.
    // Options 3, 5, 6 and unknown ids are ignored.
    virtual void SetOption(uint32_t option, int32_t value, const uint8_t* bytes = nullptr, int32_t length = 0);
    // The option's value; option 4 gives 1 when an IV is set and 0 otherwise;
    // unknown ids give 0.
    virtual int32_t GetOption(uint32_t option) const;
    // HMAC of the data under the key with the class's digest, written into the
    // first min(outputLength, digest length) bytes of output. Classes without
    // an HMAC write nothing.
    virtual void Hmac(const uint8_t* key, int32_t keyLength, const uint8_t* data, int32_t dataLength, uint8_t* output,
                      int32_t outputLength) const;
    virtual ~CipherAlgorithm();

    void SetEncrypt(uint8_t flag);

    // SetInput followed by Process, without keeping a copy of the input: the
    // crypt context's form. `in` and `out` may be the same buffer.
    virtual int32_t Transform(const uint8_t* in, int32_t length, uint8_t* out);
    // Most bytes Transform (or Process after SetInput) writes for an input of
    // that length.
    virtual int64_t OutputBound(int32_t inputLength) const;
    // True when Transform over a run of whole blocks equals Transform of each
    // block in turn (a block cipher in ECB): callers may then batch blocks.
    virtual bool Blockwise() const { return false; }
    // CBC encryption with `chain` as the running register over `length`
    // bytes (a multiple of the block size option) for a blockwise algorithm:
    // for each block, chain ^= P, chain := Transform(chain), output chain.
    // False (nothing done) when the algorithm cannot run it in one go; the
    // caller then steps block by block through Transform.
    virtual bool ChainEncrypt(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out);
    // CFB through `chain` the same way, for an algorithm that runs forward:
    // for each block, Q := Transform(chain) xor P, chain := Q when
    // encrypting and P when not. `in` and `out` must not overlap.
    virtual bool ChainFeedback(uint8_t* chain, const uint8_t* in, int32_t length, uint8_t* out, bool encrypting);
    // True when Hmac computes something.
    virtual bool HasHmac() const { return false; }

protected:
    // Called whenever the key, direction or options change (schedules cached
    // by the block classes are dropped here).
    virtual void KeyingChanged() {}

    uint8_t* key_ = nullptr;  // key bytes plus one zero byte
    int32_t keyLength_ = 0;
    uint8_t* input_ = nullptr;  // input bytes plus one zero byte
    int32_t inputLength_ = 0;
    uint8_t encrypt_ = 0;
    int32_t outputSize_ = 0;
    int32_t modeWord_ = kCipherModeEcb;
    int32_t blockSize_ = 0;
    uint8_t* iv_ = nullptr;  // ivLength_ bytes (the block size when it was set)
    int32_t ivLength_ = 0;
};

// A new, started object of the class of `id`, or null for a family other
// than 1, an id that names no class (0, 14, negative, above 21) or lack of
// memory.
CipherAlgorithm* Cipher_CreateAlgorithm(int32_t family, int32_t id);

// PBKDF2 (RFC 8018) with the class's HMAC as the pseudo-random function and
// its output size as the block length h. 1, or 0 when the class has no HMAC,
// the output length is below 1 or memory runs out.
int32_t Cipher_Pbkdf2(int32_t family, int32_t id, const uint8_t* password, int32_t passwordLength, const uint8_t* salt,
                      int32_t saltLength, int32_t iterations, uint8_t* output, int32_t outputLength);
// Block `index` (from 1) of PBKDF2: U1 xor U2 xor ... xor Uc into h bytes of
// blockOutput. 1 or 0 as Cipher_Pbkdf2.
int32_t Cipher_Pbkdf2Block(int32_t family, int32_t id, const uint8_t* password, int32_t passwordLength,
                           const uint8_t* salt, int32_t saltLength, int32_t iterations, uint8_t* blockOutput,
                           uint32_t index);
