// The QVTimestamp_* builtins called through the builtin table, their lists
// read by the interpreter's own reader and evaluator: argument reading, result types, output variables and the
// handling of wrongly typed arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "text_call.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"

namespace {

// Each test gets a fresh interpreter: the builtin table is installed first, then the interpreter
// is built, and TearDown destroys it.
class TimestampBuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
    }
    void TearDown() override { Interpreter_Destroy(&ip); }

    // Reads one call from the source text and requires the name to be a builtin. The caller owns
    // the returned value; rest receives the text left after the call.
    ScriptValue* Call(const char* source, std::string* rest = nullptr) {
        bool isBuiltin = false;
        ScriptValue* v = text_call::CallAt(&ip, source, &isBuiltin, rest);
        EXPECT_TRUE(isBuiltin) << source;
        return v;
    }
    // "tag:text" of the call's value, "<none>" for no value.
    std::string CallTyped(const char* source, std::string* rest = nullptr) {
        // Frees the value once it is described, so no case needs its own cleanup.
        ScriptValue* v = Call(source, rest);
        std::string s = Describe(v);
        Value_Free(v);
        return s;
    }
    // Uses the length from Value_ToCString so that NUL bytes stay in the text. It frees the C
    // string with std::free and treats a null text as empty.
    std::string Describe(const ScriptValue* v) {
        if (!v) return "<none>";
        int32_t len = 0;
        char* t = Value_ToCString(&ip, v, &len);
        std::string s = std::string(Type_Name(v->tag)) + ":" + std::string(t ? t : "", t ? size_t(len) : 0);
        std::free(t);
        return s;
    }
    // A null initial value leaves the variable at its type's default; an int reads "int:0", as the
    // wrong-argument test relies on. Because this helper returns void, a failed ASSERT returns
    // only from the helper, not from the test.
    void Declare(const char* name, int tag) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, nullptr, -1), nullptr);
    }
    std::string Var(const char* name) { return Describe(Interpreter_LookupVariable(&ip, name)); }

    Interpreter ip;
};

// YY is the four-digit year, MM the month, DD the day and hh, mm and ss the time. "YYYY" expands
// to the year twice, and WW and HH are not placeholders, so they are copied as they are.
TEST_F(TimestampBuiltinTest, ConvertToString) {
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, \"YY-MM-DD hh:mm:ss\")"),
              "string:2024-03-05 07:08:09");
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, \"YYMMDD\")"), "string:20240305");
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, \"YYYY WW HH\")"), "string:20242024 WW HH");
    // A zero timestamp and an empty format give the empty string.
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(0, \"YY\")"), "string:");
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, \"\")"), "string:");
    // A short number shifts the fields: 1234567 is read as 1234 56 7.
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(1234567, \"YY/MM/DD/hh.\")"), "string:1234/56/7/.");
    // The format ends at its first NUL byte.
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, \"MM\\0DD\")"), "string:03");
    // The timestamp is an unsigned 64-bit number.
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(18446744073709551615, \"YY|ss|\")"), "string:1844|09|");
}

TEST_F(TimestampBuiltinTest, LongFormatIsNotCut) {
    // Far beyond any fixed working text: every placeholder is still replaced.
    std::string format;
    // 400 copies of "YY." make a 1200-byte format.
    for (int i = 0; i < 400; ++i) format += "YY.";
    std::string expect;
    for (int i = 0; i < 400; ++i) expect += "2024.";
    const std::string source = "QVTimestamp_ConvertToString(20240305070809, \"" + format + "\")";
    EXPECT_EQ(CallTyped(source.c_str()), "string:" + expect);
}

