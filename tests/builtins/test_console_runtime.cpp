// The console and runtime-library builtins called through the builtin table:
// the rows that take values called with values; printf, scanf (its names
// read from the text only), strcat, strncat and the lists' text protocol
// read from text by the interpreter's own reader and evaluator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "text_call.h"
#include "builtins/builtin_args.h"
#include "builtins/console_input.h"
#include "builtins/runtime_lib.h"
#include "host/hostsystem.h"
#include "host/keyqueue.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "interp/lexer.h"
#include "interp/variables.h"
#include "value_row_fixture.h"

namespace {

bool CaptureOutput(void* ctx, uint8_t byte) {
    static_cast<std::string*>(ctx)->push_back(char(byte));
    return true;
}

// The rows that take values are called with values (RowCallTest); the
// others, and the text protocol of a list, from text.
class BuiltinTest : public value_rows::RowCallTest {
protected:
    void SetUp() override {
        RowCallTest::SetUp();
        ip.host = &host;
        HostSystemCallbacks cb{};
        cb.context = &out;
        cb.outputChar = CaptureOutput;
        HostSystem_SetCallbacks(&host, &cb);
        ConsoleIn_SetEnded(true);
    }
    void TearDown() override {
        ip.host = nullptr;
        RowCallTest::TearDown();
        ConsoleIn_SetEnded(false);
    }

    // Calls the builtin at the start of the source; `rest` receives the text
    // left after the call.
    ScriptValue* Call(const char* source, std::string* rest = nullptr) {
        bool isBuiltin = false;
        ScriptValue* v = text_call::CallAt(&ip, source, &isBuiltin, rest);
        EXPECT_TRUE(isBuiltin) << source;
        return v;
    }
    // The call's int result (INT32_MIN for no value).
    int64_t CallInt(const char* source, std::string* rest = nullptr) {
        ScriptValue* v = Call(source, rest);
        if (!v) return INT32_MIN;
        int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    std::string CallText(const char* source) {
        ScriptValue* v = Call(source);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << source;
        std::string s(v->text ? v->text : "", size_t(v->length));
        Value_Free(v);
        return s;
    }
    // A row called with values: its value (owned by the caller), its int
    // (INT64_MIN for no value), its string's bytes ("<none>").
    ScriptValue* CallV(const char* row, const value_rows::Values& values) { return RowCallTest::Call(row, values); }
    int64_t IntV(const char* row, const value_rows::Values& values, const value_rows::Names& outputs = {}) {
        return RowCallTest::CallInt(row, values, outputs);
    }
    std::string TextV(const char* row, const value_rows::Values& values) { return RowCallTest::CallText(row, values); }
    void Keys(const std::string& keys) {
        for (char c : keys) KeyInputQueue_Push(host.inputQueue, uint8_t(c));
    }

    HostSystem host;
    std::string out;
};

TEST_F(BuiltinTest, PrintfWritesThroughTheConsole) {
    Declare("b", VT_BYTE, "255");
    Declare("i", VT_INT, "255");
    EXPECT_EQ(CallInt("printf(\"x=%x %x u=%u\\n\", b, i, -1);"), 21);
    EXPECT_EQ(out, "x=ff FF u=4294967295\n");
    out.clear();
    EXPECT_EQ(CallInt("printf(\"\\101\\x41%%\");"), 3);
    EXPECT_EQ(out, "eA%");
}

TEST_F(BuiltinTest, PrintfStopsAtTheCallsCloseParen) {
    // More conversions than arguments: nothing after the ")" is evaluated.
    std::string rest;
    EXPECT_EQ(CallInt("printf(\"%d %d\", 1); puts(\"no\");", &rest), 0);
    EXPECT_EQ(out, "1 ");
    EXPECT_EQ(rest, "; puts(\"no\");");
    out.clear();
    EXPECT_EQ(CallInt("printf(\"%d\"); puts(\"no\");", &rest), 0);
    EXPECT_EQ(rest, "; puts(\"no\");");
    EXPECT_EQ(out, "");
}

TEST_F(BuiltinTest, PrintfEmptyFormatSkipsItsArguments) {
    std::string rest;
    EXPECT_EQ(CallInt("printf(\"\", puts(\"no\"), 2) + 1;", &rest), 0);
    EXPECT_EQ(rest, " + 1;");
    EXPECT_EQ(out, "");
    EXPECT_EQ(CallInt("printf(5);"), INT32_MIN);
}

TEST_F(BuiltinTest, SprintfStoresCollectedBytes) {
    Declare("s", VT_STRING, "old");
    EXPECT_EQ(IntV("sprintf", {Str("%d-%s"), Int(42), Str("ab")}, {"s"}), 5);
    EXPECT_EQ(Var("s"), "42-ab");
    // %c of 0 stores one NUL byte.
    EXPECT_EQ(IntV("sprintf", {Str("%c"), Int(0)}, {"s"}), 1);
    ScriptValue* v = Interpreter_LookupVariable(&ip, "s");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->length, 1);
    EXPECT_EQ(v->text[0], 0);
    // A wrongly typed argument: 0 and the variable is unchanged.
    EXPECT_EQ(IntV("sprintf", {Str("%s"), Int(5)}, {"s"}), 0);
    EXPECT_EQ(v, Interpreter_LookupVariable(&ip, "s"));
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "s")->length, 1);
    // An empty format stores nothing and reads no value.
    EXPECT_EQ(IntV("sprintf", {Str(""), Int(1)}, {"s"}), 0);
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "s")->length, 1);
    // The target must be a plain name (read from text), of fewer than 1,024 bytes.
    EXPECT_EQ(CallInt("sprintf(\"s\", \"x\");"), INT32_MIN);
    const std::string name(1023, 'n');
    Declare(name.c_str(), VT_STRING, "");
    EXPECT_EQ(IntV("sprintf", {Str("%d"), Int(7)}, {name.c_str()}), 1);
    EXPECT_EQ(Var(name.c_str()), "7");
    EXPECT_EQ(IntV("sprintf", {Str("%d"), Int(7)}, {(name + "n").c_str()}), INT64_MIN);
}

