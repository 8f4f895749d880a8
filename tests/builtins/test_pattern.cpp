/*
 * Tests a compiled-pattern API. A pattern is compiled from an expression, option bits and a
 * capacity, then matched against a subject given as pointer, length and start offset, and read
 * back through group ranges, buffer copies, string copies or all groups at once. Each Exec stores
 * its result and pair vector in the pattern, and every reader answers from that most recent state,
 * so readers only mean something after an Exec and are bounded by its result and by the capacity.
 * Helpers tie pattern lifetime to unique_ptr and release group arrays in a destructor. Fixed
 * cases, seeded random use under sanitizers and vectors from a data file check the same rules.
 */
#include "builtins/pattern.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release patterns through Pattern_Free, so a failing ASSERT that returns early
// still frees the pattern.
struct PatternDeleter {
    void operator()(Pattern* p) const { Pattern_Free(p); }
};
using PatternPtr = std::unique_ptr<Pattern, PatternDeleter>;

// A failed compile yields a PatternPtr holding null, which the tests compare against nullptr.
PatternPtr Compile(const char* expr, int32_t options = 0, int32_t capacity = 10) {
    return PatternPtr(Pattern_Compile(expr, options, capacity));
}

// Passes the string's byte count rather than stopping at a NUL, so embedded NUL bytes stay part of
// the subject.
int32_t Exec(Pattern* p, const std::string& subject, int32_t start = 0, int32_t options = 0) {
    return Pattern_Exec(p, subject.data(), static_cast<int32_t>(subject.size()), start, options);
}

// Bundles the reader's return value with both outputs so one EXPECT_EQ checks all three, and
// operator<< lets gtest print a mismatch.
struct Range {
    int32_t result, start, end;
    bool operator==(const Range& o) const { return result == o.result && start == o.start && end == o.end; }
};
std::ostream& operator<<(std::ostream& os, const Range& r) {
    return os << "{" << r.result << ", " << r.start << ", " << r.end << "}";
}

// Group range with untouched outputs preset to 99.
Range GetRange(const Pattern* p, int32_t index) {
    // A refused read leaves {-1, 99, 99}, while an unset group inside the result writes {0, -1,
    // -1}, so the preset tells the two apart.
    Range r{0, 99, 99};
    // For a set group the result is its length end - start, e.g. {2, 3, 5} for a match of bytes
    // 3..5.
    r.result = Pattern_GetGroupRange(p, index, &r.start, &r.end);
    return r;
}

std::string Text(const Pattern* p, const std::string& subject, int32_t index) {
    // The preset stays when the reader returns 0 for an empty or unset group, so "<untouched>"
    // shows no write happened.
    std::string out = "<untouched>";
    int32_t len = Pattern_GetGroupText(p, subject.data(), static_cast<int32_t>(subject.size()), index, &out);
    // Negative returns become "<-1>" and similar, so both errors and texts compare as one string.
    if (len < 0) return "<" + std::to_string(len) + ">";
    return out;
}

// --- options -----------------------------------------------------------------

struct OptionCase {
    const char* expr;
    const char* subject;
    // Goes to Pattern_Compile, while exec_options goes to Pattern_Exec; each row pairs a case
    // without an option and with it.
    int32_t compile_options;
    int32_t exec_options;
    int32_t expected;    // match result
    int32_t start, end;  // whole match when expected > 0
};

// The patterns have no groups, so a match returns 1 (one pair). Example: "abc" on "xABC" with
// PATTERN_CASELESS gives 1 and {3, 1, 4}.
TEST(Pattern, ClassicOptionBitsTranslate) {
    const OptionCase cases[] = {
        OptionCase{"abc", "xABC", 0, 0, -1, 0, 0}, OptionCase{"abc", "xABC", PATTERN_CASELESS, 0, 1, 1, 4},
        OptionCase{"^b", "a\nb", 0, 0, -1, 0, 0}, OptionCase{"^b", "a\nb", PATTERN_MULTILINE, 0, 1, 2, 3},
        OptionCase{"a.b", "a\nb", 0, 0, -1, 0, 0}, OptionCase{"a.b", "a\nb", PATTERN_DOTALL, 0, 1, 0, 3},
        OptionCase{"a b # comment", "ab", 0, 0, -1, 0, 0},
        OptionCase{"a b # comment", "ab", PATTERN_EXTENDED, 0, 1, 0, 2}, OptionCase{"b", "ab", 0, 0, 1, 1, 2},
        OptionCase{"b", "ab", PATTERN_ANCHORED, 0, -1, 0, 0}, OptionCase{"a+", "aaa", 0, 0, 1, 0, 3},
        OptionCase{"a+", "aaa", PATTERN_UNGREEDY, 0, 1, 0, 1}, OptionCase{"^.$", "\xc3\xa9", 0, 0, -1, 0, 0},
        OptionCase{"^.$", "\xc3\xa9", PATTERN_UTF8, 0, 1, 0, 2}, OptionCase{"^a", "a", 0, PATTERN_NOTBOL, -1, 0, 0},
        OptionCase{"a$", "a", 0, PATTERN_NOTEOL, -1, 0, 0}, OptionCase{"a*", "b", 0, 0, 1, 0, 0},
        OptionCase{"a*", "ba", 0, PATTERN_NOTEMPTY, 1, 1, 2}, OptionCase{"a*", "b", 0, PATTERN_NOTEMPTY, -1, 0, 0},
        // Match-only bits and compile-only bits are not interchangeable.
        OptionCase{"a", "a", 0, PATTERN_CASELESS, PATTERN_ERROR_BADOPTION, 0, 0},
        OptionCase{"a", "a", 0, PATTERN_ANCHORED, PATTERN_ERROR_BADOPTION, 0, 0},
        OptionCase{"a", "a", 0, 0x2000, PATTERN_ERROR_BADOPTION, 0, 0}};
    for (const OptionCase& c : cases) {
        // Options print in hex so the failing bit is easy to read off the trace.
        SCOPED_TRACE(testing::Message() << c.expr << " / " << std::hex << c.compile_options << " / " << c.exec_options);
        PatternPtr p = Compile(c.expr, c.compile_options, 3);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Exec(p.get(), c.subject, 0, c.exec_options), c.expected);
        // Failing rows carry a placeholder 0, 0 range that is never checked.
        if (c.expected > 0) {
            // The expected length is derived as end - start; for "a*" with PATTERN_NOTEMPTY on
            // "ba" the empty match at 0 is refused and the result is {1, 1, 2}.
            EXPECT_EQ(GetRange(p.get(), 0), (Range{c.end - c.start, c.start, c.end}));
        }
    }
}

