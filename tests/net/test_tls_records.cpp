// Application records read by the TLS session itself (TLS 1.2 AES-GCM) and
// by mbed TLS (everything else), against real servers on the loopback
// device: `openssl s_server` with one suite forced at a time (the tlsfiles
// peer of tests/peers), the Python https peer, and an mbed TLS
// server in this process that follows a script (data records of chosen
// sizes, empty records, alerts, a renegotiation request, a changed tag or
// ciphertext, a stream cut inside a record). Each script runs twice, with
// the session's own decryption allowed and forbidden: the bytes and the
// results must be the same.
#include <gtest/gtest.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "net/tls_session.h"
#include "tests/net/net_test_util.h"
#include "tests/peers/loopback_pair.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::Since;

// The test CA and the "localhost" leaf, made by the https peer of
// tests/peers (which stays up and is itself a peer of one test).
qv_peers::Peer& HttpsPeer() {
    static qv_peers::Peer peer({"https"});
    return peer;
}
std::string PeerFile(const char* name) { return HttpsPeer().Info("dir") + "/" + name; }

// Allows or forbids the session's own decryption for the life of the object.
class OwnDecryption {
public:
    explicit OwnDecryption(bool on) : active_(TlsSession_SetOwnDecryption(on ? 1 : 0) != 0) {}
    ~OwnDecryption() { TlsSession_SetOwnDecryption(1); }
    bool Active() const { return active_; }

private:
    bool active_;
};

// Bytes of a pattern that shows shifted or lost bytes.
std::string Pattern(size_t offset, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((offset + i) * 2654435761u >> 13);
    return s;
}

// Reads the whole reply to a request the way the HTTP connection does (a
// readiness wait only when the session holds nothing, then one
// ReadAvailable of at most `piece` bytes), until the server's end.
std::string FetchAll(TlsSession* t, int32_t s, const std::string& request, int32_t piece, int32_t* end) {
    std::string got;
    if (TlsSession_Write(t, request.data(), int32_t(request.size())) != int32_t(request.size())) return got;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (;;) {
        if (TlsSession_Pending(t) == 0 && Sock_WaitReady(s, PLATFORM_POLL_READ, 30) <= 0) {
            *end = 1;
            break;
        }
        const int32_t n = TlsSession_ReadAvailable(t, buffer.data(), piece);
        if (n <= 0) {
            *end = n;
            break;
        }
        got.append(buffer.data(), size_t(n));
    }
    return got;
}

// A file with an odd length through each suite: AES-128-GCM and AES-256-GCM
// are deciphered by the session, ChaCha20-Poly1305 and CBC by the library;
// read in small pieces (plaintext left in the read-ahead) and in large ones
// (records deciphered straight into the caller's buffer).
TEST(TlsRecords, SuitesOfOpensslServer) {
    const std::string body = Pattern(0, 1000003);
    struct Suite {
        const char* cipher;
        bool own;
    };
    const Suite suites[] = {{"ECDHE-RSA-AES128-GCM-SHA256", true},
                            {"ECDHE-RSA-AES256-GCM-SHA384", true},
                            {"ECDHE-RSA-CHACHA20-POLY1305", false},
                            {"ECDHE-RSA-AES128-SHA256", false}};
    for (const Suite& suite : suites) {
        qv_peers::Peer server({"tlsfiles", "--cipher", suite.cipher});
        ASSERT_TRUE(server.Ready()) << suite.cipher;
        {
            std::ofstream f(server.Info("dir") + "/data.bin", std::ios::binary);
            f << body;
        }
        for (const int32_t piece : {700, 65536}) {
            for (const bool allow : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << suite.cipher << ", pieces of " << piece << (allow ? "" : ", library only"));
                OwnDecryption own(allow);
                const int32_t s = Sock_ConnectPort("127.0.0.1", uint16_t(server.Port()));
                ASSERT_GE(s, 0);
                TlsSession* t = TlsSession_OpenTimeout(s, server.Info("ca").c_str(), 0, 1, "localhost", 30);
                ASSERT_NE(t, nullptr);
                int32_t end = 1;
                const auto start = Clock::now();
                const std::string reply = FetchAll(t, s, "GET /data.bin HTTP/1.0\r\n\r\n", piece, &end);
                EXPECT_LT(Since(start), kAtOnce);
                const size_t at = reply.find("\r\n\r\n");
                ASSERT_NE(at, std::string::npos);
                EXPECT_EQ(reply.rfind("HTTP/1.0 200 ", 0), 0u);
                EXPECT_TRUE(reply.compare(at + 4, std::string::npos, body) == 0) << "body differs";
                EXPECT_TRUE(TlsSession_IsClosed(end)) << end;
                if (own.Active() && suite.own) {
                    EXPECT_GT(TlsSession_OwnRecords(t), 50);
                } else {
                    EXPECT_EQ(TlsSession_OwnRecords(t), 0);
                }
                TlsSession_Close(t);
                PlatformSock_Close(s);
            }
        }
    }
}

