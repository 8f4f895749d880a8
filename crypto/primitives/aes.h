// Table-driven AES (FIPS-197): 128-bit blocks, 128-, 192- and 256-bit keys,
// with ECB, CBC and CFB-128 over a caller-owned context.
//
// Round keys and state words are little-endian (byte 0 of the key is the low
// byte of word 0); the results are those of FIPS-197.

#pragma once

#include <cstdint>

struct AesContext {
    int32_t rounds;          // 10, 12 or 14; 0 while no key is set
    uint32_t roundKeys[68];  // 4 * (rounds + 1) words, first round key first
};

// Chaining modes of Aes_EncryptMode / Aes_DecryptMode.
enum : int { kAesModeEcb = 0, kAesModeCbc = 1, kAesModeCfb128 = 2 };

// Key sizes 16, 24, 32 (bytes) or 128, 192, 256 (bits) select AES-128/192/256
// and read 16, 24 or 32 key bytes. Returns 1, or -1 for any other size (the
// context is then left as it was).
int Aes_SetKeyEnc(AesContext* ctx, const uint8_t* key, int keySize);
// The same sizes; stores the round keys of the equivalent inverse cipher.
int Aes_SetKeyDec(AesContext* ctx, const uint8_t* key, int keySize);

// One 16-byte block: mode 0 deciphers (decryption schedule), any other value
// enciphers. input and output may be the same block. A context without a key
// (round count other than 10, 12, 14) leaves the output untouched.
void Aes_CryptBlock(const AesContext* ctx, int mode, const uint8_t input[16], uint8_t output[16]);

// mode kAesModeEcb, kAesModeCbc or kAesModeCfb128; other modes and lengths of
// 0 or less do nothing. ECB and CBC process the whole 16-byte blocks of
// length (a shorter rest is left alone); CFB processes length bytes from
// position 0 of the IV block. CBC and CFB update iv.
void Aes_EncryptMode(const AesContext* ctx, int mode, const uint8_t* input, int length, uint8_t* output,
                     uint8_t iv[16]);
void Aes_DecryptMode(const AesContext* ctx, int mode, const uint8_t* input, int length, uint8_t* output,
                     uint8_t iv[16]);

// CBC over the whole blocks of length. mode 0 hands over to Aes_CbcDecrypt;
// iv ends as the last ciphertext block. input and output may be the same buffer.
void Aes_CbcEncrypt(const AesContext* ctx, int mode, int length, uint8_t iv[16], const uint8_t* input, uint8_t* output);
void Aes_CbcDecrypt(const AesContext* ctx, int length, uint8_t iv[16], const uint8_t* input, uint8_t* output);

// CFB with 128-bit feedback, byte by byte from *position (0..15) within the
// IV block; the final position is stored back. mode non-zero enciphers, 0
// deciphers; both need the encryption schedule.
void Aes_Cfb128(const AesContext* ctx, int mode, int length, int32_t* position, uint8_t iv[16], const uint8_t* input,
                uint8_t* output);

// Where the CPU has the AES instructions, the block loops use them; the key
// schedules are the same and so are the results. Returns whether they are in
// use after the call; enabled = 0 forces the table-driven path (tests and
// benchmarks compare the two).
int Aes_SetHardwareEnabled(int enabled);
