// The format engine over ready-made arguments, and its sinks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/format.h"
#include "host/hostsystem.h"
#include "interp/operators.h"
#include "interp/types.h"
#include "numeric/biginteger.h"

namespace {

// One argument record for VectorSource: the tag decides what is handed out, text for VT_STRING and
// the number for every other tag. The record owns both, so the pointers given to the engine stay
// valid while the source holds its vector.
struct TestArg {
    uint8_t tag;
    BigFloat number;
    std::string text;
};

// The tag is taken as given and is not checked against the value, so Int(VT_CHAR, -1) is a char
// record holding -1 and Int(VT_INT, 321) is an int record holding 321.
TestArg Int(uint8_t tag, int32_t v) { return {tag, BigInteger_FromInt(v), {}}; }
TestArg Real(uint8_t tag, const char* text) { return {tag, BigFloat_Parse(text, 10), {}}; }
// The whole std::string is kept, embedded NULs included, because the byte length travels beside
// the pointer.
TestArg Str(std::string s) { return {VT_STRING, BigFloat{}, std::move(s)}; }

// Hands its arguments out in vector order. taken_ counts successful Next calls and open_ counts
// those not yet released, so a walk that releases everything it took ends with open_ at 0.
class VectorSource : public FormatArgSource {
public:
    explicit VectorSource(std::vector<TestArg> args) : args_(std::move(args)) {}
    // Once every argument is used it returns false and leaves arg untouched. A string argument
    // borrows a.text's bytes with an explicit length; any other tag borrows a pointer to the
    // stored BigFloat.
    bool Next(FormatArg* arg) override {
        if (taken_ >= args_.size()) return false;
        const TestArg& a = args_[taken_++];
        arg->tag = a.tag;
        if (a.tag == VT_STRING) {
            arg->bytes = a.text.data();
            arg->length = int32_t(a.text.size());
        } else {
            arg->number = &a.number;
        }
        // Each true return must be matched by exactly one Release for the open_ checks to pass.
        ++open_;
        return true;
    }
    void Release() override { --open_; }
    size_t taken_ = 0;
    int open_ = 0;

private:
    std::vector<TestArg> args_;
};

// The sink's collected text, Format_Write's return value, and how many arguments the walk took.
struct Result {
    std::string out;
    int32_t count;
    size_t taken;
};

// Runs one format in radix 10 against a fresh source and a fresh string buffer. A buffer that
// never received text has a null text pointer, which becomes an empty string.
Result RunFormat(const char* format, std::vector<TestArg> args, uint32_t flags = 0) {
    VectorSource src(std::move(args));
    StringSinkBuffer buf;
    const int32_t n = Format_Write(&src, format, 10, Sprintf_StringSink, &buf, flags);
    Result r{buf.text ? std::string(buf.text, size_t(buf.length)) : std::string(), n, src.taken_};
    // Checked for every run, so any conversion that takes an argument and never releases it fails
    // here, labelled with its format.
    EXPECT_EQ(src.open_, 0) << format;
    StringSinkBuffer_Free(&buf);
    return r;
}

struct Case {
    const char* format;
    std::vector<TestArg> args;
    std::string out;
    int32_t count;
    size_t taken;
};

// Per the table, a backslash and digits give one byte, with larger numbers wrapping, for example
// \300 gives 300 − 256 = 44, a ','. An escape cut off at the end of the format writes nothing. A
// 32-bit conversion of a real saturates: 3000000000 becomes 2147483647. %x writes lowercase for
// byte and char records and uppercase for int and real records.
TEST(FormatEngine, ConversionsAndEscapes) {
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"plain", {}, "plain", 5, 0},
        {"%5d", {Int(VT_INT, 7)}, "d", 1, 0},
        {"ab%", {}, "ab", 2, 0},
        {"100%%", {}, "100%", 4, 0},
        {"%q%d", {Int(VT_INT, -3)}, "-3", 2, 1},
        {"\\x41\\065", {}, "AA", 2, 0},
        {"\\X4a", {}, "J", 1, 0},
        {"\\101", {}, "e", 1, 0},
        {"\\300", {}, ",", 1, 0},
        {"\\1x9z", {}, "\x01z", 2, 0},
        {"\\0z", {}, "\0z"s, 2, 0},
        {"\\0101", {}, "e", 1, 0},
        {"a\\\\b\\ac\\\"d", {}, "abcd", 4, 0},
        {"\\b\\n\\r\\t", {}, "\b\n\r\t", 4, 0},
        {"x\\x4", {}, "x", 1, 0},
        {"x\\7", {}, "x", 1, 0},
        {"x\\", {}, "x", 1, 0},
        {"%c", {Int(VT_INT, 0)}, "\0"s, 1, 1},
        {"%c%c", {Int(VT_CHAR, 65), Int(VT_INT, 321)}, "AA", 2, 2},
        {"%s|", {Str("a\0b"s)}, "a\0b|"s, 4, 1},
        {"[%s]", {Str("")}, "[]", 2, 1},
        {"%x", {Int(VT_BYTE, 255)}, "ff", 2, 1},
        {"%x", {Int(VT_CHAR, -1)}, "ff", 2, 1},
        {"%x", {Int(VT_INT, 255)}, "FF", 2, 1},
        {"%x", {Real(VT_BIGFLOAT, "255.9")}, "FF", 2, 1},
        {"%x", {Int(VT_INT, -255)}, "-FF", 3, 1},
        {"%d", {Real(VT_BIGFLOAT, "-7.9")}, "-7", 2, 1},
        {"%d", {Real(VT_BIGFLOAT, "3000000000")}, "2147483647", 10, 1},
        {"%u", {Int(VT_INT, -1)}, "4294967295", 10, 1},
        // The 32-bit edges and zero, as C's printf writes them.
        {"%d|%d|%d",
         {Int(VT_INT, 0), Int(VT_INT, INT32_MIN), Int(VT_INT, INT32_MAX)},
         "0|-2147483648|2147483647",
         24,
         3},
        {"%d", {Real(VT_BIGFLOAT, "-5000000000")}, "-2147483648", 11, 1},
        {"%u|%u", {Int(VT_INT, 0), Int(VT_INT, INT32_MIN)}, "0|2147483648", 12, 2},
        {"%x|%x", {Int(VT_BYTE, 0), Int(VT_CHAR, 16)}, "0|10", 4, 2},
        {"%b", {Int(VT_INT, 5)}, "101", 3, 1},
        {"%b", {Real(VT_FLOAT64, "6.75")}, "110", 3, 1},
        {"%D", {Int(VT_BIGINT, -42)}, "-42", 3, 1},
        {"%f", {Int(VT_INT, 12)}, "12", 2, 1},
        {"%f", {Real(VT_BIGFLOAT, "2.5")}, "2.5", 3, 1},
        {"%f", {Real(VT_BIGFLOAT, "0.001")}, "0.001", 5, 1},
        // Arguments the conversion does not take stop the walk with 0.
        {"ab%s", {Int(VT_INT, 1)}, "ab", 0, 1},
        {"%D%d", {Real(VT_BIGFLOAT, "1.5"), Int(VT_INT, 2)}, "", 0, 1},
        {"%d", {Str("12")}, "", 0, 1},
        {"%c", {Real(VT_FLOAT, "1")}, "", 0, 1},
        // Fewer arguments than conversions: the walk stops at the missing one.
        {"a%db%d", {Int(VT_INT, 1)}, "a1b", 0, 1},
        // Extra arguments stay with the source.
        {"%d", {Int(VT_INT, 1), Int(VT_INT, 2)}, "1", 1, 1},
    };
    for (const Case& c : cases) {
        // Every case is run with and without FORMAT_JOIN_PLAIN and expects identical results, so
        // the flag must not change any of these outputs.
        for (uint32_t flags : {0u, uint32_t(FORMAT_JOIN_PLAIN)}) {
            Result r = RunFormat(c.format, c.args, flags);
            EXPECT_EQ(r.out, c.out) << c.format << " flags " << flags;
            EXPECT_EQ(r.count, c.count) << c.format << " flags " << flags;
            EXPECT_EQ(r.taken, c.taken) << c.format << " flags " << flags;
        }
    }
}

