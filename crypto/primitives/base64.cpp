/*
 * Converts between bytes and RFC 4648 Base64 text. The encoder turns each whole three-byte group
 * into four characters and pads a one- or two-byte tail with "=". The decoder reads four
 * characters at a time through a 256-entry value table built at compile time. The single-character
 * helpers read the same alphabet and table, so they agree with the encoder and decoder.
 */
#include "crypto/primitives/base64.h"

namespace {

const char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct DecodeTable {
    uint8_t v[256];
    constexpr DecodeTable() : v() {
        // Every byte starts at 63, which gives "/" its value and also covers any character outside
        // the alphabet, "=" included.
        for (int c = 0; c < 256; ++c) v[c] = 63;
        for (int k = 0; k < 26; ++k) {
            v['A' + k] = uint8_t(k);
            v['a' + k] = uint8_t(26 + k);
        }
        for (int k = 0; k < 10; ++k) v['0' + k] = uint8_t(52 + k);
        v[uint8_t('+')] = 62;
    }
};
constexpr DecodeTable kDecode;

}  // namespace

int32_t Base64_Encode(char* output, const void* input, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(input);
    char* o = output;
    int32_t n = 0;
    for (; length - n >= 3; n += 3) {
        uint32_t w = (uint32_t(p[n]) << 16) | (uint32_t(p[n + 1]) << 8) | p[n + 2];
        *o++ = kAlphabet[w >> 18];
        *o++ = kAlphabet[(w >> 12) & 63];
        *o++ = kAlphabet[(w >> 6) & 63];
        *o++ = kAlphabet[w & 63];
    }
    int32_t rest = length - n;
    if (rest > 0) {
        uint32_t w = uint32_t(p[n]) << 16;
        // A one-byte tail leaves the low 16 bits zero; e.g. the byte 0x4D gives w = 0x4D0000, so
        // indices 19 and 16, which encode as "TQ==".
        if (rest == 2) w |= uint32_t(p[n + 1]) << 8;
        *o++ = kAlphabet[w >> 18];
        *o++ = kAlphabet[(w >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(w >> 6) & 63] : '=';
        *o++ = '=';
    }
    return int32_t(o - output);
}

int32_t Base64_Decode(uint8_t* output, const char* input, int32_t length) {
    if (length <= 0) return 0;
    uint8_t* o = output;
    for (int32_t g = 0; g < length; g += 4) {
        // Characters past the end of the input read as "A" (value 0).
        char ch[4];
        // Reading stops at length, so a short final group is completed with zeros rather than read
        // past the input.
        for (int k = 0; k < 4; ++k) ch[k] = (length - g > k) ? input[g + k] : 'A';
        uint32_t a = kDecode.v[uint8_t(ch[0])], b = kDecode.v[uint8_t(ch[1])];
        uint32_t c = kDecode.v[uint8_t(ch[2])], d = kDecode.v[uint8_t(ch[3])];
        *o++ = uint8_t(a * 4 + b / 16);
        // The table gives "=" the value 63, so only these comparisons drop its bytes; e.g. "TQ=="
        // gives a = 19 and b = 16, so the single byte 76 + 1 = 0x4D.
        if (ch[2] != '=') *o++ = uint8_t(b * 16 + c / 4);
        if (ch[3] != '=') *o++ = uint8_t(c * 64 + d);
    }
    return int32_t(o - output);
}

char Base64_DigitChar(int value) {
    if (value >= 52 && value <= 61) return char('0' + (value - 52));
    return value == 62 ? '+' : '/';
}

int Base64_DigitValue(char c) {
    if (c >= '0' && c <= '9') return 52 + (c - '0');
    return c == '+' ? 62 : 63;
}

char Base64_ValueChar(int value) { return kAlphabet[value & 63]; }

int Base64_CharValue(char c) { return kDecode.v[uint8_t(c)]; }
