/*
 * Keeps the host's list of multibyte character sets, each a run of byte-range patterns, and uses
 * it to cut console output into whole characters before conversion. HostSystem_LoadCharsetConfig
 * reads key:value lines, returns the internal and display names, and turns every other line into a
 * pattern through AddDefinition and HostSystem_AddCharsetRanges. Charset_Select points a
 * CharsetSelection at one set of that list. ConsoleConverter_Put then gathers output bytes until
 * HostSystem_MatchCharsetChar reports a complete character, which Charset_ConvertOutput hands to
 * the text conversion. The selection borrows its set from host->charsets, so Charset_FreeList on
 * that list may run only once the selection is no longer used.
 */
#include "host/charset.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "host/filesys.h"
#include "host/hostsystem.h"
#include "host/strutil.h"
#include "host/text_encoding.h"
#include "platform/fileio.h"

namespace {

// A low bound above the high bound marks an empty range, which no byte can fall inside; the
// matcher reads it as the end of a character.
constexpr uint8_t kEmptyLow = 0xFF;
constexpr uint8_t kEmptyHigh = 0x00;

inline bool IsEmptyRange(const uint8_t range[2]) { return range[0] == kEmptyLow && range[1] == kEmptyHigh; }

// Copies at most size - 1 bytes and always terminates, so size must be at least 1. Longer text is
// cut rather than refused.
void CopyCut(char* dst, size_t size, const char* src) {
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Text that strtoul cannot read gives 0, and a value over 0xFF keeps only its low byte, so 1FF
// becomes FF.
uint8_t ParseHexByte(const char* text) {
    char trimmed[128];
    StrUtil_Trim(trimmed, sizeof(trimmed), text);
    return static_cast<uint8_t>(std::strtoul(trimmed, nullptr, 16));
}

// Adds the pattern of one definition line; a value with more ranges than a
// pattern holds is refused.
void AddDefinition(HostSystem* host, const char* key, const char* value) {
    // All four ranges start empty, so a line with two items leaves ranges 2 and 3 empty and
    // defines two-byte characters.
    uint8_t r[CHARSET_PATTERN_BYTES][2];
    for (auto& range : r) {
        range[0] = kEmptyLow;
        range[1] = kEmptyHigh;
    }
    const int32_t items = StrUtil_TokenCount(value, ',', false);
    if (items > CHARSET_PATTERN_BYTES) return;  // more bytes than a character can have: refused
    for (int32_t k = 0; k < items; ++k) {
        char item[128];
        char trimmed[128];
        StrUtil_TokenGet(item, sizeof(item), value, k, ',', false, nullptr);
        StrUtil_Trim(trimmed, sizeof(trimmed), item);
        char low[128];
        char high[128];
        StrUtil_TokenGet(low, sizeof(low), trimmed, 0, '-', false, nullptr);
        StrUtil_TokenGet(high, sizeof(high), trimmed, 1, '-', false, nullptr);
        r[k][0] = ParseHexByte(low);
        r[k][1] = ParseHexByte(high);
    }
    // With no items, range 0 stays empty and the line adds nothing; a first range written as FF-00
    // is dropped the same way.
    if (IsEmptyRange(r[0])) return;
    // The key names the set; a set not yet in the list is created by this call.
    HostSystem_AddCharsetRanges(host, key, r[0][0], r[0][1], r[1][0], r[1][1], r[2][0], r[2][1], r[3][0], r[3][1]);
}

}  // namespace

// next is read before the delete because the node is gone afterwards.
void Charset_FreeList(CharsetRanges* first) {
    while (first != nullptr) {
        CharsetRanges* next = first->next;
        delete first;
        first = next;
    }
}

CharsetRanges* HostSystem_FindCharset(HostSystem* host, const char* name) {
    if (host == nullptr) return nullptr;
    // Sets are added at the front of the list, so a null name gives the most recently created set.
    if (name == nullptr) return host->charsets;
    for (CharsetRanges* set = host->charsets; set != nullptr; set = set->next) {
        if (strcasecmp(set->name, name) == 0) return set;
    }
    return nullptr;
}

int32_t HostSystem_AddCharsetRanges(HostSystem* host, const char* name, uint8_t low1, uint8_t high1, uint8_t low2,
                                    uint8_t high2, uint8_t low3, uint8_t high3, uint8_t low4, uint8_t high4) {
    if (host == nullptr || name == nullptr) return 0;
    char cut[CHARSET_NAME_MAX + 1];
    // The name is cut before the lookup as well as before it is stored. This way a name longer
    // than 32 characters finds the set it created earlier instead of making another.
    CopyCut(cut, sizeof(cut), name);
    CharsetRanges* set = HostSystem_FindCharset(host, cut);
    if (set == nullptr) {
        set = new (std::nothrow) CharsetRanges;
        if (set == nullptr) return 0;
        std::memset(set, 0, sizeof(*set));
        // Zeroed ranges would read as (0, 0), a range that holds byte 0, so every range is reset
        // to the empty marker.
        for (auto& pattern : set->ranges) {
            for (auto& range : pattern) {
                range[0] = kEmptyLow;
                range[1] = kEmptyHigh;
            }
        }
        CopyCut(set->name, sizeof(set->name), cut);
        set->patternCount = 0;
        set->next = host->charsets;
        host->charsets = set;
    }
    // This check keeps patternCount at 10 or below; a full set refuses any further pattern.
    if (set->patternCount >= CHARSET_MAX_PATTERNS) return 0;
    const uint8_t values[CHARSET_PATTERN_BYTES][2] = {{low1, high1}, {low2, high2}, {low3, high3}, {low4, high4}};
    // The four pairs fill the next free pattern; later patterns never replace earlier ones.
    std::memcpy(set->ranges[set->patternCount], values, sizeof(values));
    ++set->patternCount;
    return 1;
}

int32_t HostSystem_MatchCharsetChar(const CharsetRanges* set, const uint8_t* bytes, int32_t count) {
    // Zero or fewer bytes count as a character not yet started (0), and this is checked before the
    // null tests.
    if (count <= 0) return 0;
    if (set == nullptr || set->patternCount == 0 || bytes == nullptr) return -1;
    // patternCount is clamped to the size of the array before it is used as an index.
    const int32_t patterns = set->patternCount < CHARSET_MAX_PATTERNS ? set->patternCount : CHARSET_MAX_PATTERNS;
    for (int32_t p = 0; p < patterns; ++p) {
        const auto& pattern = set->ranges[p];
        bool rejected = false;
        // The pattern is walked byte by byte. Reaching count first means the bytes stop inside or
        // at the end of the pattern, while reaching an empty range first means the character is
        // complete and later bytes play no part. With pattern 81-FE, 40-7E: bytes 81 give 0 at i =
        // 1, bytes 81 50 give 1 at i = 2, and byte 41 is rejected at i = 0, so the next pattern is
        // tried.
        for (int32_t i = 0; i < CHARSET_PATTERN_BYTES; ++i) {
            if (i == count) return IsEmptyRange(pattern[i]) ? 1 : 0;
            if (IsEmptyRange(pattern[i])) return 1;
            if (bytes[i] < pattern[i][0] || bytes[i] > pattern[i][1]) {
                rejected = true;
                break;
            }
        }
        if (!rejected) return 1;  // four accepted bytes
    }
    return -1;
}

int32_t HostSystem_LoadCharsetConfig(HostSystem* host, const char* path, char* internalName, char* displayName) {
    if (path == nullptr || path[0] == '\0') return 0;
    char full[4096];
    if (Platform_FullPath(path, full, sizeof(full)) == 0) return 0;
    const int32_t file = File_Open(full, FILE_OPEN_READ);
    if (file == FILE_INVALID) return 0;
    char line[128];
    for (;;) {
        // The line is cleared before each read, and the limit passed is one short of its size,
        // which leaves room for a terminating zero.
        std::memset(line, 0, sizeof(line));
        if (File_ReadLine(line, 127, file) < 0) break;
        // Comment markers count only as the first byte of the line.
        if (line[0] == '\0' || line[0] == ';' || line[0] == '#') continue;
        char field[128];
        char key[128];
        char value[128];
        StrUtil_TokenGet(field, sizeof(field), line, 0, ':', false, nullptr);
        StrUtil_Trim(key, sizeof(key), field);
        field[0] = '\0';
        StrUtil_TokenGet(field, sizeof(field), line, 1, ':', false, nullptr);
        StrUtil_Trim(value, sizeof(value), field);
        // Keys are compared without regard to case, and a repeated name key overwrites the name
        // buffer. Any other key becomes a set definition only when a host is given.
        if (strcasecmp(key, "INTERNAL_CHARSET") == 0) {
            if (internalName != nullptr) CopyCut(internalName, CHARSET_CONFIG_NAME_SIZE, value);
        } else if (strcasecmp(key, "DISPLAY_CHARSET") == 0) {
            if (displayName != nullptr) CopyCut(displayName, CHARSET_CONFIG_NAME_SIZE, value);
        } else if (host != nullptr) {
            AddDefinition(host, key, value);
        }
    }
    File_Close(file);
    // Returns 1 even when some definitions were refused; the result reports only that the file was
    // read.
    return 1;
}

void CharsetSelection_Init(CharsetSelection* selection) {
    if (selection == nullptr) return;
    selection->internalCharset = nullptr;
    selection->displayName[0] = '\0';
}

void Charset_Select(HostSystem* host, CharsetSelection* selection, const char* internalName, const char* displayName) {
    if (host == nullptr || selection == nullptr) return;
    if (internalName != nullptr) {
        // An unknown name leaves both the selection and the text helpers' ANSI set unchanged, so
        // the two stay in step.
        const CharsetRanges* set = HostSystem_FindCharset(host, internalName);
        if (set != nullptr) {
            selection->internalCharset = set;
            // The internal set also stands in for the ANSI code page of the text helpers.
            Text_SetAnsiCharset(set->name);
        }
    }
    if (displayName != nullptr) CopyCut(selection->displayName, sizeof(selection->displayName), displayName);
}

int32_t Charset_ConvertOutput(HostSystem* host, const CharsetSelection* selection, const uint8_t* bytes, int32_t count,
                              char* output, size_t* room) {
    if (host == nullptr || selection == nullptr || selection->internalCharset == nullptr) return -1;
    // A missing set returns -1 before any matching, which ConsoleConverter_Put treats as no match
    // and passes the bytes through.
    const int32_t r = HostSystem_MatchCharsetChar(selection->internalCharset, bytes, count);
    // Incomplete (0) or unmatched (-1) bytes, and complete characters with nowhere to write,
    // return the match result and leave output and *room untouched.
    if (r != 1 || output == nullptr || room == nullptr) return r;
    // All count bytes are offered to the conversion. The bytes produced are the room given less
    // what Text_ConvertEncoding left; for example, room 4 with 1 left means 3 bytes.
    size_t inLeft = static_cast<size_t>(count);
    size_t outLeft = *room;
    if (Text_ConvertEncoding(selection->internalCharset->name, reinterpret_cast<const char*>(bytes), &inLeft,
                             selection->displayName, output, &outLeft)) {
        *room = *room - outLeft;
    } else {
        // On failure nothing is produced; the NUL is written only when there is a byte to hold it.
        if (*room > 0) output[0] = '\0';
        *room = 0;
    }
    return 1;
}

void ConsoleConverter_Init(ConsoleConverter* converter) {
    if (converter == nullptr) return;
    std::memset(converter->pending, 0, sizeof(converter->pending));
    converter->count = 0;
}

void ConsoleConverter_Put(ConsoleConverter* converter, HostSystem* host, const CharsetSelection* selection,
                          uint8_t byte, ConsoleWriteFn write, void* context) {
    if (converter == nullptr || write == nullptr) return;
    // pending holds 8 bytes, and between calls count is at most 3 because the loop below flushes
    // anything longer. After a line feed's two bytes it reaches at most 5, so this guard never
    // drops a byte.
    auto append = [converter](uint8_t b) {
        if (converter->count < static_cast<int32_t>(sizeof(converter->pending)))
            converter->pending[converter->count++] = b;
    };
    if (byte == '\n') {
        append('\r');
        append('\n');
    } else {
        append(byte);
    }
    for (;;) {
        char out[8] = {};
        // Each converted character is limited to 4 bytes of output.
        size_t room = 4;
        const int32_t r = Charset_ConvertOutput(host, selection, converter->pending, converter->count, out, &room);
        if (r == 1) {
            if (room > 0) write(context, out, room);
            converter->count = 0;
            return;
        }
        // Four or more bytes that still form no complete character are written raw, four at a
        // time. For example, three pending bytes followed by a line feed make five: the first four
        // go out unconverted and the lone line feed is matched again.
        if (converter->count > 3) {
            write(context, reinterpret_cast<const char*>(converter->pending), 4);
            // A line feed's pair may overhang the first four bytes: the rest is
            // taken through the same steps rather than dropped.
            const int32_t left = converter->count - 4;
            std::memmove(converter->pending, converter->pending + 4, static_cast<size_t>(left));
            converter->count = left;
            if (left == 0) return;
            continue;
        }
        if (r == 0) return;  // an incomplete character: wait for more bytes
        // With no internal set or no matching pattern, the pending bytes go out unconverted and
        // collection starts over.
        write(context, reinterpret_cast<const char*>(converter->pending), static_cast<size_t>(converter->count));
        converter->count = 0;
        return;
    }
}
