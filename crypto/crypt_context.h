// Crypt contexts: an algorithm id, a key and an IV (each kept twice, a
// working copy and the pristine copy that Reset restores), and the algorithm
// object made on first use. Cipher_RunMode runs one of ten chaining modes
// over a buffer; every chunk goes through the algorithm's own operations, so
// every algorithm id (digests and Base64 included) can run in every mode.
//
// The IV length is also the context's block size: the chunk length of modes
// 1 to 8 and the block size option given to the algorithm (for SHA-2 it so
// selects the digest size).
//
// LRW (mode 8) takes its tweak key K from the context's working IV, as XTS
// (mode 9) takes its second key: the tweak of block index I is
// rev(K * rev(I)) in GF(2^128) (GF(2^64) for 8-byte blocks), so block 0 of
// every call is enciphered as in ECB.
#pragma once

#include <cstdint>

#include "crypto/cipher_algorithm.h"

enum CryptChainMode : int32_t {
    kChainWhole = 0,  // the whole input in one call
    kChainEcb = 1,
    kChainCfb = 2,          // CFB through the working IV
    kChainCfbAlt = 3,       // the same
    kChainCfbRegister = 4,  // CFB through the caller's register
    kChainCbc = 5,          // CBC through the working IV
    kChainCbcAlt = 6,       // the same
    kChainCbcRegister = 7,  // CBC through the caller's register
    kChainLrw = 8,
    kChainXts = 9,
};

class CryptContext {
public:
    CryptContext() = default;
    CryptContext(const CryptContext&) = delete;
    CryptContext& operator=(const CryptContext&) = delete;
    virtual ~CryptContext();

    // Clears, then stores family and id, the key (when given with a length
    // above 0; otherwise no key), the IV length and, when given, IV-length
    // bytes of the IV. 0 when a copy cannot be had or the IV length is
    // negative or above kCipherMaxBlockSize (the context is then clear).
    int32_t Setup(int32_t family, int32_t id, const uint8_t* key, int32_t keyLength, int32_t ivLength,
                  const uint8_t* iv);
    // Drops the algorithm object and restores the working key and IV from
    // their pristine copies.
    void Reset();
    // Drops the algorithm object and wipes and frees every copy.
    void Clear();

    uint8_t* workingKey = nullptr;  // keyLength bytes plus a zero byte
    int32_t keyLength = 0;
    uint8_t* pristineKey = nullptr;
    uint8_t* workingIv = nullptr;  // ivLength bytes plus a zero byte
    uint8_t* pristineIv = nullptr;
    int32_t algorithmId = 0;
    int32_t family = 0;
    int32_t ivLength = 0;
    CipherAlgorithm* algorithm = nullptr;  // made by the first processing call
};

// Processes `length` bytes of the buffer in place with the context's
// algorithm, making it first (keyed, block size option = IV length,
// direction = flag) when the context has none. The result's byte count (the
// buffer must hold it), or 0 on failure.
int32_t Cipher_ProcessBlocks(CryptContext* ctx, uint8_t flag, uint8_t* buffer, int32_t length);

// Runs chaining mode `mode` (a CryptChainMode) over `length` input bytes into
// output, which must hold Cipher_ModeOutputBound bytes. `reg` is the caller's
// IV-length register of modes 4 and 7 (updated), or null. The reported
// length (bytes of result at the start of output) goes to *reported; it is
// 0 when nothing could be processed: an unknown mode, an id that names no
// class, a refused key or block size, a mode that needs the working IV or a
// register without one, an input shorter than one LRW or XTS block. Returns 1.
int32_t Cipher_RunMode(CryptContext* ctx, int32_t mode, uint8_t flag, uint8_t* reg, const uint8_t* input,
                       int32_t length, uint8_t* output, int32_t* reported);

// Bytes Cipher_RunMode may write for this mode and length (it does not make
// the algorithm object).
int64_t Cipher_ModeOutputBound(const CryptContext* ctx, int32_t mode, uint8_t flag, int32_t length);

// LRW over the whole blocks of b bytes of data, in place, block indices
// counted from firstIndex; a rest below b is left alone. The processed byte
// count, or 0 when any block fails.
int32_t Cipher_LrwProcess(CryptContext* ctx, int32_t b, uint8_t flag, uint8_t* data, int32_t length,
                          uint64_t firstIndex);
// XTS over the whole 16-byte blocks of data, in place, in data units of 32
// blocks from unit firstUnit, block firstBlock (0 to 31); the working IV is
// the tweak key. The processed byte count, or 0 when any block fails.
int32_t Cipher_XtsProcess(CryptContext* ctx, uint8_t flag, uint8_t* data, int32_t length, uint64_t firstUnit,
                          int32_t firstBlock);
