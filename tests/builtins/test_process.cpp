// Process, command and thread builtins, script threads and plug-in libraries,
// run through small programs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/builtin_args.h"
#include "interp/plugin.h"
#include "interp/script_lock.h"
#include "interp/script_thread.h"
#include "platform/clock.h"
#include "tests/interp/script_harness.h"

namespace {

// Runs main() under the interpreter lock and waits until every script thread
// has ended (their records freed) before the program goes away.
std::string RunProgram(harness::Program& p, const char* fn = "main") {
    // Captureless lambdas below can't see locals, so the program and the name of the function to
    // call travel together through the void* argument.
    struct Job {
        harness::Program* p;
        const char* fn;
    } job{&p, fn};
    // The lambda gets job's address, and the lambda, not this frame, takes and gives back the
    // interpreter lock.
    Interpreter_RunOnLargeStack(
        [](void* a) {
            auto* j = static_cast<Job*>(a);
            ScriptLock_Acquire();
            Interpreter_CallFunction(&j->p->ip, j->fn);
            // Waiting holds the lock except during the sleep, inside a ScriptLockUnlocked; if the
            // lock were held while sleeping, threads still running would wait for it and this loop
            // would not end. Exiting while threads live would also let the program go while they
            // use it.
            while (ScriptThread_LiveCount() > 0) {
                ScriptLockUnlocked unlocked;
                Platform_SleepMs(1);
            }
            ScriptLock_Release();
        },
        &job);
    // The harness output collects every run, which is why tests that run one program several times
    // clear it in between.
    return harness::Output();
}

// Each test that builds its own Program calls this first, so the process builtins exist when the
// text is read.
void Install() {
    Builtins_InstallProcess();
}

std::string RunMain(const std::string& text) {
    Install();
    harness::Program p(text);
    return RunProgram(p);
}

// Reads the whole file as bytes; a file that did not open gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- script threads ----

TEST(ScriptThreads, ArgumentsGlobalsAndInterleaving) {
    // Several threads update shared globals and print; each gets its own
    // arguments, evaluated in the parent at the call.
    std::string out = RunMain(R"(
int total = 0;
string log = "";
void work(int n, string tag) {
    int i;
    for (i = 0; i < n; i++) { total++; total = total + 1; log = log + tag; }
    puts(tag + " done");
}
void noargs() { total = total + 1000000; }
int main() {
    int k = 3;
    handle a = thread_create(work, k * 200, "a");
    handle b = thread_create(work, 600, "b");
    handle c = thread_create(work, 600, "c");
    handle d = thread_create(noargs);
    while (thread_isRunning(a) || thread_isRunning(b) || thread_isRunning(c) || thread_isRunning(d)) { usleep(1); }
    thread_delete(a); thread_delete(b); thread_delete(c); thread_delete(d);
    puts(total);
    puts(strlen(log));
    return 0;
}
)");
    // Each thread prints once; the order of the three lines may vary.
    EXPECT_NE(out.find("a done\n"), std::string::npos);
    EXPECT_NE(out.find("b done\n"), std::string::npos);
    EXPECT_NE(out.find("c done\n"), std::string::npos);
    // Each pass of work adds 2 to total: a runs 3 * 200 = 600 passes, and b and c 600 each, which
    // gives 3 * 1200 = 3600, plus 1000000 from noargs, so 1003600 shows that no update was lost.
    EXPECT_NE(out.find("1003600\n"), std::string::npos) << out;
}

TEST(ScriptThreads, NotAFunctionGivesNoValueAndRunningFlag) {
    std::string out = RunMain(R"(
int flag = 0;
void waiter() { while (flag == 0) { usleep(1); } }
int main() {
    debug(thread_create(nosuch, 1));
    handle t = thread_create(waiter);
    puts(thread_isRunning(t));
    handle copy = t;
    flag = 1;
    while (thread_isRunning(t)) { usleep(1); }
    puts(thread_isRunning(t));
    thread_delete(t);
    debug(thread_isRunning(copy));
    puts("end");
    return 0;
}
)");
    // The unknown function gives no value, and so does the copy of a deleted thread's handle,
    // while the live thread reads 1 and then 0 once it ends.
    EXPECT_EQ(out, "<none>\n1\n0\n<none>\nend\n");
}

TEST(ScriptThreads, DeleteWhileRunningHandsTheRecordOver) {
    auto start = std::chrono::steady_clock::now();
    std::string out = RunMain(R"(
int done = 0;
void slow() { usleep(300); done = 1; }
int main() {
    handle t = thread_create(slow);
    thread_delete(t);
    puts(done);
    return 0;
}
)");
    // The thread sleeps 300 ms before setting done, so 0 here shows thread_delete returned at
    // once; RunProgram then waits for the thread, which the time check below confirms.
    EXPECT_EQ(out, "0\n");  // thread_delete did not wait
    EXPECT_EQ(ScriptThread_LiveCount(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// Making a thread's large stack takes milliseconds; the creator gives up the
// interpreter lock meanwhile, so other script threads go on running.
int g_startCalls = 0;
// The hook runs in whichever thread starts a script thread, so the counts live in globals.
int g_startsUnderLock = 0;

TEST(ScriptThreads, StackIsMadeWithoutTheLock) {
    g_startCalls = g_startsUnderLock = 0;
    // Called once for each started thread, just before it starts; ScriptLock_Held tells whether
    // the creator still had the lock at that point.
    ScriptThread_SetBeforeStart([] {
        ++g_startCalls;
        if (ScriptLock_Held()) ++g_startsUnderLock;
    });
    std::string out = RunMain(R"(
int sum = 0;
void add(int k) { sum = sum + k; }
int main() {
    int k;
    handle t;
    for (k = 1; k <= 3; k++) {
        t = thread_create(add, k);
        thread_delete(t);
    }
    while (sum < 6) { usleep(1); }
    puts(sum);
    return 0;
}
)");
    // The hook stays installed past this test unless it is cleared, so later tests would still
    // bump the counters.
    ScriptThread_SetBeforeStart(nullptr);
    EXPECT_EQ(out, "6\n");
    // Three thread_create calls in the loop give 3 starts, none of them under the lock.
    EXPECT_EQ(g_startCalls, 3);
    EXPECT_EQ(g_startsUnderLock, 0);
}

TEST(ScriptThreads, ArrayArgumentsAndDeepRecursion) {
    std::string out = RunMain(R"(
int result = 0;
int depth(int n) { if (n == 0) { return 0; } return depth(n - 1) + 1; }
void sum(int a[], int k) {
    int i; int s = 0;
    for (i = 0; i < a.length; i++) { s = s + a[i]; }
    result = s * k + depth(1000);
}
int main() {
    int v[3] = {1, 2, 3};
    handle t = thread_create(sum, v[], v[2]);
    while (thread_isRunning(t)) { usleep(1); }
    thread_delete(t);
    puts(result);
    return 0;
}
)");
    // The array sums to 1 + 2 + 3 = 6, and k is v[2] = 3, so 6 * 3 = 18, plus depth(1000) = 1000,
    // which gives 1018 and also shows 1000 nested calls fit on the thread's stack.
    EXPECT_EQ(out, "1018\n");
}

TEST(ScriptThreads, DetachedThreadFreesItself) {
    Install();
    harness::Program p(R"(
string got = "";
void entry(string args[]) { got = args[0] + args[1]; }
)");
    const char* texts[] = {"x", "yz"};
    struct Job {
        harness::Program* p;
        const char** texts;
        int rc;
    } job{&p, texts, 0};
    Interpreter_RunOnLargeStack(
        [](void* a) {
            auto* j = static_cast<Job*>(a);
            ScriptLock_Acquire();
            // The two texts arrive as the string array args, so entry joins "x" and "yz"; the
            // empty-name call's result is not checked.
            j->rc = Interpreter_CreateDetachedThread(&j->p->ip, "entry", 2, j->texts);
            Interpreter_CreateDetachedThread(&j->p->ip, "", 0, nullptr);
            while (ScriptThread_LiveCount() > 0) {
                ScriptLockUnlocked unlocked;
                Platform_SleepMs(1);
            }
            ScriptLock_Release();
        },
        &job);
    EXPECT_EQ(job.rc, 1);
    EXPECT_EQ(p.Global("got"), "xyz");
    // Called after the run, without the lock: a null function name gives 0.
    EXPECT_EQ(Interpreter_CreateDetachedThread(&p.ip, nullptr, 0, nullptr), 0);
}

// ---- commands and pipes ----

TEST(ProcessBuiltins, SystemStatusesAndFork) {
    std::string out = RunMain(R"(
int main() {
    puts(system("exit 3"));
    puts(system("true"));
    puts(system(""));
    puts(system("kill -9 $$"));
    puts(fork()); puts("after");
    return 0;
}
)");
    // "exit 3" gives its status 3, "true" gives 0 and the empty command -1; the shell killed by
    // signal 9 gives 128 + 9 = 137; fork gives -1 and the program goes on to print "after".
    EXPECT_EQ(out, "3\n0\n-1\n137\n-1\nafter\n");
}

TEST(ProcessBuiltins, PipeReadInPieces) {
    std::string out = RunMain(R"(
int main() {
    handle p = popen("printf abcdefghij; exit 4", "rb");
    string s = "keep";
    int n = 1;
    while (n > 0) {
        n = pread(p, s, 4);
        puts(n + ":" + s + ":" + peof(p));
    }
    handle q = p;
    puts(pclose(p));
    debug(peof(q));
    handle z = popen("", "r");
    puts(pread(z, s, 10) + ":" + pwrite(z, "x", 1) + ":" + peof(z) + ":" + pclose(z));
    handle bad = popen("true", "x");
    puts(peof(bad));
    pclose(bad);
    return 0;
}
)");
    // Reads of 4 give abcd, efgh, then the last 2 bytes with peof 1; the next read gives 0 and an
    // empty s. pclose returns the exit status 4, and a copy of the closed handle gives no value.
    // The empty command reads and writes 0 bytes, is at its end and closes with 0; mode "x" reads
    // as at its end.
    EXPECT_EQ(out, "4:abcd:0\n4:efgh:0\n2:ij:1\n0::1\n4\n<none>\n0:0:1:0\n1\n");
}

// pclose from one thread while another reads the pipe without the lock: the
// close waits for the read, which gets the command's whole output.
TEST(ProcessBuiltins, PipeCloseWaitsForAReadInAnotherThread) {
    std::string out = RunMain(R"(
handle p;
int reading = 0;
string got = "";
int n = 0;
void reader() { reading = 1; n = pread(p, got, 100); }
int main() {
    p = popen("sleep 0.2; echo hi", "r");
    handle t = thread_create(reader);
    while (reading == 0) { usleep(1); }
    puts(pclose(p));
    while (thread_isRunning(t)) { usleep(1); }
    thread_delete(t);
    puts(n + ":" + got);
    return 0;
}
)");
    // got holds "hi\n", which is 3 bytes, so puts adds a second newline; the 0 before it is
    // pclose's status, printed only after the read ended.
    EXPECT_EQ(out, "0\n3:hi\n\n");
}

TEST(ProcessBuiltins, PipeWriteAndGoneReader) {
    std::string path = std::string(QV_BINARY_DIR) + "/test_process_pwrite.txt";
    std::remove(path.c_str());
    std::string out = RunMain(R"(
int main() {
    handle p = popen("cat > )" +
                              path + R"(", "wb");
    puts(pwrite(p, "abc", 100));
    puts(pwrite(p, "defg", 2));
    puts(pwrite(p, "x", 0));
    puts(pclose(p));
    handle q = popen("exit 0", "w");
    usleep(100);
    string big = "0123456789";
    int i;
    for (i = 0; i < 13; i++) { big = big + big; }
    puts(pwrite(q, big, 81920));
    pclose(q);
    return 0;
}
)");
    // A write sends the smaller of the text's length and the count: abc (3), then de (2), then
    // none; writing to a command that already exited gives -1.
    EXPECT_EQ(out, "3\n2\n0\n0\n-1\n");
    EXPECT_EQ(ReadFile(path), "abcde");
    std::remove(path.c_str());
}

TEST(ProcessBuiltins, SleepTakesMilliseconds) {
    auto t0 = std::chrono::steady_clock::now();
    std::string out = RunMain("int main() { usleep(200); puts(1); usleep(-5); return 0; }");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(out, "1\n");
    // At least the milliseconds asked for; the upper bounds only tell
    // milliseconds from seconds (200 s) and a negative time from a huge one,
    // with room for a busy machine.
    EXPECT_GE(ms, 200);
    // The first run asks for 200 ms; usleep(-5) returns at once.
    EXPECT_LT(ms, 60000);
    t0 = std::chrono::steady_clock::now();
    RunMain("int main() { sleep(1); sleep(-1); return 0; }");
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // sleep counts seconds, so sleep(1) takes at least 1000 ms and sleep(-1) adds no wait.
    EXPECT_GE(ms, 1000);
    EXPECT_LT(ms, 60000);
}

// ---- native_call ----

struct HookLog {
    // One entry per hook call: userData, name, argument count, then each text.
    std::vector<std::string> calls;  // name and texts ("<null>" for null entries)
    int32_t result = 0;
    const char* resultText = nullptr;
};
HookLog g_hook;

int32_t TestHook(uint32_t userData, char** resultText, const char* name, int32_t argCount, const char** texts) {
    std::string line = std::to_string(userData) + " " + name + " " + std::to_string(argCount);
    for (int i = 0; i < argCount; ++i) line += std::string(" ") + (texts[i] ? texts[i] : "<null>");
    g_hook.calls.push_back(line);
    // The interpreter hands back the text the previous call returned, and the hook frees the text
    // it duplicated.
    if (std::string(name) == "FreeMemory") {
        std::free(*resultText);
        *resultText = nullptr;
        return 0;
    }
    // A copy made with strdup, because the interpreter holds it until the FreeMemory call.
    if (g_hook.resultText) *resultText = strdup(g_hook.resultText);
    return g_hook.result;
}

TEST(ProcessBuiltins, NativeCallHandsTextsToTheHook) {
    Install();
    harness::Program p(R"(
string v = "old";
int main() {
    handle h;
    puts(native_call(v, "fn", 1, 2.5, "abc", h, "", 'A'));
    puts(v);
    return 0;
}
int none() { puts(native_call(v, "fn")); puts(v); return 0; }
int many() {
    puts(native_call(v, "many", 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,
        31,32,33,34,35,36,37,38,39,40,41,42,43,44,45));
    puts("next");
    return 0;
}
)");
    Interpreter_SetNativeCallback(&p.ip, TestHook, 7);
    g_hook = HookLog{};
    g_hook.result = 3;
    g_hook.resultText = "xyzzy";
    // The result 3 limits what v receives to the first 3 bytes of "xyzzy".
    EXPECT_EQ(RunProgram(p), "3\nxyz\n");
    ASSERT_EQ(g_hook.calls.size(), 2u);
    // Six values reach the hook as texts; the handle and the empty string come through as null
    // entries, and the char 'A' as "A".
    EXPECT_EQ(g_hook.calls[0], "7 fn 6 1 2.5 abc <null> <null> A");
    EXPECT_EQ(g_hook.calls[1], "7 FreeMemory 0");

    harness::Output().clear();
    g_hook = HookLog{};
    g_hook.result = 0;
    EXPECT_EQ(RunProgram(p, "none"), "0\nxyz\n");
    // v still prints xyz because a global keeps its value between runs of the same program.
    ASSERT_EQ(g_hook.calls.size(), 1u);  // no FreeMemory call for a result of 0

    harness::Output().clear();
    g_hook = HookLog{};
    EXPECT_EQ(RunProgram(p, "many"), "0\nnext\n");
    ASSERT_EQ(g_hook.calls.size(), 1u);
    // Of the 45 values given, the hook receives 41.
    EXPECT_EQ(g_hook.calls[0].substr(0, 12), "7 many 41 1 ");

    // Separators are read loosely: none needed after the name or between
    // values, a run of "," passed over as one.
    harness::Program loose(R"(
string v = "";
int main() {
    int m = 0;
    puts(native_call(v, "a" 1, 2));
    puts(native_call(v, "b",, m++ m++,,));
    puts(m);
    return 0;
}
)");
    Interpreter_SetNativeCallback(&loose.ip, TestHook, 1);
    harness::Output().clear();
    g_hook = HookLog{};
    EXPECT_EQ(RunProgram(loose), "0\n0\n2\n");
    ASSERT_EQ(g_hook.calls.size(), 2u);
    EXPECT_EQ(g_hook.calls[0], "1 a 2 1 2");
    // Both calls pass two values; m++ gives 1 and then 2, and m ends at 2.
    EXPECT_EQ(g_hook.calls[1], "1 b 2 1 2");  // (m++ gives the new value)

    Interpreter_SetNativeCallback(&p.ip, nullptr, 0);
    harness::Output().clear();
    // With the callback removed, native_call gives -1 and v keeps xyz.
    EXPECT_EQ(RunProgram(p, "none"), "-1\nxyz\n");
}

// ---- plug-in libraries ----

std::string PluginProgram(const std::string& body) {
    // Loads the plug-in into the global lib ahead of the given body, so the body can call its
    // functions and free it.
    return "handle lib;\nint main() {\n    lib = LoadLibrary(\"" + std::string(QV_PLUGIN_PATH) + "\");\n" + body +
           "\n    return 0;\n}\n";
}

TEST(Plugins, CallsWithEachArgumentKindAndResultTag) {
    std::string raw = RunMain(PluginProgram(R"(
    debug(plug_add(2, 40));
    debug(plug_half(5));
    debug(plug_upper("abc"));
    debug(plug_describe("hi", 'A', 300, 7, 5000000000, 12345678901234567890123, 2.5, 1.25, lib));
    debug(plug_count(1, 2));
    debug(plug_add(1, 2, 3, 4) + 100);
    int t;
    for (t = 26; t <= 42; t++) { debug(plug_result(t)); }
    debug(plug_result(1000));
    debug(fork());
    handle copy = lib;
    debug(plug_add(FreeLibrary(copy), 1));
    lib = LoadLibrary(")" + std::string(QV_PLUGIN_PATH) +
                                            R"(");
    puts(FreeLibrary(lib));
    debug(plug_add(2, 3));
    debug(FreeLibrary(lib));
)"));
    // The handle's registry number depends on what ran before.
    std::string out = std::regex_replace(raw, std::regex("41:4:[0-9]+"), "41:4:H");
    // Each debug line prints a value and its tag after a colon; plug_describe lists, for each
    // argument, its tag, a width and the value. After the handle is freed, the plug-in's functions
    // give no value, and so does a second FreeLibrary.
    EXPECT_EQ(out,
              "42:33\n"
              "2.5:39\n"
              "ABC:26\n"
              "26:2:hi|27:1:65|31:2:300|34:4:7|35:8:5000000000|37:23:12345678901234567890123|38:4:2.5|"
              "40:4:1.25|41:4:H|9:26\n"
              "64:33\n"
              "103:33\n"
              "text:26\n-5:27\n250:28\n-5:29\n250:30\n-1234:31\n65000:32\n-100000:33\n4000000000:34\n"
              "-5000000000:35\n18000000000000000000:36\n123456789012345678901234567890:37\n1.5:38\n0.25:39\n"
              "3.14159265358979323846264338327950288:40\n0:41\n0:33\n"
              "5:33\n"
              "-1:33\n"
              "<none>\n"
              "0\n"
              "<none>\n"
              "<none>\n")
        << out;
    // Every library this test loaded is unloaded again by the end.
    EXPECT_EQ(Plugin_LoadedCount(), 0);
}

TEST(Plugins, LibrariesThatCannotLoad) {
    std::string out = RunMain(R"(
int main() {
    handle a = LoadLibrary(")" +
                              std::string(QV_PLUGIN_NOEXPORT_PATH) + R"(");
    puts(FreeLibrary(a));
    handle b = LoadLibrary(")" +
                              std::string(QV_PLUGIN_REFUSE_PATH) + R"(");
    puts(FreeLibrary(b));
    handle c = LoadLibrary("/nonexistent/lib.so");
    puts(FreeLibrary(c));
    debug(noexport_f());
    debug(FreeLibrary(5));
    return 0;
}
)");
    // Each library that cannot load still gives a handle, whose FreeLibrary gives -1. A function
    // name that was never exported, and FreeLibrary of a number, give no value.
    EXPECT_EQ(out, "-1\n-1\n-1\n<none>\n<none>\n");
    EXPECT_EQ(Plugin_LoadedCount(), 0);
}

}  // namespace
