// Rijndael reference interface: key and cipher instances, block and padded
// encryption in ECB, CBC and CFB-1, and a round-limited form, over a core
// that reads key and block words big-endian. Results equal FIPS-197 AES.

#pragma once

#include <cstdint>

// Result codes.
enum : int {
    kRijndaelOk = 1,
    kRijndaelBadKeyDir = -1,
    kRijndaelBadKeyMat = -2,
    kRijndaelBadKeyInstance = -3,
    kRijndaelBadCipherMode = -4,
    kRijndaelBadCipherState = -5,
    kRijndaelBadData = -8,
};

// Key directions and cipher modes.
enum : int { kRijndaelDirEncrypt = 0, kRijndaelDirDecrypt = 1 };
enum : int { kRijndaelModeEcb = 1, kRijndaelModeCbc = 2, kRijndaelModeCfb1 = 3 };

struct RijndaelKeyInstance {
    uint8_t direction;          // 0 encrypt, 1 decrypt
    int32_t keyBits;            // 128, 192 or 256
    int32_t rounds;             // 10, 12 or 14
    uint32_t roundKeys[60];     // round keys of the direction
    uint32_t encRoundKeys[60];  // encryption round keys (CFB-1 in both directions)
};

struct RijndaelCipherInstance {
    uint8_t mode;  // 1 ECB, 2 CBC, 3 CFB-1
    uint8_t iv[16];
};

// Builds the round keys from keyBits / 8 raw key bytes. Returns 1, -3 without
// an instance, -1 for a direction other than 0 and 1, -2 for key bits other
// than 128, 192, 256 (or no key bytes).
int Rijndael_MakeKey(RijndaelKeyInstance* key, int direction, int keyBits, const uint8_t* keyMaterial);
// Stores the mode and 16 raw IV bytes (zeros when iv is null). 1, or -4 for a
// mode outside 1..3 (-5 without an instance).
int Rijndael_CipherInit(RijndaelCipherInstance* cipher, int mode, const uint8_t* iv);

// Whole 128-bit blocks of inputBits; returns the bits processed, 0 without
// input, -5 for a missing instance, a key of the wrong direction, a key
// instance without a key, or an unknown mode. CBC enciphering starts from the
// instance's IV at every call; CBC deciphering and CFB-1 carry the IV on.
int Rijndael_BlockEncrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                          int inputBits, uint8_t* output);
int Rijndael_BlockDecrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                          int inputBits, uint8_t* output);

// ECB or CBC with padding of p bytes of value p (1..16). PadEncrypt returns the
// bytes written (16 * (inputBytes / 16 + 1)); PadDecrypt the plaintext bytes,
// or -8 for a length that is not a multiple of 16 or bad padding.
int Rijndael_PadEncrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                        int inputBytes, uint8_t* output);
int Rijndael_PadDecrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                        int inputBytes, uint8_t* output);

// One 16-byte block run through the first `rounds` rounds in the key's
// direction. Returns 1, -5 for a missing instance, -1 for another direction.
// inputLength is not used.
int Rijndael_CipherUpdateRounds(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                                int inputLength, uint8_t* output, int rounds);

// Core. The key set-ups return the round count (10, 12, 14), or 0 for other
// key sizes. roundKeys holds at least 60 words.
int Rijndael_KeySetupEnc(uint32_t* roundKeys, const uint8_t* key, int keyBits);
int Rijndael_KeySetupDec(uint32_t* roundKeys, const uint8_t* key, int keyBits);
void Rijndael_EncryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t input[16], uint8_t output[16]);
void Rijndael_DecryptBlock(const uint32_t* roundKeys, int rounds, const uint8_t input[16], uint8_t output[16]);
// In place: the initial key addition, min(r, rounds - 1) full rounds, and the
// final round only when r equals rounds.
void Rijndael_EncryptRound(const uint32_t* roundKeys, int rounds, uint8_t block[16], int r);
void Rijndael_DecryptRound(const uint32_t* roundKeys, int rounds, uint8_t block[16], int r);