TEST(FormatEngine, EmptyFormatCallsNoSink) {
    int calls = 0;
    auto sink = [](void* ctx, const char*, int32_t) -> int32_t {
        ++*static_cast<int*>(ctx);
        return 1;
    };
    // A null source is enough here because no conversion is reached that would ask for an
    // argument.
    EXPECT_EQ(Format_Write(nullptr, "", 10, sink, &calls), 0);
    EXPECT_EQ(Format_Write(nullptr, nullptr, 10, sink, &calls), 0);
    EXPECT_EQ(calls, 0);
}

// Format_Write returns the sum of the sink's returns, so four pieces at -1 each give -4. Literal
// bytes arrive one per call, while a converted number arrives as a single piece.
TEST(FormatEngine, PiecesAndSinkResultsAreSummed) {
    // A sink that records pieces and returns -1 for each (as a failing file write).
    struct Rec {
        std::vector<std::string> pieces;
    };
    Rec rec;
    auto sink = [](void* ctx, const char* t, int32_t n) -> int32_t {
        static_cast<Rec*>(ctx)->pieces.emplace_back(t, size_t(n));
        return -1;
    };
    VectorSource src({Int(VT_INT, 42)});
    EXPECT_EQ(Format_Write(&src, "ab%dc", 10, sink, &rec), -4);
    EXPECT_EQ(rec.pieces, (std::vector<std::string>{"a", "b", "42", "c"}));
}

