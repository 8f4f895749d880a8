// The HTTP exchange against real peers on the loopback device: the Python
// HTTP peer (twice, for a second server), tinyproxy, and servers scripted in
// this test for exact replies, proxies that tunnel, and hostile behaviour
// (endless heads, broken framing, stalls) that must end within the time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "interp/interpreter.h"
#include "net/http_client.h"
#include "net/socket.h"
#include "tests/net/http_test_support.h"
#include "tests/net/net_test_util.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::Since;
using qv_http_test::Client;
using qv_http_test::ValueOf;

std::string Part(const OptionalText& t) { return t ? *t : "<none>"; }

// A port on 127.0.0.1 where nothing listens.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// ---- a server scripted by the test ----

// Listens on 127.0.0.1; each connection: the request head is read (and kept),
// `reply` is sent, and then the connection is closed, left silent, or
// flooded, until the server goes.
class ScriptedServer {
public:
    enum class Then { Close, Stall, FloodLines, FloodBytes };

    ScriptedServer(std::string reply, Then then, bool readRequest = true)
        : reply_(std::move(reply)), then_(then), readRequest_(readRequest) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 8);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        const int c = conn_.load();
        if (c >= 0) shutdown(c, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string Request() {
        std::lock_guard<std::mutex> lock(mutex_);
        return request_;
    }

private:
    bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_)) continue;
            const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            conn_ = c;
            std::string got;
            while (readRequest_ && !stop_ && got.find("\r\n\r\n") == std::string::npos && got.size() < 65536) {
                if (!Readable(c)) continue;
                char buf[4096];
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                request_ = got;
            }
            SendAll(c, reply_);
            if (then_ == Then::Stall) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else if (then_ != Then::Close) {
                const std::string block = then_ == Then::FloodLines ? MakeLines() : std::string(65536, 'a');
                while (!stop_ && SendAll(c, block)) {}
            }
            conn_ = -1;
            close(c);
        }
    }
    static std::string MakeLines() {
        std::string s;
        while (s.size() < 65536) s += "X-Flood: " + std::string(40, 'f') + "\r\n";
        return s;
    }
    static bool SendAll(int c, const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }

    std::string reply_;
    Then then_;
    bool readRequest_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> conn_{-1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// ---- the peers ----

class HTTPExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        web = new qv_peers::Peer({"http"});
        other = new qv_peers::Peer({"http"});
        proxy = new qv_peers::Peer({"proxy"});
    }
    static void TearDownTestSuite() {
        delete web;
        delete other;
        delete proxy;
    }
    void SetUp() override {
        ASSERT_TRUE(web->Ready());
        ASSERT_TRUE(other->Ready());
    }
    static std::string Url(const qv_peers::Peer* p, const std::string& path) {
        return "http://127.0.0.1:" + p->PortText() + path;
    }
    // GET (or POST) into memory: the result; the body into *body.
    static int64_t Fetch(HTTPClient* c, const std::string& url, std::string* body, int32_t method = 0) {
        if (!url.empty()) {
            EXPECT_EQ(HTTPClient_SetURL(c, url.c_str()), 1) << url;
        }
        char* bytes = nullptr;
        int64_t count = -1;
        const int64_t r = HTTPClient_GetContentsToBuffer(c, method, &bytes, &count);
        body->assign(bytes ? bytes : "", bytes ? size_t(count) : 0);
        std::free(bytes);
        EXPECT_FALSE(HTTPClient_IsConnected(c)) << "every exchange ends disconnected";
        return r;
    }
    static qv_peers::Peer* web;
    static qv_peers::Peer* other;
    static qv_peers::Peer* proxy;
};
qv_peers::Peer* HTTPExchange::web = nullptr;
qv_peers::Peer* HTTPExchange::other = nullptr;
qv_peers::Peer* HTTPExchange::proxy = nullptr;