TEST(Pattern, UnknownCompileBitsFail) {
    // Each bit is rejected alone and beside the valid PATTERN_CASELESS, so one unknown bit is
    // enough to fail the whole mask.
    for (int32_t bit : {0x20, 0x40, 0x80, 0x100, 0x400, 0x1000, 0x2000, 0x40000, static_cast<int32_t>(0x80000000u)}) {
        EXPECT_EQ(Pattern_Compile("a", bit, 3), nullptr) << std::hex << bit;
        EXPECT_EQ(Pattern_Compile("a", PATTERN_CASELESS | bit, 3), nullptr) << std::hex << bit;
    }
    // The union of every accepted compile bit still compiles.
    PatternPtr all(Pattern_Compile("a", 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x200 | 0x800, 3));
    EXPECT_NE(all, nullptr);
}

TEST(Pattern, RejectedExpressionsGiveNull) {
    // An unbalanced group, an unterminated class, a leading quantifier, a reversed count range, a
    // trailing backslash and duplicate group names each give null.
    for (const char* expr : {"(a", "a)", "[a", "*a", "a{2,1}", "\\", "(?<n>a)(?<n>b)"}) {
        EXPECT_EQ(Pattern_Compile(expr, 0, 10), nullptr) << expr;
    }
    EXPECT_EQ(Pattern_Compile(nullptr, 0, 10), nullptr);
    // Invalid UTF-8 in the expression only matters in UTF-8 mode.
    EXPECT_EQ(Pattern_Compile("\xff", PATTERN_UTF8, 10), nullptr);
    // Without PATTERN_UTF8 the same byte is a valid one-byte expression.
    EXPECT_NE(Compile("\xff"), nullptr);
}

TEST(Pattern, EmptyExpressionMatchesEmpty) {
    PatternPtr p = Compile("");
    ASSERT_NE(p, nullptr);
    // The empty expression matches at the start offset itself: start 2 on "xyz" gives one pair of
    // length 0.
    EXPECT_EQ(Exec(p.get(), "xyz", 2), 1);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{0, 2, 2}));
    EXPECT_EQ(Text(p.get(), "xyz", 0), "<untouched>");  // empty: output left alone
}

// --- match results and errors ------------------------------------------------

TEST(Pattern, ExecArgumentErrors) {
    // A null pattern gives -1, the plain no-match value, not one of the PATTERN_ERROR codes.
    EXPECT_EQ(Pattern_Exec(nullptr, "a", 1, 0, 0), -1);

    PatternPtr p = Compile("a");
    EXPECT_EQ(Pattern_Exec(p.get(), nullptr, 0, 0, 0), PATTERN_ERROR_NULL);
    EXPECT_EQ(Pattern_Exec(p.get(), "a", -1, 0, 0), PATTERN_ERROR_BADLENGTH);
    EXPECT_EQ(Pattern_Exec(p.get(), "a", 1, -1, 0), PATTERN_ERROR_BADOFFSET);
    EXPECT_EQ(Pattern_Exec(p.get(), "a", 1, 2, 0), PATTERN_ERROR_BADOFFSET);
    // The last result records the error code of a failed Exec as well, not only match counts.
    EXPECT_EQ(Pattern_GetLastResult(p.get()), PATTERN_ERROR_BADOFFSET);
    // start == length is a valid offset; "a" cannot match there, so the result is -1.
    EXPECT_EQ(Pattern_Exec(p.get(), "a", 1, 1, 0), -1);  // offset at the end is allowed
    // The option check comes first.
    EXPECT_EQ(Pattern_Exec(p.get(), nullptr, -1, -1, 0x1), PATTERN_ERROR_BADOPTION);
}

TEST(Pattern, Utf8SubjectErrors) {
    // "." in UTF-8 mode matches one whole character, which may span several bytes.
    PatternPtr p = Compile(".", PATTERN_UTF8);
    EXPECT_EQ(Exec(p.get(), "a\xff"), PATTERN_ERROR_BADUTF8);
    EXPECT_EQ(Exec(p.get(), "\xc3"), PATTERN_ERROR_BADUTF8);  // truncated character
    // Offset 1 falls inside the two-byte character, which has its own error code apart from a bad
    // subject.
    EXPECT_EQ(Exec(p.get(), "\xc3\xa9", 1), PATTERN_ERROR_BADUTF8_OFFSET);
    EXPECT_EQ(Exec(p.get(), "\xc3\xa9", 0), 1);
    // One character of two bytes, so the whole match spans 0..2.
    EXPECT_EQ(GetRange(p.get(), 0), (Range{2, 0, 2}));
}

