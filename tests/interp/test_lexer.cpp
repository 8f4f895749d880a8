/*
 * Drives the script lexer, the skipping helpers and the builtin-name table through gtest. The
 * LexerTest fixture gives each test a freshly constructed Interpreter. Its Lex helper calls
 * Interpreter_NextToken again and again with one cursor that each call advances, stopping at the
 * end token, and keeps each token's kind, text and the two lengths the call reports. The tests pin
 * down token kinds, decoded bytes and source lengths, and check that cut-off input stops at its
 * terminating NUL. Builtin rows are process-wide, so tests that install them either uninstall them
 * again or do the work in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"

namespace {
// The handler is never called here. Any non-null handler is what makes Builtin_SetValueHandler
// install a row, so returning nullptr is enough.
ScriptValue* DummyHandler(Interpreter*, BuiltinArgs&) { return nullptr; }
// Passes a non-null pattern, because a null pattern makes Builtin_SetValueHandler refuse the row,
// as the RowC case shows. The result says whether the row was installed.
bool Install(const char* name, BuiltinValueHandler h = DummyHandler) { return Builtin_SetValueHandler(name, h, ""); }
// A null handler uninstalls. The row stays in the table at its index, but its name lexes as an
// ordinary name until it is installed again.
void Uninstall(const char* name) { Builtin_SetValueHandler(name, nullptr, nullptr); }
}  // namespace

namespace {

// One token as Lex keeps it. text is the buffer contents, and textLen and srcLen are the two
// lengths Interpreter_NextToken writes. The tests expect textLen to be -1 for tokens other than
// strings, and srcLen to count every source character the token consumed.
struct Tok {
    int kind;
    std::string text;
    int32_t textLen;
    int32_t srcLen;
};

class LexerTest : public ::testing::Test {
protected:
    void SetUp() override { Interpreter_Construct(&ip); }
    void TearDown() override { Interpreter_Destroy(&ip); }

    // Each call gets a zeroed 1024-byte buffer. The guard of 10000 calls ends the loop should a
    // token ever fail to move the cursor.
    std::vector<Tok> Lex(const std::string& src) {
        std::vector<Tok> out;
        const char* cur = src.c_str();
        for (int guard = 0; guard < 10000; ++guard) {
            char buf[1024] = {};
            int32_t tl, sl;
            int k = Interpreter_NextToken(&ip, buf, &cur, &tl, &sl);
            if (k == TK_END) break;
            // Only string tokens take their text length from tl, since decoded strings may hold
            // NUL bytes (the "\0" escape gives one) and strlen would cut them short.
            out.push_back({k, std::string(buf, k == TK_STRING ? size_t(tl) : strlen(buf)), tl, sl});
        }
        return out;
    }
    // When no token comes back, this returns a TK_END sentinel with lengths -1, so the caller's
    // expectations fail instead of reading an empty vector. When there are several tokens, only
    // the first is returned, after the size check has already failed.
    Tok One(const std::string& src) {
        auto v = Lex(src);
        EXPECT_EQ(v.size(), 1u) << src;
        return v.empty() ? Tok{TK_END, "", -1, -1} : v[0];
    }

    Interpreter ip;
};

// Each operator alone in the source must come back as a single token. The kind is a class shared
// by related operators: every compound assignment from "+=" to ">>=" has kind 14, while "=" has
// 16. srcLen equal to the whole operator shows the longest match is taken, so "<<=" is one token,
// not "<<" then "=".
TEST_F(LexerTest, OperatorsAndPunctuation) {
    struct Case {
        const char* src;
        int kind;
        const char* text;
    };
    const Case cases[] = {
        {"{", 1, "{"},    {"}", 1, "}"},    {"~", 2, "~"},    {"!", 2, "!"},    {"++", 2, "++"},    {"--", 2, "--"},
        {"*", 3, "*"},    {"/", 3, "/"},    {"%", 3, "%"},    {"+", 4, "+"},    {"-", 4, "-"},      {"<<", 5, "<<"},
        {">>", 5, ">>"},  {"<", 6, "<"},    {">", 6, ">"},    {"<=", 6, "<="},  {">=", 6, ">="},    {"==", 7, "=="},
        {"!=", 7, "!="},  {"&", 8, "&"},    {"^", 9, "^"},    {"|", 10, "|"},   {"&&", 11, "&&"},   {"||", 12, "||"},
        {"?", 13, "?"},   {":", 13, ":"},   {"+=", 14, "+="}, {"-=", 14, "-="}, {"*=", 14, "*="},   {"/=", 14, "/="},
        {"%=", 14, "%="}, {"&=", 14, "&="}, {"^=", 14, "^="}, {"|=", 14, "|="}, {"<<=", 14, "<<="}, {">>=", 14, ">>="},
        {"=", 16, "="},   {"(", 20, "("},   {")", 20, ")"},   {",", 21, ","},   {";", 22, ";"},     {"[", 24, "["},
        {"]", 24, "]"},
    };
    for (const Case& c : cases) {
        Tok t = One(c.src);
        EXPECT_EQ(t.kind, c.kind) << c.src;
        EXPECT_EQ(t.text, c.text) << c.src;
        EXPECT_EQ(t.textLen, -1) << c.src;
        EXPECT_EQ(t.srcLen, int32_t(strlen(c.src))) << c.src;
    }
}

// The kind follows the length of the token text. Decimal 2147483647 (10 characters) is 33, 11 to
// 20 characters give 35, and 21 or more give 37; "0x" counts toward the length, so "0x123456789"
// (11) is 35. For reals, 7 characters or fewer give 38, 8 to 15 give 39, and 16 give 40. The text
// may differ from the source: ".5" becomes "0.5" with srcLen 2, and "0XfF" becomes "0xfF". "1.2.3"
// and "7." each stay a single token.
TEST_F(LexerTest, NumberLiteralKindsFollowTextLength) {
    struct Case {
        const char* src;
        int kind;
        const char* text;
        int srcLen;
    };
    const Case cases[] = {
        {"2147483647", 33, "2147483647", 10},
        {"12345678901", 35, "12345678901", 11},
        {"12345678901234567890", 35, "12345678901234567890", 20},
        {"123456789012345678901", 37, "123456789012345678901", 21},
        {"0x12345678", 33, "0x12345678", 10},
        {"0x123456789", 35, "0x123456789", 11},
        {"0XfF", 33, "0xfF", 4},
        {"1.234567", 39, "1.234567", 8},
        {"1.23456", 38, "1.23456", 7},
        {"1.2345678901234", 39, "1.2345678901234", 15},
        {"1.23456789012345", 40, "1.23456789012345", 16},
        {".5", 38, "0.5", 2},
        {"1.2.3", 38, "1.2.3", 5},
        {"7.", 38, "7.", 2},
    };
    for (const Case& c : cases) {
        Tok t = One(c.src);
        EXPECT_EQ(t.kind, c.kind) << c.src;
        EXPECT_EQ(t.text, c.text) << c.src;
        EXPECT_EQ(t.srcLen, c.srcLen) << c.src;
    }
}

// A leading minus is never folded into the literal: "-5" lexes as the operator of kind 4, then the
// number 5.
TEST_F(LexerTest, SignIsNeverPartOfANumber) {
    auto v = Lex("-5");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].kind, 4);
    EXPECT_EQ(v[1].kind, 33);
    EXPECT_EQ(v[1].text, "5");
}

// The radix set with Interpreter_SetRadix decides which characters continue a number. In base 16,
// "1aF" is one number; in base 2, "1019" splits into "101" and a one-character "9" token.
TEST_F(LexerTest, NumbersFollowTheRadix) {
    Interpreter_SetRadix(&ip, 16);
    Tok t = One("1aF");
    EXPECT_EQ(t.kind, 33);
    EXPECT_EQ(t.text, "1aF");
    Interpreter_SetRadix(&ip, 2);
    auto v = Lex("1019");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].text, "101");
    EXPECT_EQ(v[1].text, "9");  // a lone non-radix digit still forms a token
    EXPECT_EQ(v[1].srcLen, 1);
    EXPECT_TRUE(Interpreter_IsRadixDigit(&ip, '1'));
    EXPECT_FALSE(Interpreter_IsRadixDigit(&ip, '2'));
    EXPECT_FALSE(Interpreter_IsRadixDigit(&ip, 0));
    Interpreter_SetRadix(&ip, 7);
    EXPECT_FALSE(Interpreter_IsRadixDigit(&ip, '0'));
}

// Each case gives the literal's source, its decoded bytes and srcLen, which counts both quotes.
// Some traced cases: "\0101" is octal 101, the byte 'A'. In "\0189" every digit is consumed
// (srcLen 7 is the whole literal), but only the leading octal digit 1 forms the byte. An unknown
// escape such as "\q" keeps its backslash, and upper-case escape letters act like lower-case ones.
// "\x" always takes the next two characters, so "\x4q" gives byte 4 and "\xq4" gives a NUL.
TEST_F(LexerTest, StringEscapes) {
    struct Case {
        std::string src;
        std::string bytes;
        int srcLen;
    };
    const Case cases[] = {
        {R"("a\x41b")", "aAb", 8},
        {R"("\0101")", "A", 7},
        {R"("\0")", std::string(1, '\0'), 4},
        {R"("\0189")", std::string(1, '\1'), 7},  // leading octal digits of 189: 1
        {R"("\q")", "\\q", 4},
        {R"("\"\\")", "\"\\", 6},
        {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v", 16},
        {R"("\A\B\F\N\R\T\V")", "\a\b\f\n\r\t\v", 16},
        {R"("\x4q")", "\x04", 6},
        {R"("\xq4")", std::string(1, '\0'), 6},
        {R"("\x-1")", "\xff", 6},
        {"\"line\nbreak\"", "line\nbreak", 12},
        {R"("")", "", 2},
    };
    for (const Case& c : cases) {
        Tok t = One(c.src);
        EXPECT_EQ(t.kind, 26) << c.src;
        EXPECT_EQ(t.text, c.bytes) << c.src;
        EXPECT_EQ(t.textLen, int32_t(c.bytes.size())) << c.src;
        EXPECT_EQ(t.srcLen, c.srcLen) << c.src;
    }
}

TEST_F(LexerTest, HexEscapeConsumesTheClosingQuote) {
    // "\x4" followed by the quote: the quote is the second escape character,
    // so the literal goes on up to the next quote.
    auto v = Lex(R"("\x4" x")");
    ASSERT_EQ(v.size(), 1u);
    // Because the hex escape took the middle quote, the text runs on over " x" up to the last
    // quote, all as one string token.
    EXPECT_EQ(v[0].text, std::string("\x04 x"));
}

// Character literals take any number of characters, including none, and get no escape processing:
// "'\n'" yields a backslash followed by 'n'.
TEST_F(LexerTest, CharacterLiterals) {
    Tok t = One("'ab'");
    EXPECT_EQ(t.kind, 27);
    EXPECT_EQ(t.text, "ab");
    EXPECT_EQ(t.srcLen, 4);
    t = One("''");
    EXPECT_EQ(t.kind, 27);
    EXPECT_EQ(t.text, "");
    t = One(R"('\n')");
    EXPECT_EQ(t.text, "\\n");  // no escapes in character literals
}

// Each source lacks its closing quote, and some end inside an escape. The lexer must still return
// a literal token that ends at the NUL, with srcLen covering the whole text, and then return
// TK_END.
TEST_F(LexerTest, UnclosedLiteralsEndAtTheEndOfTheText) {
    const char* cases[] = {"\"abc", "\"abc\\", "\"a\\x", "\"a\\x4", "\"\\0", "\"\\01", "'ab"};
    for (const char* src : cases) {
        std::string s(src);
        // Copy into an exact-size heap buffer so ASan sees any read past it.
        std::vector<char> text(s.begin(), s.end());
        text.push_back('\0');
        const char* cur = text.data();
        char buf[64];
        int32_t sl;
        // Passing nullptr for the text length shows that this out-parameter is optional.
        int k = Interpreter_NextToken(&ip, buf, &cur, nullptr, &sl);
        EXPECT_TRUE(k == 26 || k == 27) << src;
        EXPECT_EQ(cur, text.data() + s.size()) << src;
        EXPECT_EQ(sl, int32_t(s.size())) << src;
        EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_END) << src;
    }
}

TEST_F(LexerTest, EveryTruncationOfAScriptEndsCleanly) {
    // Each prefix of the script in a buffer of exactly its size: the lexer and
    // the skipping operations must stop at the end (ASan sees any read past it).
    const std::string script =
        "int f(int a) { /* c */ string s = \"x\\x41\\0101\\q\\\"\"; // line\n"
        " char c = 'ab'; a <<= 2; b >>= .5 + 0x1F + 1.2.3; # hash\r return a.length; }";
    // n runs from 0 to the full size inclusive, so both the empty text and the whole script are
    // covered.
    for (size_t n = 0; n <= script.size(); ++n) {
        std::vector<char> text(script.begin(), script.begin() + long(n));
        text.push_back('\0');
        const char* cur = text.data();
        char buf[8];
        int guard = 0;
        while (Interpreter_NextToken(&ip, buf, &cur) != TK_END) ASSERT_LT(++guard, 1000);
        EXPECT_LE(cur, text.data() + n);  // the end token leaves trailing blanks and comments
        cur = text.data();
        while (Interpreter_SkipBlock(&ip, &cur) != TK_END) ASSERT_LT(++guard, 2000);
        cur = text.data();
        Interpreter_SkipToCloseParen(&ip, &cur);
        EXPECT_LE(cur, text.data() + n);
    }
}