TEST_F(HTTPExchange, EchoShowsTheRequestAsBuilt) {
    Client c;
    std::string body;
    ASSERT_EQ(Fetch(c.get(), Url(web, "/echo/p"), &body), 0);
    EXPECT_EQ(body,
              "GET /echo/p HTTP/1.1\r\n"
              "Connection: Keep-Alive\r\n"
              "User-Agent: QVNetHTTPClient\r\n"
              "Host: 127.0.0.1\r\n\r\n");
    const std::string referer = Url(web, "/echo/p");
    EXPECT_EQ(*c->referer, referer) << "the first page fetched becomes the referer";

    // GET: the form follows the query; every byte is escaped.
    HTTPClient_UserValueSet(c.get(), "a", "1");
    HTTPClient_UserValueSet(c.get(), "b", "2");
    ASSERT_EQ(Fetch(c.get(), Url(web, "/echo?q=3"), &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo?q=3&%61=%31&%62=%32 HTTP/1.1");
    EXPECT_NE(body.find("\r\nReferer: " + referer + "\r\n"), std::string::npos);
    ASSERT_EQ(Fetch(c.get(), Url(web, "/echo"), &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo?%61=%31&%62=%32 HTTP/1.1");

    // POST: the form is the body, with its length and type.
    Client p;
    HTTPClient_UserValueSet(p.get(), "a", "1");
    ASSERT_EQ(Fetch(p.get(), Url(web, "/echo"), &body, 1), 0);
    EXPECT_EQ(body,
              "POST /echo HTTP/1.1\r\n"
              "Connection: Keep-Alive\r\n"
              "Content-Length: 7\r\n"
              "User-Agent: QVNetHTTPClient\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Host: 127.0.0.1\r\n\r\n"
              "%61=%31");
    HTTPClient_UserValueReset(p.get());
    ASSERT_EQ(Fetch(p.get(), Url(web, "/echo"), &body, 1), 0);
    EXPECT_NE(body.find("\r\nContent-Length: 0\r\n"), std::string::npos);

    // Any status is read like 200.
    ASSERT_EQ(Fetch(p.get(), Url(web, "/status/404"), &body), 0);
    EXPECT_EQ(body, "status 404\n");
    EXPECT_EQ(p->status, 404);
}

TEST_F(HTTPExchange, FailuresBeforeAnyReply) {
    ScriptedServer nothing("", ScriptedServer::Then::Close, false);
    struct Case {
        const char* what;
        std::string url;
        int32_t method;
    } cases[] = {
        {"method flag 2", Url(web, "/echo"), 2},
        {"no URL", "", 0},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(FreePort()) + "/", 0},
        {"no such host", "http://no-such-host.invalid/", 0},
        {"ftp:// with nothing listening", "ftp://127.0.0.1:" + std::to_string(FreePort()) + "/x", 0},
        {"https:// to a server that closes at once", "https://localhost:" + std::to_string(nothing.Port()) + "/", 0},
    };
    for (const Case& k : cases) {
        if (std::string(k.what) == "no such host" && !qv_peers::InPrivateNetwork()) continue;
        Client c;
        if (!k.url.empty()) HTTPClient_SetURL(c.get(), k.url.c_str());
        HTTPClient_SetTimeout(c.get(), kLongTimeOut);
        char* body = nullptr;
        int64_t count = 0;
        const auto start = Clock::now();
        EXPECT_EQ(HTTPClient_GetContentsToBuffer(c.get(), k.method, &body, &count), HTTP_FAILED) << k.what;
        EXPECT_EQ(body, nullptr) << k.what;
        EXPECT_EQ(count, 0) << k.what;
        EXPECT_LT(Since(start), kAtOnce) << k.what;
    }
}

TEST_F(HTTPExchange, ChunkedCookiesAndBigBodies) {
    Client c;
    std::string body;
    ASSERT_EQ(Fetch(c.get(), Url(web, "/chunked?text=abcde&sizes=3,2&trailer=1"), &body), 0);
    EXPECT_EQ(body, "abcde");
    ASSERT_EQ(Fetch(c.get(), Url(web, "/chunked?parts=200"), &body), 0);
    EXPECT_EQ(body.size(), 10 * 8 + 90 * 9 + 100 * 10) << "\"chunk 0\\n\" to \"chunk 199\\n\"";
    EXPECT_EQ(body.substr(body.size() - 10), "chunk 199\n");

    // Cookies set by one reply go back with the next request, without their
    // attributes, all of them.
    ASSERT_EQ(Fetch(c.get(), Url(web, "/cookie/set?a=1&b=2"), &body), 0);
    ASSERT_EQ(Fetch(c.get(), Url(web, "/cookie"), &body), 0);
    EXPECT_EQ(body, "a=1; b=2\n");
    ASSERT_EQ(Fetch(c.get(), Url(web, "/headers?set=Set-Cookie:%20a%3D;%20Max-Age%3D0"), &body), 0);
    ASSERT_EQ(Fetch(c.get(), Url(web, "/cookie"), &body), 0);
    EXPECT_EQ(body, "b=2\n");

    // 50 MB of random bytes arrive intact (the peer makes them first: on a
    // loaded machine that may take longer than the default time-out).
    const int64_t size = 50 * 1024 * 1024;
    HTTPClient_SetTimeout(c.get(), 120);
    ASSERT_EQ(Fetch(c.get(), Url(web, "/random?n=" + std::to_string(size) + "&seed=7"), &body), 0);
    ASSERT_EQ(int64_t(body.size()), size);
    const qv_peers::RunResult sum = qv_peers::Run({"/usr/bin/sha256sum"}, 60, body);
    ASSERT_EQ(sum.status, 0);
    EXPECT_EQ(sum.out.substr(0, 64), ValueOf(c->replyHeaders.head, "X-Content-SHA256"));
}

TEST_F(HTTPExchange, RedirectsAreFollowedAndLoopsStopped) {
    Client c;
    std::string body;
    ASSERT_EQ(Fetch(c.get(), Url(web, "/redirect/3"), &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo HTTP/1.1");
    EXPECT_EQ(Part(c->url), Url(web, "/echo")) << "the URL of the last redirect stays";
    // A relative Location resolves against the current URL.
    ASSERT_EQ(Fetch(c.get(), Url(web, "/redirect?to=./echo/../echo/x%3Fy%3D1"), &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo/x?y=1 HTTP/1.1");

    const auto start = Clock::now();
    EXPECT_EQ(Fetch(c.get(), Url(web, "/loop"), &body), HTTP_TOO_MANY_REDIRECTS);
    EXPECT_EQ(body, "");
    EXPECT_LT(Since(start), kAtOnce);

    // Without following, the redirect itself is the reply.
    HTTPClient_SetFollowRedirects(c.get(), 0);
    ASSERT_EQ(Fetch(c.get(), Url(web, "/redirect/1"), &body), 0);
    EXPECT_EQ(body, "redirect\n");
    EXPECT_EQ(ValueOf(c->replyHeaders.head, "Location"), "/redirect/0");

    // Into a file: only the final body is written, and the file is closed.
    Client f;
    const std::string path = ::testing::TempDir() + "/qv_http_redirect_" + std::to_string(getpid());
    HTTPClient_SetURL(f.get(), Url(web, "/redirect/1").c_str());
    int64_t count = -1;
    ASSERT_EQ(HTTPClient_GetContents(f.get(), 0, path.c_str(), &count), 0);
    EXPECT_EQ(f->defaultSink.file, -1);
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(int64_t(got.str().size()), count);
    EXPECT_EQ(got.str().substr(0, 19), "GET /echo HTTP/1.1\r");
    std::remove(path.c_str());

    // A body cut short leaves no file behind.
    ScriptedServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", ScriptedServer::Then::Close);
    HTTPClient_SetURL(f.get(), cut.Url("/").c_str());
    EXPECT_EQ(HTTPClient_GetContents(f.get(), 0, path.c_str(), &count), HTTP_BODY_CUT);
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(HTTPExchange, KeptConnectionServesOnlyTheSameServer) {
    Client c;
    std::string body;
    struct Case {
        std::string url, expected;
    } cases[] = {
        {Url(web, "/redirect?keep=1&to=/conn"), "2\n"},  // second request on the connection
        {Url(web, "/redirect?to=/conn"), "1\n"},         // no Keep-Alive: a new connection
        {Url(web, "/redirect?keep=1&to=http://127.0.0.1:" + other->PortText() + "/conn"), "1\n"},
        {Url(web, "/redirect?keep=1&to=http://localhost:" + web->PortText() + "/conn"), "1\n"},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Fetch(c.get(), k.url, &body), 0) << k.url;
        EXPECT_EQ(body, k.expected) << k.url;
    }
}

TEST_F(HTTPExchange, CredentialsStayWithTheirServer) {
    auto authorization = [](const std::string& echo) {
        const size_t at = echo.find("\r\nAuthorization: ");
        return at == std::string::npos ? std::string("<none>")
                                       : echo.substr(at + 17, echo.find("\r\n", at + 2) - at - 17);
    };
    const std::string elsewhere = "http://127.0.0.1:" + other->PortText() + "/echo";
    Client c;
    std::string body;
    const std::string withUser = "http://user:pw@127.0.0.1:" + web->PortText();
    ASSERT_EQ(Fetch(c.get(), withUser + "/redirect?to=/echo", &body), 0);
    EXPECT_EQ(authorization(body), "Basic dXNlcjpwdw==") << "kept on the same server";
    ASSERT_EQ(Fetch(c.get(), withUser + "/redirect?to=" + elsewhere, &body), 0);
    EXPECT_EQ(authorization(body), "<none>") << "never sent to another server";
    ASSERT_EQ(Fetch(c.get(), Url(web, "/echo"), &body), 0);
    EXPECT_EQ(authorization(body), "<none>") << "a URL without user information sends none";

    Client u;
    ASSERT_EQ(Fetch(u.get(), "http://u@127.0.0.1:" + web->PortText() + "/echo", &body), 0);
    EXPECT_EQ(authorization(body), "Basic dTo=");

    // A header the script set goes to the URL's server, not to a redirect's.
    Client s;
    HTTPClient_RequestHeaderSet(s.get(), "Authorization", "Bearer t");
    ASSERT_EQ(Fetch(s.get(), Url(web, "/redirect?to=/echo"), &body), 0);
    EXPECT_EQ(authorization(body), "Bearer t");
    ASSERT_EQ(Fetch(s.get(), Url(web, "/redirect?to=" + elsewhere), &body), 0);
    EXPECT_EQ(authorization(body), "<none>");
    EXPECT_EQ(ValueOf(s->requestHeaders.head, "Authorization"), "Bearer t") << "the script's header stays";
}

// The request lines of an echo: one a line, without the body.
std::string HeadLine(const std::string& echo, const std::string& name) {
    const size_t at = echo.find("\r\n" + name + ": ");
    return at == std::string::npos ? "<none>" : echo.substr(at + 2, echo.find("\r\n", at + 2) - at - 2);
}

TEST_F(HTTPExchange, CookiesHeadersAndRefererStayWithTheirOrigin) {
    const std::string here = "http://127.0.0.1:" + web->PortText();
    const std::string elsewhere = "http://localhost:" + other->PortText();
    Client c;
    std::string body;
    // A reply's cookies (several Set-Cookie in one reply, each its own) go
    // back to their host; the first page becomes the referer.
    ASSERT_EQ(Fetch(c.get(), here + "/cookie/set?secret=1&b=2", &body), 0);
    HTTPClient_CookieSet(c.get(), "mine", "3");
    HTTPClient_RequestHeaderSet(c.get(), "X-Token", "t");
    struct Case {
        std::string url, cookie, token, referer;
    } cases[] = {
        {here + "/echo", "Cookie: secret=1; b=2; mine=3", "X-Token: t",
         "Referer: " + here + "/cookie/set?secret=1&b=2"},
        // A redirect on the same origin keeps them all.
        {here + "/redirect?to=/echo", "Cookie: secret=1; b=2; mine=3", "X-Token: t",
         "Referer: " + here + "/cookie/set?secret=1&b=2"},
        // Another host gets none of them, directly: the script's cookie and
        // header go to the URL the script names, a reply's cookie does not...
        {elsewhere + "/echo", "Cookie: mine=3", "X-Token: t", "<none>"},
        // ... and through a redirect, nothing.
        {here + "/redirect?to=" + elsewhere + "/echo", "<none>", "<none>", "<none>"},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Fetch(c.get(), k.url, &body), 0) << k.url;
        EXPECT_EQ(HeadLine(body, "Cookie"), k.cookie) << k.url;
        EXPECT_EQ(HeadLine(body, "X-Token"), k.token) << k.url;
        EXPECT_EQ(HeadLine(body, "Referer"), k.referer) << k.url;
        EXPECT_EQ(HeadLine(body, "User-Agent"), "User-Agent: QVNetHTTPClient") << k.url;
    }
    EXPECT_EQ(ValueOf(c->cookies.head, "secret"), "1") << "the script still reads every cookie";

    // Path narrows a cookie to its folder; Secure keeps it off plain http;
    // a Domain naming another host does not widen it.
    Client p;
    ASSERT_EQ(Fetch(p.get(),
                    here + "/headers?set=Set-Cookie:%20in%3D1;%20Path%3D/echo/in&set=Set-Cookie:%20s%3D1;%20Secure"
                           "&set=Set-Cookie:%20d%3D1;%20Domain%3Dlocalhost",
                    &body),
              0);
    ASSERT_EQ(Fetch(p.get(), here + "/echo/in/x", &body), 0);
    EXPECT_EQ(HeadLine(body, "Cookie"), "Cookie: in=1; d=1");
    ASSERT_EQ(Fetch(p.get(), here + "/echo/inner", &body), 0);
    EXPECT_EQ(HeadLine(body, "Cookie"), "Cookie: d=1");
    ASSERT_EQ(Fetch(p.get(), elsewhere + "/echo/in/x", &body), 0);
    EXPECT_EQ(HeadLine(body, "Cookie"), "<none>");
}

TEST_F(HTTPExchange, LocationBytesOutsideTheURIGrammarGoEscaped) {
    Client c;
    std::string body;
    struct Case {
        const char* to;  // escaped for the peer's query
        const char* line;
    } cases[] = {
        {"/echo%3Fx%3Da%20b%20HTTP/1.0", "GET /echo?x=a%20b%20HTTP/1.0 HTTP/1.1"},
        {"%20/echo/%C3%A4%01%7F%22%3C%3E%5C%5E%60%7B%7C%7D%20",
         "GET /echo/%E4%01%7F%22%3C%3E%5C%5E%60%7B%7C%7D HTTP/1.1"},
        {"/echo/%2541", "GET /echo/%41 HTTP/1.1"},  // an escape stays as it is
    };
    for (const Case& k : cases) {
        ASSERT_EQ(Fetch(c.get(), Url(web, std::string("/redirect?to=") + k.to), &body), 0) << k.to;
        EXPECT_EQ(body.substr(0, body.find("\r\n")), k.line) << k.to;
    }
    // An empty Location (or blanks alone) is a redirect to nowhere.
    for (const char* head : {"Location:\r\n", "Location: \r\n", "Location:   \r\n"}) {
        ScriptedServer bad(std::string("HTTP/1.1 302 Found\r\n") + head + "Content-Length: 9\r\n\r\nredirect\n",
                           ScriptedServer::Then::Close);
        EXPECT_EQ(Fetch(c.get(), bad.Url("/"), &body), HTTP_BAD_REDIRECT) << head;
        EXPECT_EQ(body, "");
    }
}

TEST_F(HTTPExchange, ThroughAProxy) {
    ASSERT_TRUE(proxy->Ready());
    Client c;
    HTTPClient_SetProxyServer(c.get(), "127.0.0.1");
    HTTPClient_SetProxyPort(c.get(), proxy->Port());
    std::string body;
    ASSERT_EQ(Fetch(c.get(), Url(web, "/echo?x=1"), &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo?x=1 HTTP/1.1") << "tinyproxy took the absolute form";
    ASSERT_EQ(Fetch(c.get(), Url(web, "/chunked?text=abcde&sizes=3,2"), &body), 0);
    EXPECT_EQ(body, "abcde");

    // What the proxy is sent: the web peer as the proxy shows it. No user
    // information, no fragment; the form follows the query.
    Client p;
    HTTPClient_SetProxyServer(p.get(), "127.0.0.1");
    HTTPClient_SetProxyPort(p.get(), web->Port());
    HTTPClient_UserValueSet(p.get(), "a", "1");
    ASSERT_EQ(Fetch(p.get(), "http://u:secret@127.0.0.1:" + other->PortText() + "/echo?x=1#frag", &body), 0);
    EXPECT_EQ(body.substr(0, body.find("\r\n")),
              "GET http://127.0.0.1:" + other->PortText() + "/echo?x=1&%61=%31 HTTP/1.1");
}

TEST_F(HTTPExchange, HttpsThroughAProxyOpensATunnelFirst) {
    struct Case {
        const char* reply;
        bool handshake;
    } cases[] = {
        {"HTTP/1.0 200 Connection established\r\nProxy-agent: test\r\n\r\n", true},
        {"HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", false},
        {"SSH-2.0-nonsense\r\n\r\n", false},
    };
    for (const Case& k : cases) {
        ScriptedServer tunnel(k.reply, ScriptedServer::Then::Stall);
        Client c;
        HTTPClient_SetURL(c.get(), "https://example.test/secret");
        HTTPClient_SetProxyServer(c.get(), "127.0.0.1");
        HTTPClient_SetProxyPort(c.get(), tunnel.Port());
        HTTPClient_SetTimeout(c.get(), 1);
        HTTPClient_SetVerbose(c.get(), 1);
        ::testing::internal::CaptureStdout();
        char* body = nullptr;
        int64_t count = 0;
        const int64_t r = HTTPClient_GetContentsToBuffer(c.get(), 0, &body, &count);
        const std::string trace = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, HTTP_FAILED) << "the tunnel's far end never answers the handshake";
        EXPECT_EQ(tunnel.Request(), "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n");
        EXPECT_EQ(trace.find("Do SSL handshake..") != std::string::npos, k.handshake) << k.reply << trace;
        EXPECT_NE(trace.find("Failed make ssl tunnel."), std::string::npos);
    }
}

// ---- hostile servers ----

TEST_F(HTTPExchange, HostileServersEndWithinTheTimeOut) {
    using Then = ScriptedServer::Then;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* what;
        std::string reply;
        Then then;
        int64_t result;
        bool waits;  // ends by the time-out (else at once)
    } cases[] = {
        {"endless head", ok, Then::FloodLines, HTTP_FAILED, false},
        {"endless header line", ok + "X-A: ", Then::FloodBytes, HTTP_FAILED, false},
        {"chunk size ffffffffffffffff", ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", Then::Stall,
         HTTP_BODY_CUT, false},
        {"Content-Length -1", ok + "Content-Length: -1\r\n\r\n", Then::Stall, HTTP_FAILED, false},
        {"stall mid-body", ok + "Content-Length: 100\r\n\r\n0123456789", Then::Stall, HTTP_BODY_CUT, true},
        {"stall mid-chunk", ok + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", Then::Stall, HTTP_BODY_CUT, true},
        {"stall in the head", ok + "Content-Le", Then::Stall, HTTP_FAILED, true},
        {"silent", "", Then::Stall, HTTP_FAILED, true},
        {"close in the head", ok + "Content-Length: 5\r\n", Then::Close, HTTP_FAILED, false},
        {"no length, kept open", ok + "\r\nsome bytes", Then::Stall, HTTP_BODY_CUT, true},
    };
    for (const Case& k : cases) {
        ScriptedServer server(k.reply, k.then);
        Client c;
        HTTPClient_SetURL(c.get(), server.Url("/x").c_str());
        HTTPClient_SetTimeout(c.get(), 1);
        std::string body;
        const auto start = Clock::now();
        EXPECT_EQ(Fetch(c.get(), "", &body), k.result) << k.what;
        const double took = Since(start);
        EXPECT_EQ(body, "") << k.what;
        EXPECT_LT(took, 1 + kSlack) << k.what;
        if (k.waits) {
            EXPECT_GT(took, 0.9) << k.what;
        }
    }
}

TEST_F(HTTPExchange, AStopRequestEndsAWaitWithoutTimeOut) {
    ScriptedServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", ScriptedServer::Then::Stall);
    Interpreter ip;
    Interpreter_Construct(&ip);
    int32_t stop = 0;
    Interpreter_SetStopFlag(&ip, &stop);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    });
    Client c;
    HTTPClient_SetTimeout(c.get(), 0);
    const auto start = Clock::now();
    std::string body;
    {
        SockWaitScope scope(&ip);
        EXPECT_EQ(Fetch(c.get(), server.Url("/"), &body), HTTP_BODY_CUT);
    }
    EXPECT_LT(Since(start), kAtOnce);
    stopper.join();
    Interpreter_Destroy(&ip);
}

}  // namespace