TEST(Pattern, Utf8SubjectIsCheckedBeforeTheStartOffsetToo) {
    PatternPtr p = Compile("b", PATTERN_UTF8);
    // Start 1 skips the bad first byte, yet the subject is still rejected, so validity is judged
    // on the whole subject.
    EXPECT_EQ(Exec(p.get(),
                   "\xff"
                   "ab",
                   1),
              PATTERN_ERROR_BADUTF8);
    // Offset 2 lands just after the two-byte character, so the search starts cleanly and finds
    // "b".
    EXPECT_EQ(Exec(p.get(),
                   "\xc3\xa9"
                   "ab",
                   2),
              1);
    // A valid subject whose offset splits a character.
    EXPECT_EQ(Exec(p.get(),
                   "\xc3\xa9"
                   "ab",
                   1),
              PATTERN_ERROR_BADUTF8_OFFSET);
    // Without UTF-8 mode any bytes go.
    PatternPtr q = Compile("b");
    // The same bytes and offset that fail in UTF-8 mode match once the mode is off.
    EXPECT_EQ(Exec(q.get(),
                   "\xff"
                   "ab",
                   1),
              1);
}

TEST(Pattern, Utf8CheckAgreesWithTheLibrary) {
    // From offset 0 the library checks the whole subject itself; from the end
    // of the subject it checks nothing and our own check decides. Both must
    // give the same verdict on every byte string (random mixes of the bytes
    // at the edges of the UTF-8 ranges).
    PatternPtr p = Compile("(?s).*", PATTERN_UTF8, 3);
    // Bytes are drawn only from this pool, so every generated string mixes valid and invalid UTF-8
    // edges.
    const unsigned char pool[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                  0xe0, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xf8, 0xfc, 0xfe, 0xff};
    // A fixed seed makes the generated strings identical on every run, so a failure repeats.
    uint32_t seed = 7;
    int valid = 0;
    for (int iter = 0; iter < 40000; ++iter) {
        std::string s;
        // Lengths cycle through 1 to 6 bytes, long enough for four-byte sequences and truncations.
        int n = 1 + iter % 6;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits of the generator state pick the pool entry.
            s += static_cast<char>(pool[(seed >> 16) % sizeof pool]);
        }
        // "(?s).*" matches every valid subject, so from offset 0 the only outcomes are a match or
        // the bad-UTF-8 error.
        int32_t whole = Exec(p.get(), s, 0);
        ASSERT_TRUE(whole == 1 || whole == PATTERN_ERROR_BADUTF8) << whole;
        int32_t from_end = Exec(p.get(), s, static_cast<int32_t>(s.size()));
        ASSERT_EQ(from_end, whole) << testing::PrintToString(s);
        valid += whole == 1;
    }
    // Both bounds prove that valid and invalid strings each appeared often enough to compare.
    EXPECT_GT(valid, 1000);  // both verdicts were exercised
    EXPECT_LT(valid, 39000);
}

TEST(Pattern, CatastrophicBacktrackingEndsWithMatchLimit) {
    // The nested quantifier plus a trailing 'b' that defeats "$" forces exponential backtracking
    // over 40 characters.
    PatternPtr p = Compile("(a+)+$");
    std::string s(40, 'a');
    s += 'b';
    // The match limit turns the search into an error instead of an unbounded run.
    EXPECT_EQ(Exec(p.get(), s), PATTERN_ERROR_MATCHLIMIT);
    // After the error no pair can be read, even the whole match.
    EXPECT_EQ(GetRange(p.get(), 0).result, -1);
}

TEST(Pattern, DeepMatchFallsBackFromJitStack) {
    // Every repetition keeps a frame; the JIT's small stack runs out long
    // before the interpreter's heap limit.
    PatternPtr p = Compile("((a)|(b))*$", 0, 4);
    std::string s;
    // Even positions are 'b' and odd ones 'a', so the last character, at 4999, is an 'a'.
    for (int i = 0; i < 5000; ++i) s += (i % 2) ? 'a' : 'b';
    EXPECT_EQ(Exec(p.get(), s), 4);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{5000, 0, 5000}));
    // Groups keep the values of the last iteration that set them: groups 1 and 2 cover the final
    // 'a' at 4999, group 3 the 'b' at 4998.
    EXPECT_EQ(GetRange(p.get(), 1), (Range{1, 4999, 5000}));
    EXPECT_EQ(GetRange(p.get(), 2), (Range{1, 4999, 5000}));
    EXPECT_EQ(GetRange(p.get(), 3), (Range{1, 4998, 4999}));
}

TEST(Pattern, OffsetsAreAbsoluteAndLengthBounded) {
    PatternPtr p = Compile("a(b)?");
    // Start 1 skips the first "ab"; the match at 3..5 is reported in subject offsets, not relative
    // to the start.
    EXPECT_EQ(Exec(p.get(), "abxab", 1), 2);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{2, 3, 5}));
    EXPECT_EQ(GetRange(p.get(), 1), (Range{1, 4, 5}));
    // Only `length` bytes are the subject.
    EXPECT_EQ(Pattern_Exec(p.get(), "abxab", 4, 1, 0), 1);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{1, 3, 4}));
    // Bytes after a NUL belong to the subject.
    EXPECT_EQ(Pattern_Exec(p.get(), "\0ab", 3, 0, 0), 2);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{2, 1, 3}));
}

// --- capacity and the pairs that can be read -----------------------------------