// The source holds a 5000-character string, a 5000-character name and a 3001-digit number. With a
// 1024-byte buffer, each text is cut to 1023 bytes plus its NUL. srcLen still counts every source
// character (5000 plus 2 quotes is 5002), so the cursor lands after the whole token. The 'Z'
// placed at buf[1023] checks that the terminator is written into the last slot.
TEST_F(LexerTest, LongTokensAreCutToTheBuffer) {
    std::string big(5000, 'x');
    std::string src = "\"" + big + "\" " + big + " 1" + std::string(3000, '0');
    const char* cur = src.c_str();
    char buf[1024];
    buf[1023] = 'Z';
    int32_t tl, sl;
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur, &tl, &sl), 26);
    EXPECT_EQ(tl, 1023);
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(sl, 5002);
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur, &tl, &sl), 19);
    EXPECT_EQ(strlen(buf), 1023u);
    EXPECT_EQ(sl, 5000);
    // The number stays a single token of the longest-literal kind. Its srcLen counts the leading 1
    // and all 3000 zeros.
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur, &tl, &sl), 37);
    EXPECT_EQ(sl, 3001);
    char small[128];
    cur = src.c_str();
    EXPECT_EQ(Interpreter_NextToken(&ip, small, &cur, &tl, &sl), 26);
    // The cut follows the buffer's size: 127 bytes of text for a 128-byte buffer.
    EXPECT_EQ(tl, 127);
    EXPECT_EQ(Interpreter_NextToken(&ip, small, &cur), 19);
}