// %b writes base 2 whatever radix is passed, so 2^200 comes out as 201 characters, and the count
// returned equals that length.
TEST(FormatEngine, LongEngineTextIsWrittenWhole) {
    // 2^200 in base 2 is a 1 and 200 zeros: longer than the engine's stack buffer.
    BigFloat two = BigInteger_FromInt(2);
    BigFloat x = BigInteger_FromInt(1);
    // Each round doubles x: after 200 rounds x is 2^200, an exact integer.
    for (int i = 0; i < 200; ++i) x = BigFloat_Mul(x, two);
    VectorSource src({{VT_BIGINT, x, {}}});
    StringSinkBuffer buf;
    EXPECT_EQ(Format_Write(&src, "%b", 10, Sprintf_StringSink, &buf), 201);
    ASSERT_NE(buf.text, nullptr);
    EXPECT_EQ(std::string(buf.text, size_t(buf.length)), "1" + std::string(200, '0'));
    StringSinkBuffer_Free(&buf);
}

// Small integers are written from their 64-bit number, everything else by the
// engine: both give the same text in every radix, for integer and real
// records, signs (a negative zero included), trailing zeros held in the
// exponent, and numbers beside 2^62.
TEST(FormatEngine, SmallIntegerTextMatchesTheEngine) {
    // 19 texts under 4 tags give 76 records. Each record is written with 3 radices and 5 formats,
    // 1140 pairs in all, once normally and once with Value_SetGeneralPathOnly forcing the engine.
    std::vector<TestArg> args;
    for (const char* t : {"0", "-0", "1", "-1", "10", "-255", "4096", "1e18", "-1e17", "123456789012345678",
                          "2147483647", "2147483648", "-2147483648", "-2147483649", "4611686018427387903",
                          "-4611686018427387903", "4611686018427387904", "2.5", "-0.5"})
        for (uint8_t tag : {uint8_t(VT_INT), uint8_t(VT_INT64), uint8_t(VT_BIGINT), uint8_t(VT_BIGFLOAT)})
            args.push_back({tag, BigFloat_Parse(t, 10), {}});
    for (const TestArg& a : args)
        for (int radix : {10, 16, 2})
            for (const char* format : {"%x", "%b", "%D", "%f", "%d"}) {
                auto write = [&] {
                    VectorSource src({a});
                    StringSinkBuffer buf;
                    const int32_t n = Format_Write(&src, format, radix, Sprintf_StringSink, &buf);
                    // The count is put in front of the text, so a differing return value fails
                    // even when the text agrees.
                    std::string out = std::to_string(n) + ":" +
                                      (buf.text ? std::string(buf.text, size_t(buf.length)) : std::string());
                    StringSinkBuffer_Free(&buf);
                    return out;
                };
                const std::string fast = write();
                Value_SetGeneralPathOnly(true);
                EXPECT_EQ(fast, write()) << format << " radix " << radix << " tag " << int(a.tag) << " "
                                         << BigFloat_ToDouble(a.number);
                // Reset after every pair. EXPECT_EQ does not abort, so this line is always reached
                // and later writes return to the normal path.
                Value_SetGeneralPathOnly(false);
            }
}