// The Python https peer (the one the HTTP tests use): its records too.
TEST(TlsRecords, PythonPeer) {
    ASSERT_TRUE(HttpsPeer().Ready());
    OwnDecryption own(true);
    const int32_t s = Sock_ConnectPort("127.0.0.1", uint16_t(HttpsPeer().Port()));
    TlsSession* t = TlsSession_OpenTimeout(s, HttpsPeer().Info("ca").c_str(), 0, 1, "localhost", 30);
    ASSERT_NE(t, nullptr);
    int32_t end = 1;
    const std::string request = "GET /bytes?n=300001 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const std::string reply = FetchAll(t, s, request, 65536, &end);
    const size_t at = reply.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(reply.size() - at - 4, 300001u);
    if (own.Active()) {
        EXPECT_GT(TlsSession_OwnRecords(t), 0);
    }
    TlsSession_Close(t);
    PlatformSock_Close(s);
}

// ---- an mbed TLS server that follows a script ----

enum class Op {
    Data,          // n bytes of the pattern, one record per 16384
    Empty,         // n empty application records
    Alert,         // an alert: level n >> 8, description n & 255
    CloseNotify,   // the close alert
    HelloRequest,  // a renegotiation request
    Tamper,        // the next record goes out with the byte n from its end changed
    Cut,           // the next record goes out in part (n bytes, 0: half of
                   // it), then the connection ends
    Sync,          // waits until the client has every data byte sent so far
                   // (at most a minute: a client that waits on the socket for
                   // bytes the session holds runs into its 20-second wait)
    Raw,           // a record made here, not by the library: header type 23,
                   // version 3.(n >> 16), length n & 0xffff, a body of noise
};
struct Step {
    Op op;
    int n = 0;
};

