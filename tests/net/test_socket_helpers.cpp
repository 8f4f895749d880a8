// The socket helpers against connections on the loopback device: the connect
// result codes and service rule, the line reader's cases, the timed transfers,
// lookups and the stop request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "tests/net/net_test_util.h"
#include "tests/net/stop_after.h"
#include "tests/peers/loopback_pair.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::Since;

// A connected pair on 127.0.0.1 whose server end sends.
struct Pair : qv_peers::LoopbackPair {
    // ASSERT_EQ fails the test if fewer bytes than asked are sent; inside a void helper, a failure
    // returns only from Send, so the caller carries on.
    void Send(const std::string& bytes) const {
        ASSERT_EQ(Sock_SendAll(server, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    }
};

// Each case connects with Sock_Connect; an expected value of 1 means a socket that reaches the
// pair's listener. Any other expected value is the exact negative code: -2 for a service that
// cannot be looked up, -1 for an empty host.
TEST(SockConnect, ServiceTextAndHostRules) {
    Pair pair;
    ASSERT_GT(pair.client, 0);
    ASSERT_GT(pair.server, 0);
    // The service is given as text, the listener's port in decimal, so "port + xyz" tests that
    // only the leading digits count.
    const std::string port = std::to_string(Sock_GetLocalPort(pair.listener));
    struct Case {
        std::string host, service;
        int32_t expected;  // 1: a socket
    } cases[] = {
        {"127.0.0.1", port, 1},
        {"localhost", port, 1},
        {"127.0.0.1", port + "xyz", 1},  // the number before the first non-digit
        {"127.0.0.1", "0", -2},          // 0 is looked up as a name: no such service
        {"127.0.0.1", "no-such-service-qv", -2},
        {"", port, -1},
    };
    for (const Case& c : cases) {
        const int32_t s = Sock_Connect(c.host.c_str(), c.service.c_str(), 1);
        if (c.expected == 1) {
            EXPECT_GT(s, 2) << c.host << " " << c.service;
            EXPECT_EQ(Sock_GetPeerPort(s), Sock_GetLocalPort(pair.listener));
            // The connect may use non-blocking mode to wait; the socket it returns must be back in
            // blocking mode.
            EXPECT_FALSE(PlatformSock_IsNonBlocking(s)) << "connected sockets are left in blocking mode";
            PlatformSock_Close(s);
        } else {
            EXPECT_EQ(s, c.expected) << c.host << " " << c.service;
        }
    }
    // Sock_ConnectPort takes the port as a number, so there is no service lookup; an empty host
    // still gives -1.
    const int32_t byPort = Sock_ConnectPort("127.0.0.1", Sock_GetLocalPort(pair.listener));
    EXPECT_GT(byPort, 2);
    PlatformSock_Close(byPort);
    EXPECT_EQ(Sock_ConnectPort("", 80), -1);
    // "ftp" comes from the service table (port 21, where nothing listens
    // here): the lookup works and the connection is refused.
    if (qv_peers::InPrivateNetwork()) {
        // These rely on port 21 having no listener and on the name service failing for .invalid,
        // which the test only counts on inside a private network.
        EXPECT_EQ(Sock_Connect("127.0.0.1", "ftp", 1), -4);
        EXPECT_EQ(Sock_Connect("no-such-host.invalid", port.c_str(), 1), -1);
        EXPECT_EQ(Sock_ResolveIPv4("no-such-host.invalid"), 0u);
    }
}

// A listen backlog of 0 lets only a few connects queue. The loop retries up to 8 times and resets
// start before each try, so the timing below measures only the attempt that failed. That attempt
// should end with -4 after about its one-second time-out.
TEST(SockConnect, TimeoutAgainstAListenerThatNeverAnswers) {
    // A listener with a full backlog drops further connection requests: a
    // connect there never completes.
    const int32_t l = PlatformSock_OpenTcp4();
    ASSERT_EQ(PlatformSock_BindIPv4(l, 2, Sock_InetAddr("127.0.0.1"), 0), 0);
    ASSERT_EQ(PlatformSock_Listen(l, 0), 0);
    const std::string port = std::to_string(Sock_GetLocalPort(l));
    std::vector<int32_t> queued;
    int32_t s = 0;
    auto start = Clock::now();
    for (int i = 0; i < 8; ++i) {
        start = Clock::now();
        s = Sock_ConnectTimeout("127.0.0.1", port.c_str(), 1, 1);
        if (s < 0) break;
        queued.push_back(s);
    }
    EXPECT_EQ(s, -4);
    EXPECT_GE(Since(start), 0.9);
    EXPECT_LT(Since(start), 1 + kSlack);
    // Once the listener is closed, nothing listens on the port, so even kLongTimeOut must end with
    // -4 at once.
    for (int32_t q : queued) PlatformSock_Close(q);
    PlatformSock_Close(l);

    // A refused attempt ends the wait at once.
    start = Clock::now();
    EXPECT_EQ(Sock_ConnectTimeout("127.0.0.1", port.c_str(), 1, kLongTimeOut), -4);
    EXPECT_LT(Since(start), kAtOnce);
}

// bytes are sent by the server end; closeAfter then closes it. max is the limit passed to
// Sock_ReadLine, and reads lists, in order, each call's result and stored text.
struct LineCase {
    const char* name;
    std::string bytes;
    bool closeAfter;
    int32_t max;
    std::vector<std::pair<int32_t, std::string>> reads;  // result and the text stored
};

class SockReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SockReadLine, Reads) {
    const LineCase& c = GetParam();
    Pair pair;
    pair.Send(c.bytes);
    if (c.closeAfter) pair.CloseServer();
    for (size_t i = 0; i < c.reads.size(); ++i) {
        // One spare byte, with every byte set to '#', shows whether a terminator was written at
        // index r.
        std::vector<char> buffer(size_t(c.max) + 1, '#');
        // A two-second time-out for each read: SilentPeerTimesOut gets -2 when it runs out because
        // "x" never ends a line.
        const int32_t r = Sock_ReadLine(pair.client, buffer.data(), c.max, 2);
        EXPECT_EQ(r, c.reads[i].first) << "read " << i;
        if (r >= 0) {
            EXPECT_EQ(std::string(buffer.data(), size_t(r)), c.reads[i].second) << "read " << i;
            // A terminator after a line that did not fill the buffer; none
            // after one that did.
            EXPECT_EQ(buffer[size_t(r)], r < c.max ? '\0' : '#') << "read " << i;
        }
    }
}

const std::string kLong(1100, 'x');

// Worked cases: 1100 x's with max 1024 come back as 1024, then 1100 - 1024 = 76. For "ab\r\rcd\n"
// with max 3, the CRs are dropped and not counted, giving "abc", then "d". For "abc\r\nd\n" with
// max 3, the line end is still unread after "abc", so the next call returns an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SockReadLine,
    ::testing::Values(LineCase{"CrLf", "220 ready\r\n", false, 1024, {{9, "220 ready"}}},
                      LineCase{"LongLineInPieces",
                               kLong + "\r\n",
                               false,
                               1024,
                               {{1024, kLong.substr(0, 1024)}, {76, kLong.substr(0, 76)}}},
                      LineCase{"EmptyLines", "\r\n\n", false, 16, {{0, ""}, {0, ""}}},
                      LineCase{"CrDroppedAnywhere", "a\rb\r\rc\n", false, 16, {{3, "abc"}}},
                      LineCase{"CrNotCountedTowardMax", "ab\r\rcd\n", false, 3, {{3, "abc"}, {1, "d"}}},
                      LineCase{"MaxLeavesTheLineEnd", "abc\r\nd\n", false, 3, {{3, "abc"}, {0, ""}, {1, "d"}}},
                      LineCase{"PeerClosesMidLine", "one\npartial", true, 64, {{3, "one"}, {7, "partial"}, {-3, ""}}},
                      LineCase{"PeerClosesAtOnce", "", true, 64, {{-3, ""}}},
                      LineCase{"NulBytesKept", std::string("a\0b\n", 4), false, 16, {{3, std::string("a\0b", 3)}}},
                      LineCase{"SilentPeerTimesOut", "x", false, 16, {{-2, ""}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The send runs on its own thread because 300000 bytes can exceed the socket buffers; a send on
// this thread could block until the client reads. The second call returns "next", so the first
// stopped at the newline and kept the rest.
TEST(SockReadLineString, GrowsWithTheLineAndKeepsTheRest) {
    Pair pair;
    std::string big(300000, 'q');
    std::thread sender([&] { pair.Send(big + "\nnext\n"); });
    std::string line;
    EXPECT_EQ(Sock_ReadLineString(pair.client, &line, 1 << 30, 5), int32_t(big.size()));
    EXPECT_EQ(line, big);
    EXPECT_EQ(Sock_ReadLineString(pair.client, &line, 100, 5), 4);
    EXPECT_EQ(line, "next");
    sender.join();
}

TEST(SockTransfers, TimedReadsAndWrites) {
    Pair pair;
    char buf[64] = {};
    // A count of 0 returns 0 at once for both receive and send.
    EXPECT_EQ(Sock_RecvTimeout(pair.client, buf, 0, 1), 0);
    EXPECT_EQ(Sock_SendTimeout(pair.client, "x", 0, 1), 0);
    pair.Send("0123456789");
    EXPECT_EQ(Sock_RecvTimeout(pair.client, buf, 4, 1), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Six bytes are there; the wait for the rest times out after a second.
    const auto start = Clock::now();
    // Asks for 20 bytes when 6 are waiting. It keeps waiting for more until the one-second
    // time-out, then returns what it has.
    EXPECT_EQ(Sock_RecvTimeout(pair.client, buf, 20, 1), 6);
    EXPECT_GE(Since(start), 0.9);
    EXPECT_EQ(std::string(buf, 6), "456789");
    // After the peer closed: what is left, then nothing.
    EXPECT_EQ(Sock_SendTimeout(pair.server, "ab", 2, 1), 2);
    pair.CloseServer();
    std::string got;
    // After the peer's close, the remaining 2 bytes still arrive. Then Sock_Recv gives 0 for end
    // of stream, and Sock_RecvString empties got.
    EXPECT_EQ(Sock_RecvTimeoutString(pair.client, &got, 100, 1), 2);
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(Sock_Recv(pair.client, buf, 10), 0);
    EXPECT_EQ(Sock_RecvString(pair.client, &got, 10), 0);
    EXPECT_EQ(got, "");
}

TEST(SockPrintf, FormatsIntoABoundedBuffer) {
    Pair pair;
    EXPECT_EQ(Sock_Printf(pair.client, "%s=%d\r\n", "n", 42), 6);
    std::string huge(100000, 'z');
    // Output longer than the buffer is cut to kSockPrintfBuffer - 1 bytes; that count is what is
    // sent and returned.
    EXPECT_EQ(Sock_Printf(pair.client, "%s", huge.c_str()), int32_t(kSockPrintfBuffer - 1));
    std::string got;
    EXPECT_EQ(Sock_RecvTimeoutString(pair.server, &got, 6 + int32_t(kSockPrintfBuffer - 1), 2),
              6 + int32_t(kSockPrintfBuffer - 1));
    EXPECT_EQ(got.substr(0, 6), "n=42\r\n");
}

TEST(SockReadLineEcho, SwapsTheLineEndsAndEchoes) {
    Pair source, echo;
    source.Send("ab\ncd\rrest");
    char buf[16];
    // The \n after "ab" does not end the line and is dropped; the \r after "cd" ends it, leaving
    // "rest" unread. The echo socket gets the line followed by CR LF.
    EXPECT_EQ(Sock_ReadLineEcho(source.client, echo.client, buf, 15, 2), 4);
    EXPECT_STREQ(buf, "abcd");
    std::string echoed;
    Sock_RecvTimeoutString(echo.server, &echoed, 6, 2);
    EXPECT_EQ(echoed, "abcd\r\n");
}

TEST(SockReadLineLocalEcho, NoDataInTimeGivesZero) {
    Pair pair;
    char buf[8];
    pair.Send("abc");
    // With a time-out of 0, "abc" has no line end yet, so the result is 0. The next call's text
    // starts at "def", not "abcdef".
    EXPECT_EQ(Sock_ReadLineLocalEcho(pair.client, buf, 7, 0, false), 0);  // bytes stored, then nothing more at once
    pair.Send("defgh\n");
    EXPECT_EQ(Sock_ReadLineLocalEcho(pair.client, buf, 3, 1, false), 3);  // the 4th byte is dropped
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(Sock_ReadLineLocalEcho(pair.client, buf, 7, 1, false), 1);
    EXPECT_STREQ(buf, "h");
}

TEST(SockQueries, AddressesNamesAndModes) {
    Pair pair;
    char name[256], address[16];
    EXPECT_EQ(Sock_GetPeerAddress(pair.client, name, sizeof name, address), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_STREQ(name, "localhost");
    // A listener has no peer: result 1 and an empty address. Its peer IPv4 is all ones, the same
    // value Sock_InetAddr gives for text it cannot parse.
    EXPECT_EQ(Sock_GetPeerAddress(pair.listener, nullptr, 0, address), 1);
    EXPECT_STREQ(address, "");
    EXPECT_EQ(Sock_GetPeerIPv4(pair.listener), 0xFFFFFFFFu);
    EXPECT_EQ(Sock_GetPeerPort(pair.listener), 0);

    char formatted[16];
    EXPECT_EQ(Sock_FormatIPv4(Sock_GetPeerIPv4(pair.client), formatted), 9);
    EXPECT_STREQ(formatted, "127.0.0.1");
    EXPECT_EQ(Sock_InetAddr("bad"), 0xFFFFFFFFu);

    char host[16];
    std::strcpy(host, "untouched");
    // Only dotted addresses are looked up; other text returns 1 and leaves the buffer as it was.
    EXPECT_EQ(Sock_LookupHostName(host, sizeof host, "localhost"), 1);  // not a dotted address
    EXPECT_STREQ(host, "untouched");
    EXPECT_EQ(Sock_LookupHostName(host, sizeof host, "127.0.0.1"), 0);
    EXPECT_STREQ(host, "localhost");
    char tiny[4];
    EXPECT_EQ(Sock_LookupHostName(tiny, sizeof tiny, "127.0.0.1"), 0);
    // The name is cut to sizeof tiny - 1 characters plus a terminator, so 4 bytes hold "loc".
    EXPECT_STREQ(tiny, "loc");  // cut to the buffer
    if (qv_peers::InPrivateNetwork()) {
        // An address with no reverse name gives 1 and the text "unknown".
        EXPECT_EQ(Sock_LookupHostName(host, sizeof host, "127.0.0.87"), 1);
        EXPECT_STREQ(host, "unknown");
    }

    // 0 switches the socket to non-blocking mode; Sock_SetBlockingMode with 1 switches it back.
    EXPECT_EQ(Sock_SetBlocking(pair.client, 0), 0);
    EXPECT_TRUE(PlatformSock_IsNonBlocking(pair.client));
    char c;
    EXPECT_LT(Sock_Recv(pair.client, &c, 1), 0);  // nothing there: no wait in non-blocking mode
    EXPECT_EQ(Sock_SetBlockingMode(pair.client, 1), 0);
    EXPECT_FALSE(PlatformSock_IsNonBlocking(pair.client));
    EXPECT_EQ(Sock_SetLinger(pair.client, 1), 0);
    EXPECT_EQ(Sock_SetBufferSizes(pair.client, 65536, 65536), 0);
}

// Sock_Listen(0) picks a free port on every local address. The accepted peer's port equals the
// client's local port, and a second listen on the taken port gives -2.
TEST(SockListen, EveryLocalAddressInAPrivateNetwork) {
    if (!qv_peers::InPrivateNetwork()) GTEST_SKIP() << "listens on every address: only inside a private namespace";
    const int32_t l = Sock_Listen(0);
    ASSERT_GT(l, 0);
    const std::string port = std::to_string(Sock_GetLocalPort(l));
    const int32_t c = Sock_Connect("127.0.0.1", port.c_str(), 1);
    uint32_t from;
    uint16_t fromPort;
    const int32_t a = Sock_AcceptFrom(l, &from, &fromPort);
    EXPECT_GT(a, 0);
    EXPECT_EQ(fromPort, Sock_GetLocalPort(c));
    EXPECT_EQ(Sock_Listen(Sock_GetLocalPort(l)), -2);  // the port is taken
    for (int32_t s : {l, c, a}) PlatformSock_Close(s);
}

// The read has no time limit, so only the stop from StopAfter can end it, with -1. Once stopped,
// the calls after it return without waiting, so the whole block stays under kAtOnce.
TEST(SockWait, EndsOnAStopRequest) {
    Pair pair;
    StopAfter stopper(300);
    const auto start = Clock::now();
    char buf[16];
    {
        // The scope links socket waits to this interpreter's stop flag while it lives; after it
        // ends, the read below waits normally and gets "ok".
        SockWaitScope scope(&stopper.ip);
        EXPECT_EQ(Sock_ReadLine(pair.client, buf, 15, 0), -1);  // no time limit: only the stop ends it
        // Once stopped, no wait starts.
        EXPECT_EQ(Sock_RecvTimeout(pair.client, buf, 10, 0), 0);
        EXPECT_LT(Sock_Recv(pair.client, buf, 10), 0);
    }
    EXPECT_LT(Since(start), kAtOnce);
    // Outside the scope the stop flag is not looked at.
    pair.Send("ok\n");
    EXPECT_EQ(Sock_ReadLine(pair.client, buf, 15, 1), 2);
}

}  // namespace
