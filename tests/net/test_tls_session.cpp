// The TLS session against real peers on the loopback device: the https peer
// of tests/peers with its test CA (and leaves that are wrong in one way each),
// and in-process sockets that play silent, slow or hostile servers. Readiness
// is checked the way the HTTP connection does it: bytes held by the session
// first, then a wait on the socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builtins/runtime_lib.h"
#include "net/socket.h"
#include "net/tls_session.h"
#include "tests/net/net_test_util.h"
#include "tests/net/stop_after.h"
#include "tests/peers/loopback_pair.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::ReadFile;
using net_test::Since;

// Sets or removes an environment variable for the life of the object.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvSetting() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

// An https peer whose leaf is `cert` ("good", "expired", "otherhost",
// "otherca"); its test CA file is Ca().
struct HttpsPeer {
    explicit HttpsPeer(const std::string& cert = "good") : peer({"https", "--cert", cert}) {}
    int32_t Connect() const { return Sock_ConnectPort("127.0.0.1", uint16_t(peer.Port())); }
    std::string Ca() const { return peer.Info("ca"); }
    qv_peers::Peer peer;
};

// Sockets that are closed at the end.
struct Socket {
    explicit Socket(int32_t s) : fd(s) {}
    ~Socket() {
        if (fd >= 0) PlatformSock_Close(fd);
    }
    int32_t fd;
};

// One byte as the HTTP connection takes it: no wait while the session holds
// decrypted bytes, else a wait of at most `seconds` for the socket. False when
// the wait ran out (counted in `timeouts`) or the read gave no byte.
bool ReadByte(TlsSession* t, int32_t s, uint32_t seconds, char* c, int* timeouts) {
    if (TlsSession_Pending(t) == 0) {
        const int32_t w = Sock_WaitReady(s, PLATFORM_POLL_READ, seconds);
        if (w == 0) ++*timeouts;
        if (w <= 0) return false;
    }
    return TlsSession_Read(t, c, 1) == 1;
}

struct Reply {
    std::string head, body;
    int timeouts = 0;
};

// Sends a request and reads the reply: the head byte by byte, the body (by its
// Content-Length) byte by byte too, or with one whole read when `bulk`.
Reply Exchange(TlsSession* t, int32_t s, const std::string& request, uint32_t seconds, bool bulk = false) {
    Reply r;
    if (TlsSession_Write(t, request.data(), int32_t(request.size())) != int32_t(request.size())) return r;
    char c;
    while (r.head.find("\r\n\r\n") == std::string::npos && ReadByte(t, s, seconds, &c, &r.timeouts)) r.head += c;
    const size_t at = r.head.find("Content-Length: ");
    if (at == std::string::npos) return r;
    const int32_t length = std::atoi(r.head.c_str() + at + 16);
    if (bulk) {
        r.body.resize(size_t(length));
        r.body.resize(size_t(std::max(TlsSession_Read(t, r.body.data(), length), 0)));
        return r;
    }
    while (int32_t(r.body.size()) < length && ReadByte(t, s, seconds, &c, &r.timeouts)) r.body += c;
    return r;
}

std::string Get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

TEST(TlsSession, NoSessionAndNoName) {
    TlsSession_Close(nullptr);
    char b[4] = {};
    EXPECT_EQ(TlsSession_Write(nullptr, b, 4), -1);
    EXPECT_EQ(TlsSession_Read(nullptr, b, 4), -1);
    EXPECT_EQ(TlsSession_WriteOnce(nullptr, b, 4), -1);
    EXPECT_EQ(TlsSession_ReadOnce(nullptr, b, 4), -1);
    EXPECT_EQ(TlsSession_Pending(nullptr), 0);

    // Without a server name the library would take any host's certificate:
    // refused before a byte is sent.
    qv_peers::LoopbackPair pair;
    EXPECT_EQ(TlsSession_OpenTimeout(pair.client, nullptr, 0, 1, nullptr, 5), nullptr);
    EXPECT_EQ(TlsSession_OpenTimeout(pair.client, nullptr, 0, 1, "", 5), nullptr);
    EXPECT_EQ(PlatformSock_Recv(pair.server, b, 1, PLATFORM_RECV_NOWAIT), -1);
    EXPECT_TRUE(PlatformSock_WouldBlock());
}

