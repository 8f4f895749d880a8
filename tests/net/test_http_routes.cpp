// The HTTP client's other routes: https against the TLS peer (records read
// as they come, never a whole time-out per record; handshakes and reads that
// end within the time-out), ftp:// URLs handed to the FTP client (vsftpd
// and the scripted FTP peer), and the builtins' thread rule through the
// binary (a handle closed while another thread's exchange waits).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "net/ftp_client.h"
#include "net/http_client.h"
#include "net/socket.h"
#include "net/tls_session.h"
#include "tests/net/http_test_support.h"
#include "tests/net/net_test_util.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::ReadFile;
using net_test::Since;
using qv_http_test::Client;
using qv_http_test::ValueOf;

// GET into memory: the result; the body into *body.
int64_t Fetch(HTTPClient* c, const std::string& url, std::string* body) {
    EXPECT_EQ(HTTPClient_SetURL(c, url.c_str()), 1) << url;
    char* bytes = nullptr;
    int64_t count = -1;
    const int64_t r = HTTPClient_GetContentsToBuffer(c, 0, &bytes, &count);
    body->assign(bytes ? bytes : "", bytes ? size_t(count) : 0);
    std::free(bytes);
    EXPECT_FALSE(HTTPClient_IsConnected(c)) << "every exchange ends disconnected";
    return r;
}

// The CA file setting for the duration of a test.
class CAFile {
public:
    explicit CAFile(const std::string& path) { setenv(kTlsCAFileVariable, path.c_str(), 1); }
    ~CAFile() { unsetenv(kTlsCAFileVariable); }
};

// ---- https ----

TEST(HttpsExchange, RecordsArriveWithoutWaitingOutTheTimeOut) {
    qv_peers::Peer tls({"https"});
    ASSERT_TRUE(tls.Ready());
    CAFile ca(tls.Info("ca"));
    const std::string site = "https://localhost:" + tls.PortText();
    struct Case {
        std::string path, body;
        size_t size;  // when the body is not given
    } cases[] = {
        {"/paced?parts=6&delay=0.05", "piece 0\npiece 1\npiece 2\npiece 3\npiece 4\npiece 5\n", 0},
        {"/chunked?parts=300", "", 10 * 8 + 90 * 9 + 200 * 10},
        {"/redirect?keep=1&to=/conn", "2\n", 0},  // the kept connection and its session carry both requests
        {"/close", "until the connection closes\n", 0},
        {"/close?notify=1", "until the connection closes\n", 0},  // the close alert ends the body too
        {"/random?n=3000000&seed=4", "", 3000000},
    };
    Client c;
    HTTPClient_SetTimeout(c.get(), kLongTimeOut);
    for (const Case& k : cases) {
        std::string body;
        const auto start = Clock::now();
        ASSERT_EQ(Fetch(c.get(), site + k.path, &body), HTTP_OK) << k.path;
        EXPECT_LT(Since(start), kAtOnce) << k.path << ": a record waited for the time-out";
        if (k.size == 0) {
            EXPECT_EQ(body, k.body) << k.path;
        } else {
            EXPECT_EQ(body.size(), k.size) << k.path;
        }
    }
    std::string body;
    ASSERT_EQ(Fetch(c.get(), site + "/random?n=3000000&seed=4", &body), HTTP_OK);
    const qv_peers::RunResult sum = qv_peers::Run({"/usr/bin/sha256sum"}, 60, body);
    EXPECT_EQ(sum.out.substr(0, 64), ValueOf(c->replyHeaders.head, "X-Content-SHA256"));
}