TEST(Pattern, TwoGroupsCapacityThree) {
    // Capacity 3 exactly fits the whole match and two groups.
    PatternPtr p = Compile("(\\w+)@(\\w+)", 0, 3);
    std::string s = "mail: joe@example now";
    EXPECT_EQ(Exec(p.get(), s), 3);
    EXPECT_EQ(Text(p.get(), s, 0), "joe@example");
    EXPECT_EQ(Text(p.get(), s, 1), "joe");
    EXPECT_EQ(Text(p.get(), s, 2), "example");
    // Index 3 equals the result, so it is beyond the readable pairs; a negative index is refused
    // the same way.
    EXPECT_EQ(Text(p.get(), s, 3), "<-1>");
    EXPECT_EQ(GetRange(p.get(), 3), (Range{-1, 99, 99}));
    EXPECT_EQ(GetRange(p.get(), -1), (Range{-1, 99, 99}));
}

TEST(Pattern, UnsetGroups) {
    // The result counts pairs up to the last set group: group 2 set gives 3, and the unset group 3
    // after it is not counted.
    PatternPtr p = Compile("(x)?(b)(c)?");
    std::string s = "ab";
    ASSERT_EQ(Exec(p.get(), s), 3);  // group 3 trails: beyond the result
    // Group 1 is inside the result but unset, so it reads as length 0 with offsets -1.
    EXPECT_EQ(GetRange(p.get(), 1), (Range{0, -1, -1}));
    EXPECT_EQ(Text(p.get(), s, 1), "<untouched>");
    EXPECT_EQ(GetRange(p.get(), 2), (Range{1, 1, 2}));
    EXPECT_EQ(GetRange(p.get(), 3), (Range{-1, 99, 99}));

    // Filling with 'Z' shows whether any byte, even a terminator, gets written.
    char buf[8];
    std::memset(buf, 'Z', sizeof buf);
    // An unset group returns 0 and writes nothing; a null buffer is accepted for the same call.
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 2, 1, buf), 0);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 2, 1, nullptr), 0);
    // Index 3 lies beyond the result of 3, so the copy is refused.
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 2, 3, buf), -1);
}

TEST(Pattern, GroupUnsetAfterBeingSetEarlierInTheSubject) {
    // A pair set by an earlier match must not survive into the next one.
    PatternPtr p = Compile("(a)?b");
    ASSERT_EQ(Exec(p.get(), "ab"), 2);
    EXPECT_EQ(GetRange(p.get(), 1), (Range{1, 0, 1}));
    ASSERT_EQ(Exec(p.get(), "xb"), 1);
    // With the second result at 1, group 1 is beyond the result and reads -1, not the 0..1 left
    // from "ab".
    EXPECT_EQ(GetRange(p.get(), 1), (Range{-1, 99, 99}));
}

struct CapacityCase {
    const char* expr;
    const char* subject;
    int32_t capacity;
    int32_t expected;  // match result
    // Indices 0 to readable - 1 must read >= 0, and index readable must read -1.
    int32_t readable;  // pairs that read as >= 0
};

TEST(Pattern, CapacityBoundsResultAndReadablePairs) {
    // Capacity 2 or 3 against three groups overflows: the result is 0 yet all capacity pairs are
    // filled. A negative capacity acts as 0, and a capacity of 0x7fffffff still returns the true
    // count of 4.
    const CapacityCase cases[] = {
        // Capacity 0: no vector; a match gives 0, nothing can be read.
        CapacityCase{"(a)(b)", "ab", 0, 0, 0}, CapacityCase{"(a)(b)", "xy", 0, -1, 0}, CapacityCase{"a", "a", -5, 0, 0},
        // Capacity 1: only the whole match.
        CapacityCase{"a", "a", 1, 1, 1}, CapacityCase{"(a)", "a", 1, 0, 1},
        CapacityCase{"a(b)?", "a", 1, 1, 1},  // the unset group does not overflow
        // Too small: result 0 and every pair of the vector is filled.
        CapacityCase{"(a)(b)(c)", "abc", 2, 0, 2}, CapacityCase{"(a)(b)(c)", "abc", 3, 0, 3},
        // Large enough.
        CapacityCase{"(a)(b)(c)", "abc", 4, 4, 4}, CapacityCase{"(a)(b)(c)", "abc", 50, 4, 4},
        CapacityCase{"(a)(b)(c)", "abc", 0x7fffffff, 4, 4}, CapacityCase{"(a)(x)?", "a", 3, 2, 2}};
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.expr << " / " << c.subject << " / " << c.capacity);
        PatternPtr p = Compile(c.expr, 0, c.capacity);
        ASSERT_NE(p, nullptr);
        // Pattern_GetCapacity clamps negative capacities to 0.
        EXPECT_EQ(Pattern_GetCapacity(p.get()), c.capacity > 0 ? c.capacity : 0);
        EXPECT_EQ(Exec(p.get(), c.subject), c.expected);
        // Pattern_GetLastResult equals what Exec just returned, including 0 and -1.
        EXPECT_EQ(Pattern_GetLastResult(p.get()), c.expected);
        for (int32_t i = 0; i < c.readable; ++i) EXPECT_GE(GetRange(p.get(), i).result, 0) << i;
        // One past the readable pairs must always be refused.
        EXPECT_EQ(GetRange(p.get(), c.readable).result, -1);
    }
}

