// Multibyte character sets of the host and the conversion of console output.
//
// The character-set configuration file ("locale.config") holds lines of
// key:value. INTERNAL_CHARSET and DISPLAY_CHARSET name the script's internal
// set and the console's display set; every other key names a multibyte set
// and its value adds one pattern to it: up to 4 byte ranges "lo-hi" in
// hexadecimal, separated by ",", range k describing byte k of a character.
// Empty lines and lines starting with ";" or "#" are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

class HostSystem;

constexpr int32_t CHARSET_NAME_MAX = 32;
constexpr int32_t CHARSET_MAX_PATTERNS = 10;
constexpr int32_t CHARSET_PATTERN_BYTES = 4;
constexpr int32_t CHARSET_CONFIG_NAME_SIZE = 128;  // size of the name buffers of the loader

// One multibyte character set: up to 10 patterns of 4 byte ranges. Range k of
// a pattern describes byte k of a character; the pair (low 0xFF, high 0x00)
// marks an empty range, and a pattern's character is as long as the number of
// ranges before its first empty one.
struct CharsetRanges {
    CharsetRanges* next;
    char name[CHARSET_NAME_MAX + 1];
    uint8_t patternCount;
    uint8_t ranges[CHARSET_MAX_PATTERNS][CHARSET_PATTERN_BYTES][2];  // [pattern][byte][low, high]
};

// Frees a whole list.
void Charset_FreeList(CharsetRanges* first);

// The first set whose name equals name without regard to case; a null name
// gives the first set of the list; null when there is none.
CharsetRanges* HostSystem_FindCharset(HostSystem* host, const char* name);
// Adds one pattern to the named set (names are cut to 32 characters), creating
// the set at the front of the list when needed. 1; 0 when a set cannot be
// allocated or when the set already holds 10 patterns (the pattern is refused).
int32_t HostSystem_AddCharsetRanges(HostSystem* host, const char* name, uint8_t low1, uint8_t high1, uint8_t low2,
                                    uint8_t high2, uint8_t low3, uint8_t high3, uint8_t low4, uint8_t high4);
// 1 when the bytes form a complete character of the set, 0 when they are the
// incomplete start of one, -1 when no pattern accepts them. The patterns are
// tried in the order they were added; the first that accepts the bytes decides.
int32_t HostSystem_MatchCharsetChar(const CharsetRanges* set, const uint8_t* bytes, int32_t count);

// Reads a configuration file: fills the internal and display names (each
// buffer CHARSET_CONFIG_NAME_SIZE bytes, may be null) and adds the set
// definitions to the host. 1 when the file was read; 0 when the path is null
// or empty or the file cannot be opened (nothing is changed then). A
// definition line with more than 4 ranges is refused.
int32_t HostSystem_LoadCharsetConfig(HostSystem* host, const char* path, char* internalName, char* displayName);

// The sets selected for a run: the internal set (null: output passes
// unconverted) and the display set's name.
struct CharsetSelection {
    const CharsetRanges* internalCharset;
    char displayName[CHARSET_NAME_MAX + 1];
};

// Starts with nothing selected and an empty display name.
void CharsetSelection_Init(CharsetSelection* selection);
// Selects the internal set by name (an unknown name keeps the selection as it
// was) and copies a non-null display name (cut to 32 characters).
void Charset_Select(HostSystem* host, CharsetSelection* selection, const char* internalName, const char* displayName);
// Matches the collected bytes against the internal set: -1 when no internal set
// is selected (or no host); otherwise the match result. For a complete
// character (1) with an output buffer and room, the character converted from
// the internal set to the display set is written there and *room becomes the
// number of bytes produced (0 with a NUL in the first byte when the pair of
// sets cannot be opened; a character the display set cannot express yields 0
// bytes).
int32_t Charset_ConvertOutput(HostSystem* host, const CharsetSelection* selection, const uint8_t* bytes, int32_t count,
                              char* output, size_t* room);

// The byte collector of the console output callback: bytes are gathered until
// they form one complete character of the internal set, which is then written
// converted; a line feed is written as carriage return and line feed.
struct ConsoleConverter {
    uint8_t pending[8];
    int32_t count;
};
typedef void (*ConsoleWriteFn)(void* context, const char* bytes, size_t length);
void ConsoleConverter_Init(ConsoleConverter* converter);
// Collects one output byte and writes what is ready through write:
//  - a complete character: its converted bytes (possibly none);
//  - otherwise with more than 3 bytes pending: the first 4 bytes unconverted,
//    the bytes after them taken through the same steps (nothing is dropped);
//  - an incomplete character: nothing yet;
//  - no internal set or no match: the pending bytes unconverted.
void ConsoleConverter_Put(ConsoleConverter* converter, HostSystem* host, const CharsetSelection* selection,
                          uint8_t byte, ConsoleWriteFn write, void* context);
