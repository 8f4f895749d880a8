// Rijndael reference core (big-endian words, four encryption and four
// decryption tables plus replicated-word substitution tables) and the
// key/cipher instance interface over it.

#include "crypto/primitives/rijndael.h"

#include <array>
#include <cstring>

#include "crypto/primitives/aes_sbox.h"
#include "crypto/primitives/digest_bytes.h"

namespace {

// Rotates right by n, which must be 1 to 31: n = 0 would shift left by 32, which is undefined for
// a 32-bit value.
constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Lookup tables built at compile time. te[k] and td[k] hold a byte's S-box (or inverse S-box)
// output already multiplied by the MixColumns (or InvMixColumns) column and rotated into row
// position k, so a full round costs four lookups and xors per column.
struct RijndaelTables {
    std::array<std::array<uint32_t, 256>, 4> te{};
    std::array<std::array<uint32_t, 256>, 4> td{};
    std::array<uint32_t, 256> te4{};  // S[x] in all four bytes
    std::array<uint32_t, 256> td4{};  // S^-1[x] in all four bytes
};

constexpr RijndaelTables BuildTables() {
    RijndaelTables t;
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kAesSbox.forward[x];
        // AesField_XTime multiplies by 2 in GF(2^8); 3·s is then 2s xor s.
        const uint8_t s2 = AesField_XTime(s);
        const uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
        // Column (2s, s, s, 3s), first byte most significant.
        const uint32_t e = (uint32_t(s2) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | s3;
        // The decryption column multiplies the inverse S-box value by 0e, 09, 0d, 0b, first byte
        // most significant.
        const uint8_t v = kAesSbox.inverse[x];
        const uint32_t d = (uint32_t(AesField_Mul(v, 0x0e)) << 24) | (uint32_t(AesField_Mul(v, 0x09)) << 16) |
                           (uint32_t(AesField_Mul(v, 0x0d)) << 8) | AesField_Mul(v, 0x0b);
        for (int k = 0; k < 4; ++k) {
            // Table k is the base column rotated right by 8k bits, which moves it to row position
            // k. k = 0 is stored as it is because Rotr(e, 0) would shift by 32.
            t.te[k][x] = k == 0 ? e : Rotr(e, 8 * k);
            t.td[k][x] = k == 0 ? d : Rotr(d, 8 * k);
        }
        // Multiplying by 0x01010101 copies the byte into all four lanes, e.g. 0x63 becomes
        // 0x63636363, so the final round and the key schedule can mask out whichever lane they
        // need.
        t.te4[x] = 0x01010101u * s;
        t.td4[x] = 0x01010101u * v;
    }
    return t;
}

alignas(64) constexpr RijndaelTables kT = BuildTables();
// Round constants, one for each schedule word whose index i is a multiple of nk. A 128-bit key
// uses all ten (i = 4 .. 40); a 256-bit key uses only the first seven.
constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

using digest_detail::LoadBe32;
using digest_detail::StoreBe32;

// These are the only round counts the key set-up produces; the entry points reject any key
// instance whose rounds field holds another value.
inline bool ValidRounds(int32_t r) { return r == 10 || r == 12 || r == 14; }

// One full encryption round from s into t with round key rk.
inline void EncRound(const uint32_t s[4], uint32_t t[4], const uint32_t* rk) {
    for (int i = 0; i < 4; ++i) {
        // Output column i takes row 0 from column i, row 1 from i+1, row 2 from i+2 and row 3 from
        // i+3 (mod 4), so ShiftRows is folded into the lookups.
        t[i] = kT.te[0][s[i] >> 24] ^ kT.te[1][(s[(i + 1) & 3] >> 16) & 0xff] ^ kT.te[2][(s[(i + 2) & 3] >> 8) & 0xff] ^
               kT.te[3][s[(i + 3) & 3] & 0xff] ^ rk[i];
    }
}
inline void EncFinal(const uint32_t s[4], uint32_t t[4], const uint32_t* rk) {
    for (int i = 0; i < 4; ++i) {
        // The last round has no MixColumns, so each lookup keeps only its own byte lane of the
        // replicated S-box value, giving SubBytes and ShiftRows alone.
        t[i] = (kT.te4[s[i] >> 24] & 0xff000000) ^ (kT.te4[(s[(i + 1) & 3] >> 16) & 0xff] & 0x00ff0000) ^
               (kT.te4[(s[(i + 2) & 3] >> 8) & 0xff] & 0x0000ff00) ^ (kT.te4[s[(i + 3) & 3] & 0xff] & 0x000000ff) ^
               rk[i];
    }
}
inline void DecRound(const uint32_t s[4], uint32_t t[4], const uint32_t* rk) {
    for (int i = 0; i < 4; ++i) {
        // Rows come from columns i, i+3, i+2, i+1, the inverse shift. The round keys must already
        // be InvMixColumns-transformed, as Rijndael_KeySetupDec arranges.
        t[i] = kT.td[0][s[i] >> 24] ^ kT.td[1][(s[(i + 3) & 3] >> 16) & 0xff] ^ kT.td[2][(s[(i + 2) & 3] >> 8) & 0xff] ^
               kT.td[3][s[(i + 1) & 3] & 0xff] ^ rk[i];
    }
}
inline void DecFinal(const uint32_t s[4], uint32_t t[4], const uint32_t* rk) {
    for (int i = 0; i < 4; ++i) {
        t[i] = (kT.td4[s[i] >> 24] & 0xff000000) ^ (kT.td4[(s[(i + 3) & 3] >> 16) & 0xff] & 0x00ff0000) ^
               (kT.td4[(s[(i + 2) & 3] >> 8) & 0xff] & 0x0000ff00) ^ (kT.td4[s[(i + 1) & 3] & 0xff] & 0x000000ff) ^
               rk[i];
    }
}

void Load(const uint8_t* in, uint32_t s[4], const uint32_t* rk) {
    // Words are read big-endian and xored with round key words 0..3; this is the initial key
    // addition.
    for (int i = 0; i < 4; ++i) s[i] = LoadBe32(in + 4 * i) ^ rk[i];
}
void Store(uint8_t* out, const uint32_t s[4]) {
    for (int i = 0; i < 4; ++i) StoreBe32(out + 4 * i, s[i]);
}

using RoundFn = void (*)(const uint32_t s[4], uint32_t t[4], const uint32_t* rk);

// A whole block: the whitening key, rounds 1 .. rounds - 1, the final round.
template <RoundFn Round, RoundFn Final>
void CryptBlock(const uint32_t* rk, int rounds, const uint8_t input[16], uint8_t output[16]) {
    uint32_t s[4], t[4];
    Load(input, s, rk);
    // Round r uses words 4r .. 4r+3; for rounds = 10, rounds 1..9 use rk[4..39] and the final
    // round uses rk[40..43]. The copy back is needed because Round reads every word of s while
    // writing t, so the two cannot share storage.
    for (int r = 1; r < rounds; ++r) {
        Round(s, t, rk + 4 * r);
        std::memcpy(s, t, sizeof s);
    }
    // With rounds of 0 or less the loop does nothing and the final round reuses key words 0..3.
    Final(s, t, rk + 4 * (rounds > 0 ? rounds : 0));
    Store(output, t);
}

// The block in place after round r only (the final round when r == rounds).
template <RoundFn Round, RoundFn Final> void CryptRounds(const uint32_t* rk, int rounds, uint8_t block[16], int r) {
    uint32_t s[4], t[4];
    Load(block, s, rk);
    // The loop stops at whichever comes first, r or rounds - 1. With rounds = 10, r = 3 runs
    // rounds 1..3, and r = 12 runs rounds 1..9 with no final round, since 12 != 10. An r of 0 or
    // less leaves only the initial key addition.
    for (int i = 1; i < rounds && i <= r; ++i) {
        Round(s, t, rk + 4 * i);
        std::memcpy(s, t, sizeof s);
    }
    if (r == rounds) {
        Final(s, t, rk + 4 * rounds);
        std::memcpy(s, t, sizeof s);
    }
    Store(block, s);
}

inline void Xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) dst[i] = a[i] ^ b[i];
}

