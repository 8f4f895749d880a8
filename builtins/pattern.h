// Pattern: the one regular-expression object of the program.
//
// A compiled expression (PCRE2, 8-bit code units, JIT-compiled when the
// library can) together with a match vector of fixed capacity and the result
// of the last match. The regular-expression builtins reach it through handles
// of kind 12; the FTP and HTTP clients call these functions directly.
//
// Option bits and results keep the classic PCRE numbering that scripts use:
//
//   compile options  0x001 caseless      0x002 multiline   0x004 dotall
//                    0x008 extended      0x010 anchored    0x200 ungreedy
//                    0x800 UTF-8         (any other bit makes the compile fail)
//   match options    0x080 not-BOL       0x100 not-EOL     0x400 not-empty
//                    (any other bit gives PATTERN_ERROR_BADOPTION)
//
//   match results    > 0  number of the highest pair set, plus 1
//                    0    a match with more pairs than the vector holds (every
//                         pair of the vector is then filled), and every
//                         match of a pattern of capacity 0
//                    -1   no match; other negative values: PATTERN_ERROR_*
//
// Pair 0 is the whole match, pair n group n. A group that did not take part
// in the match reads as the offsets (-1, -1) and as empty text.
//
// A Pattern is not safe to share between threads: every match rewrites its
// match vector and last result.
#pragma once

#include <cstdint>
#include <string>

// Compile option bits.
constexpr int32_t PATTERN_CASELESS = 0x00000001;
constexpr int32_t PATTERN_MULTILINE = 0x00000002;
constexpr int32_t PATTERN_DOTALL = 0x00000004;
constexpr int32_t PATTERN_EXTENDED = 0x00000008;
constexpr int32_t PATTERN_ANCHORED = 0x00000010;
constexpr int32_t PATTERN_UNGREEDY = 0x00000200;
constexpr int32_t PATTERN_UTF8 = 0x00000800;
// Match option bits.
constexpr int32_t PATTERN_NOTBOL = 0x00000080;
constexpr int32_t PATTERN_NOTEOL = 0x00000100;
constexpr int32_t PATTERN_NOTEMPTY = 0x00000400;

// Match results (classic PCRE numbers).
constexpr int32_t PATTERN_ERROR_NOMATCH = -1;
constexpr int32_t PATTERN_ERROR_NULL = -2;
constexpr int32_t PATTERN_ERROR_BADOPTION = -3;
constexpr int32_t PATTERN_ERROR_BADMAGIC = -4;
constexpr int32_t PATTERN_ERROR_UNKNOWN_OPCODE = -5;
constexpr int32_t PATTERN_ERROR_NOMEMORY = -6;
constexpr int32_t PATTERN_ERROR_NOSUBSTRING = -7;
constexpr int32_t PATTERN_ERROR_MATCHLIMIT = -8;
constexpr int32_t PATTERN_ERROR_CALLOUT = -9;
constexpr int32_t PATTERN_ERROR_BADUTF8 = -10;
constexpr int32_t PATTERN_ERROR_BADUTF8_OFFSET = -11;
constexpr int32_t PATTERN_ERROR_PARTIAL = -12;
constexpr int32_t PATTERN_ERROR_INTERNAL = -14;
constexpr int32_t PATTERN_ERROR_RECURSIONLIMIT = -21;
constexpr int32_t PATTERN_ERROR_BADOFFSET = -24;
constexpr int32_t PATTERN_ERROR_RECURSELOOP = -26;
constexpr int32_t PATTERN_ERROR_JIT_STACKLIMIT = -27;
constexpr int32_t PATTERN_ERROR_BADMODE = -28;
constexpr int32_t PATTERN_ERROR_BADLENGTH = -32;

struct Pattern;