TEST_F(BuiltinTest, PutsAndGetchar) {
    EXPECT_EQ(IntV("puts", {Str("ab")}), 2);
    EXPECT_EQ(IntV("puts", {Str("")}), 0);
    EXPECT_EQ(out, "ab");
    Keys("xy");
    EXPECT_EQ(IntV("getchar", {}), 'x');
    EXPECT_EQ(IntV("getchar", {}), 'y');
    EXPECT_EQ(IntV("getchar", {}), -1);  // the input has ended
}

TEST_F(BuiltinTest, ScanfReadsOneLinePerConversion) {
    Declare("n", VT_INT, "0");
    Declare("f", VT_FLOAT, "0");
    Declare("big", VT_BIGINT, "0");
    Declare("w", VT_STRING, "");
    Declare("c", VT_CHAR, "0");
    Keys("12\n  -7 x\n3.25\nhello world\nq\n");
    EXPECT_EQ(CallInt("scanf(\"%d %d %f %s %c\", n, big, f, w, c);"), 5);
    EXPECT_EQ(Var("n"), "12");
    EXPECT_EQ(Var("big"), "-7");
    EXPECT_EQ(Var("f"), "3.25");
    EXPECT_EQ(Var("w"), "hello");
    EXPECT_EQ(Var("c"), "113");
    // A line without a number keeps the last number of the call.
    Keys("5\nabc\n");
    EXPECT_EQ(CallInt("scanf(\"%d%d\", n, big);"), 1);
    EXPECT_EQ(Var("big"), "5");
    // A string variable for %d gives no value.
    Keys("8\n");
    EXPECT_EQ(CallInt("scanf(\"%d\", w);"), INT32_MIN);
}

TEST_F(BuiltinTest, ScanfBoundsLongWords) {
    Declare("w", VT_STRING, "");
    Keys(std::string(3000, 'z') + "\n");
    EXPECT_EQ(CallInt("scanf(\"%s\", w);"), 1);
    EXPECT_EQ(Var("w"), std::string(1023, 'z'));
}