class ScriptServer {
public:
    // `maxMinor`: the newest version it speaks (3 TLS 1.2, 2 TLS 1.1, 1 TLS
    // 1.0); with `mayFail` a handshake that fails is no test failure.
    ScriptServer(int32_t socket, int suite, int maxMinor = MBEDTLS_SSL_MINOR_VERSION_3, bool mayFail = false)
        : socket_(socket), mayFail_(mayFail) {
        mbedtls_ssl_init(&ssl_);
        mbedtls_ssl_config_init(&config_);
        mbedtls_x509_crt_init(&cert_);
        mbedtls_pk_init(&key_);
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&random_);
        suites_[0] = suite;
        ok_ = mbedtls_ctr_drbg_seed(&random_, mbedtls_entropy_func, &entropy_,
                                    reinterpret_cast<const unsigned char*>("script server"), 13) == 0 &&
              mbedtls_x509_crt_parse_file(&cert_, PeerFile("leaf.pem").c_str()) == 0 &&
              mbedtls_pk_parse_keyfile(&key_, PeerFile("leaf.key").c_str(), nullptr) == 0 &&
              mbedtls_ssl_config_defaults(&config_, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                          MBEDTLS_SSL_PRESET_DEFAULT) == 0;
        if (!ok_) return;
        mbedtls_ssl_conf_rng(&config_, mbedtls_ctr_drbg_random, &random_);
        mbedtls_ssl_conf_ciphersuites(&config_, suites_);
        mbedtls_ssl_conf_min_version(&config_, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_1);
        mbedtls_ssl_conf_max_version(&config_, MBEDTLS_SSL_MAJOR_VERSION_3, maxMinor);
        mbedtls_ssl_conf_renegotiation(&config_, MBEDTLS_SSL_RENEGOTIATION_ENABLED);
        ok_ = mbedtls_ssl_conf_own_cert(&config_, &cert_, &key_) == 0 && mbedtls_ssl_setup(&ssl_, &config_) == 0;
        mbedtls_ssl_set_bio(&ssl_, this, Send, Recv, nullptr);
    }
    ~ScriptServer() {
        mbedtls_ssl_free(&ssl_);
        mbedtls_ssl_config_free(&config_);
        mbedtls_x509_crt_free(&cert_);
        mbedtls_pk_free(&key_);
        mbedtls_ctr_drbg_free(&random_);
        mbedtls_entropy_free(&entropy_);
    }

    // Handshake, the steps, then the end of the connection (its sending
    // side; the socket stays open until the client is done).
    void Run(const std::vector<Step>& steps, const std::atomic<size_t>& clientGot) {
        int rc;
        while ((rc = mbedtls_ssl_handshake(&ssl_)) != 0) {
            if (rc != MBEDTLS_ERR_SSL_WANT_READ && rc != MBEDTLS_ERR_SSL_WANT_WRITE) {
                if (!mayFail_) ADD_FAILURE() << "server handshake " << rc;
                shutdown(socket_, SHUT_WR);
                return;
            }
        }
        size_t sent = 0;
        for (const Step& step : steps) {
            if (cut_) break;
            switch (step.op) {
                case Op::Data: {
                    const std::string data = Pattern(sent, size_t(step.n));
                    for (size_t at = 0; at < data.size() && !cut_;) {
                        const int w = mbedtls_ssl_write(&ssl_, reinterpret_cast<const unsigned char*>(data.data()) + at,
                                                        std::min<size_t>(data.size() - at, 16384));
                        if (w <= 0) break;
                        at += size_t(w);
                    }
                    sent += data.size();
                    break;
                }
                case Op::Empty:
                    for (int i = 0; i < step.n; ++i) mbedtls_ssl_write(&ssl_, nullptr, 0);
                    break;
                case Op::Alert: mbedtls_ssl_send_alert_message(&ssl_, uint8_t(step.n >> 8), uint8_t(step.n)); break;
                case Op::CloseNotify: mbedtls_ssl_close_notify(&ssl_); break;
                case Op::HelloRequest: EXPECT_EQ(mbedtls_ssl_renegotiate(&ssl_), 0); break;
                case Op::Tamper: tamper_ = step.n; break;
                case Op::Cut:
                    cutNext_ = true;
                    cutBytes_ = size_t(step.n);
                    break;
                case Op::Raw: {
                    const size_t length = size_t(step.n & 0xffff);
                    std::string record = {char(MBEDTLS_SSL_MSG_APPLICATION_DATA), 3, char(step.n >> 16),
                                          char(length >> 8), char(length)};
                    record += Pattern(7, length);
                    Sock_SendAll(socket_, record.data(), int32_t(record.size()));
                    break;
                }
                case Op::Sync:
                    for (int i = 0; i < 6000 && clientGot.load() < sent; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    break;
            }
        }
        shutdown(socket_, SHUT_WR);
    }

    bool Ok() const { return ok_; }

private:
    static int Send(void* context, const unsigned char* bytes, size_t length) {
        ScriptServer* s = static_cast<ScriptServer*>(context);
        if (s->cut_) return int(length);
        std::string record(reinterpret_cast<const char*>(bytes), length);
        if (s->tamper_ >= 0 && size_t(s->tamper_) < length) {
            record[length - 1 - size_t(s->tamper_)] ^= 0x20;
            s->tamper_ = -1;
        }
        size_t send = length;
        if (s->cutNext_) {
            send = s->cutBytes_ > 0 ? std::min(s->cutBytes_, length) : length / 2;
            s->cut_ = true;
        }
        if (Sock_SendAll(s->socket_, record.data(), int32_t(send)) != int32_t(send)) return MBEDTLS_ERR_NET_SEND_FAILED;
        return int(length);
    }
    static int Recv(void* context, unsigned char* buffer, size_t length) {
        ScriptServer* s = static_cast<ScriptServer*>(context);
        const int64_t n = PlatformSock_Recv(s->socket_, buffer, length, 0);
        return n < 0 ? MBEDTLS_ERR_NET_RECV_FAILED : int(n);
    }

    int32_t socket_;
    bool mayFail_;
    int suites_[2] = {0, 0};
    bool ok_ = false;
    int tamper_ = -1;
    bool cutNext_ = false, cut_ = false;
    size_t cutBytes_ = 0;
    mbedtls_ssl_context ssl_;
    mbedtls_ssl_config config_;
    mbedtls_x509_crt cert_;
    mbedtls_pk_context key_;
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context random_;
};

struct Outcome {
    std::string data;
    std::string results;  // the read results that were not data, in order
    int64_t ownRecords = 0;
    int timeouts = 0;
};

