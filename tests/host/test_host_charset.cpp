/*
 * Checks that a locale config file parses into named sets of byte-range patterns and that
 * HostSystem_MatchCharsetChar classifies a byte prefix as an incomplete character (0), a complete
 * one (1) or no character (-1). It also checks how Charset_Select, Charset_ConvertOutput and
 * ConsoleConverter turn complete internal-set characters into display-set bytes. Every config is
 * written to a scratch file and loaded through HostSystem_LoadCharsetConfig, so parsing and
 * matching are tested together. Randomised files check that name lengths, pattern counts and match
 * results stay within their limits on any input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "host/charset.h"
#include "host/hostsystem.h"
#include "tests/platform/scratch_dir.h"

namespace {

// Passes the string's bytes and exact length, so an empty string reaches the matcher as length 0.
int32_t Match(const CharsetRanges* set, const std::string& bytes) {
    return HostSystem_MatchCharsetChar(set, reinterpret_cast<const uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()));
}

// Holds one load's HostSystem, the internal and display names it reported, and its 1 or 0 result.
// Both names start empty, so a key the file lacks leaves "".
struct Loaded {
    HostSystem host;
    char internal[CHARSET_CONFIG_NAME_SIZE] = "";
    char display[CHARSET_CONFIG_NAME_SIZE] = "";
    int32_t result = 0;
};

// Writes the text as locale.config in a fresh scratch directory and loads it into l.
void Load(Loaded* l, const std::string& text) {
    ScratchDir d;
    d.Write("locale.config", text);
    l->result = HostSystem_LoadCharsetConfig(&l->host, (d / "locale.config").c_str(), l->internal, l->display);
}

// The ConsoleConverter output sink: it appends each run of bytes it is handed to the std::string
// passed as ctx.
void Collect(void* ctx, const char* bytes, size_t length) { static_cast<std::string*>(ctx)->append(bytes, length); }

// Uses one fresh converter and pushes the bytes one at a time. A multi-byte character therefore
// has to be held pending inside the converter until its last byte arrives.
std::string Feed(HostSystem* host, const CharsetSelection* sel, const std::string& bytes) {
    ConsoleConverter conv;
    ConsoleConverter_Init(&conv);
    std::string out;
    for (char c : bytes) ConsoleConverter_Put(&conv, host, sel, static_cast<uint8_t>(c), Collect, &out);
    return out;
}

}  // namespace

TEST(CharsetConfig, ReadsNamesAndDefinitions) {
    Loaded l;
    // The lower-case key, the space before the colon, the trailing space and the CR still yield
    // the display name "UTF-8". Lines starting with # or ; and the empty line are skipped.
    Load(&l, "INTERNAL_CHARSET: EUC-KR\n# a comment\n; another\n\nEUC-KR: A1-FE, A1-FE\ndisplay_charset :UTF-8 \r\n");
    EXPECT_EQ(l.result, 1);
    EXPECT_STREQ(l.internal, "EUC-KR");
    EXPECT_STREQ(l.display, "UTF-8");
    // Lookup ignores case: "euc-kr" finds the set defined as EUC-KR.
    const CharsetRanges* set = HostSystem_FindCharset(&l.host, "euc-kr");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->patternCount, 1);
    // B0 alone fits the first range but needs a second byte, so the result is 0. B0 A1 completes
    // the character. 'A' is below A1, so it gives -1. No bytes at all count as incomplete.
    EXPECT_EQ(Match(set, "\xB0"), 0);
    EXPECT_EQ(Match(set, "\xB0\xA1"), 1);
    EXPECT_EQ(Match(set, "A"), -1);
    EXPECT_EQ(Match(set, ""), 0);
    // A null name returns the head of the set list, which here is the only set.
    EXPECT_EQ(HostSystem_FindCharset(&l.host, nullptr), set);
}

TEST(CharsetConfig, LineRules) {
    Loaded l;
    Load(&l,
         "internal_charset:a:b\n"  // a value ends at a second ":"
         "ONEBYTE: 0-7F\n"
         "MIXED: 81-FE, 41-FE\n"
         "MIXED: 00-FF\n"  // a second pattern, tried after the first
         "EMPTY:\n"        // no items: nothing added
         "NOCOLON\n"
         "FIVE: 1-2,1-2,1-2,1-2,1-2\n"  // more ranges than a character has: refused
         "HALF: 41\n"                   // missing high bound reads 0
         "SPACED :  a1 - fe ,  a1-fe  \n");
    // The file ends without reading a display key, so display keeps the empty name Loaded starts
    // with.
    EXPECT_EQ(l.result, 1);
    EXPECT_STREQ(l.internal, "a");
    EXPECT_STREQ(l.display, "");
    const CharsetRanges* one = HostSystem_FindCharset(&l.host, "ONEBYTE");
    ASSERT_NE(one, nullptr);
    // Tests every 17th byte (0, 17, ..., 119) of the 0-7F range.
    for (int b = 0; b < 0x80; b += 17) EXPECT_EQ(Match(one, std::string(1, static_cast<char>(b))), 1);
    EXPECT_EQ(Match(one, "\x80"), -1);
    const CharsetRanges* mixed = HostSystem_FindCharset(&l.host, "mixed");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->patternCount, 2);
    EXPECT_EQ(Match(mixed, "\x90"), 0);  // the two-byte pattern decides first
    EXPECT_EQ(Match(mixed, "\x90\x41"), 1);
    EXPECT_EQ(Match(mixed, "\x20"), 1);  // the one-byte pattern
    EXPECT_EQ(Match(mixed, "\x90\x20"),
              1);  // the one-byte pattern: the bytes before its first empty range form a character
    // The empty, colon-less and five-range lines create no set, so lookup finds none of them.
    EXPECT_EQ(HostSystem_FindCharset(&l.host, "EMPTY"), nullptr);
    EXPECT_EQ(HostSystem_FindCharset(&l.host, "NOCOLON"), nullptr);
    EXPECT_EQ(HostSystem_FindCharset(&l.host, "FIVE"), nullptr);
    const CharsetRanges* half = HostSystem_FindCharset(&l.host, "HALF");
    ASSERT_NE(half, nullptr);
    // HALF's single item stores 0x41 as its low bound and 0 as its high bound. No byte fits that
    // range, so "A" gives -1.
    EXPECT_EQ(half->ranges[0][0][0], 0x41);
    EXPECT_EQ(half->ranges[0][0][1], 0x00);
    EXPECT_EQ(Match(half, "A"), -1);
    const CharsetRanges* spaced = HostSystem_FindCharset(&l.host, "SPACED");
    ASSERT_NE(spaced, nullptr);
    // Spaces around the name, the hyphens and the commas are skipped, and lower-case hex digits
    // are read.
    EXPECT_EQ(Match(spaced, "\xA1\xFE"), 1);
}

TEST(CharsetConfig, LongLinesAndMissingFiles) {
    Loaded l;
    // A line longer than 127 bytes is cut; its rest is read as the next line.
    std::string longLine = "X" + std::string(130, ' ') + ":1-2\n";
    // After the over-long first line is split, the display key on the following line is still
    // found.
    Load(&l, longLine + "DISPLAY_CHARSET:CP949");
    EXPECT_EQ(l.result, 1);
    EXPECT_STREQ(l.display, "CP949");

    HostSystem h;
    char internal[CHARSET_CONFIG_NAME_SIZE] = "keep";
    // A missing file, an empty path, a null path and a directory each return 0. The caller's name
    // buffer and the set list stay untouched, and a null display pointer is accepted.
    EXPECT_EQ(HostSystem_LoadCharsetConfig(&h, "/nonexistent/locale.config", internal, nullptr), 0);
    EXPECT_EQ(HostSystem_LoadCharsetConfig(&h, "", internal, nullptr), 0);
    EXPECT_EQ(HostSystem_LoadCharsetConfig(&h, nullptr, internal, nullptr), 0);
    ScratchDir d;
    EXPECT_EQ(HostSystem_LoadCharsetConfig(&h, d.path().c_str(), internal, nullptr), 0);  // a directory
    EXPECT_STREQ(internal, "keep");
    EXPECT_EQ(h.charsets, nullptr);
}

TEST(CharsetTable, NamesAndPatternLimits) {
    HostSystem h;
    const std::string name40(40, 'N');
    // Ranges 2 to 4 have a low bound above the high bound, so they are empty and the pattern is a
    // one-byte character from 0 to 0x7F. The 40-character name is stored cut to 32.
    ASSERT_EQ(HostSystem_AddCharsetRanges(&h, name40.c_str(), 0, 0x7F, 0xFF, 0, 0xFF, 0, 0xFF, 0), 1);
    // Lookup compares against the stored, cut name, so the full 40-character name finds nothing.
    EXPECT_EQ(HostSystem_FindCharset(&h, name40.c_str()), nullptr);
    const CharsetRanges* set = HostSystem_FindCharset(&h, name40.substr(0, 32).c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::strlen(set->name), 32u);

    // Ten patterns fit; an eleventh is refused and nothing is written past the table.
    HostSystem g;
    // Pattern i accepts only the single byte i, so after the loop bytes 0 to 9 match.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(HostSystem_AddCharsetRanges(&g, "S", static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0xFF, 0, 0xFF,
                                              0, 0xFF, 0),
                  1);
    }
    // The eleventh call returns 0. Byte 0x50 then fails to match, which shows the pattern was not
    // stored.
    EXPECT_EQ(HostSystem_AddCharsetRanges(&g, "S", 0x50, 0x50, 0xFF, 0, 0xFF, 0, 0xFF, 0), 0);
    const CharsetRanges* s = HostSystem_FindCharset(&g, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->patternCount, 10);
    EXPECT_EQ(Match(s, "\x09"), 1);
    EXPECT_EQ(Match(s, "\x50"), -1);

    // Through the loader: twelve definition lines, ten patterns.
    Loaded l;
    std::string text;
    for (int i = 0; i < 12; ++i) text += "T: " + std::to_string(i) + "-" + std::to_string(i) + "\n";
    Load(&l, text);
    const CharsetRanges* t = HostSystem_FindCharset(&l.host, "T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->patternCount, 10);
    EXPECT_EQ(Match(t, "\x09"), 1);
    EXPECT_EQ(Match(t, "\x0A"), -1);

    // New sets go to the front of the list.
    HostSystem_AddCharsetRanges(&g, "second", 1, 1, 0xFF, 0, 0xFF, 0, 0xFF, 0);
    // "second" was added after "S", and a null name returns the list head, so new sets go in
    // front.
    EXPECT_STREQ(HostSystem_FindCharset(&g, nullptr)->name, "second");
    // A null host refuses the add with 0, and a null set makes matching return -1.
    EXPECT_EQ(HostSystem_AddCharsetRanges(nullptr, "x", 1, 1, 0xFF, 0, 0xFF, 0, 0xFF, 0), 0);
    EXPECT_EQ(HostSystem_MatchCharsetChar(nullptr, reinterpret_cast<const uint8_t*>("a"), 1), -1);
}

TEST(CharsetMatch, FourBytePatterns) {
    HostSystem h;
    // All four ranges are non-empty, so a character takes exactly four bytes.
    HostSystem_AddCharsetRanges(&h, "U", 0xF0, 0xF4, 0x80, 0xBF, 0x80, 0xBF, 0x80, 0xBF);
    const CharsetRanges* u = HostSystem_FindCharset(&h, "U");
    // Three fitting bytes are incomplete (0), and four are a complete character. The fifth byte in
    // the next case is not examined. A second byte outside 80-BF gives -1 at once.
    EXPECT_EQ(Match(u, "\xF0\x9F\x98"), 0);
    EXPECT_EQ(Match(u, "\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(Match(u, "\xF0\x9F\x98\x80\x80"), 1);  // four accepted bytes
    EXPECT_EQ(Match(u, "\xF0\x20"), -1);
}

TEST(CharsetOutput, ConvertsCompleteCharacters) {
    Loaded l;
    Load(&l, "INTERNAL_CHARSET:EUC-KR\nEUC-KR: 00-7F\nEUC-KR: A1-FE, A1-FE\n");
    CharsetSelection sel;
    CharsetSelection_Init(&sel);
    char out[8] = "xxxxxxx";
    size_t room = 4;
    const uint8_t ga[] = {0xB0, 0xA1};
    // With no internal set selected the call returns -1 and changes neither out nor room.
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &sel, ga, 2, out, &room), -1);  // nothing selected
    EXPECT_STREQ(out, "xxxxxxx");
    EXPECT_EQ(room, 4u);

    // An unknown internal name selects nothing, so internalCharset stays null.
    Charset_Select(&l.host, &sel, "NOSUCH", "UTF-8");
    EXPECT_EQ(sel.internalCharset, nullptr);
    Charset_Select(&l.host, &sel, l.internal, "UTF-8");
    ASSERT_NE(sel.internalCharset, nullptr);
    EXPECT_STREQ(sel.displayName, "UTF-8");
    Charset_Select(&l.host, &sel, "NOSUCH", nullptr);  // an unknown name keeps the selection
    ASSERT_NE(sel.internalCharset, nullptr);

    // One byte of a two-byte character returns 0.
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &sel, ga, 1, out, &room), 0);
    // room goes in as the space in out and comes back as the bytes written: 4 in, 3 out for the
    // converted character.
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &sel, ga, 2, out, &room), 1);
    ASSERT_EQ(room, 3u);
    EXPECT_EQ(std::string(out, 3), "\xEA\xB0\x80");
    // A null output buffer still reports the character as complete.
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &sel, ga, 2, nullptr, &room), 1);
    EXPECT_EQ(Charset_ConvertOutput(nullptr, &sel, ga, 2, out, &room), -1);

    // A display set the conversion library does not know: no bytes.
    CharsetSelection bad = sel;
    std::strcpy(bad.displayName, "NO-SUCH-SET");
    room = 4;
    // The character is complete (1), but an unknown display set writes no bytes: room comes back 0
    // and out holds an empty string.
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &bad, ga, 2, out, &room), 1);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(out[0], '\0');
    // A character the display set cannot express yields no bytes.
    CharsetSelection ascii = sel;
    std::strcpy(ascii.displayName, "ASCII");
    room = 4;
    EXPECT_EQ(Charset_ConvertOutput(&l.host, &ascii, ga, 2, out, &room), 1);
    EXPECT_EQ(room, 0u);

    // Long display names are cut to 32 characters.
    CharsetSelection cut;
    CharsetSelection_Init(&cut);
    // A null internal name still lets the display name be set; its 50 characters are cut to 32.
    Charset_Select(&l.host, &cut, nullptr, std::string(50, 'D').c_str());
    EXPECT_EQ(std::strlen(cut.displayName), 32u);
}

TEST(CharsetOutput, ConsoleConverter) {
    Loaded l;
    Load(&l, "EUC-KR: 00-7F\nEUC-KR: A1-FE, A1-FE\nWIDE: 80-FF,80-FF,80-FF,80-FF\n");
    CharsetSelection sel;
    CharsetSelection_Init(&sel);
    // Nothing selected: bytes pass unchanged, a line feed becomes CR LF.
    EXPECT_EQ(Feed(&l.host, &sel, "a\xB0\xA1\n"), "a\xB0\xA1\r\n");
    Charset_Select(&l.host, &sel, "EUC-KR", "UTF-8");
    // 'A' fits 00-7F and passes as one byte. B0 A1 is converted to the display set, and the line
    // feed still becomes CR LF.
    EXPECT_EQ(Feed(&l.host, &sel, "A\xB0\xA1\n"), "A\xEA\xB0\x80\r\n");
    // A byte no pattern accepts passes unconverted.
    EXPECT_EQ(Feed(&l.host, &sel, "\xB0\x20x"), "\xB0\x20x");
    // A character the display set cannot express is not written.
    Charset_Select(&l.host, &sel, "EUC-KR", "ASCII");
    EXPECT_EQ(Feed(&l.host, &sel, "a\xB0\xA1z"), "az");
    // Four pending bytes are written as they are; the overhanging line feed is kept.
    CharsetSelection wide;
    CharsetSelection_Init(&wide);
    Charset_Select(&l.host, &wide, "WIDE", "UTF-8");
    // WIDE's only pattern needs four bytes, so 80 81 82 are still pending when the line feed
    // arrives.
    EXPECT_EQ(Feed(&l.host, &wide, "\x80\x81\x82\n"), "\x80\x81\x82\r\n");
}

TEST(CharsetConfig, HostileFiles) {
    // The fixed seed 7 makes each of the 150 generated files the same on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int iter = 0; iter < 150; ++iter) {
        std::string text;
        // Each file has 1 to 28 lines of 0 to 180 bytes, in steps of 20. About six in ten bytes
        // come from the characters a config line uses, and the rest are random.
        const int lines = 1 + pick(rng) * 3;
        for (int i = 0; i < lines; ++i) {
            const int len = pick(rng) * 20;
            for (int k = 0; k < len; ++k) {
                text.push_back(
                    static_cast<char>(pick(rng) < 6 ? ":,- 0123456789ABCDEFabcdef\r\t"[byte(rng) % 29] : byte(rng)));
            }
            text.push_back('\n');
        }
        Loaded l;
        Load(&l, text);
        // Any readable file loads with result 1, however malformed its lines.
        EXPECT_EQ(l.result, 1);
        EXPECT_LT(std::strlen(l.internal), sizeof l.internal);
        for (const CharsetRanges* s = l.host.charsets; s != nullptr; s = s->next) {
            EXPECT_LE(s->patternCount, CHARSET_MAX_PATTERNS);
            EXPECT_LE(std::strlen(s->name), 32u);
            uint8_t bytes[6];
            for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
            // Every prefix length from 0 to 6 of random bytes must give only -1, 0 or 1.
            for (int32_t n = 0; n <= 6; ++n) {
                int32_t r = HostSystem_MatchCharsetChar(s, bytes, n);
                EXPECT_TRUE(r >= -1 && r <= 1);
            }
        }
    }
}