// '<' ends a name, but '&', '?', ':', '.', '$', '@', '~' and '#' do not once a name has begun, so
// "a&&b" is one name. '(' and ',' do end names, giving foo ( bar , baz ) as six tokens.
TEST_F(LexerTest, NamesAndDelimiters) {
    auto v = Lex("a<b");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].kind, 19);
    EXPECT_EQ(v[1].kind, 6);
    EXPECT_EQ(v[2].text, "b");
    EXPECT_EQ(One("a&&b").text, "a&&b");
    EXPECT_EQ(One("x?y:z").text, "x?y:z");
    EXPECT_EQ(One("a.b_c9$@~#").text, "a.b_c9$@~#");
    v = Lex("foo(bar,baz)");
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].kind, 20);
    EXPECT_EQ(v[3].kind, 21);
}

// After a name, the dot stays in the name. After ']', it starts a member token whose text drops
// the dot while srcLen 7 still counts it. A lone dot gives a member token with empty text.
TEST_F(LexerTest, MemberToken) {
    auto v = Lex("a.length");
    ASSERT_EQ(v.size(), 1u);  // the dot belongs to the name
    v = Lex("a[1].length");
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[4].kind, 25);
    EXPECT_EQ(v[4].text, "length");
    EXPECT_EQ(v[4].srcLen, 7);
    v = Lex(". ");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind, 25);
    EXPECT_EQ(v[0].text, "");
}