// CFB-1 over `blocks` blocks: each bit from the most significant bit of byte 0
// on is xored with the first bit of E(iv); the cipher bit is shifted into iv.
void Cfb1(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input, int blocks,
          uint8_t* output, bool encrypt) {
    uint8_t ks[16];
    for (int b = 0; b < blocks; ++b) {
        std::memcpy(output, input, 16);
        for (int k = 0; k < 128; ++k) {
            // Every cipher bit costs a full block encryption of the shift register. It always uses
            // the forward round keys, so CFB-1 works with a key made for either direction.
            Rijndael_EncryptBlock(key->encRoundKeys, key->rounds, cipher->iv, ks);
            // Bit k is counted from the most significant bit: k = 0 is byte 0 bit 7, and k = 9 is
            // byte 1 bit 6.
            const int byte = k >> 3;
            const int shift = 7 - (k & 7);
            const uint8_t inBit = (input[byte] >> shift) & 1;
            const uint8_t outBit = inBit ^ (ks[0] >> 7);
            output[byte] = uint8_t((output[byte] & ~(1u << shift)) | (outBit << shift));
            // The register always takes the ciphertext bit: the produced bit when enciphering and
            // the input bit when deciphering, so both sides shift in the same bits.
            const uint8_t cipherBit = encrypt ? outBit : inBit;
            // Shifts the 128-bit register left by one bit across all 16 bytes, so the new bit
            // lands in the lowest bit of iv[15].
            for (int i = 0; i < 15; ++i) cipher->iv[i] = uint8_t((cipher->iv[i] << 1) | (cipher->iv[i + 1] >> 7));
            cipher->iv[15] = uint8_t((cipher->iv[15] << 1) | cipherBit);
        }
        input += 16;
        output += 16;
    }
}