TEST_F(BuiltinTest, ScanfReadsTheLineBeforeEachName) {
    // Names of up to 1,023 bytes; a longer one ends the call, its line
    // already read.
    const std::string name(1023, 'n');
    Declare(name.c_str(), VT_INT, "0");
    Keys("5\n6\n");
    EXPECT_EQ(CallInt(("scanf(\"%d\", " + name + ");").c_str()), 1);
    EXPECT_EQ(Var(name.c_str()), "5");
    std::string rest;
    EXPECT_EQ(CallInt(("scanf(\"%d\", " + name + "n); x").c_str(), &rest), INT32_MIN);
    EXPECT_EQ(rest, "); x");
    EXPECT_EQ(CallInt(("scanf(\"%d\", " + name + ");").c_str()), 0);  // the input has ended
    // A format with more conversions than names reads no line for the rest.
    Keys("7\n8\n");
    EXPECT_EQ(CallInt(("scanf(\"%d %d\", " + name + ");").c_str()), 1);
    EXPECT_EQ(CallInt(("scanf(\"%d\", " + name + ");").c_str()), 1);
    EXPECT_EQ(Var(name.c_str()), "8");
}

TEST_F(BuiltinTest, StringFunctions) {
    EXPECT_EQ(IntV("strlen", {Str("abc")}), 3);
    EXPECT_EQ(IntV("strlen", {Str(std::string("a\0bc", 4))}), 1);
    EXPECT_EQ(CallInt("strlen(\"abc\";"), 3);  // the ";" in place of ")" is passed over
    EXPECT_EQ(IntV("strlen", {Int(5)}), INT64_MIN);
    EXPECT_EQ(IntV("strcmp", {Str(""), Str("abc")}), 0);
    EXPECT_LT(IntV("strcmp", {Str("abc"), Str("abd")}), 0);
    EXPECT_EQ(IntV("strcasecmp", {Str("ABC"), Str("abc")}), 0);
    EXPECT_EQ(IntV("strncmp", {Str("abc"), Str("abd"), Int(0)}), 0);
    EXPECT_EQ(IntV("strncmp", {Str("abc"), Str("abd"), Int(2)}), 0);
    EXPECT_GT(IntV("strncmp", {Str("abd"), Str("abc"), Int(-1)}), 0);
    EXPECT_EQ(IntV("strncasecmp", {Str("ABx"), Str("aby"), Int(2)}), 0);
    EXPECT_EQ(TextV("strchr", {Str("abc"), Int(98)}), "bc");
    EXPECT_EQ(TextV("strchr", {Str("abc"), Int(120)}), "");
    EXPECT_EQ(TextV("strrchr", {Str("abcabc"), Int(98)}), "bc");
    EXPECT_EQ(TextV("strchr", {Str("abc"), Int(0)}), "");
}

TEST_F(BuiltinTest, CopyAndConcatenate) {
    Declare("s", VT_STRING, "abc");
    EXPECT_EQ(IntV("strcpy", {Str(std::string("x\0y", 3))}, {"s"}), 1);
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "s")->length, 3);  // all bytes stored
    EXPECT_EQ(IntV("strcpy", {Str("xyz")}, {"nosuch"}), 3);
    EXPECT_EQ(Interpreter_LookupVariable(&ip, "nosuch"), nullptr);
    EXPECT_EQ(CallInt("strcpy(\"s\", \"xyz\");"), INT32_MIN);  // (a name is read from text)
    EXPECT_EQ(IntV("strncpy", {Str("hello"), Int(99)}, {"s"}), 5);
    EXPECT_EQ(Var("s"), "hello");
    EXPECT_EQ(IntV("strncpy", {Str("world"), Int(0)}, {"s"}), 0);
    EXPECT_EQ(Var("s"), "hello");
    EXPECT_EQ(IntV("strncpy", {Str("world"), Int(3)}, {"s"}), 3);
    EXPECT_EQ(Var("s"), "wor");
    EXPECT_EQ(CallInt("strcat(s, \"ld\");"), 5);
    EXPECT_EQ(Var("s"), "world");
    EXPECT_EQ(CallInt("strncat(s, \"12345\", 2);"), 7);
    EXPECT_EQ(Var("s"), "world12");
    EXPECT_EQ(CallInt("strncat(s, \"345\", -1);"), 10);
    EXPECT_EQ(Var("s"), "world12345");
    Declare("n", VT_INT, "1");
    EXPECT_EQ(CallInt("strcat(n, \"x\");"), INT32_MIN);
}

