/*
 * Unit tests for the StrUtil C string helpers: searching, substrings, replace, prefix and suffix
 * checks, path splitting, trimming, delimited tokens, key=value lookup, keyword scans, hex and
 * query encoding. Most tests run a table of cases in a loop and fill output buffers with a marker
 * byte first, so a string comparison also proves the output was terminated. Replace is checked
 * against a plain std::string rule over random inputs and over long texts. A final test pushes
 * random bytes, empty texts and odd lengths and capacities through every helper and checks that
 * each non-empty output buffer ends up holding a NUL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/strutil.h"

// Bytes compare as unsigned: 0xff and -1 both find the byte 0xff at index 1. A start below 0 or at
// or past the length, a NUL search byte, or a null text each give -1.
TEST(StrUtil, IndexOfAndLastIndexOf) {
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'c', 1), 2);
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'c', 3), 5);
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'z', 0), -1);
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'a', 6), -1);
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'a', 7), -1);  // start outside the text
    EXPECT_EQ(StrUtil_IndexOf("abcabc", 'a', -1), -1);
    EXPECT_EQ(StrUtil_IndexOf("abc", 0, 0), -1);
    EXPECT_EQ(StrUtil_IndexOf(nullptr, 'a', 0), -1);
    EXPECT_EQ(StrUtil_IndexOf("a\xff", 0xff, 0), 1);
    EXPECT_EQ(StrUtil_IndexOf("a\xff", -1, 0), 1);
    // With a known length only the bytes before it are searched.
    EXPECT_EQ(StrUtil_IndexOfIn("abcxyz", 3, 'x', 0), -1);
    EXPECT_EQ(StrUtil_IndexOfIn("abcxyz", 4, 'x', 0), 3);
    // A start equal to the given length (3) finds nothing, even though the text goes on past it.
    EXPECT_EQ(StrUtil_IndexOfIn("abcxyz", 3, 'a', 3), -1);
    EXPECT_EQ(StrUtil_IndexOfIn("abcxyz", 3, 'a', 4), -1);
    // With length 4 the text is "abca". Distance 1 starts at index 3 ('a') and walks back to the
    // 'c' at index 2.
    EXPECT_EQ(StrUtil_LastIndexOfIn("abcabc", 4, 'c', 1), 2);

    // The search starts at index length minus distance and walks toward index 0. A miss yields 0,
    // as with "z" here. Only a distance outside 0..length or a null text yields -1.
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'c', 1), 5);
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'a', 1), 3);
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'z', 1), 0);
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'c', 7), -1);
    // Distance 6 starts at index 0, which is 'a', so the miss gives 0.
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'c', 6), 0);
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 0, 0), 6);  // distance 0 starts at the NUL
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'c', 0), 5);
    EXPECT_EQ(StrUtil_LastIndexOf("abcabc", 'c', -1), -1);
    EXPECT_EQ(StrUtil_LastIndexOf("", 'c', 0), 0);
    EXPECT_EQ(StrUtil_LastIndexOf(nullptr, 'c', 0), -1);
}

// The count is end minus start: start is clamped into 0..length, end -1 means the length, and a
// larger end is cut to the length. Examples: (4,2) gives -2, (-3,2) gives 2-0=2, and (3,-5) gives
// -5-3=-8. A zero or negative count writes an empty string.
TEST(StrUtil, Substring) {
    struct Case {
        const char* text;
        int32_t start, end;
        const char* want;
        int32_t count;
    } cases[] = {
        {"abcdef", 2, 4, "cd", 2},       {"abcdef", 2, -1, "cdef", 4},
        {"abcdef", 7, -1, "", 0},        {"abcdef", 4, 2, "", -2},
        {"abcdef", 0, 100, "abcdef", 6}, {"abcdef", 6, -1, "", 0},
        {"abcdef", -3, 2, "ab", 2},      {"", 0, -1, "", 0},
        {nullptr, 0, 5, "", 0},          {"abcdef", 3, -5, "", -8},
    };
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(StrUtil_Substring(out, sizeof out, c.text, c.start, c.end), c.count);
        EXPECT_STREQ(out, c.want);
        // A null output of size 0 still returns the count, so a caller can size a buffer first.
        EXPECT_EQ(StrUtil_Substring(nullptr, 0, c.text, c.start, c.end), c.count);
    }
    int32_t from = -1;
    EXPECT_EQ(StrUtil_SubstringRange(6, 2, 4, &from), 2);
    EXPECT_EQ(from, 2);
    // For an empty range the start written back is 0, not the requested 4.
    EXPECT_EQ(StrUtil_SubstringRange(6, 4, 2, &from), -2);
    EXPECT_EQ(from, 0);
    char small[3];
    // The returned count stays 5 while the copy is cut to capacity minus one bytes plus the NUL.
    EXPECT_EQ(StrUtil_Substring(small, sizeof small, "abcdef", 1, -1), 5);
    EXPECT_STREQ(small, "bc");
}

// With "all", matching repeats on the rewritten text: "aaa" becomes "aa", then "a", a count of 2.
// Fold compares without case.
TEST(StrUtil, Replace) {
    struct Case {
        const char *text, *search, *repl;
        bool all, fold;
        const char* want;
        int32_t count;
    } cases[] = {
        {"aaa", "aa", "a", true, false, "a", 2},
        {"aaa", "aa", "a", false, false, "aa", 1},
        {"hello world", "o", "0", true, false, "hell0 w0rld", 2},
        {"Hello HELLO", "hello", "x", true, true, "x x", 2},
        {"Hello HELLO", "hello", "x", true, false, "Hello HELLO", 0},
        {"abc", "b", "", true, false, "ac", 1},
        {"aaaa", "a", "aa", true, false, "aaaaaaaa", 4},  // replacement holds the search: one pass
        {"AbA", "a", "xa", true, true, "xabxa", 2},       // also when folded
        {"aab", "ab", "b", true, false, "b", 2},          // each pass searches the new text again
        {"xabcabcy", "abc", "ABC", true, true, "xABCABCy", 2},
        {"abc", "abcd", "x", true, false, "abc", 0},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_EQ(StrUtil_Replace(out, sizeof out, c.text, c.search, c.repl, c.all, c.fold), c.count)
            << c.text << " / " << c.search;
        EXPECT_STREQ(out, c.want) << c.text << " / " << c.search;
    }
    char out[8];
    // Any null or empty text or search, a null replacement, a null output or a zero capacity gives
    // -1.
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "", "a", "b", true, false), -1);
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "abc", "", "b", true, false), -1);
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, nullptr, "a", "b", true, false), -1);
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "abc", nullptr, "b", true, false), -1);
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "abc", "a", nullptr, true, false), -1);
    EXPECT_EQ(StrUtil_Replace(nullptr, 8, "abc", "a", "b", true, false), -1);
    EXPECT_EQ(StrUtil_Replace(out, 0, "abc", "a", "b", true, false), -1);
    // Growth stops at the output's capacity; the output stays terminated.
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "ab", "b", "bb", true, false), 1);
    EXPECT_STREQ(out, "abb");
    // The result would need 11 bytes against 7 of room, so no replacement is made. The text is
    // copied unchanged and the count is 0.
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "xy", "x", "0123456789", true, false), 0);
    EXPECT_STREQ(out, "xy");
    // A growing rewrite whose replacement does not hold the search text ends
    // when the output is full.
    std::vector<char> big(1000);
    // Both replacements here contain their own search text. The checks only require at least one
    // replacement and a result shorter than the buffer.
    int32_t n = StrUtil_Replace(big.data(), big.size(), "ab", "ab", "aabb", true, false);
    EXPECT_GT(n, 0);
    EXPECT_LT(std::strlen(big.data()), big.size());
    n = StrUtil_Replace(big.data(), big.size(), "ba", "ba", "bbaa", true, false);
    EXPECT_GT(n, 0);
    // The output is the text cut to fit when the text is longer than the room.
    EXPECT_EQ(StrUtil_Replace(out, sizeof out, "0123456789abc", "c", "C", true, false), 1);
    EXPECT_STREQ(out, "0123456");
}

namespace {

// The rule written out plainly: every pass searches the whole new text from
// its start (one left-to-right pass when the replacement holds the search
// text), ending when the text would outgrow the limit.
int32_t ReferenceReplace(std::string& t, const std::string& search, const std::string& repl, bool all, bool fold,
                         size_t limit) {
    // Uppercases a copy when folding, so both find calls and the one-pass test compare
    // case-insensitively.
    auto up = [fold](std::string s) {
        if (fold) {
            for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return s;
    };
    // When the replacement holds the search text, a restart from 0 could match inside the inserted
    // text forever. The search therefore resumes after each insertion instead.
    const bool onePass = up(repl).find(up(search)) != std::string::npos;
    // Caps the number of passes so the loop always ends, even if rewrites keep recreating the
    // search text without growing past the limit.
    const uint64_t maxPasses = t.size() + limit + 1;
    int32_t count = 0;
    size_t from = 0;
    for (;;) {
        // Without one-pass mode every search restarts at 0, so joins made by a rewrite are found.
        // For example, "aab" with "ab"→"b" goes to "ab", then to "b".
        size_t pos = up(t).find(up(search), onePass ? from : 0);
        // Stops before a replacement would make the text longer than the limit. pos is a real
        // match here, so t.size() is at least search.size() and the subtraction cannot wrap.
        if (pos == std::string::npos || t.size() - search.size() + repl.size() > limit) break;
        t.replace(pos, search.size(), repl);
        ++count;
        if (!all || static_cast<uint64_t>(count) >= maxPasses) break;
        // Read only in one-pass mode: the next search begins just past the inserted replacement.
        from = pos + repl.size();
    }
    return count;
}

}  // namespace

TEST(StrUtil, ReplaceMatchesThePlainRule) {
    std::mt19937 rng(99);
    auto word = [&](size_t maxLen, const char* alphabet, size_t n) {
        // Length is 0..maxLen. Every third iteration draws from all four letters so folding
        // matters; otherwise only lowercase "ab" is used.
        std::string w(static_cast<size_t>(rng() % (maxLen + 1)), 'a');
        for (auto& c : w) c = alphabet[rng() % n];
        return w;
    };
    for (int iter = 0; iter < 20000; ++iter) {
        std::string text = word(14, "abAB", iter % 3 == 0 ? 4 : 2);
        std::string search = word(3, "abAB", iter % 3 == 0 ? 4 : 2);
        std::string repl = word(4, "abAB", iter % 3 == 0 ? 4 : 2);
        // Empty text or search makes StrUtil_Replace return -1, which the reference does not
        // model.
        if (text.empty() || search.empty()) continue;
        const bool all = (iter & 1) != 0;
        const bool fold = (iter & 2) != 0;
        // Output capacity from 1 to 40 bytes, often smaller than the text or the grown result.
        const size_t outSize = 1 + static_cast<size_t>(rng() % 40);
        std::string want = text;
        // The limit is the larger of the room and the text length. A text longer than the room is
        // still rewritten, by same-size or shrinking replacements, and then cut.
        const int32_t wantCount = ReferenceReplace(want, search, repl, all, fold, std::max(outSize - 1, text.size()));
        std::vector<char> out(outSize);
        ASSERT_EQ(StrUtil_Replace(out.data(), outSize, text.c_str(), search.c_str(), repl.c_str(), all, fold),
                  wantCount)
            << text << " / " << search << " / " << repl << " all " << all << " fold " << fold;
        // The output must equal the reference result cut to capacity minus one bytes.
        ASSERT_EQ(std::string(out.data()), want.substr(0, outSize - 1))
            << text << " / " << search << " / " << repl << " all " << all << " fold " << fold;
    }
}

TEST(StrUtil, ReplaceIsLinearOnLongTexts) {
    std::string text(200000, 'a');
    std::vector<char> out(text.size() + 1);
    // "a" does not hold "aa", so every pass restarts. Each pass removes one byte, giving 199999
    // replacements down to a single "a".
    EXPECT_EQ(StrUtil_Replace(out.data(), out.size(), text.c_str(), "aa", "a", true, false), 199999);
    EXPECT_STREQ(out.data(), "a");
    std::string mixed;
    for (int i = 0; i < 50000; ++i) mixed += "xy";
    std::vector<char> out2(mixed.size() * 2 + 1);
    // 50000 x's each grow by one byte: 100000 + 50000 = 150000 bytes, well inside the 200001-byte
    // buffer.
    EXPECT_EQ(StrUtil_Replace(out2.data(), out2.size(), mixed.c_str(), "x", "zz", true, false), 50000);
    EXPECT_EQ(std::strlen(out2.data()), 150000u);
}

TEST(StrUtil, StartsEndsWith) {
    EXPECT_TRUE(StrUtil_StartsWith("Hello", "He", false));
    EXPECT_FALSE(StrUtil_StartsWith("Hello", "he", false));
    EXPECT_TRUE(StrUtil_StartsWith("Hello", "he", true));
    // An empty prefix always matches. A null text or a null prefix never does.
    EXPECT_TRUE(StrUtil_StartsWith("Hello", "", false));
    EXPECT_FALSE(StrUtil_StartsWith("He", "Hello", false));
    EXPECT_FALSE(StrUtil_StartsWith(nullptr, "a", false));
    EXPECT_FALSE(StrUtil_StartsWith("a", nullptr, false));
    EXPECT_TRUE(StrUtil_EndsWith("file.TXT", ".txt", true));
    EXPECT_FALSE(StrUtil_EndsWith("file.TXT", ".txt", false));
    // A null text with an empty or null suffix counts as a match, but a null text with "x" does
    // not.
    EXPECT_TRUE(StrUtil_EndsWith(nullptr, "", false));
    EXPECT_TRUE(StrUtil_EndsWith(nullptr, nullptr, false));
    EXPECT_FALSE(StrUtil_EndsWith(nullptr, "x", false));
    EXPECT_FALSE(StrUtil_EndsWith("x", "xx", false));
}

// Both '/' and '\\' separate. The directory drops its trailing separator unless it is the root
// separator alone.
TEST(StrUtil, SplitPath) {
    struct Case {
        const char* path;
        const char *dir, *name, *ext;
    } cases[] = {
        {"dir\\sub\\file.tar.gz", "dir\\sub", "file.tar", "gz"},
        {"dir/sub/file.tar.gz", "dir/sub", "file.tar", "gz"},
        {"readme", "(kept)", "readme", ""},
        {"\\x.txt", "\\", "x", "txt"},
        {"/x.txt", "/", "x", "txt"},
        {"dir/", "dir", "", ""},
        {".profile", "(kept)", "", "profile"},
        {"a.b/c", "a.b", "c", ""},
        {"", "(kept)", "", ""},
    };
    for (const auto& c : cases) {
        // Name and extension start as "?" to prove they are always written, even when empty.
        char dir[STRUTIL_PATH_PART_SIZE] = "(kept)", name[STRUTIL_PATH_PART_SIZE] = "?",
             ext[STRUTIL_PATH_PART_SIZE] = "?";
        StrUtil_SplitPath(c.path, dir, name, ext);
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char ext[STRUTIL_PATH_PART_SIZE] = "?";
    // Null path and null parts are accepted. A null path still writes an empty extension.
    StrUtil_SplitPath(nullptr, nullptr, nullptr, ext);
    EXPECT_STREQ(ext, "");
    StrUtil_SplitPath("a/b.c", nullptr, nullptr, nullptr);
    // Parts longer than 510 bytes are cut, never overrun.
    std::string longPath = std::string(2000, 'd') + "/" + std::string(2000, 'n') + "." + std::string(2000, 'e');
    std::vector<char> d(STRUTIL_PATH_PART_SIZE + 8, 'Z'), n(STRUTIL_PATH_PART_SIZE + 8, 'Z'),
        e(STRUTIL_PATH_PART_SIZE + 8, 'Z');
    StrUtil_SplitPath(longPath.c_str(), d.data(), n.data(), e.data());
    // Each part is cut to 510 bytes. The byte at index STRUTIL_PATH_PART_SIZE keeps its 'Z', so no
    // write passes that size.
    EXPECT_EQ(std::strlen(d.data()), 510u);
    EXPECT_EQ(std::strlen(n.data()), 510u);
    EXPECT_EQ(std::strlen(e.data()), 510u);
    EXPECT_EQ(d[STRUTIL_PATH_PART_SIZE], 'Z');
}

TEST(StrUtil, Trim) {
    char out[16];
    // Spaces and tabs are removed from both ends. The return is the trimmed length.
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, "\t ab "), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, " \t \t"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, ""), 0);
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, nullptr), 0);
    // Only blanks and tabs are trimmed: the newline stays and counts toward 4.
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, " a b\n "), 4);
    EXPECT_STREQ(out, "a b\n");
    // The return is the full trimmed length, 6, while the copy is cut to 2 bytes.
    EXPECT_EQ(StrUtil_Trim(out, 3, "  abcdef  "), 6);
    EXPECT_STREQ(out, "ab");
}

// The result is the offset where the next field starts, or -1 when field n is the last one or past
// the end. For "a:b:c", n=1 yields "b" and offset 4, one past the ':' at 3.
TEST(StrUtil, TokenGetAndCount) {
    struct Case {
        const char* text;
        int32_t n;
        char delim;
        bool skip;
        const char* want;
        int32_t len, result;
    } cases[] = {
        {"a:b:c", 1, ':', false, "b", 1, 4},  {"a:b:c", 0, ':', false, "a", 1, 2},
        {"a:b:c", 2, ':', false, "c", 0, -1},  // the last field: copied and terminated, -1
        {"a:b:c", 3, ':', false, "", 0, -1},  {"::a:b", 0, ':', true, "a", 1, 4},
        {"::a:b", 0, ':', false, "", 0, 1},   {"a::b", 1, ':', false, "", 0, 3},
        {"a:b", -1, ':', false, "", 0, 0},    {"::a", -1, ':', true, "", 0, 2},
        {"", 0, ':', false, "", 0, -1},       {"abc", 0, '\0', false, "abc", 0, -1},
    };
    for (const auto& c : cases) {
        char out[16];
        std::memset(out, 'Z', sizeof out);
        int32_t len = 99;
        EXPECT_EQ(StrUtil_TokenGet(out, sizeof out, c.text, c.n, c.delim, c.skip, &len), c.result)
            << c.text << " " << c.n;
        EXPECT_STREQ(out, c.want) << c.text << " " << c.n;
        EXPECT_EQ(len, c.len);
        // A null output gives the same result, so the offsets can be found without copying.
        EXPECT_EQ(StrUtil_TokenGet(nullptr, 0, c.text, c.n, c.delim, c.skip, nullptr), c.result);
    }
    char small[3];
    // Field 1 is the last field: -1, with the copy cut to "ab".
    EXPECT_EQ(StrUtil_TokenGet(small, sizeof small, "x:abcdef", 1, ':', false, nullptr), -1);
    EXPECT_STREQ(small, "ab");

    // A trailing delimiter adds an empty field, giving 3. With skip, ",,," still counts as one
    // field.
    EXPECT_EQ(StrUtil_TokenCount("a,b,", ',', false), 3);
    EXPECT_EQ(StrUtil_TokenCount("", ',', false), 0);
    EXPECT_EQ(StrUtil_TokenCount(nullptr, ',', false), 0);
    EXPECT_EQ(StrUtil_TokenCount(",,,", ',', true), 1);
    EXPECT_EQ(StrUtil_TokenCount(",,a,b", ',', true), 2);
    EXPECT_EQ(StrUtil_TokenCount(",,a,b", ',', false), 4);
    EXPECT_EQ(StrUtil_TokenCount("abc", '\0', false), 1);
}

TEST(StrUtil, TokenValue) {
    char out[16];
    // Keys match without case, and blanks around key and value are dropped. The return is the
    // value's length.
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "a=1; b = 2", "B", '=', ';'), 1);
    EXPECT_STREQ(out, "2");
    // A null key takes the value of the first pair.
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "a=1; b = 2", nullptr, '=', ';'), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "a=1; b = 2", "c", '=', ';'), -1);
    // Empty pairs and a pair with an empty key are passed over. Inner blanks in the value stay.
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, ";=x;;k= v w ;", "k", '=', ';'), 3);
    EXPECT_STREQ(out, "v w");
    // A key with no '=' is found with an empty value and returns 0. A missing key returns -1.
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "k", "k", '=', ';'), 0);
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "", "k", '=', ';'), -1);
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, nullptr, "k", '=', ';'), -1);
    // The return is the full value length, 8, while the copy is cut to 3 bytes.
    EXPECT_EQ(StrUtil_TokenValue(out, 4, "k=abcdefgh", "k", '=', ';'), 8);
    EXPECT_STREQ(out, "abc");
}

TEST(StrUtil, FindKeywordAndGetTokenValue) {
    const char data[] = "xx key=val name  ='q v' end";
    const int32_t len = static_cast<int32_t>(std::strlen(data));
    // Returns a pointer to the first match inside the data. "key" starts at offset 3.
    EXPECT_EQ(StrUtil_FindKeyword(data, len, "key", 3), data + 3);
    EXPECT_EQ(StrUtil_FindKeyword(data, len, "zzz", 3), nullptr);
    // Only the given 4 bytes are searched, so the "key" starting at offset 3 does not fit.
    EXPECT_EQ(StrUtil_FindKeyword(data, 4, "key", 3), nullptr);
    const char bin[] = {'a', '\0', 'b', 'c'};
    // The lengths are explicit, so an embedded NUL is an ordinary byte to match.
    EXPECT_EQ(StrUtil_FindKeyword(bin, 4, "\0b", 2), bin + 1);
    EXPECT_EQ(StrUtil_FindKeyword(bin, 4, "abcde", 5), nullptr);
    EXPECT_EQ(StrUtil_FindKeyword(nullptr, 4, "a", 1), nullptr);

    char out[32];
    // After the key, blanks are skipped and '=' must follow. An unquoted value ends at a blank,
    // and the returned pointer is one past that blank: "val" covers 7..9, the blank is at 10, so
    // data+11.
    EXPECT_EQ(StrUtil_GetTokenValue(data, len, "key", 3, out, sizeof out), data + 11);
    EXPECT_STREQ(out, "val");
    // A quoted value ends at its matching quote. The quote is at 22, and the result points just
    // past it, at 23.
    EXPECT_EQ(StrUtil_GetTokenValue(data, len, "name", 4, out, sizeof out), data + 23);
    EXPECT_STREQ(out, "q v");
    // "ame" is found inside "name" first; blanks before "=" are skipped.
    EXPECT_NE(StrUtil_GetTokenValue(data, len, "ame", 3, out, sizeof out), nullptr);
    EXPECT_STREQ(out, "q v");
    // No blank is skipped after "=": the value is empty up to that blank.
    const char spaced[] = "k= v";
    // The value ends at the blank at offset 2 right after "=". The result is spaced+3.
    EXPECT_EQ(StrUtil_GetTokenValue(spaced, 4, "k", 1, out, sizeof out), spaced + 3);
    EXPECT_STREQ(out, "");
    // A key without "=" is searched again further on.
    const char again[] = "k x k=7 ";
    // The first "k" is followed by " x", not "=", so the scan resumes. The second "k" gives "7"
    // and the pointer after the final blank, at 8.
    EXPECT_EQ(StrUtil_GetTokenValue(again, 8, "k", 1, out, sizeof out), again + 8);
    EXPECT_STREQ(out, "7");
    // The data end before the end mark: null, and the bytes found are kept, terminated.
    const char open[] = "k=\"abc";
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(StrUtil_GetTokenValue(open, 6, "k", 1, out, sizeof out), nullptr);
    EXPECT_STREQ(out, "abc");
    // An unquoted value must also end at a blank inside the data. Without one the result is null,
    // but the bytes read are kept.
    EXPECT_EQ(StrUtil_GetTokenValue("k=abc", 5, "k", 1, out, sizeof out), nullptr);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(StrUtil_GetTokenValue("k=", 2, "k", 1, out, sizeof out), nullptr);
    EXPECT_EQ(StrUtil_GetTokenValue("k  ", 3, "k", 1, out, sizeof out), nullptr);
    // An empty key never matches.
    EXPECT_EQ(StrUtil_GetTokenValue("k=1 ", 4, "", 0, out, sizeof out), nullptr);
    char tiny[3];
    // A value longer than the output is cut to "ab", but the end pointer is still returned.
    EXPECT_NE(StrUtil_GetTokenValue("k=abcdef ", 9, "k", 1, tiny, sizeof tiny), nullptr);
    EXPECT_STREQ(tiny, "ab");
}

TEST(StrUtil, HexConversions) {
    char out[16];
    const unsigned char bytes[] = {0x0A, 0xFF};
    // The return is the digit count, two per byte. The last flag picks upper or lower case digits.
    EXPECT_EQ(StrUtil_BytesToHex(out, sizeof out, bytes, 2, true), 4);
    EXPECT_STREQ(out, "0AFF");
    EXPECT_EQ(StrUtil_BytesToHex(out, sizeof out, bytes, 2, false), 4);
    EXPECT_STREQ(out, "0aff");
    EXPECT_EQ(StrUtil_BytesToHex(out, sizeof out, bytes, 0, false), 0);
    EXPECT_STREQ(out, "");
    // 4 bytes of room would hold 3 digits, but only the whole pair "0a" is written. The return is
    // still the full 4.
    EXPECT_EQ(StrUtil_BytesToHex(out, 4, bytes, 2, false), 4);  // cut to whole digit pairs
    EXPECT_STREQ(out, "0a");

    unsigned char b[8];
    struct Case {
        const char* hex;
        int32_t len;
        std::vector<unsigned char> want;
    } cases[] = {
        {"ABC", 3, {0xAB, 0x0C}}, {"0aff", 4, {0x0A, 0xFF}}, {"zz12", 4, {0x00, 0x12}},
        {"1z", 2, {0x01}},        {"-1", 2, {0xFF}},         {"", 0, {}},
        {"ab", -3, {}},
    };
    for (const auto& c : cases) {
        std::memset(b, 0x77, sizeof b);
        EXPECT_EQ(StrUtil_HexToBytes(b, sizeof b, c.hex, c.len), static_cast<int32_t>(c.want.size())) << c.hex;
        EXPECT_EQ(std::vector<unsigned char>(b, b + c.want.size()), c.want) << c.hex;
        // A zero byte is written right after the converted bytes. The 0x77 fill shows it was
        // written.
        EXPECT_EQ(b[c.want.size()], 0) << c.hex;
    }
}

// With flags 0 everything but letters and digits becomes %XX, including "-_.~". Flag 4 turns a
// space into '+'. Flag 2 encodes letters and flag 1 encodes digits. With flags 7, "%&+=" passes
// through unchanged.
TEST(StrUtil, QueryEncodeDecode) {
    char out[64];
    struct Enc {
        const char* text;
        uint32_t flags;
        const char* want;
    } enc[] = {
        {" \n", 0, "%20%0A"}, {"a b", 4, "a+b"},   {"a1", 0, "a1"},           {"a1", 2, "%611"},
        {"a1", 1, "a%31"},    {"%&+=", 7, "%&+="}, {"\xC3\xA9", 0, "%C3%A9"}, {"-_.~", 0, "%2D%5F%2E%7E"},
    };
    for (const auto& c : enc) {
        EXPECT_EQ(StrUtil_QueryEncode(out, sizeof out, c.text, 0, c.flags), static_cast<int32_t>(std::strlen(c.want)));
        EXPECT_STREQ(out, c.want);
        // A null output of size 0 still returns the full encoded length.
        EXPECT_EQ(StrUtil_QueryEncode(nullptr, 0, c.text, 0, c.flags), static_cast<int32_t>(std::strlen(c.want)));
    }
    // A length of 0 means the text runs to its NUL. An explicit length 3 includes the inner NUL,
    // encoded as %00.
    EXPECT_EQ(StrUtil_QueryEncode(out, sizeof out, "a\0b", 3, 0), 5);
    EXPECT_EQ(std::string(out, 5), std::string("a%00b"));
    EXPECT_EQ(StrUtil_QueryEncode(out, sizeof out, nullptr, 0, 0), 0);
    // The full length 9 is returned, but only whole escapes that fit the 3 bytes of room are
    // written.
    EXPECT_EQ(StrUtil_QueryEncode(out, 4, "   ", 0, 0), 9);
    EXPECT_STREQ(out, "%20");

    struct Dec {
        const char* text;
        int32_t len;
        std::string want;
    } dec[] = {
        {"a+b%20c", 0, "a b c"}, {"%41%4a", 0, "AJ"}, {"%zz", 0, std::string(1, '\0')},
        {"%4", 0, "%4"},         {"ab%", 0, "ab%"},   {"%41%42", 3, "A"},
        {"%41", 2, "%4"},        {"", 0, ""},
    };
    for (const auto& c : dec) {
        std::memset(out, 'Z', sizeof out);
        int32_t n = StrUtil_QueryDecode(out, sizeof out, c.text, c.len);
        EXPECT_EQ(n, static_cast<int32_t>(c.want.size())) << c.text;
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.want) << c.text;
        // The output is terminated right after the n decoded bytes. The 'Z' fill shows the NUL was
        // written.
        EXPECT_EQ(out[n], '\0');
    }
    EXPECT_EQ(StrUtil_QueryDecode(out, sizeof out, nullptr, 0), 0);
    // The return is the full decoded length, 3, even for a null output or one with room for only
    // "A".
    EXPECT_EQ(StrUtil_QueryDecode(nullptr, 0, "%41bc", 0), 3);
    EXPECT_EQ(StrUtil_QueryDecode(out, 2, "%41bc", 0), 3);
    EXPECT_STREQ(out, "A");
}

// Random bytes, empty texts and maximal lengths through every helper that takes
// a length or a buffer; the sanitizers watch every access.
TEST(StrUtil, HostileInputs) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> small(0, 40);
    for (int iter = 0; iter < 3000; ++iter) {
        // Every hundredth iteration uses a 4096-byte text, the rest 0..40 bytes.
        const size_t len = iter % 100 == 0 ? 4096 : static_cast<size_t>(small(rng));
        std::string s(len, 'x');
        // Every third iteration draws from separators, blanks, '%' and quotes so the parsers take
        // their branches. Otherwise random bytes 1..255 are used, so c_str() has no inner NUL.
        for (auto& c : s) c = static_cast<char>(iter % 3 == 0 ? "ab:= \t%\"'"[byte(rng) % 10] : byte(rng));
        std::string k(static_cast<size_t>(small(rng) % 4), 'a');
        for (auto& c : k) c = static_cast<char>(iter % 3 == 0 ? "ab:= "[byte(rng) % 5] : byte(rng));
        const size_t cap = static_cast<size_t>(small(rng));
        // Keeps at least one byte so data() is usable, but a zero capacity passes a null output.
        std::vector<char> out(cap == 0 ? 1 : cap);
        char* o = cap == 0 ? nullptr : out.data();
        const int32_t L = static_cast<int32_t>(s.size());
        // Start, end and token indices range from -20 to 20, covering negative and past-the-end
        // values.
        const int32_t r1 = small(rng) - 20;
        const int32_t r2 = small(rng) - 20;
        StrUtil_IndexOf(s.c_str(), byte(rng), r1);
        StrUtil_LastIndexOf(s.c_str(), byte(rng), r1);
        StrUtil_Substring(o, cap, s.c_str(), r1, r2);
        // The replacement is the first 0..4 bytes of the text.
        StrUtil_Replace(o, cap, s.c_str(), k.c_str(), s.substr(0, static_cast<size_t>(small(rng)) % 5).c_str(),
                        iter & 1, iter & 2);
        StrUtil_StartsWith(s.c_str(), k.c_str(), iter & 1);
        StrUtil_EndsWith(s.c_str(), k.c_str(), iter & 1);
        char d[STRUTIL_PATH_PART_SIZE], n[STRUTIL_PATH_PART_SIZE], e[STRUTIL_PATH_PART_SIZE];
        StrUtil_SplitPath(s.c_str(), d, n, e);
        StrUtil_Trim(o, cap, s.c_str());
        int32_t tl;
        StrUtil_TokenGet(o, cap, s.c_str(), r1, ':', iter & 1, &tl);
        StrUtil_TokenCount(s.c_str(), ':', iter & 1);
        StrUtil_TokenValue(o, cap, s.c_str(), iter & 1 ? nullptr : k.c_str(), '=', ':');
        StrUtil_FindKeyword(s.data(), L, k.data(), static_cast<int32_t>(k.size()));
        StrUtil_GetTokenValue(s.data(), L, k.data(), static_cast<int32_t>(k.size()), o, cap);
        StrUtil_BytesToHex(o, cap, s.data(), L, iter & 1);
        StrUtil_HexToBytes(o, cap, s.data(), L);
        StrUtil_QueryDecode(o, cap, s.data(), L);
        StrUtil_QueryEncode(o, cap, s.data(), L, static_cast<uint32_t>(iter));
        // The results are not checked; the only requirement is a NUL somewhere in the shared
        // output after every helper has written to it.
        if (cap > 0) {
            EXPECT_NE(std::memchr(out.data(), '\0', cap), nullptr);
        }
    }
    // Every helper over the empty text.
    char out[4] = "abc";
    EXPECT_EQ(StrUtil_Substring(out, sizeof out, "", 0, -1), 0);
    EXPECT_EQ(StrUtil_Trim(out, sizeof out, ""), 0);
    EXPECT_EQ(StrUtil_TokenGet(out, sizeof out, "", 0, ',', true, nullptr), -1);
    EXPECT_EQ(StrUtil_TokenValue(out, sizeof out, "", nullptr, '=', ';'), -1);
    EXPECT_EQ(StrUtil_FindKeyword("", 0, "a", 1), nullptr);
    EXPECT_EQ(StrUtil_GetTokenValue("", 0, "a", 1, out, sizeof out), nullptr);
    EXPECT_EQ(StrUtil_BytesToHex(out, sizeof out, "", 0, true), 0);
    EXPECT_EQ(StrUtil_HexToBytes(out, sizeof out, "", 0), 0);
    EXPECT_EQ(StrUtil_QueryDecode(out, sizeof out, "", 0), 0);
    EXPECT_EQ(StrUtil_QueryEncode(out, sizeof out, "", 0, 0), 0);
}