// CBC encryption of whole blocks from the chain value `iv` (left as it is);
// gives the last cipher block, the next block's chain value.
const uint8_t* CbcEncrypt(const RijndaelKeyInstance* key, const uint8_t* iv, const uint8_t* input, int blocks,
                          uint8_t* output) {
    // With blocks = 0 the loop is skipped and iv itself is returned. After the first block, chain
    // points into output, so each later block is xored with the ciphertext just written.
    const uint8_t* chain = iv;
    uint8_t block[16];
    for (int i = 0; i < blocks; ++i) {
        Xor16(block, input + 16 * i, chain);
        Rijndael_EncryptBlock(key->roundKeys, key->rounds, block, output + 16 * i);
        chain = output + 16 * i;
    }
    return chain;
}

}  // namespace

// Expands the key into 4·(rounds+1) big-endian words: 44 for a 128-bit key, 52 for 192 bits and 60
// for 256 bits. nk is the key length in words, and an unsupported size returns 0 before rk is
// written.
int Rijndael_KeySetupEnc(uint32_t* rk, const uint8_t* key, int keyBits) {
    int nk;
    switch (keyBits) {
        case 128: nk = 4; break;
        case 192: nk = 6; break;
        case 256: nk = 8; break;
        default: return 0;
    }
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) rk[i] = LoadBe32(key + 4 * i);
    // Each new word is the word nk places back xored with the previous word, which is transformed
    // at the start of every nk-word group.
    for (int i = nk; i < total; ++i) {
        uint32_t t = rk[i - 1];
        // The byte lanes are taken one position over: result byte 0 comes from t's byte 1, and
        // result byte 3 from t's byte 0. For a 128-bit key, i = 4 uses kRcon[0].
        if (i % nk == 0) {
            // SubWord(RotWord(t)) ^ Rcon
            t = (kT.te4[(t >> 16) & 0xff] & 0xff000000) ^ (kT.te4[(t >> 8) & 0xff] & 0x00ff0000) ^
                (kT.te4[t & 0xff] & 0x0000ff00) ^ (kT.te4[t >> 24] & 0x000000ff) ^ kRcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            // Only 256-bit keys (nk = 8) take this branch. It applies SubWord without rotation to
            // the middle word of each group (i = 12, 20, ...).
            t = (kT.te4[t >> 24] & 0xff000000) ^ (kT.te4[(t >> 16) & 0xff] & 0x00ff0000) ^
                (kT.te4[(t >> 8) & 0xff] & 0x0000ff00) ^ (kT.te4[t & 0xff] & 0x000000ff);
        }
        rk[i] = rk[i - nk] ^ t;
    }
    return rounds;
}