// Every form of the CA source opens a session that carries an exchange; the
// session's release leaves the socket open for its owner.
TEST(TlsSessionPeer, CASourcesAndTheSetting) {
    HttpsPeer web;
    ASSERT_TRUE(web.peer.Ready());
    const std::string pem = ReadFile(web.Ca());
    ASSERT_NE(pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
    const std::string derPath = web.peer.Info("dir") + "/ca.der";
    ASSERT_EQ(qv_peers::Run({"/usr/bin/openssl", "x509", "-in", web.Ca(), "-outform", "DER", "-out", derPath}).status,
              0);
    const std::string der = ReadFile(derPath);

    struct Case {
        const char* what;
        const char* setting;  // QVSCRIPT_CA_FILE, or none to unset it
        const char* source;
        int32_t length;
        bool opens;
    };
    const std::string ca = web.Ca();
    const std::string pemNul = pem + '\0';
    const std::string missing = web.peer.Info("dir") + "/missing.pem";
    const Case cases[] = {
        {"file named by the caller", nullptr, ca.c_str(), 0, true},
        {"PEM text by its length", nullptr, pem.data(), int32_t(pem.size()), true},
        {"PEM text with its NUL", nullptr, pemNul.data(), int32_t(pemNul.size()), true},
        {"DER in memory", nullptr, der.data(), int32_t(der.size()), true},
        {"the setting", ca.c_str(), nullptr, 0, true},
        // The default is the system bundle, which does not hold the test CA.
        {"the default bundle", nullptr, nullptr, 0, false},
        {"a setting naming no file", missing.c_str(), nullptr, 0, false},
        {"an empty setting", "", nullptr, 0, false},
        {"a missing file", nullptr, missing.c_str(), 0, false},
        {"text that holds no certificate", nullptr, "not a certificate", 17, false},
        {"a negative length", nullptr, pem.data(), -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvSetting setting(kTlsCAFileVariable, c.setting);
        Socket s(web.Connect());
        ASSERT_GE(s.fd, 0);
        const auto start = Clock::now();
        TlsSession* t = TlsSession_OpenTimeout(s.fd, c.source, c.length, 1, "localhost", kLongTimeOut);
        EXPECT_LT(Since(start), kAtOnce);
        ASSERT_EQ(t != nullptr, c.opens);
        if (!t) continue;
        const Reply r = Exchange(t, s.fd, Get("/echo/ca"), 5);
        EXPECT_EQ(r.head.rfind("HTTP/1.1 200 ", 0), 0u) << r.head;
        EXPECT_EQ(r.body.rfind("GET /echo/ca HTTP/1.1\r\nHost: localhost\r\n", 0), 0u) << r.body;
        EXPECT_EQ(r.timeouts, 0);
        TlsSession_Close(t);
        // The socket is still the owner's: open, connected, and usable.
        EXPECT_TRUE(PlatformSock_PeerIPv4(s.fd, nullptr, nullptr));
        EXPECT_EQ(Sock_Send(s.fd, "x", 1), 1);
    }
}

// A chain to another CA, an expired leaf, a leaf for another host, and names
// the leaf does not carry all fail the handshake, at once; the right name on
// the same peer is the control.
TEST(TlsSessionPeer, RefusesWhatDoesNotVerify) {
    struct Case {
        const char* cert;
        std::vector<std::pair<const char*, bool>> names;  // name, whether it opens
    };
    const Case cases[] = {
        {"otherca", {{"localhost", false}}},
        {"expired", {{"localhost", false}}},
        {"otherhost", {{"localhost", false}}},
        {"good", {{"otherhost.test", false}, {"localhost.evil", false}, {"LocalHost", true}}},
    };
    for (const Case& c : cases) {
        HttpsPeer web(c.cert);
        ASSERT_TRUE(web.peer.Ready());
        const std::string ca = web.Ca();
        for (const auto& [name, opens] : c.names) {
            SCOPED_TRACE(std::string(c.cert) + " leaf, name " + name);
            Socket s(web.Connect());
            const auto start = Clock::now();
            TlsSession* t = TlsSession_OpenTimeout(s.fd, ca.c_str(), 0, 1, name, kLongTimeOut);
            EXPECT_EQ(t != nullptr, opens);
            EXPECT_LT(Since(start), kAtOnce);
            TlsSession_Close(t);
        }
    }
}

// Records that arrive one by one with pauses, each read a byte at a time:
// the bytes a record leaves inside the session count as readable, so no wait
// runs into the time-out and the whole reply takes about the peer's pauses.
// Then the reads that fill a length, short at the peer's close, a bulk echo
// both ways, and a read that ends at the time-out.
TEST(TlsSessionPeer, ReadsAndWrites) {
    HttpsPeer web;
    ASSERT_TRUE(web.peer.Ready());
    Socket s(web.Connect());
    TlsSession* t = TlsSession_OpenTimeout(s.fd, web.Ca().c_str(), 0, 1, "localhost", 3);
    ASSERT_NE(t, nullptr);

    auto start = Clock::now();
    Reply r = Exchange(t, s.fd, Get("/paced?parts=5&delay=0.15"), 3);
    EXPECT_EQ(r.timeouts, 0);
    EXPECT_EQ(r.body, "piece 0\npiece 1\npiece 2\npiece 3\npiece 4\n");
    EXPECT_LT(Since(start), kAtOnce);

    // Keep-alive: the next exchange on the same session, one record of head.
    start = Clock::now();
    r = Exchange(t, s.fd, Get("/bytes?n=3000"), 3);
    EXPECT_EQ(r.timeouts, 0);
    EXPECT_EQ(r.body.size(), 3000u);
    EXPECT_EQ(r.body.substr(0, 12), "012345678901");
    EXPECT_LT(Since(start), kAtOnce);

    // A bulk echo: the request body goes out in many records, the reply comes
    // back in many.
    std::string payload(300000, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i * 7 % 26);
    r = Exchange(t, s.fd,
                 "POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(payload.size()) +
                     "\r\n\r\n" + payload,
                 3, true);
    ASSERT_GE(r.body.size(), payload.size());
    EXPECT_EQ(r.body.substr(r.body.size() - payload.size()), payload);

    // Nothing asked, nothing comes: the read gives up after the time-out,
    // which the setter changes.
    TlsSession_SetTimeout(t, 1);
    char buf[1024];
    start = Clock::now();
    EXPECT_EQ(TlsSession_Read(t, buf, 10), 0);
    EXPECT_GT(Since(start), 0.9);
    EXPECT_LT(Since(start), 1 + kSlack);

    // 1024 asked, the peer sends fewer and closes: what came is returned.
    TlsSession_SetTimeout(t, kLongTimeOut);
    const std::string close = Get("/close");
    ASSERT_EQ(TlsSession_Write(t, close.data(), int32_t(close.size())), int32_t(close.size()));
    start = Clock::now();
    const int32_t n = TlsSession_Read(t, buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, 1024);
    const std::string got(buf, size_t(n));
    EXPECT_EQ(got.rfind("HTTP/1.1 200 ", 0), 0u);
    EXPECT_EQ(got.substr(got.size() - 28), "until the connection closes\n");
    EXPECT_LT(Since(start), kAtOnce);  // the close, not the time-out
    TlsSession_Close(t);
}

// Opening a session leaves the script's rand sequence where it was.
TEST(TlsSessionPeer, LeavesTheScriptRandomSequenceAlone) {
    HttpsPeer web;
    Runtime_Srand(7);
    const int32_t first = Runtime_Rand();
    Runtime_Srand(7);
    Socket s(web.Connect());
    TlsSession* t = TlsSession_OpenTimeout(s.fd, web.Ca().c_str(), 0, 1, "localhost", 10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Runtime_Rand(), first);
    TlsSession_Close(t);
    unsigned char a[15], b[15];
    ASSERT_TRUE(TlsSession_RandomBytes(a, sizeof a));
    ASSERT_TRUE(TlsSession_RandomBytes(b, sizeof b));
    EXPECT_NE(std::string(a, a + 15), std::string(b, b + 15));
}

// Servers that are silent, slow or hostile end the handshake within the
// time-out or at once; none crashes or hangs the session.
TEST(TlsSessionHostile, HandshakeEndsInTime) {
    struct Case {
        const char* what;
        std::function<void(int32_t)> server;  // runs on the server end, then it closes
        uint32_t timeout;
        double least, most;  // seconds the open may take (most: plus kSlack)
    };
    std::atomic<bool> clientDone{false};
    auto sendText = [](int32_t s, const std::string& bytes) { Sock_SendAll(s, bytes.data(), int32_t(bytes.size())); };
    // Takes what the client sent so far (its ClientHello, or part of it).
    auto takeHello = [](int32_t s) {
        char b[4096];
        Sock_Recv(s, b, sizeof b);
    };
    // Keeps the connection open until the client gave up (at most ten
    // minutes: a client that waits past its time-out is seen to).
    auto hold = [&](int32_t) {
        for (int i = 0; i < 30000 && !clientDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    const Case cases[] = {
        {"silent",
         [&](int32_t s) {
             takeHello(s);
             hold(s);
         },
         1, 0.9, 2.5},
        // A record that announces 16 KB and then trickles in: the handshake's
        // time-out covers it as a whole, not each wait.
        {"trickling",
         [&](int32_t s) {
             sendText(s, std::string("\x16\x03\x03\x40\x00", 5));
             for (int i = 0; i < 3000 && !clientDone; ++i) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 sendText(s, "x");
             }
         },
         1, 0.9, 2.5},
        {"text instead of a ServerHello",
         [&](int32_t s) {
             sendText(s, "HTTP/1.0 400 Bad Request\r\n\r\n");
             hold(s);
         },
         kLongTimeOut, 0, 8},
        {"a cut ServerHello and close",
         [&](int32_t s) {
             takeHello(s);
             sendText(s, std::string("\x16\x03\x03\x00\x40\x02\x00\x00\x3c\x03\x03", 11));
         },
         kLongTimeOut, 0, 8},
        {"a ServerHello whose length overruns its record",
         [&](int32_t s) {
             takeHello(s);
             sendText(s, std::string("\x16\x03\x03\x00\x06\x02\x00\xff\xff\x03\x03", 11));
             hold(s);
         },
         kLongTimeOut, 0, 8},
        {"close at once", [&](int32_t) {}, kLongTimeOut, 0, 8},
        {"noise",
         [&](int32_t s) {
             std::string noise(2000, '\0');
             for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 2654435761u >> 13);
             sendText(s, noise);
             hold(s);
         },
         kLongTimeOut, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv_peers::LoopbackPair pair;
        clientDone = false;
        std::thread server([&] {
            c.server(pair.server);
            PlatformSock_Shutdown(pair.server);
        });
        const auto start = Clock::now();
        EXPECT_EQ(TlsSession_OpenTimeout(pair.client, nullptr, 0, 1, "localhost", c.timeout), nullptr);
        const double took = Since(start);
        clientDone = true;
        EXPECT_GE(took, c.least);
        EXPECT_LT(took, c.most + kSlack);
        server.join();
    }
}

// Without a time-out only the script's stop request ends a silent handshake.
TEST(TlsSessionHostile, StopRequestEndsASilentHandshake) {
    qv_peers::LoopbackPair pair;
    StopAfter stopper(300);
    const auto start = Clock::now();
    {
        SockWaitScope scope(&stopper.ip);
        EXPECT_EQ(TlsSession_Open(pair.client, nullptr, 0, 1, "localhost"), nullptr);
    }
    EXPECT_LT(Since(start), kAtOnce);
}

}  // namespace