// Each append returns its own length. After 3 + 1000 × 2 bytes the length is 2003 and a 0 byte
// follows the text. Freeing sets text back to null.
TEST(FormatSinks, StringSinkKeepsNulAfterText) {
    StringSinkBuffer buf;
    EXPECT_EQ(Sprintf_StringSink(&buf, "abc", 3), 3);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Sprintf_StringSink(&buf, "xy", 2), 2);
    EXPECT_EQ(buf.length, 2003);
    EXPECT_EQ(buf.text[buf.length], 0);
    EXPECT_EQ(std::string(buf.text, 5), "abcxy");
    StringSinkBuffer_Free(&buf);
    EXPECT_EQ(buf.text, nullptr);
}

TEST(FormatSinks, ConsoleAndFileSinks) {
    // Without a host the console sink writes nothing and returns 0.
    EXPECT_EQ(Printf_ConsoleSink(nullptr, "ab", 2), 0);
    HostSystem host;
    EXPECT_EQ(Printf_ConsoleSink(&host, "ab", 2), 2);
    EXPECT_EQ(host.outputCount, 2);  // default outputChar keeps the bytes pending
    EXPECT_EQ(std::string(host.outputBuffer, 2), "ab");

    FileSinkContext none;
    // A default FileSinkContext writes nothing and returns 0; descriptor -1 makes the sink return
    // -1.
    EXPECT_EQ(Fprintf_FileSink(&none, "ab", 2), 0);
    FileSinkContext bad{-1, &host};
    EXPECT_EQ(Fprintf_FileSink(&bad, "ab", 2), -1);
}

}  // namespace

namespace {

// Random formats built from the engine's special bytes: every walk ends inside
// the format (ASan would see a read past it) and releases what it takes.
TEST(FormatEngine, RandomFormatsStayInBounds) {
    // sizeof alphabet - 1 leaves out the terminating NUL, so no format gets a NUL in its middle.
    const char alphabet[] = "%\\xX0123456789abcdDfsunrt \"";
    uint32_t seed = 12345;
    auto next = [&] {
        // A fixed seed makes every run draw the same 3000 formats. The upper bits are returned.
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        const size_t len = next() % 24;
        // Allocated at exactly len + 1 bytes, so a read past the NUL falls outside the block.
        char* format = new char[len + 1];
        for (size_t i = 0; i < len; ++i) format[i] = alphabet[next() % (sizeof alphabet - 1)];
        format[len] = 0;
        // Four records of different tags, so conversions meet both arguments they accept and
        // arguments they refuse.
        VectorSource src({Int(VT_INT, -5), Str("s"), Real(VT_BIGFLOAT, "1.5"), Int(VT_BYTE, 200)});
        StringSinkBuffer buf;
        // The flag alternates with the round's parity. The return value is ignored, because only
        // staying in bounds and releasing are checked.
        Format_Write(&src, format, 10, Sprintf_StringSink, &buf, round & 1 ? uint32_t(FORMAT_JOIN_PLAIN) : 0u);
        EXPECT_EQ(src.open_, 0);
        StringSinkBuffer_Free(&buf);
        delete[] format;
    }
}

}  // namespace