// DateWeek counts from 0 for Sunday: 2000-01-01 was a Saturday, so it gives 6, and 2024-03-05 was
// a Tuesday, so it gives 2. The day-of-year rows fix the leap rule: 2000 has 366 days, 4000 has
// 365, and 1900-03-01 is day 60 (31 + 28 + 1), so 1900 is not a leap year. The days-between rows
// subtract the second date from the first. A positive minute count moves back in time: 90 minutes
// before 2024-01-01 01:00 is 2023-12-31 23:30, and the result has no seconds.
TEST_F(TimestampBuiltinTest, ValueResults) {
    struct Case {
        const char* source;
        const char* expect;
    } cases[] = {
        {"QVTimestamp_DateWeek(2000, 1, 1)", "int:6"},
        {"QVTimestamp_DateWeek(2024, 3, 5)", "int:2"},
        {"QVTimestamp_MFTTimeToTimestamp(0)", "uint64:16010101090000"},
        // 1900-01-01 00:00 UTC lies outside the 32-bit time range.
        {"QVTimestamp_MFTTimeToTimestamp(94354848000000000)", "uint64:19000101090000"},
        {"QVTimestamp_MFTTimeToTimestamp(18446744073709551615)", "uint64:0"},
        {"QVTimestamp_GetTotalDaysCountOfYear(2000, 12, 31)", "int:366"},
        {"QVTimestamp_GetTotalDaysCountOfYear(4000, 12, 31)", "int:365"},
        {"QVTimestamp_GetTotalDaysCountOfYear(1900, 3, 1)", "int:60"},
        {"QVTimestamp_GetTotalDaysCountBetweenOfDate(2024, 3, 1, 2024, 2, 1)", "int64:29"},
        {"QVTimestamp_GetTotalDaysCountBetweenOfDate(2024, 2, 1, 2024, 3, 1)", "int64:-29"},
        {"QVTimestamp_GetTotalDaysCountBetweenOfDate(2000, 1, 1, 1995, 12, 31)", "int64:1462"},
        // Far apart: 1 January of year 1 to 31 December 9999.
        {"QVTimestamp_GetTotalDaysCountBetweenOfDate(9999, 12, 31, 1, 1, 1)", "int64:3652056"},
        {"QVTimestamp_GetTotalMinuteBetweenOfTimestamp(2024, 1, 2, 0, 0, 2024, 1, 1, 23, 30)", "int64:30"},
        {"QVTimestamp_GetTimestampFromTimestampByMinute(90, 2024, 1, 1, 1, 0)", "uint64:202312312330"},
        {"QVTimestamp_GetTimestampFromTimestampByMinute(-90, 2024, 1, 1, 1, 0)", "uint64:202401010230"},
        // The count is read as a 64-bit integer: 2^32 minutes forward.
        {"QVTimestamp_GetTimestampFromTimestampByMinute(m64, 2000, 1, 1, 0, 0)", "uint64:1016602170416"},
        {"QVTimestamp_GetGanjiFromDate(2000, 1, 1)", "int:54"},
        {"QVTimestamp_GetGanjiFromDate(1996, 2, 4)", "int:7"},
    };
    // m64 holds -2^32, and a negative count moves forward in time. The row using it therefore
    // shows the count is not cut to 32 bits.
    ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, "m64", VT_INT64, "-4294967296", -1), nullptr);
    for (const Case& c : cases) EXPECT_EQ(CallTyped(c.source), c.expect) << c.source;
}