TEST(Pattern, OverflowFillsEveryPairOfTheVector) {
    // The whole match and three groups need 4 pairs but capacity is 3, so the result is 0.
    PatternPtr p = Compile("(a)(x)?(c)", 0, 3);
    std::string s = "ac";
    ASSERT_EQ(Exec(p.get(), s), 0);
    EXPECT_EQ(GetRange(p.get(), 0), (Range{2, 0, 2}));
    EXPECT_EQ(GetRange(p.get(), 1), (Range{1, 0, 1}));
    // The unset group 2 still fills its pair inside the vector, reading {0, -1, -1}.
    EXPECT_EQ(GetRange(p.get(), 2), (Range{0, -1, -1}));
    // Index 3 is past the vector, so even overflow leaves it unreadable.
    EXPECT_EQ(GetRange(p.get(), 3).result, -1);
}

TEST(Pattern, BeforeTheFirstMatchThePairsReadAsZero) {
    // Before any Exec the last result is 0, and like an overflow every pair within capacity is
    // readable.
    PatternPtr p = Compile("(a)", 0, 5);
    EXPECT_EQ(Pattern_GetLastResult(p.get()), 0);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(GetRange(p.get(), i), (Range{0, 0, 0})) << i;
    // Index 5 equals the capacity, so it is refused.
    EXPECT_EQ(GetRange(p.get(), 5).result, -1);
    char* buf = nullptr;  // an empty pair copies nothing
    // An empty pair copies nothing, so even a null buffer is allowed here.
    EXPECT_EQ(Pattern_GetGroup(p.get(), "", 0, 4, buf), 0);
}

TEST(Pattern, FailedMatchHidesThePreviousPairs) {
    PatternPtr p = Compile("(b)");
    ASSERT_EQ(Exec(p.get(), "ab"), 2);
    ASSERT_EQ(Exec(p.get(), "aa"), -1);
    // A result of -1 makes every pair unreadable even though the earlier match had filled them.
    EXPECT_EQ(GetRange(p.get(), 0).result, -1);
    EXPECT_EQ(Text(p.get(), "ab", 1), "<-1>");
}

TEST(Pattern, NullPatternReads) {
    // Readers on a null pattern refuse with -1, while Pattern_GetLastResult and
    // Pattern_GetCapacity give 0 and Pattern_Free does nothing.
    EXPECT_EQ(GetRange(nullptr, 0).result, -1);
    char buf[4] = "xy";
    EXPECT_EQ(Pattern_GetGroup(nullptr, "ab", 2, 0, buf), -1);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(Pattern_GetLastResult(nullptr), 0);
    EXPECT_EQ(Pattern_GetCapacity(nullptr), 0);
    Pattern_Free(nullptr);
}

// --- group text --------------------------------------------------------------

TEST(Pattern, GetGroupCopiesTextAndStopsAtNul) {
    // PATTERN_DOTALL lets "." match the NUL byte inside "a\0b".
    PatternPtr p = Compile("(a.b)(c)", PATTERN_DOTALL);
    std::string s("xa\0bc", 5);
    ASSERT_EQ(Exec(p.get(), s), 3);
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 5, 2, buf), 1);
    EXPECT_STREQ(buf, "c");
    std::memset(buf, 'Z', sizeof buf);
    // All three group bytes plus a terminator are copied, but the return is 1, the length up to
    // the embedded NUL; buf[4] stays 'Z', so nothing past the terminator is written.
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 5, 1, buf), 1);  // length up to the NUL
    EXPECT_EQ(std::memcmp(buf, "a\0b\0", 4), 0);
    EXPECT_EQ(buf[4], 'Z');
    // With a null buffer the return is the group's full length, 3, not the length up to the NUL.
    EXPECT_EQ(Pattern_GetGroup(p.get(), s.data(), 5, 1, nullptr), 3);
    // The builtins' copy keeps every byte.
    EXPECT_EQ(Text(p.get(), s, 1), std::string("a\0b", 3));
}

TEST(Pattern, ShorterSubjectIsNeverReadPastItsEnd) {
    PatternPtr p = Compile("(w\\w+)");
    std::string matched = "hello world";
    // The group covers "world" at 6..11 of the matched text.
    ASSERT_EQ(Exec(p.get(), matched), 2);
    // A heap copy of exactly the short text, so ASan sees any overread.
    std::unique_ptr<char[]> shorter(new char[8]);
    std::memcpy(shorter.get(), "hi there", 8);
    char buf[16] = "untouched";
    for (int32_t index : {0, 1}) {
        // The shorter subject has 8 bytes, less than the group end of 11, so each reader returns
        // -1 and leaves its output alone.
        EXPECT_EQ(Pattern_GetGroup(p.get(), shorter.get(), 8, index, buf), -1);
        EXPECT_EQ(Pattern_GetGroup(p.get(), shorter.get(), 8, index, nullptr), -1);
        std::string out = "untouched";
        EXPECT_EQ(Pattern_GetGroupText(p.get(), shorter.get(), 8, index, &out), -1);
        EXPECT_EQ(out, "untouched");
    }
    EXPECT_STREQ(buf, "untouched");
    // A null subject is refused like a short one.
    EXPECT_EQ(Pattern_GetGroup(p.get(), nullptr, 0, 1, nullptr), -1);
    // A different text that is long enough is cut by the same offsets.
    EXPECT_EQ(Text(p.get(), "0123456789ab", 1), "6789a");
}

// --- all groups and one-shot matches ------------------------------------------

struct Groups {
    // -2 is a start value that no call under test returns.
    int32_t result = -2;
    char** texts = nullptr;
    int32_t* lengths = nullptr;
    int32_t* ranges = nullptr;
    // Must be set to the number of entries allocated, since the destructor frees exactly that many
    // texts.
    int32_t entries = 0;
    // Runs even after a failed ASSERT, releasing texts through Pattern_FreeGroupTexts and the
    // other arrays with std::free.
    ~Groups() {
        Pattern_FreeGroupTexts(&texts, entries);
        std::free(lengths);
        std::free(ranges);
    }
};