// Compiles `expression` (NUL-terminated; "" is the empty expression) with the
// compile option bits above. `capacity` is the number of (start, end) pairs a
// match can return; 0 or less gives a pattern without match vector. Returns
// null when the expression, the options or an allocation fail (the library's
// message is not kept). Free the result with Pattern_Free.
Pattern* Pattern_Compile(const char* expression, int32_t options, int32_t capacity);

// Frees the pattern (null is allowed).
void Pattern_Free(Pattern* pattern);

// Matches `length` bytes of `subject` from `start_offset` with the match
// option bits above; stores the result as the last result and returns it
// (see the table above). -1 for a null pattern (nothing stored then).
int32_t Pattern_Exec(Pattern* pattern, const char* subject, int32_t length, int32_t start_offset, int32_t options);

// The last match result (0 until the first match) and the capacity given at
// compilation; both 0 for a null pattern.
int32_t Pattern_GetLastResult(const Pattern* pattern);
int32_t Pattern_GetCapacity(const Pattern* pattern);

// -1 for a null pattern, a negative last result, a negative index, or an index
// not below the pair count (the last result, or the capacity when the last
// result is 0). Otherwise stores the pair's offsets into the non-null outputs
// and returns end - start, or 0 when the group did not take part (-1, -1).
int32_t Pattern_GetGroupRange(const Pattern* pattern, int32_t index, int32_t* start, int32_t* end);

// The subject passed here must be the subject of the last match;
// `subject_length` is its byte length, and a group whose offsets do not lie
// inside it reads as -1 (never outside the text).
//
// With a null buffer: Pattern_GetGroupRange's result. With a buffer (of at
// least the group's length + 1 bytes): -1 as for Pattern_GetGroupRange;
// otherwise copies the group's text and a terminating NUL into the buffer
// when the group is not empty and returns the text's length up to its first
// NUL byte (0 for an empty or unset group, buffer untouched).
int32_t Pattern_GetGroup(const Pattern* pattern, const char* subject, int32_t subject_length, int32_t index,
                         char* buffer);

// The group's bytes (NULs included) for the regular-expression builtins:
// returns Pattern_GetGroupRange's result (-1 also when the offsets lie outside
// the subject) and, when it is above 0, assigns the group's bytes to *out.
int32_t Pattern_GetGroupText(const Pattern* pattern, const char* subject, int32_t subject_length, int32_t index,
                             std::string* out);

// Every group of the last match. count = the last result, or the capacity
// when it is 0. Allocates zero-filled arrays of count entries for the non-null
// outputs (texts: char*, lengths: int32, ranges: count (start, end) int32
// pairs, 2 x count ints); entry i describes group i + 1 for i in 0..count-2:
// its range, its length as Pattern_GetGroupRange gives it, and a new
// NUL-terminated copy of the text when the length is above 0 (null otherwise).
// A group whose offsets lie outside the subject gets length -1 and no text.
// Returns count - 1; -1 (outputs set to null) for a null pattern or a negative
// last result. An array that cannot be allocated is null. Free the texts with
// Pattern_FreeGroupTexts and the other two arrays with free().
int32_t Pattern_GetAllGroups(const Pattern* pattern, const char* subject, int32_t subject_length, char*** texts,
                             int32_t** lengths, int32_t** ranges);

// One-shot match: compiles `expression` with `options` and `capacity` (a
// negative capacity counts as 0, a capacity of 1 as 2), matches `length`
// bytes of `subject` from `start_offset` with match options 0, fills arrays of
// `capacity` entries as Pattern_GetAllGroups does and returns the number of
// groups. -1 (outputs set to null) when the compile fails, nothing matches or
// the match result is 0.
int32_t Pattern_MatchOnce(const char* expression, const char* subject, int32_t length, char*** texts, int32_t** ranges,
                          int32_t** lengths, int32_t capacity, int32_t start_offset, int32_t options);

// Frees each non-null text of the `count` entries and the array, and sets
// *texts to null.
void Pattern_FreeGroupTexts(char*** texts, int32_t count);