// strcat and strncat given the variable as its own record (extended where it
// is kept) and as a value of its own (the joined text stored).
TEST_F(BuiltinTest, ConcatenateWithValues) {
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "own");
        auto var = [&] { return kept ? VarValue("s") : Keep(Value_Copy(VarValue("s"))); };
        Declare("s", VT_STRING, "wor");
        EXPECT_EQ(RowCallTest::CallInt("strcat", {var(), Str("ld")}, {"s"}), 5);
        EXPECT_EQ(Var("s"), "world");
        EXPECT_EQ(RowCallTest::CallInt("strncat", {var(), Str("12345"), Int(2)}, {"s"}), 7);
        EXPECT_EQ(Var("s"), "world12");
        EXPECT_EQ(RowCallTest::CallInt("strncat", {var(), Str("345"), Int(-1)}, {"s"}), 10);
        EXPECT_EQ(Var("s"), "world12345");
        // The sum of the byte lengths, NUL bytes after the joined texts.
        DeclareBytes("s", std::string("ab\0c", 4));
        EXPECT_EQ(RowCallTest::CallInt("strcat", {var(), Str(std::string("x\0y", 3))}, {"s"}), 7);
        EXPECT_EQ(Var("s"), std::string("abx\0\0\0\0", 7));
        EXPECT_EQ(RowCallTest::CallInt("strncat", {var(), Str(""), Int(0)}, {"s"}), 3);
        EXPECT_EQ(Var("s"), "abx");
        Declare("s", VT_STRING, "");
        EXPECT_EQ(RowCallTest::CallInt("strcat", {var(), Str("")}, {"s"}), 0);
        EXPECT_EQ(Var("s"), "");
    }
    // An expression the name starts: its value joined, stored into the name.
    Declare("s", VT_STRING, "abc");
    EXPECT_EQ(RowCallTest::CallInt("strcat", {Str("xy"), Str("z")}, {"s"}), 3);
    EXPECT_EQ(Var("s"), "xyz");
    Declare("n", VT_INT, "1");
    EXPECT_EQ(RowCallTest::CallInt("strcat", {VarValue("n"), Str("x")}, {"n"}), INT64_MIN);  // not a string
}

TEST_F(BuiltinTest, CharacterFunctions) {
    EXPECT_EQ(IntV("tolower", {Int(193)}), -63);
    EXPECT_EQ(IntV("toupper", {Int(97)}), 'A');
    EXPECT_EQ(IntV("tolower", {Int(65)}), 'a');
    EXPECT_EQ(IntV("isascii", {Int(256)}), 1);
    EXPECT_EQ(IntV("isascii", {Int(128)}), 0);
    EXPECT_EQ(IntV("isdigit", {Int(55)}), 1);
    EXPECT_EQ(IntV("isdigit", {Int(311)}), 1);  // low byte 55
    EXPECT_NE(IntV("isalpha", {Int(120)}), 0);
    EXPECT_EQ(IntV("isalpha", {Int(193)}), 0);
    EXPECT_NE(IntV("isxdigit", {Int(70)}), 0);
    EXPECT_NE(IntV("iscntrl", {Int(10)}), 0);
    EXPECT_EQ(IntV("isalnum", {Int(32)}), 0);
    // A wrongly typed argument: no value, and the ")" stays in the text.
    std::string rest;
    EXPECT_EQ(CallInt("isalpha(\"a\") + 1;", &rest), INT32_MIN);
    EXPECT_EQ(rest, ") + 1;");
}