// Runs a script against a session: reads of at most `piece` bytes, each
// after a readiness wait when the session holds nothing, until a negative
// result (or the tenth 0).
Outcome RunScript(const std::vector<Step>& steps, int suite, int32_t piece) {
    Outcome o;
    qv_peers::LoopbackPair pair;
    ScriptServer server(pair.server, suite);
    EXPECT_TRUE(server.Ok());
    if (!server.Ok()) return o;
    std::atomic<size_t> got{0};
    std::thread thread([&] { server.Run(steps, got); });
    TlsSession* t = TlsSession_OpenTimeout(pair.client, PeerFile("ca.pem").c_str(), 0, 1, "localhost", 30);
    EXPECT_NE(t, nullptr);
    if (t) {
        std::vector<char> buffer(static_cast<size_t>(piece));
        int zeros = 0;
        for (;;) {
            if (TlsSession_Pending(t) == 0) {
                const int32_t w = Sock_WaitReady(pair.client, PLATFORM_POLL_READ, 20);
                if (w == 0) ++o.timeouts;
                if (w <= 0) break;
            }
            const int32_t n = TlsSession_ReadOnce(t, buffer.data(), piece);
            if (n > 0) {
                o.data.append(buffer.data(), size_t(n));
                got = o.data.size();
                continue;
            }
            o.results += std::to_string(n) + " ";
            if (n < 0 || ++zeros == 10) break;
        }
        o.ownRecords = TlsSession_OwnRecords(t);
        TlsSession_Close(t);
    }
    thread.join();
    return o;
}

constexpr int kGcm128 = MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256;
constexpr int kGcm256 = MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384;

// Every script with and without the session's own decryption: the same
// bytes and results; where records after the first carry data, the session
// deciphered some itself. The expected end of each script is checked too.
TEST(TlsRecords, ScriptedServerSameResultsBothWays) {
    ASSERT_TRUE(HttpsPeer().Ready());
    const std::string closeNotify = std::to_string(MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) + " ";
    const std::string badMac = std::to_string(MBEDTLS_ERR_SSL_INVALID_MAC) + " ";
    // The socket's end between records is the peer's close (reads give 0,
    // and RunScript stops at the tenth); inside a record it is a cut stream,
    // a failed receive.
    const std::string endOfStream = "0 0 0 0 0 0 0 0 0 0 ";
    const std::string cut = std::to_string(MBEDTLS_ERR_NET_RECV_FAILED) + " ";
    struct Script {
        const char* what;
        std::vector<Step> steps;
        int suite;
        int32_t piece;
        size_t bytes;        // data bytes the client gets
        std::string ending;  // the results that end it ("" : not checked)
    };
    std::vector<Step> sizes;
    size_t sizesTotal = 0;
    for (int n : {1, 2, 3, 15, 16, 17, 31, 33, 100, 1000, 16383, 16384, 16385, 40000}) {
        sizes.push_back({Op::Data, n});
        sizesTotal += size_t(n);
    }
    sizes.push_back({Op::Sync});
    sizes.push_back({Op::CloseNotify});
    const Script scripts[] = {
        {"close notify after data",
         {{Op::Data, 3000}, {Op::Data, 20000}, {Op::Sync}, {Op::Data, 16384}, {Op::CloseNotify}},
         kGcm128,
         65536,
         39384,
         closeNotify},
        {"records of many sizes read in 7-byte pieces", sizes, kGcm256, 7, sizesTotal, closeNotify},
        {"records of many sizes read whole", sizes, kGcm128, 65536, sizesTotal, closeNotify},
        {"end without close notify", {{Op::Data, 3000}, {Op::Data, 5000}}, kGcm256, 4096, 8000, endOfStream},
        {"stream cut inside a record",
         {{Op::Data, 3000}, {Op::Data, 20000}, {Op::Cut}, {Op::Data, 10000}},
         kGcm128,
         65536,
         23000,
         cut},
        {"stream cut inside a record header",
         {{Op::Data, 3000}, {Op::Data, 20000}, {Op::Sync}, {Op::Cut, 3}, {Op::Data, 10000}},
         kGcm256,
         65536,
         23000,
         cut},
        {"stream cut inside a record read in pieces",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Cut, 1000}, {Op::Data, 10000}},
         kGcm128,
         700,
         7000,
         cut},
        {"changed tag",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Tamper, 0}, {Op::Data, 4000}, {Op::Data, 100}},
         kGcm256,
         65536,
         7000,
         badMac},
        {"changed ciphertext",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Tamper, 16}, {Op::Data, 4000}},
         kGcm128,
         1000,
         7000,
         badMac},
        {"warning alert between records",
         {{Op::Data, 3000},
          {Op::Data, 4000},
          {Op::Alert, MBEDTLS_SSL_ALERT_LEVEL_WARNING << 8 | 90},
          {Op::Data, 5000},
          {Op::CloseNotify}},
         kGcm256,
         65536,
         12000,
         closeNotify},
        {"fatal alert",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Alert, MBEDTLS_SSL_ALERT_LEVEL_FATAL << 8 | 80}, {Op::Data, 5000}},
         kGcm128,
         65536,
         7000,
         std::to_string(MBEDTLS_ERR_SSL_FATAL_ALERT_MESSAGE) + " "},
        {"renegotiation request",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::HelloRequest}, {Op::Data, 5000}, {Op::Sync}, {Op::CloseNotify}},
         kGcm256,
         65536,
         12000,
         closeNotify},
        // Records the session takes up and the library must refuse.
        {"forged record",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Raw, 3 << 16 | 600}, {Op::Data, 100}},
         kGcm256,
         65536,
         7000,
         badMac},
        {"record too short for nonce and tag",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Raw, 3 << 16 | 20}},
         kGcm128,
         65536,
         7000,
         badMac},
        // (mbed TLS's answer to a length past its input buffer)
        {"record longer than allowed",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Raw, 3 << 16 | 0xffff}},
         kGcm128,
         65536,
         7000,
         std::to_string(MBEDTLS_ERR_SSL_BAD_INPUT_DATA) + " "},
        {"record of another version",
         {{Op::Data, 3000}, {Op::Data, 4000}, {Op::Raw, 1 << 16 | 600}},
         kGcm256,
         65536,
         7000,
         badMac},
        {"empty records",
         {{Op::Data, 3000},
          {Op::Data, 4000},
          {Op::Empty, 1},
          {Op::Data, 100},
          {Op::Empty, 3},
          {Op::Data, 200},
          {Op::Empty, 4},
          {Op::Data, 300}},
         kGcm128,
         65536,
         7300,
         ""},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.what);
        Outcome outcome[2];
        bool active = false;
        for (int allow = 0; allow < 2; ++allow) {
            OwnDecryption own(allow == 1);
            if (allow == 1) active = own.Active();
            outcome[allow] = RunScript(script.steps, script.suite, script.piece);
            EXPECT_EQ(outcome[allow].timeouts, 0) << "allow " << allow;
        }
        EXPECT_EQ(outcome[1].data.size(), outcome[0].data.size());
        EXPECT_TRUE(outcome[1].data == outcome[0].data) << "the bytes differ";
        EXPECT_EQ(outcome[1].results, outcome[0].results);
        EXPECT_EQ(outcome[0].data.size(), script.bytes);
        EXPECT_TRUE(outcome[0].data == Pattern(0, outcome[0].data.size())) << "the bytes are not the pattern";
        if (!script.ending.empty()) {
            EXPECT_EQ(outcome[0].results, script.ending);
        }
        EXPECT_EQ(outcome[0].ownRecords, 0);
        if (active) {
            EXPECT_GT(outcome[1].ownRecords, 0);
        }
    }
}