TEST(Pattern, GetAllGroups) {
    PatternPtr p = Compile("(a)(x)?(c+)");
    std::string s = "zaccc";
    // 4 pairs: the whole match and three groups.
    ASSERT_EQ(Exec(p.get(), s), 4);
    Groups g;
    g.entries = 4;
    g.result = Pattern_GetAllGroups(p.get(), s.data(), 5, &g.texts, &g.lengths, &g.ranges);
    // The count excludes the whole match, and entry i describes group i + 1: "a" at 1..2, unset x,
    // "ccc" at 2..5.
    ASSERT_EQ(g.result, 3);
    ASSERT_NE(g.texts, nullptr);
    ASSERT_NE(g.lengths, nullptr);
    ASSERT_NE(g.ranges, nullptr);
    EXPECT_STREQ(g.texts[0], "a");
    EXPECT_EQ(g.texts[1], nullptr);
    EXPECT_STREQ(g.texts[2], "ccc");
    // The arrays hold as many entries as the Exec result, 4, and the last one is zeroed.
    EXPECT_EQ(g.texts[3], nullptr);
    const int32_t lengths[] = {1, 0, 3, 0};
    // Ranges hold a start and end per entry; the unset group reads -1, -1.
    const int32_t ranges[] = {1, 2, -1, -1, 2, 5, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.lengths[i], lengths[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.ranges[i], ranges[i]) << i;

    // Optional outputs.
    int32_t* only_lengths = nullptr;
    // Null outputs are skipped; only the lengths array is allocated and the caller frees it.
    EXPECT_EQ(Pattern_GetAllGroups(p.get(), s.data(), 5, nullptr, &only_lengths, nullptr), 3);
    ASSERT_NE(only_lengths, nullptr);
    EXPECT_EQ(only_lengths[2], 3);
    std::free(only_lengths);

    // A shorter subject: groups outside it get length -1 and no text.
    Groups h;
    h.entries = 4;
    // Against a 1-byte subject the groups cannot be copied: no text and length -1, while their
    // ranges are still reported.
    EXPECT_EQ(Pattern_GetAllGroups(p.get(), "x", 1, &h.texts, &h.lengths, &h.ranges), 3);
    EXPECT_EQ(h.texts[0], nullptr);
    EXPECT_EQ(h.lengths[0], -1);
    EXPECT_EQ(h.lengths[2], -1);
    EXPECT_EQ(h.ranges[4], 2);
}

TEST(Pattern, GetAllGroupsFailures) {
    Groups g;
    // A non-null pointer preset shows that the failing call clears the output rather than leaving
    // it alone.
    g.texts = reinterpret_cast<char**>(&g);  // must be cleared
    EXPECT_EQ(Pattern_GetAllGroups(nullptr, "a", 1, &g.texts, &g.lengths, &g.ranges), -1);
    EXPECT_EQ(g.texts, nullptr);

    PatternPtr p = Compile("(a)");
    ASSERT_EQ(Exec(p.get(), "b"), -1);
    // After a failed Exec the call fails too and sets its outputs to null.
    EXPECT_EQ(Pattern_GetAllGroups(p.get(), "b", 1, &g.texts, &g.lengths, &g.ranges), -1);
    EXPECT_EQ(g.lengths, nullptr);

    // Capacity 0: no pairs, count 0.
    PatternPtr q = Compile("(a)", 0, 0);
    ASSERT_EQ(Exec(q.get(), "a"), 0);
    // Capacity 0 gives a match result of 0 but no pairs, so collecting groups fails.
    EXPECT_EQ(Pattern_GetAllGroups(q.get(), "a", 1, &g.texts, &g.lengths, &g.ranges), -1);
    EXPECT_EQ(g.texts, nullptr);
}

TEST(Pattern, GetAllGroupsAfterOverflowUsesTheCapacity) {
    // Three groups need 4 pairs but capacity 2 gives 2, so Exec overflows to 0.
    PatternPtr p = Compile("(a)(b)(c)", 0, 2);
    std::string s = "abc";
    ASSERT_EQ(Exec(p.get(), s), 0);
    Groups g;
    g.entries = 2;
    // After overflow the capacity's 2 pairs are used, giving 1 group and 2 entries, the second
    // empty.
    EXPECT_EQ(Pattern_GetAllGroups(p.get(), s.data(), 3, &g.texts, &g.lengths, &g.ranges), 1);
    EXPECT_STREQ(g.texts[0], "a");
    EXPECT_EQ(g.texts[1], nullptr);
}

TEST(Pattern, MatchOnce) {
    std::string s = "GET /index.html HTTP/1.1";
    Groups g;
    g.entries = 50;
    // Compiles, executes and collects groups in one call; note the output order here is texts,
    // ranges, lengths, unlike Pattern_GetAllGroups.
    g.result = Pattern_MatchOnce("^(\\w+) (\\S+) HTTP/(\\d)\\.(\\d)", s.data(), static_cast<int32_t>(s.size()),
                                 &g.texts, &g.ranges, &g.lengths, 50, 0, 0);
    ASSERT_EQ(g.result, 4);
    EXPECT_STREQ(g.texts[0], "GET");
    EXPECT_STREQ(g.texts[1], "/index.html");
    EXPECT_STREQ(g.texts[3], "1");
    // Group 2, "/index.html", spans 4..15, so its length in lengths[1] is 11.
    EXPECT_EQ(g.ranges[2], 4);
    EXPECT_EQ(g.ranges[3], 15);
    EXPECT_EQ(g.lengths[1], 11);
    // Unlike after Exec, these arrays are sized by the capacity of 50, not by the result.
    for (int i = 4; i < 50; ++i) {  // arrays hold capacity entries, the rest zero
        EXPECT_EQ(g.texts[i], nullptr);
        EXPECT_EQ(g.lengths[i], 0);
        EXPECT_EQ(g.ranges[2 * i], 0);
    }
}

TEST(Pattern, MatchOnceCapacityAndFailures) {
    struct Case {
        const char* expr;
        const char* subject;
        int32_t capacity, start, options, expected;
    } cases[] = {
        {"(a)", "a", 1, 0, 0, 1},       // capacity 1 counts as 2
        {"(a)(b)", "ab", 1, 0, 0, -1},  // ... and 2 pairs overflow: result 0
        {"(a)(b)", "ab", 3, 0, 0, 2},
        {"(a)", "a", 0, 0, 0, -1},  // capacity 0 never reports groups
        {"(a)", "a", -4, 0, 0, -1},
        {"a", "a", 3, 0, 0, 0},      // a match without groups: zero groups
        {"(a", "a", 3, 0, 0, -1},    // rejected expression
        {"(a)", "b", 3, 0, 0, -1},   // no match
        {"(a)", "ab", 3, 1, 0, -1},  // start offset
        {"(A)", "ba", 3, 0, PATTERN_CASELESS, 1},
        {"(a)", "a", 3, 0, 0x40, -1},  // unknown compile bit
        {"(a)", "a", 3, 5, 0, -1},     // bad offset
    };
    for (const Case& c : cases) {
        Groups g;
        // Mirrors the clamping of non-positive capacities so the destructor frees the right count.
        g.entries = c.capacity > 0 ? c.capacity : 0;
        g.result = Pattern_MatchOnce(c.expr, c.subject, static_cast<int32_t>(strlen(c.subject)), &g.texts, &g.ranges,
                                     &g.lengths, c.capacity, c.start, c.options);
        EXPECT_EQ(g.result, c.expected) << c.expr << " / " << c.subject;
        // Every failure leaves all three output arrays null.
        if (c.expected < 0) {
            EXPECT_EQ(g.texts, nullptr);
            EXPECT_EQ(g.ranges, nullptr);
            EXPECT_EQ(g.lengths, nullptr);
        }
    }
    // Without any output array.
    EXPECT_EQ(Pattern_MatchOnce("(a)(b)", "ab", 2, nullptr, nullptr, nullptr, 3, 0, 0), 2);
}

TEST(Pattern, FreeGroupTexts) {
    char** texts = static_cast<char**>(std::calloc(3, sizeof(char*)));
    texts[0] = static_cast<char*>(std::malloc(2));
    texts[2] = static_cast<char*>(std::malloc(2));
    // Frees each non-null text and the array, then nulls the caller's pointer; null entries such
    // as texts[1] are skipped.
    Pattern_FreeGroupTexts(&texts, 3);
    EXPECT_EQ(texts, nullptr);
    // A pointer that is already null, or a null address, makes the call do nothing.
    Pattern_FreeGroupTexts(&texts, 3);  // already empty
    Pattern_FreeGroupTexts(nullptr, 3);
}

TEST(Pattern, PatternIsReusable) {
    PatternPtr p = Compile("(\\d+)");
    std::string s = "a1b22c333";
    int32_t offset = 0;
    std::string seen;
    // Each pass resumes at the end of the previous whole match; "\\d+" never matches empty, so the
    // offset always moves forward.
    while (Exec(p.get(), s, offset) > 0) {
        seen += Text(p.get(), s, 1) + ",";
        int32_t start = 0, end = 0;
        Pattern_GetGroupRange(p.get(), 0, &start, &end);
        offset = end;
    }
    EXPECT_EQ(seen, "1,22,333,");
    // The loop ends on the failed search after "333", so -1 is the last result.
    EXPECT_EQ(Pattern_GetLastResult(p.get()), -1);
}

}  // namespace