int Rijndael_KeySetupDec(uint32_t* rk, const uint8_t* key, int keyBits) {
    const int rounds = Rijndael_KeySetupEnc(rk, key, keyBits);
    if (rounds == 0) return 0;
    // Reverse the order of the round keys.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        // Groups of four words swap ends. For rounds = 10 that is 0↔40, 4↔36, ..., 16↔24, and
        // group 20 stays in place, so decryption walks the keys from the front just as encryption
        // does.
        for (int k = 0; k < 4; ++k) {
            const uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    }
    // InvMixColumns on every round key but the first and the last.
    for (int r = 1; r < rounds; ++r) {
        uint32_t* w = rk + 4 * r;
        for (int k = 0; k < 4; ++k) {
            const uint32_t v = w[k];
            // The te4 lane gives S[b], and td[k] of S[b] multiplies S^-1(S[b]) = b by the
            // InvMixColumns column. The S-boxes thus cancel and the word gets InvMixColumns alone,
            // which is the key form DecRound expects.
            w[k] = kT.td[0][kT.te4[v >> 24] & 0xff] ^ kT.td[1][kT.te4[(v >> 16) & 0xff] & 0xff] ^
                   kT.td[2][kT.te4[(v >> 8) & 0xff] & 0xff] ^ kT.td[3][kT.te4[v & 0xff] & 0xff];
        }
    }
    return rounds;
}

void Rijndael_EncryptBlock(const uint32_t* rk, int rounds, const uint8_t input[16], uint8_t output[16]) {
    CryptBlock<EncRound, EncFinal>(rk, rounds, input, output);
}

void Rijndael_DecryptBlock(const uint32_t* rk, int rounds, const uint8_t input[16], uint8_t output[16]) {
    CryptBlock<DecRound, DecFinal>(rk, rounds, input, output);
}

void Rijndael_EncryptRound(const uint32_t* rk, int rounds, uint8_t block[16], int r) {
    CryptRounds<EncRound, EncFinal>(rk, rounds, block, r);
}

void Rijndael_DecryptRound(const uint32_t* rk, int rounds, uint8_t block[16], int r) {
    CryptRounds<DecRound, DecFinal>(rk, rounds, block, r);
}

int Rijndael_MakeKey(RijndaelKeyInstance* key, int direction, int keyBits, const uint8_t* keyMaterial) {
    if (key == nullptr) return kRijndaelBadKeyInstance;
    if (direction != kRijndaelDirEncrypt && direction != kRijndaelDirDecrypt) return kRijndaelBadKeyDir;
    // The direction is stored before the key size is checked, so a -2 return still leaves the new
    // direction in the instance.
    key->direction = static_cast<uint8_t>(direction);
    if ((keyBits != 128 && keyBits != 192 && keyBits != 256) || keyMaterial == nullptr) return kRijndaelBadKeyMat;
    key->keyBits = keyBits;
    if (direction == kRijndaelDirEncrypt) {
        key->rounds = Rijndael_KeySetupEnc(key->roundKeys, keyMaterial, keyBits);
    } else {
        key->rounds = Rijndael_KeySetupDec(key->roundKeys, keyMaterial, keyBits);
    }
    // The forward schedule is kept for both directions, because CFB-1 always enciphers its
    // register.
    Rijndael_KeySetupEnc(key->encRoundKeys, keyMaterial, keyBits);
    return kRijndaelOk;
}