// Characters that cannot start any other token each become a one-character name. '_' does not
// start a longer name here, so "_x" gives "_" then "x", and byte 0xe9 splits off before "z".
TEST_F(LexerTest, StrayCharactersAreOneCharacterNames) {
    auto v = Lex("_x $ \\ \x01 \xe9z");
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0].text, "_");
    EXPECT_EQ(v[0].kind, 19);
    EXPECT_EQ(v[0].srcLen, 1);
    EXPECT_EQ(v[1].text, "x");
    EXPECT_EQ(v[2].text, "$");
    EXPECT_EQ(v[3].text, "\\");
    EXPECT_EQ(v[4].text, "\x01");
    EXPECT_EQ(v[5].text, "\xe9");
    EXPECT_EQ(v[6].text, "z");
}

TEST_F(LexerTest, CommentsWhereverATokenStarts) {
    auto v = Lex("#include \"x\"\na /* c */ b // rest\r c # tail\n d /* open");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].text, "a");
    EXPECT_EQ(v[1].text, "b");
    EXPECT_EQ(v[2].text, "c");
    EXPECT_EQ(v[3].text, "d");
    v = Lex("a#b");  // "#" inside a name belongs to it
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(Lex("/*/ x */").size(), 0u);
    EXPECT_EQ(Lex("//").size(), 0u);
}