namespace {

// Random expressions, options, capacities and subjects: whatever compiles is
// matched, and every reader is called with indices in and out of range. Run
// under the sanitizers this shows any read or write outside a buffer.
TEST(Pattern, RandomUseStaysInBounds) {
    // Loose parentheses, quantifiers and back references mean many joined expressions fail to
    // compile; those are skipped.
    const char* pieces[] = {"a",      "b",   ".",        "\\d",     "[ab]", "[^a]",  "(",       ")",  "(?:", "|",
                            "*",      "+",   "?",        "*?",      "{2}",  "{1,3}", "^",       "$",  "\\1", "(?=a)",
                            "(?<=b)", "\\K", "\xc3\xa9", "\\x{e9}", "\\b",  "(a)",   "(?<n>b)", "\\G"};
    const int32_t options[] = {0,
                               PATTERN_CASELESS,
                               PATTERN_UTF8,
                               PATTERN_DOTALL | PATTERN_MULTILINE,
                               PATTERN_UNGREEDY | PATTERN_ANCHORED,
                               PATTERN_EXTENDED};
    // Includes the empty subject, a newline for the multiline cases, and both valid and invalid
    // multi-byte sequences for UTF-8 mode.
    const char* subjects[] = {"",
                              "a",
                              "ab",
                              "bab",
                              "aab\nba",
                              "\xc3\xa9"
                              "ab\xc3\xa9",
                              "12ab",
                              "\xff\xfe"
                              "ab"};
    // A fixed seed makes every run generate the same expressions.
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // Returns a value from 0 to n - 1, taken from the upper bits of the state.
        return (seed >> 8) % n;
    };
    int compiled = 0, matched = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        std::string expr;
        // Zero to six pieces, so the empty expression appears too.
        for (uint32_t i = 0, n = next(7); i < n; ++i) expr += pieces[next(std::size(pieces))];
        // Capacity ranges from -1 to 4, covering negative, zero and small overflowing vectors.
        int32_t capacity = static_cast<int32_t>(next(6)) - 1;
        PatternPtr p = Compile(expr.c_str(), options[next(std::size(options))], capacity);
        if (!p) continue;
        ++compiled;
        for (const char* subj : subjects) {
            std::string s = subj;
            // Start ranges from -1 to length, so both invalid ends of the offset check get tested.
            int32_t start = static_cast<int32_t>(next(static_cast<uint32_t>(s.size()) + 2)) - 1;
            int32_t exec_options = next(4) == 0 ? PATTERN_NOTEMPTY : 0;
            int32_t rc = Exec(p.get(), s, start, exec_options);
            // Overflow results of 0 count as matches.
            matched += rc >= 0;
            // A heap copy of exactly the subject, and a shorter one.
            std::unique_ptr<char[]> copy(new char[s.size() + 1]);
            std::memcpy(copy.get(), s.data(), s.size());
            // The full length and half the length; the half one exercises the refusals for groups
            // past a short subject.
            for (int32_t len : {static_cast<int32_t>(s.size()), static_cast<int32_t>(s.size() / 2)}) {
                // Indices from -1 to 7 cover negative, in-range and past-capacity groups.
                for (int32_t index = -1; index < 8; ++index) {
                    // Null outputs are allowed; the returned length bounds what either copy may
                    // report.
                    int32_t range = Pattern_GetGroupRange(p.get(), index, nullptr, nullptr);
                    char buf[32];
                    int32_t got = Pattern_GetGroup(p.get(), copy.get(), len, index, buf);
                    std::string text;
                    int32_t got_text = Pattern_GetGroupText(p.get(), copy.get(), len, index, &text);
                    ASSERT_TRUE(got <= range && got_text <= range);
                    if (got_text > 0) {
                        // A positive text length must equal the bytes actually put into the
                        // string.
                        ASSERT_EQ(text.size(), static_cast<size_t>(got_text));
                    }
                }
                Groups g;
                // GetAllGroups sizes its arrays by the result, or by the capacity after an
                // overflow, so the destructor frees that many.
                g.entries = rc != 0 ? rc : Pattern_GetCapacity(p.get());  // the count allocated
                g.result = Pattern_GetAllGroups(p.get(), copy.get(), len, &g.texts, &g.lengths, &g.ranges);
            }
        }
        Groups once;
        // MatchOnce raises a capacity of 1 to 2 and sizes its arrays by the capacity.
        once.entries = std::max(capacity, 0) == 1 ? 2 : std::max(capacity, 0);
        once.result =
            Pattern_MatchOnce(expr.c_str(), "aab\nba", 6, &once.texts, &once.ranges, &once.lengths, capacity, 0, 0);
    }
    // Ensures the random expressions reached the matcher and readers often enough to mean
    // something.
    EXPECT_GT(compiled, 500);
    EXPECT_GT(matched, 500);
}

}  // namespace