int Rijndael_CipherInit(RijndaelCipherInstance* cipher, int mode, const uint8_t* iv) {
    if (cipher == nullptr) return kRijndaelBadCipherState;
    if (mode < kRijndaelModeEcb || mode > kRijndaelModeCfb1) return kRijndaelBadCipherMode;
    cipher->mode = static_cast<uint8_t>(mode);
    if (iv != nullptr) {
        std::memcpy(cipher->iv, iv, 16);
    } else {
        std::memset(cipher->iv, 0, 16);
    }
    return kRijndaelOk;
}

int Rijndael_BlockEncrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                          int inputBits, uint8_t* output) {
    // Deciphering keys are refused here: ECB and CBC enciphering need the forward round keys in
    // roundKeys.
    if (cipher == nullptr || key == nullptr || key->direction == kRijndaelDirDecrypt || !ValidRounds(key->rounds)) {
        return kRijndaelBadCipherState;
    }
    if (input == nullptr || inputBits <= 0) return 0;
    // A trailing partial block is ignored: 300 bits gives 2 blocks and a return of 256.
    const int blocks = inputBits / 128;
    switch (cipher->mode) {
        case kRijndaelModeEcb:
            for (int i = 0; i < blocks; ++i) {
                Rijndael_EncryptBlock(key->roundKeys, key->rounds, input + 16 * i, output + 16 * i);
            }
            break;
        // This reads cipher->iv without updating it, so every CBC call chains from the same
        // starting value.
        case kRijndaelModeCbc: CbcEncrypt(key, cipher->iv, input, blocks, output); break;
        case kRijndaelModeCfb1: Cfb1(cipher, key, input, blocks, output, true); break;
        default: return kRijndaelBadCipherState;
    }
    return 128 * blocks;
}

int Rijndael_BlockDecrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                          int inputBits, uint8_t* output) {
    if (cipher == nullptr || key == nullptr || !ValidRounds(key->rounds)) return kRijndaelBadCipherState;
    // CFB-1 deciphers with encRoundKeys and so accepts either direction; ECB and CBC need a
    // deciphering key.
    if (cipher->mode != kRijndaelModeCfb1 && key->direction == kRijndaelDirEncrypt) return kRijndaelBadCipherState;
    if (input == nullptr || inputBits <= 0) return 0;
    const int blocks = inputBits / 128;
    switch (cipher->mode) {
        case kRijndaelModeEcb:
            for (int i = 0; i < blocks; ++i) {
                Rijndael_DecryptBlock(key->roundKeys, key->rounds, input + 16 * i, output + 16 * i);
            }
            break;
        case kRijndaelModeCbc: {
            uint8_t block[16], kept[16];
            for (int i = 0; i < blocks; ++i) {
                // The cipher block is kept before the output is written, so input and output may
                // be the same buffer. The kept block becomes the chain value for the next block
                // and the next call.
                std::memcpy(kept, input + 16 * i, 16);
                Rijndael_DecryptBlock(key->roundKeys, key->rounds, kept, block);
                Xor16(output + 16 * i, block, cipher->iv);
                std::memcpy(cipher->iv, kept, 16);
            }
            break;
        }
        case kRijndaelModeCfb1: Cfb1(cipher, key, input, blocks, output, false); break;
        default: return kRijndaelBadCipherState;
    }
    return 128 * blocks;
}