// Registering "strlen" and "while" as functions shows the order of classification. An installed
// builtin row gives 23 ahead of a registered function, a keyword gives 17 ahead of one, and a
// registered function gives 18 ahead of a plain name, 19. Matching is case-sensitive, so "Int" and
// "Strlen" are plain names.
TEST_F(LexerTest, NameClassificationOrder) {
    Interpreter_RegisterFunction(&ip, VT_INT, "myfunc", nullptr);
    Interpreter_RegisterFunction(&ip, VT_INT, "strlen", nullptr);
    Interpreter_RegisterFunction(&ip, VT_INT, "while", nullptr);
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {
        {"strlen", 23}, {"printf", 23}, {"LoadLibrary", 23}, {"log10", 23},    {"QVNet_HTTPClient_CloseHandle", 23},
        {"while", 17},  {"int32", 17},  {"bigfloat", 17},    {"continue", 17}, {"myfunc", 18},
        {"Int", 19},    {"main", 19},   {"Strlen", 19},
    };
    // A row is a builtin once its family has installed a handler.
    for (const char* n : {"strlen", "printf", "LoadLibrary", "log10", "QVNet_HTTPClient_CloseHandle"})
        Install(n);
    for (const Case& c : cases) EXPECT_EQ(One(c.name).kind, c.kind) << c.name;
    // Without a handler the name is an ordinary name.
    Uninstall("QVNet_HTTPClient_CloseHandle");
    EXPECT_EQ(One("QVNet_HTTPClient_CloseHandle").kind, 19);
    for (const char* n : {"strlen", "printf", "LoadLibrary", "log10"}) Uninstall(n);
    // With its row uninstalled, "strlen" falls back to the registered-function kind 18.
    EXPECT_EQ(One("strlen").kind, 18);
}

