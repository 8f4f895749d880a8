// The socket builtins run by the real interpreter in this process: hostile and
// silent peers end every read within its time-out, a stop request ends every
// wait that has none, closing a socket wakes the thread that waits on it, and
// the port travels as text in the interpreter's radix.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/interpreter.h"
#include "net/net_install.h"
#include "net/socket.h"
#include "tests/builtins/script_program.h"
#include "tests/net/net_test_util.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::Since;

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// A program with the socket builtins: PORT in the text is replaced first.
struct NetProgram : script_program::Program {
    explicit NetProgram(const std::string& text, int port = 0)
        : Program((Net_InstallBuiltins(), Replace(text, "PORT", std::to_string(port)))) {}
};

// Runs main() on another thread; when `stopAfterMs` is given the stop flag is
// set then. The run must end within `limitSeconds`: a run that does not is a
// hang, and the test program ends at once rather than waiting for it.
double RunBounded(NetProgram& p, double limitSeconds, int stopAfterMs = -1) {
    int32_t stop = 0;
    Interpreter_SetStopFlag(&p.ip, &stop);
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    std::thread runner([&] {
        p.RunMain();
        done = true;
    });
    if (stopAfterMs >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    }
    while (!done && Since(start) < limitSeconds) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!done) {
        std::fprintf(stderr, "the script did not end within %.1f s\n", limitSeconds);
        std::_Exit(1);
    }
    runner.join();
    const double took = Since(start);
    Interpreter_SetStopFlag(&p.ip, nullptr);
    return took;
}

// ---- hostile peers ----

struct HostileCase {
    const char* name;
    std::vector<std::string> peer;  // serve options
    const char* read;               // a statement that sets r (and v)
    int64_t low, high;              // r must be in [low, high]
    int64_t lengthLow, lengthHigh;  // and the length of v
    double seconds;                 // at most this long, plus kSlack
    double atLeast;                 // and at least this long
};

class HostilePeer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePeer, EndsWithinItsTimeOut) {
    const HostileCase& c = GetParam();
    qv_peers::Peer peer(c.peer);
    ASSERT_TRUE(peer.Ready());
    NetProgram p(std::string(R"(
int r = -100;
string v = "";
main() {
    int s = NetConnectHost("127.0.0.1", PORT);
    )") + c.read + R"(;
    NetClose(s);
}
)",
                 peer.Port());
    const double took = RunBounded(p, 60);
    const int64_t r = std::atoll(p.Global("r").c_str());
    EXPECT_GE(r, c.low);
    EXPECT_LE(r, c.high);
    const int64_t length = int64_t(p.Global("v").size());
    EXPECT_GE(length, c.lengthLow);
    EXPECT_LE(length, c.lengthHigh);
    EXPECT_LE(took, c.seconds + kSlack);
    EXPECT_GE(took, c.atLeast);
}