TEST_F(BuiltinTest, NumbersAndTime) {
    EXPECT_EQ(IntV("atoi", {Str("3000000000")}), 2147483647);
    EXPECT_EQ(IntV("atoi", {Str("-12abc")}), -12);
    EXPECT_EQ(IntV("atoi", {Str("")}), 0);
    ScriptValue* v = CallV("atoll", {Str("123456789012345678901234")});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGINT);
    char* t = Value_ToCString(&ip, v, nullptr);
    EXPECT_STREQ(t, "123456789012345678901234");
    std::free(t);
    Value_Free(v);
    v = CallV("atof", {Str("2.5x")});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_BIGFLOAT);
    t = Value_ToCString(&ip, v, nullptr);
    EXPECT_STREQ(t, "2.5");
    std::free(t);
    Value_Free(v);

    v = CallV("time", {});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_UINT32);
    EXPECT_GT(Value_ToUInt32(v), 1600000000u);
    Value_Free(v);
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(IntV("localtime_year", {Int(1577836800)}), 120);  // 2020-01-01
    EXPECT_EQ(IntV("localtime_mon", {Int(1577836800)}), 0);
    EXPECT_EQ(IntV("localtime_mday", {Int(1577836800)}), 1);
    EXPECT_EQ(IntV("localtime_wday", {Int(1577836800)}), 3);
    EXPECT_EQ(IntV("localtime_yday", {Int(1577923200)}), 1);
    EXPECT_EQ(IntV("localtime_year", {Int(-1)}), -1);  // beyond the 32-bit time range
}

TEST_F(BuiltinTest, RandomNumbersFollowTheWindowsGenerator) {
    EXPECT_EQ(CallV("srand", {Int(1)}), nullptr);
    const int64_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int64_t e : expected) EXPECT_EQ(IntV("rand", {}), e);
    Runtime_Srand(1);
    EXPECT_EQ(Runtime_Rand(), 41);
}

TEST_F(BuiltinTest, EnvironmentCopyIsTakenOnce) {
    Runtime_InitEnvironment();
    EXPECT_EQ(TextV("getenv", {Str("")}), "");
    EXPECT_EQ(TextV("getenv", {Str("PATH")}), std::string(getenv("PATH") ? getenv("PATH") : ""));
    EXPECT_EQ(IntV("setenv", {Str("QV_TEST_ENV_B"), Str("v")}), 1);
    EXPECT_STREQ(getenv("QV_TEST_ENV_B"), "v");
    EXPECT_EQ(TextV("getenv", {Str("QV_TEST_ENV_B")}), "");
    EXPECT_EQ(IntV("setenv", {Str("QV_TEST_ENV_B"), Str("")}), 0);
}

TEST_F(BuiltinTest, HandleTypeAndDebugLog) {
    HandleRecord* live = HandleRecord_New(HK_FILE, &ip);
    HandleRecord* failed = HandleRecord_New(HK_FILE, nullptr);
    ScriptValue* a = Value_NewHandle(VT_HANDLE, live);
    ScriptValue* b = Value_NewHandle(VT_HANDLE, failed);
    EXPECT_EQ(IntV("handletype", {a}), HK_FILE);
    EXPECT_EQ(IntV("handletype", {b}), 0);
    EXPECT_EQ(IntV("handletype", {Int(5)}), INT64_MIN);
    Value_Free(a);
    Value_Free(b);
    HandleRecord_Free(live);
    HandleRecord_Free(failed);

    char dir[] = "/tmp/qv_debug_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    EXPECT_EQ(IntV("debug", {Str("step"), Int(7)}), 0);
    EXPECT_EQ(IntV("debug", {Str(""), Int(-1)}), 0);
    std::ifstream log("interpreter.log", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "step : 7\n : -1\n");
    unlink("interpreter.log");
    ASSERT_EQ(chdir(old), 0);
    rmdir(dir);
}

TEST_F(BuiltinTest, ExitWithStopFlagReturnsTheStatus) {
    int32_t stop = 0;
    ip.stopFlag = &stop;
    EXPECT_EQ(IntV("exit", {Int(3)}), 3);
    EXPECT_EQ(stop, 1);
    ip.stopFlag = nullptr;
}

TEST(RuntimeExit, EndsTheProcessWithTheStatusAfterFlushing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        ConsoleOut_SetDescriptor(fds[1]);
        ConsoleOut_Write("pending", 7);
        Runtime_Exit(9);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "pending");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9);
}

}  // namespace

namespace {

TEST(ArgListTest, KeepsAndFreesAnyNumberOfValues) {
    ArgList args;
    for (int i = 0; i < 40; ++i) ASSERT_NE(args.Keep(Value_NewInt32(VT_INT, i)), nullptr);
    EXPECT_EQ(args.Keep(nullptr), nullptr);
    // Leaks would show under the leak checker.
}

}  // namespace