// The least protocol version: TLS 1.2, unless QVSCRIPT_TLS_MIN_VERSION
// lowers it to 1.1 or 1.0; a server that speaks nothing newer than the least
// version is refused in the handshake.
TEST(TlsRecords, LeastVersionIsTls12UnlessTheSettingLowersIt) {
    ASSERT_TRUE(HttpsPeer().Ready());
    struct Case {
        int serverMost;       // minor version: 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2
        const char* setting;  // null: unset
        bool opens;
    } cases[] = {
        {1, nullptr, false}, {2, nullptr, false}, {3, nullptr, true}, {2, "1.2", false}, {2, "1.3", false},
        {2, "", false},      {1, "1.1", false},   {2, "1.1", true},   {1, "1.0", true},  {3, "1.0", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "server up to 3." << k.serverMost << ", setting "
                                        << (k.setting ? k.setting : "unset"));
        if (k.setting) setenv(kTlsMinVersionVariable, k.setting, 1);
        else unsetenv(kTlsMinVersionVariable);
        qv_peers::LoopbackPair pair;
        ScriptServer server(pair.server, MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA, k.serverMost, true);
        ASSERT_TRUE(server.Ok());
        std::atomic<size_t> got{0};
        std::thread thread([&] { server.Run({{Op::Data, 1000}, {Op::CloseNotify}}, got); });
        TlsSession* t = TlsSession_OpenTimeout(pair.client, PeerFile("ca.pem").c_str(), 0, 1, "localhost", 30);
        EXPECT_EQ(t != nullptr, k.opens);
        if (t) {
            char buffer[1000];
            EXPECT_EQ(TlsSession_Read(t, buffer, sizeof buffer), 1000);
            EXPECT_TRUE(std::string(buffer, sizeof buffer) == Pattern(0, 1000));
            TlsSession_Close(t);
        } else {
            // The server learns of the refusal (an alert) or of the end.
            shutdown(pair.client, SHUT_RDWR);
        }
        thread.join();
    }
    unsetenv(kTlsMinVersionVariable);
}

}  // namespace