namespace {

// Offsets and results against Python's re (gen_pattern_vectors.py).
TEST(Pattern, AgreesWithPythonOracle) {
    // Each line holds tab-separated expression, subject, caseless flag, start offset, expected
    // result, then one "start,end" field per pair.
    std::string path = std::string(QV_SOURCE_DIR) + "/tests/builtins/data/pattern_vectors.txt";
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << path;
    char line[1024];
    int cases = 0;
    // Lines are read in 1023-byte chunks, so each vector must fit in one.
    while (std::fgets(line, sizeof line, f)) {
        std::vector<std::string> fields;
        std::string cur;
        // Splitting by hand keeps empty fields and stops at the newline.
        for (char* c = line; *c && *c != '\n'; ++c) {
            if (*c == '\t') {
                fields.push_back(cur);
                cur.clear();
            } else {
                cur += *c;
            }
        }
        fields.push_back(cur);
        ASSERT_GE(fields.size(), 5u);
        const std::string& expr = fields[0];
        const std::string& subject = fields[1];
        // Only the exact field "1" selects PATTERN_CASELESS.
        int32_t options = fields[2] == "1" ? PATTERN_CASELESS : 0;
        int32_t start = std::atoi(fields[3].c_str());
        int32_t expected = std::atoi(fields[4].c_str());
        SCOPED_TRACE(expr + " / " + subject + " / " + fields[3]);
        // Capacity 20 leaves room for every group in the vectors, so no result is 0 from overflow.
        PatternPtr p = Compile(expr.c_str(), options, 20);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Exec(p.get(), subject, start), expected);
        // Reads one pair field per expected pair; for results of -1 the loop does not run.
        for (int32_t i = 0; i < expected; ++i) {
            int32_t s = 0, e = 0;
            ASSERT_EQ(std::sscanf(fields[5 + i].c_str(), "%d,%d", &s, &e), 2);
            EXPECT_EQ(GetRange(p.get(), i), (Range{e - s, s, e})) << "group " << i;
        }
        // std::max keeps the index at 0 for failed matches, where even the whole match must be
        // unreadable.
        EXPECT_EQ(GetRange(p.get(), std::max(expected, 0)).result, -1);
        ++cases;
    }
    std::fclose(f);
    // The count must match the number of lines in the file, so a truncated or grown file fails.
    EXPECT_EQ(cases, 400);
}

}  // namespace