TEST_F(LexerTest, EndTokenAndStopFlag) {
    const char* src = "   \n\t ";
    const char* cur = src;
    char buf[16] = "junk";
    int32_t tl, sl;
    // Whitespace alone gives TK_END, an emptied buffer and textLen -1.
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur, &tl, &sl), TK_END);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(tl, -1);
    int32_t stop = 1;
    // While the flag holds 1, the lexer returns TK_END without moving the cursor; any other value,
    // such as 2, lets lexing go on.
    Interpreter_SetStopFlag(&ip, &stop);
    const char* text = "a b";
    cur = text;
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_END);
    EXPECT_EQ(cur, text);
    __atomic_store_n(&stop, 2, __ATOMIC_RELEASE);  // only the word 1 stops the lexer
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_NAME);
    // Cleared before the local stop goes out of scope, so the interpreter keeps no pointer to it.
    Interpreter_SetStopFlag(&ip, nullptr);
}

// Lexer_UngetToken steps the cursor back by the token's srcLen. The cursor may end up after
// before, because blanks skipped ahead of the token are not restored. Lexing again from there must
// give the same kind and end at the same place.
TEST_F(LexerTest, PutBackRestoresTheTokenStart) {
    const std::string src = "  .5 a.b [0].length \"x\\x41\" 'ab' 12345 foo ++ <<= -";
    const char* cur = src.c_str();
    for (int i = 0; i < 100; ++i) {
        char buf[1024];
        int32_t tl, sl;
        const char* before = cur;
        int k = Interpreter_NextToken(&ip, buf, &cur, &tl, &sl);
        if (k == TK_END) break;
        const char* after = cur;
        Lexer_UngetToken(buf, &cur, k, sl);
        // Back at the token's first character, and reading again gives the same.
        EXPECT_GE(cur, before);
        const char* again = cur;
        char buf2[1024];
        EXPECT_EQ(Interpreter_NextToken(&ip, buf2, &again), k);
        EXPECT_EQ(again, after);
        cur = after;
    }
    // Without a source length the text-length rule applies (dot of kind 25 included).
    const char* text = "x .len";
    cur = text + 6;
    // With srcLen -1, "len" counts 3 plus 1 for the dot, so the cursor moves from text + 6 back to
    // text + 2.
    Lexer_UngetToken("len", &cur, TK_MEMBER, -1);
    EXPECT_EQ(cur, text + 2);
}

// SkipBlock reads through the first brace block, nested blocks included. It leaves the cursor
// after that block's closing brace and returns TK_BRACE, or returns TK_END when the block never
// closes. SkipToCloseParen stops on the ')' that closes the current list, counting the nested
// parentheses of "f(b, (c))", and SkipCloseParen then consumes that ')'. Given only "(((", it
// stops at the NUL.
TEST_F(LexerTest, SkippingOperations) {
    const char* src = "if (a) { b; { c; } d; } rest";
    const char* cur = src;
    EXPECT_EQ(Interpreter_SkipBlock(&ip, &cur), TK_BRACE);
    char buf[32];
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_NAME);
    EXPECT_STREQ(buf, "rest");

    cur = "{ never closed";
    EXPECT_EQ(Interpreter_SkipBlock(&ip, &cur), TK_END);

    const char* args = "a, f(b, (c)), d) tail";
    cur = args;
    Interpreter_SkipToCloseParen(&ip, &cur);
    EXPECT_EQ(*cur, ')');
    Interpreter_SkipCloseParen(&ip, &cur);
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_NAME);
    EXPECT_STREQ(buf, "tail");
    cur = "(((";
    Interpreter_SkipToCloseParen(&ip, &cur);
    EXPECT_EQ(*cur, 0);

    cur = "  { x";
    // PeekOpenBrace reports a coming '{' past blanks without consuming it, since the next token
    // read is still the brace.
    EXPECT_TRUE(Interpreter_PeekOpenBrace(&ip, &cur));
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_BRACE);
    EXPECT_FALSE(Interpreter_PeekOpenBrace(&ip, &cur));
}