int Rijndael_PadEncrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                        int inputBytes, uint8_t* output) {
    if (cipher == nullptr || key == nullptr || key->direction == kRijndaelDirDecrypt || !ValidRounds(key->rounds) ||
        (cipher->mode != kRijndaelModeEcb && cipher->mode != kRijndaelModeCbc)) {
        return kRijndaelBadCipherState;
    }
    if (input == nullptr || inputBytes <= 0) return 0;
    // rest is 0..15, and the pad fills 16 - rest bytes with that same value. 20 bytes give one
    // full block plus 4 data bytes and twelve bytes of 0x0c, 32 bytes out; 16 bytes give a whole
    // extra block of 0x10.
    const int blocks = inputBytes / 16;
    const int rest = inputBytes - 16 * blocks;
    uint8_t last[16];
    std::memcpy(last, input + 16 * blocks, rest);
    std::memset(last + rest, 16 - rest, 16 - rest);
    if (cipher->mode == kRijndaelModeEcb) {
        for (int i = 0; i < blocks; ++i) {
            Rijndael_EncryptBlock(key->roundKeys, key->rounds, input + 16 * i, output + 16 * i);
        }
        Rijndael_EncryptBlock(key->roundKeys, key->rounds, last, output + 16 * blocks);
    } else {
        // The padded block chains from the last ciphertext block, or from the IV when the input is
        // shorter than 16 bytes.
        const uint8_t* chain = CbcEncrypt(key, cipher->iv, input, blocks, output);
        uint8_t block[16];
        Xor16(block, last, chain);
        Rijndael_EncryptBlock(key->roundKeys, key->rounds, block, output + 16 * blocks);
    }
    return 16 * (blocks + 1);
}

int Rijndael_PadDecrypt(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                        int inputBytes, uint8_t* output) {
    if (cipher == nullptr || key == nullptr || key->direction == kRijndaelDirEncrypt || !ValidRounds(key->rounds) ||
        (cipher->mode != kRijndaelModeEcb && cipher->mode != kRijndaelModeCbc)) {
        return kRijndaelBadCipherState;
    }
    if (input == nullptr || inputBytes <= 0) return 0;
    if (inputBytes % 16 != 0) return kRijndaelBadData;
    const int blocks = inputBytes / 16;
    uint8_t iv[16], block[16], kept[16];
    // Chaining runs on a local copy, so cipher->iv is unchanged after the call.
    std::memcpy(iv, cipher->iv, 16);
    // All blocks but the last go straight to the output.
    for (int i = 0; i < blocks - 1; ++i) {
        std::memcpy(kept, input + 16 * i, 16);
        Rijndael_DecryptBlock(key->roundKeys, key->rounds, kept, block);
        if (cipher->mode == kRijndaelModeCbc) {
            Xor16(block, block, iv);
            std::memcpy(iv, kept, 16);
        }
        std::memcpy(output + 16 * i, block, 16);
    }
    // The last block goes to a scratch block so its padding is checked before any of it reaches
    // the output.
    Rijndael_DecryptBlock(key->roundKeys, key->rounds, input + 16 * (blocks - 1), block);
    if (cipher->mode == kRijndaelModeCbc) Xor16(block, block, iv);
    // The last byte gives the pad length, and all p trailing bytes must equal it. For p = 3, bytes
    // 13..15 must be 3, then 13 bytes are copied and inputBytes - 3 is returned.
    const int p = block[15];
    if (p < 1 || p > 16) return kRijndaelBadData;
    for (int i = 16 - p; i < 16; ++i) {
        if (block[i] != p) return kRijndaelBadData;
    }
    std::memcpy(output + 16 * (blocks - 1), block, 16 - p);
    return inputBytes - p;
}

int Rijndael_CipherUpdateRounds(RijndaelCipherInstance* cipher, const RijndaelKeyInstance* key, const uint8_t* input,
                                int /*inputLength*/, uint8_t* output, int rounds) {
    if (cipher == nullptr || key == nullptr || !ValidRounds(key->rounds)) return kRijndaelBadCipherState;
    uint8_t block[16];
    // Exactly 16 bytes are read whatever inputLength says; copying them to a local block lets
    // output equal input.
    std::memcpy(block, input, 16);
    switch (key->direction) {
        case kRijndaelDirEncrypt: Rijndael_EncryptRound(key->roundKeys, key->rounds, block, rounds); break;
        case kRijndaelDirDecrypt: Rijndael_DecryptRound(key->roundKeys, key->rounds, block, rounds); break;
        default: return kRijndaelBadKeyDir;
    }
    std::memcpy(output, block, 16);
    return kRijndaelOk;
}