TEST(HttpsExchange, HandshakesAndReadsEndWithinTheTimeOut) {
    qv_peers::Peer tls({"https"});
    qv_peers::Peer silent({"tcp", "--then", "silent"});
    qv_peers::Peer talker({"tcp", "--greet", "HTTP/1.1 200 OK\\r\\n\\r\\n", "--then", "silent"});
    ASSERT_TRUE(tls.Ready() && silent.Ready() && talker.Ready());
    CAFile ca(tls.Info("ca"));
    struct Case {
        const char* what;
        std::string url;
        bool waits;  // ends by the time-out (else at once)
    } cases[] = {
        {"silent server", "https://localhost:" + silent.PortText() + "/", true},
        {"plain HTTP instead of a handshake", "https://localhost:" + talker.PortText() + "/", false},
        {"reply head later than the time-out", "https://localhost:" + tls.PortText() + "/slow?delay=600", true},
    };
    for (const Case& k : cases) {
        Client c;
        HTTPClient_SetTimeout(c.get(), 1);
        std::string body;
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(c.get(), k.url, &body), HTTP_FAILED) << k.what;
        const double took = Since(start);
        EXPECT_EQ(body, "") << k.what;
        EXPECT_LT(took, 1 + kSlack) << k.what;
        if (k.waits) {
            EXPECT_GT(took, 0.9) << k.what;
        }
    }
}

// ---- ftp:// ----

TEST(FtpRoute, UrlsAreFetchedByTheFtpClient) {
    qv_peers::Peer ftp({"ftp"});
    ASSERT_TRUE(ftp.Ready());
    const std::string server = "ftp://127.0.0.1:" + ftp.PortText();
    Client c;
    std::string body;
    // The result is the FTP transfer's: the bytes moved.
    EXPECT_EQ(Fetch(c.get(), server + "/pub/twelve.txt", &body), 12);
    EXPECT_EQ(body, "twelve bytes");
    EXPECT_EQ(Fetch(c.get(), server + "/pub", &body), 35);
    EXPECT_EQ(body, "binary.bin\r\nlines.txt\r\ntwelve.txt\r\n");
    EXPECT_EQ(Fetch(c.get(), server + "/pub/none.txt", &body), -5) << "neither a file nor a directory";
    EXPECT_EQ(body, "");

    // Into a file through the default sink.
    const std::string path = ::testing::TempDir() + "/qv_http_ftp_" + std::to_string(getpid());
    HTTPClient_SetURL(c.get(), (server + "/pub/lines.txt").c_str());
    int64_t count = -1;
    EXPECT_EQ(HTTPClient_GetContents(c.get(), 0, path.c_str(), &count), 892);
    EXPECT_EQ(count, 892);
    EXPECT_EQ(ReadFile(path), ReadFile(ftp.Info("root") + "/pub/lines.txt"));
    std::remove(path.c_str());
}

TEST(FtpRoute, UnfinishedTransfersHandNothingOver) {
    // Half the bytes then a stall; 1000 bytes of 100000 then 426 or 451; and
    // 1000 bytes of 100000 with 226 (fewer than SIZE announced).
    for (const char* mode : {"stalldata", "abort426", "abort451", "short226"}) {
        SCOPED_TRACE(mode);
        qv_peers::Peer ftp({"ftpfake", "--mode", mode});
        ASSERT_TRUE(ftp.Ready());
        const std::string url = "ftp://127.0.0.1:" + ftp.PortText() + "/file.txt";
        Client c;
        HTTPClient_SetTimeout(c.get(), 1);
        std::string body;
        EXPECT_EQ(Fetch(c.get(), url, &body), kFtpNotWhole);
        EXPECT_EQ(body, "");
        const std::string path = ::testing::TempDir() + "/qv_http_ftp_cut_" + std::to_string(getpid());
        std::ofstream(path, std::ios::binary) << "older";
        HTTPClient_SetURL(c.get(), url.c_str());
        EXPECT_EQ(HTTPClient_GetContents(c.get(), 0, path.c_str(), nullptr), kFtpNotWhole);
        EXPECT_EQ(ReadFile(path), "older");
        std::remove(path.c_str());
    }
}