// Rows are appended at index Builtin_RowCount() at install time, and the table ends with a row
// whose name is null. Uninstalling keeps the row: Builtin_Find and Builtin_Installed stop
// reporting it, and installing the same name again reuses its index without adding a row.
// Builtin_Find matches whole names only, so "Row" finds nothing.
TEST(BuiltinTable, RowsAreAddedInInstallOrderAndKeepTheirPlace) {
    const BuiltinEntry* t = Builtin_Table();
    const int first = Builtin_RowCount();
    EXPECT_EQ(Builtin_Find("RowA"), -1);
    std::string nameB = "RowB";
    ASSERT_TRUE(Install("RowA"));
    ASSERT_TRUE(Install(nameB.c_str()));
    nameB[3] = 'X';  // the row keeps its own copy of the name
    EXPECT_EQ(Builtin_RowCount(), first + 2);
    EXPECT_EQ(Builtin_Find("RowA"), first);
    EXPECT_EQ(Builtin_Find("RowB"), first + 1);
    EXPECT_STREQ(t[first + 1].name, "RowB");
    EXPECT_EQ(t[Builtin_RowCount()].name, nullptr);
    // Uninstalled, a row's name is an ordinary name; installed again, the row
    // is the same one.
    Uninstall("RowA");
    EXPECT_EQ(Builtin_Find("RowA"), -1);
    EXPECT_FALSE(Builtin_Installed(first));
    ASSERT_TRUE(Install("RowA"));
    EXPECT_EQ(Builtin_Find("RowA"), first);
    EXPECT_EQ(Builtin_RowCount(), first + 2);
    // What cannot be a row: a name a script cannot write, no pattern, or
    // uninstalling a name that has no row.
    for (const char* bad : {"", "1abc", "a b", "a(", "strlen;", "é"}) EXPECT_FALSE(Install(bad)) << bad;
    EXPECT_FALSE(Install(nullptr));
    EXPECT_FALSE(Builtin_SetValueHandler("RowC", DummyHandler, nullptr));
    EXPECT_FALSE(Builtin_SetValueHandler("RowD", nullptr, nullptr));
    EXPECT_EQ(Builtin_RowCount(), first + 2);
    EXPECT_EQ(Builtin_Find("RowC"), -1);
    EXPECT_EQ(Builtin_Find(""), -1);
    EXPECT_EQ(Builtin_Find("Row"), -1);
    Uninstall("RowA");
    Uninstall("RowB");
}

