// String and path helpers over NUL-terminated byte strings (and byte buffers
// where a length is passed).
//
// No helper allocates its output: the caller passes a buffer and its capacity
// in bytes (outSize, NUL included). Every helper that writes text stops at the
// capacity and always NUL-terminates what it wrote (when outSize > 0). Results
// that count output bytes count the whole result, as if the buffer had been
// large enough (like snprintf), so callers can size a buffer with a counting
// call. Where an output may be null the helper only counts.
#pragma once

#include <cstddef>
#include <cstdint>

// Index of the first byte equal to ch at or after start (0..length); -1 when
// absent or when start lies outside the text. The terminating NUL is never
// matched.
int32_t StrUtil_IndexOf(const char* text, int ch, int32_t start);
// The same over a text whose length (bytes before its first NUL) is known:
// only the bytes from start to the match are read.
int32_t StrUtil_IndexOfIn(const char* text, size_t length, int ch, int32_t start);

// Backward search starting at index length - distance (distance 0 starts at the
// terminating NUL, which matches only the byte 0). Index 0 is never compared:
// 0 stands both for a match at 0 and for no match. distance == length gives 0,
// a larger or negative distance gives -1.
int32_t StrUtil_LastIndexOf(const char* text, int ch, int32_t distance);
int32_t StrUtil_LastIndexOfIn(const char* text, size_t length, int ch, int32_t distance);

// Bytes start..end (exclusive) of the text. A start beyond the length gives an
// empty output and 0; an end of -1 or beyond the length means the length; an
// end before the start gives an empty output and end - start. A negative start
// counts as 0. Returns the byte count; out may be null (count only).
int32_t StrUtil_Substring(char* out, size_t outSize, const char* text, int32_t start, int32_t end);
// The count StrUtil_Substring gives for a text of the length (bytes before its
// first NUL), and in *from the first byte it copies (0 when it copies none).
int32_t StrUtil_SubstringRange(size_t length, int32_t start, int32_t end, int32_t* from);

// Replaces the first occurrence of search (all occurrences with all), finding
// it without regard to ASCII case with foldCase. With all, each pass searches
// the new text again, so "aaa" with "aa" -> "a" gives "a" in two passes; when
// the replacement itself contains the search text the occurrences are replaced
// in one left-to-right pass instead (the passes would never end). The passes
// also end when the text would outgrow outSize - 1 bytes. Returns the number
// of replacements, or -1 for a null argument, an empty text or search, or no
// output room. With no replacement the output equals the text (cut to fit).
int32_t StrUtil_Replace(char* out, size_t outSize, const char* text, const char* search, const char* replacement,
                        bool all, bool foldCase);

bool StrUtil_StartsWith(const char* text, const char* prefix, bool foldCase);
bool StrUtil_EndsWith(const char* text, const char* suffix, bool foldCase);

// Size of each output of StrUtil_SplitPath; a part keeps at most 510 bytes.
constexpr size_t STRUTIL_PATH_PART_SIZE = 512;

// Splits at the last "/" or "\": directory (the separator alone when it is the
// first character; not written when there is no separator), name (without the
// extension) and extension (after the name's last "."). Each output may be
// null and, when given, holds STRUTIL_PATH_PART_SIZE bytes.
void StrUtil_SplitPath(const char* path, char* dir, char* name, char* ext);

// Copies the text without leading and trailing blanks and tabs; returns the
// length of the trimmed text.
int32_t StrUtil_Trim(char* out, size_t outSize, const char* text);

// Field n (from 0) of the text split at delim; with skipLeading, delimiters at
// the start are passed over first. Returns the position just after the
// delimiter that ends the field, with *lengthOut = the field's length; -1 when
// the text ends first (the last field is still copied, and terminated, with
// *lengthOut left 0; a missing field copies nothing). A negative n gives an
// empty output, length 0 and the start position. out may be null.
int32_t StrUtil_TokenGet(char* out, size_t outSize, const char* text, int32_t n, char delim, bool skipLeading,
                         int32_t* lengthOut);

// 1 plus the number of delimiters (after leading ones with skipLeading); 0 for
// a null or empty text.
int32_t StrUtil_TokenCount(const char* text, char delim, bool skipLeading);

// The trimmed value of the first segment "key<keyDelim>value" (segments split
// at sep) whose trimmed key equals name without regard to case (any key when
// name is null). Returns the value's length, or -1 when no segment matches.
int32_t StrUtil_TokenValue(char* out, size_t outSize, const char* text, const char* name, char keyDelim, char sep);

// First occurrence of the key's bytes inside data[0..length); null when none.
const char* StrUtil_FindKeyword(const char* data, int32_t length, const char* key, int32_t keyLength);

// The value after the first occurrence of key followed (after blanks) by "=":
// quoted (double or single) up to the same quote, otherwise up to a blank or
// tab. Returns the position just past the value's end mark; null when there is
// none, or when the data end before the end mark (the bytes found are still
// copied). The output is always terminated.
const char* StrUtil_GetTokenValue(const char* data, int32_t length, const char* key, int32_t keyLength, char* out,
                                  size_t outSize);

// Two hexadecimal digits per byte ("%02X" or "%02x"); returns 2 * count, 0 for
// a count below 1.
int32_t StrUtil_BytesToHex(char* out, size_t outSize, const void* bytes, int32_t count, bool upper);

// Pairs of characters read as hexadecimal (strtol base 16 rules), an odd last
// digit alone; returns (length + 1) / 2, 0 for a length below 1. A NUL follows
// the bytes when there is room.
int32_t StrUtil_HexToBytes(void* out, size_t outSize, const char* text, int32_t length);

// "%" and the next two characters become one byte (strtol base 16 of the two);
// a "%" with fewer than two characters after it is copied as it is; "+"
// becomes a blank. length <= 0: up to the NUL. Returns the bytes produced;
// out may be null.
int32_t StrUtil_QueryDecode(char* out, size_t outSize, const char* text, int32_t length);

// Query-string escaping: blank -> "+" with flag 4 (else escaped); "%", "&",
// "+", "=" copied; letters escaped with flag 2, digits with flag 1, every
// other byte escaped as "%XX". length <= 0: up to the NUL. Returns the bytes
// produced; out may be null.
int32_t StrUtil_QueryEncode(char* out, size_t outSize, const char* text, int32_t length, uint32_t flags);