TEST_F(TimestampBuiltinTest, HostTimeConversionsFollowTheZone) {
    // The old TZ is saved, or noted as unset, so the end of the test can restore it. Because
    // EXPECT failures do not stop the test, the restore always runs.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    // tzset makes the C library read the changed TZ before the next conversion.
    tzset();
    EXPECT_EQ(CallTyped("QVTimestamp_UnixTimeToTimestamp(0)"), "uint64:19700101000000");
    // -2^31 seconds is the lower end of the 32-bit range: 1901-12-13 20:45:52 UTC.
    EXPECT_EQ(CallTyped("QVTimestamp_UnixTimeToTimestamp(-2147483648)"), "uint64:19011213204552");
    // 2082844800 seconds after the 1904 Mac epoch is the start of 1970.
    EXPECT_EQ(CallTyped("QVTimestamp_MacTimeToTimestamp(2082844800)"), "uint64:19700101000000");
    // Inside the 32-bit time range a FILETIME is read in the host's zone.
    EXPECT_EQ(CallTyped("QVTimestamp_MFTTimeToTimestamp(116444736000000000)"), "uint64:19700101000000");
    // In POSIX TZ syntax, "KST-9" means nine hours ahead of UTC, so every result moves to 09:00.
    setenv("TZ", "KST-9", 1);
    tzset();
    EXPECT_EQ(CallTyped("QVTimestamp_UnixTimeToTimestamp(0)"), "uint64:19700101090000");
    EXPECT_EQ(CallTyped("QVTimestamp_MacTimeToTimestamp(2082844800)"), "uint64:19700101090000");
    EXPECT_EQ(CallTyped("QVTimestamp_MFTTimeToTimestamp(116444736000000000)"), "uint64:19700101090000");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The trailing arguments name variables that receive the results, and the call itself returns no
// value.
TEST_F(TimestampBuiltinTest, OutputVariables) {
    for (const char* n : {"nm", "fm", "nm2"}) Declare(n, VT_UINT64);
    EXPECT_EQ(CallTyped("QVTimestamp_GetLunarDate(2024, 2, 20, nm, fm, nm2)"), "<none>");
    // Only "uint64:" and the eight date digits are compared, so the time of day in nm and nm2 is
    // not fixed by the test.
    EXPECT_EQ(Var("nm").substr(0, 15), "uint64:20240210");
    EXPECT_EQ(Var("fm"), "uint64:20240224213000");
    EXPECT_EQ(Var("nm2").substr(0, 15), "uint64:20240310");

    for (const char* n : {"gy", "gm", "gd", "gh"}) Declare(n, VT_INT);
    std::string rest;
    // The "; x" after the closing parenthesis is left unread, and comes back in rest.
    EXPECT_EQ(CallTyped("QVTimestamp_GetGanjiTimestamp(2024, 2, 10, 23, 30, gy, gm, gd, gh); x", &rest), "<none>");
    EXPECT_EQ(rest, "; x");
    EXPECT_EQ(Var("gy") + " " + Var("gm") + " " + Var("gd") + " " + Var("gh"), "int:40 int:2 int:41 int:12");

    for (const char* n : {"i1", "t1", "i2", "t2", "i3", "t3"}) Declare(n, VT_INT);
    EXPECT_EQ(CallTyped("QVTimestamp_Get24Datestamp(2024, 1, 25, i1, t1, i2, t2, i3, t3)"), "<none>");
    EXPECT_EQ(Var("i1") + " " + Var("i2") + " " + Var("i3"), "int:22 int:23 int:24");
    // A variable keeps its declared type; an assignment does not narrow.
    EXPECT_EQ(Var("t3"), "int:20240204170000");

    for (const char* n : {"ly", "lm", "ld"}) Declare(n, VT_INT);
    for (const char* n : {"leap", "big"}) Declare(n, VT_BYTE);
    // leap and big are declared as bytes, so their flags read back as "byte:".
    EXPECT_EQ(CallTyped("QVTimestamp_SolarToLunar(2023, 3, 22, ly, lm, ld, leap, big)"), "<none>");
    EXPECT_EQ(Var("ly") + " " + Var("lm") + " " + Var("ld") + " " + Var("leap") + " " + Var("big"),
              "int:2023 int:2 int:1 byte:1 byte:0");

    for (const char* n : {"sy", "sm", "sd"}) Declare(n, VT_INT);
    EXPECT_EQ(CallTyped("QVTimestamp_LunarToSolar(2023, 2, 1, 1, sy, sm, sd)"), "<none>");
    EXPECT_EQ(Var("sy") + " " + Var("sm") + " " + Var("sd"), "int:2023 int:3 int:22");
    // The leap flag is read as a byte: 256 is 0 and asks for the ordinary month.
    EXPECT_EQ(CallTyped("QVTimestamp_LunarToSolar(2023, 2, 1, 256, sy, sm, sd)"), "<none>");
    EXPECT_EQ(Var("sy") + " " + Var("sm") + " " + Var("sd"), "int:2023 int:2 int:20");
}

TEST_F(TimestampBuiltinTest, WrongArgumentsGiveNoValue) {
    std::string rest;
    // A string where an integer belongs: no value, the rest of the list stays.
    EXPECT_EQ(CallTyped("QVTimestamp_DateWeek(2000, \"1\", 1) + 1", &rest), "<none>");
    // Reading stops at the rejected "1", so the rest starts at the comma after it.
    EXPECT_EQ(rest, ", 1) + 1");
    EXPECT_EQ(CallTyped("QVTimestamp_GetTotalDaysCountOfYear(2000.5, 1, 1)"), "<none>");
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(20240305070809, 5)"), "<none>");
    EXPECT_EQ(CallTyped("QVTimestamp_ConvertToString(\"1\", \"YY\")"), "<none>");
    // An output that is not a plain name: nothing is assigned.
    Declare("a", VT_INT);
    // 5 is not a variable name, so no output is assigned, not even the first one, and a keeps its
    // default 0.
    EXPECT_EQ(CallTyped("QVTimestamp_LunarToSolar(2023, 2, 1, 0, a, 5, a)"), "<none>");
    EXPECT_EQ(Var("a"), "int:0");
}

// Each call gets values at or near the integer limits. The test only requires every call to
// return; the results are freed without being checked.
TEST_F(TimestampBuiltinTest, ExtremeArgumentsStayBounded) {
    Declare("a", VT_INT);
    Declare("b", VT_INT);
    Declare("c", VT_INT);
    Declare("d", VT_INT);
    Declare("e", VT_INT);
    const char* calls[] = {
        "QVTimestamp_DateWeek(2147483647, 2147483647, 2147483647)",
        "QVTimestamp_GetTotalDaysCountOfYear(-2147483648, 2147483647, -2147483648)",
        "QVTimestamp_GetTotalDaysCountBetweenOfDate(2147483647, 99, 99, -2147483648, -99, -99)",
        "QVTimestamp_GetTimestampFromTimestampByMinute(9223372036854775807, 2147483647, 12, 31, 23, 59)",
        "QVTimestamp_GetTimestampFromTimestampByMinute(-9223372036854775808, -2147483648, 1, 1, 0, 0)",
        "QVTimestamp_GetGanjiTimestamp(2147483647, 13, 40, 99, 99, a, b, c, d)",
        "QVTimestamp_SolarToLunar(1000000, 1, 1, a, b, c, d, e)",
        "QVTimestamp_LunarToSolar(-1000000, 13, 99, 1, a, b, c)",
    };
    for (const char* source : calls) {
        ScriptValue* v = Call(source);
        Value_Free(v);
    }
}

}  // namespace
