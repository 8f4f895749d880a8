// Text encodings: UTF-8 / UTF-16 conversion, UTF-8 check, uudecoding, Base64,
// URL decoding and encoding, encoding detection and character-set conversion
// through iconv.
//
// None of these functions allocates its output: callers pass buffers large
// enough for the result (a null output, where allowed, only counts).
#pragma once

#include <cstddef>
#include <cstdint>

// Flags returned by Text_DetectEncoding.
enum : int32_t {
    TEXT_ENC_NON_HANGUL_HIGH = 0x1,  // a high byte that is not part of a Korean pair
    TEXT_ENC_UTF8 = 0x2,
    TEXT_ENC_UTF16BE = 0x4,
    TEXT_ENC_UTF16LE = 0x8,
    TEXT_ENC_UTF32BE = 0x10,
    TEXT_ENC_UTF32LE = 0x20,
    TEXT_ENC_DONE = 0x40,  // analysis ended without a contradiction
    TEXT_ENC_HANGUL = 0x80,
    TEXT_ENC_NOT_UTF16 = 0x100,
    TEXT_ENC_BOM2 = 0x200,
    TEXT_ENC_BOM3 = 0x400,
    TEXT_ENC_BOM4 = 0x800,
};

// Flags of Text_URLEncode: which bytes are written as "%XX".
enum : uint32_t {
    TEXT_URL_ASCII = 0x1,      // every byte below 0x80
    TEXT_URL_NON_ALNUM = 0x2,  // bytes below 0x80 that are not letters or digits
    TEXT_URL_DIGITS = 0x4,     // '0'..'9'
    TEXT_URL_HIGH = 0x8,       // every byte of 0x80 or above
    TEXT_URL_ALL = 0x200,      // every byte
};

// UTF-8 -> UTF-16 (machine order). `inputLength` holds the input's byte count
// on entry and the bytes consumed on return. With an output, `outputSize` is
// its size in bytes: at most outputSize/2 - 1 units are stored, followed by a
// 0 unit (nothing at all when outputSize < 2). Without an output the units are
// only counted, limited to outputSize/2 when outputSize is not 0.
// Returns the number of units produced.
int32_t Text_Utf8ToUtf16(const char* input, uint32_t* inputLength, uint16_t* output, uint32_t outputSize);

// UTF-16 -> UTF-8 (surrogates are encoded one unit at a time). A unit's bytes
// are stored only while the running total stays below outputSize, so room for
// the NUL always remains. Returns the byte count of the whole conversion.
int32_t Text_Utf16ToUtf8(const uint16_t* units, uint32_t unitCount, char* output, uint32_t outputSize);

// True when the bytes follow UTF-8's lead/continuation byte patterns.
bool Text_IsUtf8(const char* bytes, uint32_t length);

// Decodes uuencoded lines (without header and trailer lines). `length` holds
// the text's length on entry and the characters consumed on return. The
// output needs at most 3/4 of the text's length (rounded up). Returns bytes
// produced.
int32_t Text_UUDecode(const char* text, uint32_t* length, unsigned char* output);

// Writes the Base64 form of `length` bytes: 4 * ceil(length / 3) characters,
// no line breaks and no terminating NUL.
void Text_Base64Encode(const unsigned char* input, char* output, uint32_t length);

// Decodes a NUL-terminated Base64 text. The output needs 3 bytes for every
// group of four characters (3 * ceil(n / 4) for a text of n characters).
// `outputLength` receives the bytes produced.
void Text_Base64Decode(const char* text, unsigned char* output, uint32_t* outputLength);

// Decodes "%XX" escapes of a NUL-terminated text. A run of decoded bytes that
// forms UTF-8 is converted to the ANSI character set (Text_SetAnsiCharset);
// characters it cannot express become "?". With an output a NUL follows the
// result; a null output only counts. Returns the bytes produced, or -1 when
// working memory cannot be allocated.
int32_t Text_URLDecode(const char* text, char* output);

// Encodes a NUL-terminated text; `flags` selects the bytes written as "%XX"
// (TEXT_URL_*), a blank that is not escaped becomes "+". No NUL is written.
// A null output only counts. Returns the bytes produced.
int32_t Text_URLEncode(const char* text, char* output, uint32_t flags);

// Guesses a text's encoding; returns TEXT_ENC_* flags.
int32_t Text_DetectEncoding(const char* bytes, uint32_t length);

// One iconv pass from the set `from` to the set `to`: converts as much of the
// input as it can into the output. `inputLeft` and `outputLeft` hold the byte
// counts on entry and what is left of each on return. False only when iconv
// does not know the pair of sets.
bool Text_ConvertEncoding(const char* from, const char* input, size_t* inputLeft, const char* to, char* output,
                          size_t* outputLeft);

// The process-wide "ANSI" character set: the legacy multibyte set into which
// Text_URLDecode converts decoded UTF-8. "EUC-KR" until set; a null or empty
// name restores the default. Names longer than 32 characters are cut.
void Text_SetAnsiCharset(const char* name);
// Copies the current ANSI set name (NUL-terminated, cut to size - 1).
void Text_GetAnsiCharset(char* buffer, size_t size);

// Converts UTF-16 units to the character set `to`, writing "?" for every
// character the set cannot express. Appends to `output` up to `outputSize`
// bytes and returns the number of bytes the whole conversion needs (bytes past
// outputSize are counted, not stored); -1 when iconv does not know `to`.
int32_t Text_Utf16ToCharsetLossy(const uint16_t* units, uint32_t unitCount, const char* to, char* output,
                                 uint32_t outputSize);