TEST(FtpRoute, CancelEndsTheFtpClientsWaits) {
    // The FTP client watches its own cancel flag; the HTTP client's must
    // still end its waits, also without a time-out.
    qv_peers::Peer ftp({"ftpfake", "--mode", "nodata"});
    ASSERT_TRUE(ftp.Ready());
    Client c;
    HTTPClient_SetTimeout(c.get(), 0);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        HTTPClient_Cancel(c.get());
    });
    std::string body;
    const auto start = Clock::now();
    EXPECT_LE(Fetch(c.get(), "ftp://127.0.0.1:" + ftp.PortText() + "/file.txt", &body), 0);
    EXPECT_LT(Since(start), kAtOnce);
    EXPECT_EQ(body, "");
    canceller.join();
}

// ---- threads, through the binary ----

std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/qv_http_" + name + "_" + std::to_string(getpid()) + ".qvs";
    std::ofstream(path) << text;
    return path;
}

TEST(HttpScript, ClosingAHandleEndsAnotherThreadsExchange) {
    qv_peers::Peer web({"http"});
    ASSERT_TRUE(web.Ready());
    const std::string script = WriteScript("close_busy", R"(
int done = 0;
int64 result = -100;
string body = "unset";
handle h;
void fetch() {
    result = QVNet_HTTPClient_GetContentsToBuffer(h, 0, body);
    done = 1;
}
main(string args[]) {
    h = QVNet_HTTPClient_GetHandle();
    QVNet_HTTPClient_SetURL(h, "http://127.0.0.1:" + args[1] + "/slow?delay=600");
    QVNet_HTTPClient_SetTimeout(h, 0);
    handle t = thread_create(fetch);
    usleep(500);
    QVNet_HTTPClient_CloseHandle(h);
    while (done == 0) usleep(5);
    thread_delete(t);
    printf("%d [%s]
", result, body);
}
)");
    const qv_peers::RunResult r = qv_peers::RunScript(script, {web.PortText()}, 120);
    EXPECT_EQ(r.out, "0 []\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.seconds, kAtOnce);  // the close, not the reply ten minutes later
    std::remove(script.c_str());
}

// ---- a TLS stream cut by the network ----

// A relay on 127.0.0.1 for one connection to a TLS server that ends it (the
// client's side shut, the server's closed, no close alert) in the server's
// `record`-th application-data record: `into` bytes into its body, or at its
// end with -1.
class CuttingRelay {
public:
    CuttingRelay(int serverPort, int record, int into) : record_(record), into_(into) {
        listener_ = PlatformSock_OpenTcp4();
        PlatformSock_BindIPv4(listener_, 2, Sock_InetAddr("127.0.0.1"), 0);
        PlatformSock_Listen(listener_, 1);
        thread_ = std::thread([this, serverPort] { Relay(serverPort); });
    }
    ~CuttingRelay() {
        thread_.join();
        PlatformSock_Close(listener_);
    }
    int Port() const { return Sock_GetLocalPort(listener_); }
    bool Cut() const { return cut_; }

private:
    void Relay(int serverPort) {
        const int32_t client = Sock_Accept(listener_);
        const int32_t server = Sock_ConnectPort("127.0.0.1", uint16_t(serverPort));
        char buffer[65536];
        // A minute of silence ends the relay (a hang stop).
        while (client >= 0 && server >= 0 && !cut_) {
            PlatformPollEntry e[2] = {{client, PLATFORM_POLL_READ, 0}, {server, PLATFORM_POLL_READ, 0}};
            if (Sock_Wait(e, 2, 60000) <= 0) break;
            if (e[0].ready) {
                const int32_t n = Sock_Recv(client, buffer, sizeof buffer);
                if (n <= 0 || Sock_SendAll(server, buffer, n) != n) break;
            }
            if (e[1].ready) {
                const int32_t n = Sock_Recv(server, buffer, sizeof buffer);
                if (n <= 0) break;
                const std::string out = Pass(buffer, size_t(n));
                if (Sock_SendAll(client, out.data(), int32_t(out.size())) != int32_t(out.size())) break;
            }
        }
        if (server >= 0) PlatformSock_Close(server);
        if (client >= 0) {
            // The client sees the end of the stream; its own close follows.
            shutdown(client, SHUT_WR);
            Sock_WaitReady(client, PLATFORM_POLL_READ, 60);
            PlatformSock_Close(client);
        }
    }
    // What of the server's bytes goes on, following the record framing, up
    // to the cut.
    std::string Pass(const char* p, size_t n) {
        std::string out;
        for (size_t i = 0; i < n && !cut_;) {
            if (bodyLeft_ == 0) {
                header_[headerGot_++] = uint8_t(p[i]);
                out.push_back(p[i++]);
                if (headerGot_ == 5) {
                    headerGot_ = 0;
                    bodyLeft_ = size_t(header_[3]) << 8 | header_[4];
                    bodyAt_ = 0;
                    target_ = header_[0] == 23 && ++applicationRecords_ == record_;
                }
                continue;
            }
            size_t take = std::min(n - i, bodyLeft_);
            if (target_ && into_ >= 0) take = std::min(take, size_t(into_) - bodyAt_);
            out.append(p + i, take);
            i += take;
            bodyLeft_ -= take;
            bodyAt_ += take;
            if (target_ && (bodyLeft_ == 0 || (into_ >= 0 && bodyAt_ == size_t(into_)))) cut_ = true;
        }
        return out;
    }

    int32_t listener_ = -1;
    int record_, into_;
    std::thread thread_;
    std::atomic<bool> cut_{false};
    uint8_t header_[5] = {};
    size_t headerGot_ = 0, bodyLeft_ = 0, bodyAt_ = 0;
    int applicationRecords_ = 0;
    bool target_ = false;
};

// A body that runs to the server's close (openssl s_server -WWW sends no
// length) through a relay that cuts the stream: 1000 bytes into the third
// application-data record the download fails (0, the older file stays)
// through every suite, those the session deciphers itself and those the
// library does; at the end of that record, without a close alert, the body
// ends there, as it does for curl and browsers.
TEST(HttpsExchange, AStreamCutInsideARecordFailsTheDownload) {
    const std::string body = std::string(70000, 'x').replace(0, 20, "start of the body...");
    const std::string script = WriteScript("tls_cut", R"(
main(string args[]) {
    handle h = QVNet_HTTPClient_GetHandle();
    QVNet_HTTPClient_SetURL(h, "https://localhost:" + args[1] + "/data.bin");
    QVNet_HTTPClient_SetTimeout(h, 60);
    printf("%d
", QVNet_HTTPClient_GetContents(h, 0, args[2]));
    QVNet_HTTPClient_CloseHandle(h);
}
)");
    for (const char* suite : {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-RSA-AES256-GCM-SHA384",
                              "ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-AES128-SHA256"}) {
        qv_peers::Peer server({"tlsfiles", "--cipher", suite});
        ASSERT_TRUE(server.Ready()) << suite;
        std::ofstream(server.Info("dir") + "/data.bin", std::ios::binary) << body;
        CAFile ca(server.Info("ca"));
        for (const int into : {1000, -1}) {
            SCOPED_TRACE(testing::Message() << suite << (into < 0 ? ", at the end of a record" : ", inside a record"));
            const std::string local = ::testing::TempDir() + "/qv_http_tls_cut_" + std::to_string(getpid());
            std::ofstream(local, std::ios::binary) << "older";
            CuttingRelay relay(server.Port(), 3, into);
            const qv_peers::RunResult r = qv_peers::RunScript(script, {std::to_string(relay.Port()), local}, 120);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(relay.Cut());
            if (into >= 0) {
                EXPECT_EQ(r.out, "0\r\n");
                EXPECT_TRUE(ReadFile(local) == "older") << "the older file was replaced";
            } else {
                const std::string got = ReadFile(local);
                EXPECT_EQ(r.out, std::to_string(got.size()) + "\r\n");
                EXPECT_GT(got.size(), 30000u);
                EXPECT_LT(got.size(), body.size());
                EXPECT_TRUE(body.compare(0, got.size(), got) == 0) << "the file is not the start of the body";
            }
            std::remove(local.c_str());
        }
    }
    std::remove(script.c_str());
}

}  // namespace