// Filling the table to kBuiltinCount rows would leave it full for later tests, so the work runs in
// a child process and reports through its exit code. Once the table is full, a new name is refused
// and the null-named end row still follows the last one. An existing name can still be uninstalled
// and installed again, because it keeps its row.
TEST(BuiltinTable, AFullTableRefusesNewNames) {
    // (In a child process: the table stays full.)
    EXPECT_EXIT(
        {
            bool ok = Install("Kept");
            std::vector<std::string> names;
            for (int i = Builtin_RowCount(); i < kBuiltinCount; ++i) names.push_back("Fill" + std::to_string(i));
            for (const std::string& n : names) ok = ok && Install(n.c_str());
            ok = ok && Builtin_RowCount() == kBuiltinCount && !Install("OneMore") && Builtin_Find("OneMore") == -1;
            ok = ok && Builtin_Table()[kBuiltinCount].name == nullptr;
            // A name that has its row is still installed, and found by the index.
            Uninstall("Kept");
            ok = ok && Install("Kept") && Builtin_Find("Kept") >= 0;
            for (const std::string& n : names) ok = ok && Builtin_Find(n) >= 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// kMarker is an address that is only compared, never read. Interpreter_CallBuiltin returns nullptr
// for a name with no handler; once installed, it returns the handler's result after reading the
// argument list, moving the cursor past "()". Interpreter_CallBuiltinRow calls by index, and
// indices equal to the row count or to kBuiltinCount give nullptr. Names the table does not
// resolve go to the hook set with Builtin_SetPluginCall, here with a null interpreter that the
// hook ignores.
TEST(BuiltinTable, DispatchToHandlersAndPlugins) {
    static ScriptValue* const kMarker = reinterpret_cast<ScriptValue*>(0x10);
    Interpreter ip;
    Interpreter_Construct(&ip);
    const char* text = "() ()";
    const char* cur = text;
    EXPECT_EQ(Interpreter_CallBuiltin(&ip, "strlen", &cur), nullptr);  // no handler yet
    const BuiltinRow rows[] = {{"strlen", [](Interpreter*, BuiltinArgs&) { return kMarker; }, ""}};
    Builtin_InstallRows(rows);
    EXPECT_EQ(Interpreter_CallBuiltin(&ip, "strlen", &cur), kMarker);
    EXPECT_EQ(cur, text + 2);  // its list read
    EXPECT_EQ(Interpreter_CallBuiltinRow(&ip, Builtin_Find("strlen"), &cur), kMarker);
    EXPECT_EQ(cur, text + 5);
    EXPECT_EQ(Interpreter_CallBuiltinRow(&ip, Builtin_RowCount(), &cur), nullptr);
    EXPECT_EQ(Interpreter_CallBuiltinRow(&ip, kBuiltinCount, &cur), nullptr);
    Uninstall("strlen");
    EXPECT_EQ(Interpreter_CallBuiltin(nullptr, "PlugFn", &cur), nullptr);
    Builtin_SetPluginCall(
        [](Interpreter*, std::string_view n, const char**) { return n == "PlugFn" ? kMarker : nullptr; });
    EXPECT_EQ(Interpreter_CallBuiltin(nullptr, "PlugFn", &cur), kMarker);
    EXPECT_EQ(Interpreter_CallBuiltin(nullptr, "strlen", &cur), nullptr);  // the table comes first
    Builtin_SetPluginCall(nullptr);
    Interpreter_Destroy(&ip);
}

// Setting a plugin lookup raises Builtin_Generation, and any name the lookup accepts lexes as
// TK_BUILTIN. Lexer_Scan continues from where NextToken left the cursor, so it reads "strlen" and
// reports the row in tok.builtinRow. Once the lookup is removed, "PlugFn" is an ordinary name
// again.
TEST(BuiltinTable, PluginNamesAreBuiltinNames) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    uint64_t g = Builtin_Generation();
    Builtin_SetPluginLookup([](std::string_view n) { return n == "PlugFn" || n == "strlen"; });
    EXPECT_GT(Builtin_Generation(), g);
    const char* cur = "PlugFn strlen";
    char buf[32];
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_BUILTIN);
    LexToken tok;
    EXPECT_EQ(Lexer_Scan(&ip, cur, buf, sizeof buf, &tok), TK_BUILTIN);
    EXPECT_EQ(tok.builtinRow, Builtin_Find("strlen"));  // the table comes first
    Builtin_SetPluginLookup(nullptr);
    cur = "PlugFn";
    EXPECT_EQ(Interpreter_NextToken(&ip, buf, &cur), TK_NAME);
    Interpreter_Destroy(&ip);
}

}  // namespace