const std::vector<std::string> kFlood{"tcp", "--flood", "10000000", "--then", "silent"};
const std::vector<std::string> kCloser{"tcp", "--then", "close"};
const std::vector<std::string> kTrickle{"tcp", "--greet", "ab\\n", "--trickle", "1", "--then", "silent"};
const std::vector<std::string> kSilent{"tcp", "--then", "silent"};

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePeer,
    ::testing::Values(
        // 10 MB without a line end.
        HostileCase{"FloodReadlineMax", kFlood, "r = NetReadline(s, v, 100, 2)", 100, 100, 100, 100, 10, 0},
        HostileCase{"FloodReadlineWholeThenTimeOut", kFlood, "r = NetReadline(s, v, 20000000, 1)", -2, -2, 0, 0, 30,
                    0.9},
        HostileCase{"FloodReadTimeout", kFlood, "r = NetReadTimeout(s, v, 1000000, 2)", 1000000, 1000000, 1000000,
                    1000000, 10, 0},
        // One receive with a huge count takes what is there, no more.
        HostileCase{"FloodOneRead", kFlood, "r = NetRead(s, v, 1073741824)", 1, 10000000, 1, 10000000, 10, 0},
        // Closing at once: the close ends the reads, not their time-out of a
        // minute.
        HostileCase{"CloserReadline", kCloser, "r = NetReadline(s, v, 100, 60)", -3, -3, 0, 0, 10, 0},
        HostileCase{"CloserRead", kCloser, "r = NetRead(s, v, 100)", 0, 0, 0, 0, 10, 0},
        HostileCase{"CloserReadTimeout", kCloser, "r = NetReadTimeout(s, v, 100, 60)", 0, 0, 0, 0, 10, 0},
        // A byte a second: each wait is shorter than the time-out.
        HostileCase{"TrickleReadline", kTrickle, "r = NetReadline(s, v, 100, 3)", 2, 2, 2, 2, 8, 1.5},
        HostileCase{"TrickleReadTimeout", kTrickle, "r = NetReadTimeout(s, v, 2, 3)", 2, 2, 2, 2, 6, 0.5},
        // Silence: the time-out code after about a second.
        HostileCase{"SilentReadline", kSilent, "r = NetReadline(s, v, 10, 1)", -2, -2, 0, 0, 3, 0.9},
        HostileCase{"SilentReadTimeout", kSilent, "r = NetReadTimeout(s, v, 10, 1)", 0, 0, 0, 0, 3, 0.9}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(NetReadlineThroughTheProgram, SilentPeerTimesOutAfterAboutASecond) {
    qv_peers::Peer silent(kSilent);
    ASSERT_TRUE(silent.Ready());
    const qv_peers::RunResult r =
        qv_peers::RunScript(qv_peers::SourcePath("tests/net/data/readline_timeout.qvs"), {silent.PortText(), "1"}, 120);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-2 []\r\n");
    EXPECT_GE(r.seconds, 0.9);
    EXPECT_LT(r.seconds, 1 + kSlack);
}

TEST(NetConnect, ClosedPortIsRefusedAtOnce) {
    int port;
    {
        // A port that was free a moment ago and has nothing listening now.
        const int32_t s = PlatformSock_OpenTcp4();
        PlatformSock_BindIPv4(s, 2, Sock_InetAddr("127.0.0.1"), 0);
        port = Sock_GetLocalPort(s);
        PlatformSock_Close(s);
    }
    NetProgram p(
        "int r = 0; int t = 0; main() { r = NetConnectHost(\"127.0.0.1\", PORT);"
        " t = NetTimeoutConnectHost(\"127.0.0.1\", PORT, 30); }",
        port);
    EXPECT_LT(RunBounded(p, 20), 1.0);
    EXPECT_EQ(p.Global("r"), "-4");
    EXPECT_EQ(p.Global("t"), "-4");
}

// ---- the stop request ----

struct StopCase {
    const char* name;
    const char* statement;  // waits without a time limit on socket s (connected to a silent peer) or l (listening)
};

class StopRequest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRequest, EndsAWaitWithoutLimit) {
    qv_peers::Peer silent(kSilent);
    ASSERT_TRUE(silent.Ready());
    // A listener whose backlog is full: a connect to it never completes.
    const int32_t full = PlatformSock_OpenTcp4();
    PlatformSock_BindIPv4(full, 2, Sock_InetAddr("127.0.0.1"), 0);
    PlatformSock_Listen(full, 0);
    const std::string fullPort = std::to_string(Sock_GetLocalPort(full));
    std::vector<int32_t> queued;
    const bool connects = std::string(GetParam().statement).find("FULLPORT") != std::string::npos;
    for (int i = 0; connects && i < 8; ++i) {
        const int32_t q = Sock_ConnectTimeout("127.0.0.1", fullPort.c_str(), 1, 1);
        if (q < 0) break;
        queued.push_back(q);
    }
    NetProgram p(Replace(std::string(R"(
int r = -100;
string v = "";
string big = "x";
main() {
    int i;
    for (i = 0; i < 24; i++) big = big + big;
    int s = NetConnectHost("127.0.0.1", PORT);
    int l = NetTCPListenSocket(0, "127.0.0.1");
    handle rd;
    handle none;
    FD_ZERO(rd);
    FD_SET(s, rd);
    string a = "";
    uint16 port = 0;
    r = -99;
    )") + GetParam().statement +
                             ";\n}\n",
                         "FULLPORT", fullPort),
                 silent.Port());
    const double took = RunBounded(p, 20, 800);
    EXPECT_GE(took, 0.75) << "the statement did not wait";
    EXPECT_LT(took, 5.0);
    EXPECT_NE(p.Global("r"), "-99") << "the statement gave no value";
    for (int32_t q : queued) PlatformSock_Close(q);
    PlatformSock_Close(full);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopRequest,
                         ::testing::Values(StopCase{"Readline", "r = NetReadline(s, v, 10, 0)"},
                                           StopCase{"Read", "r = NetRead(s, v, 10)"},
                                           StopCase{"ReadTimeout", "r = NetReadTimeout(s, v, 10, 0)"},
                                           StopCase{"Select", "r = select(0, rd, none, none, 0, 0)"},
                                           StopCase{"Accept", "r = accept(l, a, port)"},
                                           StopCase{"WriteToAPeerThatNeverReads", "r = NetWrite(s, big, 16777216)"},
                                           StopCase{"Connect", "r = NetConnectHost(\"127.0.0.1\", FULLPORT)"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// ---- threads ----

TEST(SocketThreads, ClosingWakesTheThreadThatWaits) {
    qv_peers::Peer silent(kSilent);
    ASSERT_TRUE(silent.Ready());
    NetProgram p(R"(
int s;
int got = -100;
int waiting = 0;
int work = 0;
string done = "no";
void reader() {
    string v = "";
    waiting = 1;
    got = NetReadline(s, v, 10, 0);
}
main() {
    s = NetConnectHost("127.0.0.1", PORT);
    handle t = thread_create(reader);
    while (waiting == 0) { work++; }
    usleep(200);
    NetClose(s);
    while (thread_isRunning(t)) { usleep(1); }
    thread_delete(t);
    done = "yes";
}
)",
                 silent.Port());
    EXPECT_LT(RunBounded(p, 20), 10.0);
    EXPECT_EQ(p.Global("done"), "yes");
    EXPECT_EQ(p.Global("got"), "-3");  // the connection ended under it
}

// ---- the port as text ----

TEST(NetConnectHostPort, TravelsAsTextInTheInterpretersRadix) {
    if (!qv_peers::InPrivateNetwork() || geteuid() != 0) GTEST_SKIP() << "needs port 1 in a private namespace";
    // In radix 16 the port 8080 (written 0x1F90: literals are read in the
    // radix too) becomes the text 1F90, whose leading number is 1.
    const int32_t l = PlatformSock_OpenTcp4();
    ASSERT_EQ(PlatformSock_BindIPv4(l, 2, Sock_InetAddr("127.0.0.1"), uint16_t(1 << 8)), 0);
    ASSERT_EQ(PlatformSock_Listen(l, 5), 0);
    NetProgram p(
        "int r = 0; int port = 0; main() { r = NetConnectHost(\"127.0.0.1\", 0x1F90); port = NetGetDestPort(r); }");
    Interpreter_SetRadix(&p.ip, 16);
    RunBounded(p, 20);
    Interpreter_SetRadix(&p.ip, 10);
    EXPECT_EQ(p.Global("port"), "1");
    PlatformSock_Close(l);
}

// ---- how a failure shows ----

// The table "How a failure shows" of docs/builtins/network.md, row by row:
// what each kind of failure gives (value, handletype), and the last-error
// word it leaves (0: untouched). Sockets: c and s a connected pair (ls the
// listener), gone a socket made and closed, free a port where nothing
// listens; f and h an FTP and an HTTP client aimed at that port.
TEST(NetFailures, ShowAsThePageSays) {
    const std::string prelude = R"(
int ls = 0; int c = 0; int s = 0; int gone = 0; int free = 0;
string a = ""; int p = 0; string v = "unset"; handle set; handle f; handle h;
void setup() {
    ls = NetTCPListenSocket(0, "127.0.0.1");
    c = NetConnectHost("127.0.0.1", NetGetMyPort(ls));
    s = accept(ls, a, p);
    gone = NetTCPListenSocket(0, "127.0.0.1");
    free = NetGetMyPort(gone);
    NetClose(gone);
    f = QVNet_FTPClient_GetHandle();
    QVNet_FTPClient_SetServerAddr(f, "127.0.0.1");
    QVNet_FTPClient_SetServerPort(f, free);
    QVNet_FTPClient_SetTimeout(f, 30);
    h = QVNet_HTTPClient_GetHandle();
    QVNet_HTTPClient_SetURL(h, "http://127.0.0.1:" + itoa(free) + "/");
}
main() {
    setup();
    STEP
}
)";
    struct Row {
        const char* step;
        const char* out;
        int32_t lastError;
    } rows[] = {
        // A socket that is refused: the row's value, nothing done.
        {"printf(\"%d %d [%s]\", NetRead(gone, v, 10), NetWrite(0, \"x\", 1), v);", "-1 0 [unset]", 0},
        {"printf(\"%d [%s]\", NetGetDestPort(-5), NetGetDestIPAddress(gone));", "0 []", 0},
        {"printf(\"%d\", NetPrintf(gone, \"x\"));", "0", 15},
        // A failed connect, listen or accept.
        {"printf(\"%d\", NetConnectHost(\"127.0.0.1\", free));", "-4", 20},
        {"printf(\"%d\", NetConnectHost(\"\", 80));", "-1", 15},
        {"printf(\"%d\", NetTCPListenSocket(NetGetMyPort(ls), \"127.0.0.1\"));", "-1", 20},
        {"printf(\"%d %s %d\", accept(c, a, p), a, p);", "-1 0.0.0.0 0", 20},
        {"printf(\"%d\", socket(12345, 1, 0));", "-1", 0},
        // A read or write that fails.
        {"NetClose(c); printf(\"%d [%s]\", NetReadline(s, v, 10, 30), v);", "-3 []", 0},
        {"NetClose(c); printf(\"%d [%s]\", NetRead(s, v, 10), v);", "0 []", 0},
        {"printf(\"%d\", NetPrintf(c, \"a%sb\", 5));", "0", 15},
        // Writes to a peer that has gone (the first may still be taken).
        {"NetClose(s); int i = 0; int r = 0; while ((i < 50) && (r >= 0)) { r = NetWrite(c, \"x\", 1); usleep(10); i++; }"
         " printf(\"%d\", r);",
         "-1", 0},
        {"NetClose(s); int i = 0; int r = 0; while ((i < 50) && (r >= 0)) { r = NetPrintf(c, \"x\"); usleep(10); i++; }"
         " printf(\"%d\", r);",
         "-1", 20},
        // select without a set.
        {"printf(\"%d\", select(0, set, set, set, 1, 0));", "-1", 0},
        // Sets and clients after their close.
        {"FD_ZERO(set); printf(\"%d \", handletype(set)); FD_CLOSE(set); printf(\"%d %d\", handletype(set), "
         "FD_ISSET(s, set));",
         "9 0 0", 0},
        // The clients: their codes, 0 or the empty string.
        {"printf(\"%d %d %d\", handletype(f), QVNet_FTPClient_DoLogin(f), QVNet_FTPClient_GetFileToBuffer(f, \"x\", "
         "v));",
         "10 -1 -1", 0},
        {"printf(\"%d %d [%s]\", handletype(h), QVNet_HTTPClient_GetContentsToBuffer(h, 0, v), v);", "11 0 []", 0},
        {"QVNet_FTPClient_CloseHandle(f); printf(\"%d\", handletype(f)); printf(\"%d\", "
         "QVNet_FTPClient_GetFileSize(f, \"x\"));",
         "00", 15},
        {"QVNet_HTTPClient_CloseHandle(h); printf(\"%d\", handletype(h)); printf(\"[%s]\", "
         "QVNet_HTTPClient_ReplyHeader_Get(h, \"Server\"));",
         "0[]", 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        NetProgram program(Replace(prelude, "STEP", row.step));
        Builtin_SetLastError(0);
        RunBounded(program, 120);
        EXPECT_EQ(program.out, row.out);
        EXPECT_EQ(Builtin_GetLastError(), row.lastError);
    }
}

}  // namespace
