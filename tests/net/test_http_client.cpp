// The HTTP client without a network: the URL parser, the name-value lists
// and settings, the default sink, redirect resolution, and the reply readers
// fed from memory (heads, counted, open and chunked bodies, cookies, limits).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "tests/net/http_test_support.h"

namespace {

using qv_http_test::Client;
using qv_http_test::MemoryReply;
using qv_http_test::RecordingSink;
using qv_http_test::ValueOf;

std::string Part(const OptionalText& t) { return t ? *t : "<none>"; }

TEST(HTTPClientURL, PartsOfEachForm) {
    struct Case {
        const char* url;
        int32_t ok;
        const char *scheme, *user, *password, *host, *portText;
        uint16_t port;
        const char *path, *query, *fragment;
    } cases[] = {
        {"http://h", 1, "http", nullptr, nullptr, "h", nullptr, 80, "/", nullptr, nullptr},
        {"HTTPS://h", 1, "HTTPS", nullptr, nullptr, "h", nullptr, 443, "/", nullptr, nullptr},
        {"ftp://h", 1, "ftp", nullptr, nullptr, "h", nullptr, 21, "/", nullptr, nullptr},
        {"gopher://h", 1, "gopher", nullptr, nullptr, "h", nullptr, 0, "/", nullptr, nullptr},
        {"http://u:p@h:8443/x?y=1#z", 1, "http", "u", "p", "h", "8443", 8443, "/x", "y=1", "z"},
        {"http://u@h/", 1, "http", "u", nullptr, "h", nullptr, 80, "/", nullptr, nullptr},
        {"http://h:0/", 1, "http", nullptr, nullptr, "h", "0", 80, "/", nullptr, nullptr},
        {"http://h:99999/", 1, "http", nullptr, nullptr, "h", "99999", 34463, "/", nullptr, nullptr},
        // Without a path a "?" part stays in the host; a fragment counts only behind a query.
        {"http://h?q=1", 1, "http", nullptr, nullptr, "h?q=1", nullptr, 80, "/", nullptr, nullptr},
        {"http://h/p#f", 1, "http", nullptr, nullptr, "h", nullptr, 80, "/p", nullptr, nullptr},
        {"h/p", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
        {"http://h/a\r\nX-Injected: 1", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    };
    auto text = [](const char* s) { return std::string(s ? s : "<none>"); };
    for (const Case& k : cases) {
        Client c;
        HTTPClient_SetURL(c.get(), "http://before/x");
        EXPECT_EQ(HTTPClient_SetURL(c.get(), k.url), k.ok) << k.url;
        EXPECT_EQ(Part(c->scheme), text(k.scheme)) << k.url;
        EXPECT_EQ(Part(c->user), text(k.user)) << k.url;
        EXPECT_EQ(Part(c->password), text(k.password)) << k.url;
        EXPECT_EQ(Part(c->host), text(k.host)) << k.url;
        EXPECT_EQ(Part(c->portText), text(k.portText)) << k.url;
        EXPECT_EQ(c->port, k.port) << k.url;
        EXPECT_EQ(Part(c->path), text(k.path)) << k.url;
        EXPECT_EQ(Part(c->query), text(k.query)) << k.url;
        EXPECT_EQ(Part(c->fragment), text(k.fragment)) << k.url;
    }
    // An empty text clears the parts but keeps the URL text.
    Client c;
    HTTPClient_SetURL(c.get(), "http://h/x");
    EXPECT_EQ(HTTPClient_SetURL(c.get(), ""), 0);
    EXPECT_EQ(Part(c->url), "http://h/x");
    EXPECT_FALSE(c->host.has_value());
}

TEST(HTTPClientLists, DefaultsReplaceRemoveAndOrder) {
    Client c;
    auto names = [](const NameValueNode* n) {
        std::string s;
        for (; n; n = n->next) s += n->name + "=" + n->value + ";";
        return s;
    };
    NameValueList* h = &c->requestHeaders;
    EXPECT_EQ(names(h->head), "Connection=Keep-Alive;Content-Length=0;User-Agent=QVNetHTTPClient;");
    // Another case of a name replaces the value in place and keeps the name.
    EXPECT_EQ(NameValueList_Set(h, "content-length", "12"), 1);
    EXPECT_EQ(names(h->head), "Connection=Keep-Alive;Content-Length=12;User-Agent=QVNetHTTPClient;");
    EXPECT_EQ(NameValueList_Set(h, "CONTENT-LENGTH", ""), 1);
    EXPECT_EQ(NameValueList_Set(h, "absent", ""), 0);
    EXPECT_EQ(NameValueList_Set(h, "", "x"), 0);
    // Removing the last pair moves the tail: a new pair stays reachable.
    EXPECT_EQ(NameValueList_Set(h, "user-agent", nullptr), 1);
    EXPECT_EQ(NameValueList_Set(h, "X-New", "1"), 1);
    EXPECT_EQ(names(h->head), "Connection=Keep-Alive;X-New=1;");
    // A missing name addresses the first pair.
    char value[32];
    EXPECT_EQ(NameValueList_Get(h->head, nullptr, nullptr), 10);
    EXPECT_EQ(NameValueList_Get(h->head, nullptr, value), 10);
    EXPECT_STREQ(value, "Keep-Alive");
    EXPECT_EQ(NameValueList_Set(h, nullptr, "close"), 1);
    EXPECT_EQ(NameValueList_Set(h, nullptr, nullptr), 1);
    EXPECT_EQ(names(h->head), "X-New=1;");
    EXPECT_EQ(NameValueList_Set(h, nullptr, nullptr), 1);
    EXPECT_EQ(h->head, nullptr);
    EXPECT_EQ(h->tail, nullptr);
    EXPECT_EQ(NameValueList_Set(h, nullptr, "x"), 0);
    EXPECT_EQ(NameValueList_Get(h->head, "X-New", value), 0);

    // Line breaks never reach a header or cookie list.
    EXPECT_EQ(HTTPClient_RequestHeaderSet(c.get(), "X-A", "1\r\nX-B: 2"), 0);
    EXPECT_EQ(HTTPClient_RequestHeaderSet(c.get(), "X-A\n", "1"), 0);
    EXPECT_EQ(HTTPClient_CookieSet(c.get(), "a", "1\nb"), 0);
    EXPECT_EQ(c->requestHeaders.head, nullptr);
    EXPECT_EQ(c->cookies.head, nullptr);
    EXPECT_FALSE(HTTPText_IsSafe("a\0b", 3));
    EXPECT_TRUE(HTTPText_IsSafe("a b", 3));
}

TEST(HTTPClientSettings, SettersAndResets) {
    Client c;
    EXPECT_EQ(HTTPClient_SetProxyPort(c.get(), 0), 1);
    EXPECT_EQ(c->proxyPort, 8080);
    HTTPClient_SetProxyPort(c.get(), -1);
    EXPECT_EQ(c->proxyPort, 8080);
    HTTPClient_SetProxyPort(c.get(), 70000);
    EXPECT_EQ(c->proxyPort, 4464);
    EXPECT_EQ(HTTPClient_SetTimeout(c.get(), -3), 5);
    EXPECT_EQ(HTTPClient_SetTimeout(c.get(), 0), 0);
    EXPECT_EQ(HTTPClient_SetProxyServer(c.get(), ""), 0);
    EXPECT_TRUE(c->proxyHost.has_value()) << "an empty proxy host still counts as set";

    HTTPClient_SetURL(c.get(), "http://h:81/p?q");
    HTTPClient_RequestHeaderSet(c.get(), "X-A", "1");
    HTTPClient_CookieSet(c.get(), "k", "v");
    HTTPClient_UserValueSet(c.get(), "u", "1");
    HTTPClient_ReplyHeaderSet(c.get(), "Server", "x");
    c->referer = "http://h:81/p";
    c->firstPage = 0;
    HTTPClient_ResetPage(c.get());
    EXPECT_EQ(c->replyHeaders.head, nullptr);
    EXPECT_EQ(c->userValues.head, nullptr);
    EXPECT_NE(c->cookies.head, nullptr);
    EXPECT_EQ(c->firstPage, 1);
    HTTPClient_ResetBrowser(c.get());
    EXPECT_FALSE(c->host.has_value());
    EXPECT_EQ(c->port, 0);
    EXPECT_FALSE(c->proxyHost.has_value());
    EXPECT_FALSE(c->referer.has_value());
    EXPECT_EQ(c->cookies.head, nullptr);
    EXPECT_EQ(ValueOf(c->requestHeaders.head, "X-A"), "<none>");
    EXPECT_EQ(ValueOf(c->requestHeaders.head, "Content-Length"), "0");
    EXPECT_EQ(Part(c->url), "http://h:81/p?q") << "the URL text stays";
}

TEST(HTTPClientSink, BufferGrowsAndStaysTerminated) {
    Client c;
    HTTPTransferSink* s = &c->defaultSink;
    EXPECT_EQ(HTTPClient_SinkWrite(s, "ab", 2), 2);
    EXPECT_EQ(HTTPClient_SinkWrite(s, "cd", 2), 2);
    ASSERT_EQ(s->length, 4u);
    EXPECT_EQ(std::string(s->buffer, 5), std::string("abcd\0", 5));
    // Many pieces: the bytes stay in order, NUL-terminated.
    std::string expected = "abcd";
    for (int i = 0; i < 3000; ++i) {
        const std::string piece(size_t(i % 97 + 1), char('a' + i % 26));
        ASSERT_EQ(HTTPClient_SinkWrite(s, piece.data(), int32_t(piece.size())), int32_t(piece.size()));
        expected += piece;
    }
    ASSERT_EQ(s->length, expected.size());
    EXPECT_EQ(std::string(s->buffer, expected.size() + 1), expected + std::string(1, '\0'));
    // The end call and empty pieces take nothing.
    EXPECT_EQ(HTTPClient_SinkWrite(s, "", 0), 0);
    EXPECT_EQ(s->length, expected.size());
    // Discarding drops pieces but answers their length.
    c->discardBody = 1;
    EXPECT_EQ(HTTPClient_SinkWrite(s, "zz", 2), 2);
    EXPECT_EQ(s->length, expected.size());
    c->discardBody = 0;
    // A body in memory stays below 2^31 bytes: the piece that would pass
    // the limit is refused.
    const uint64_t had = s->length;
    s->length = s->limit - 1;
    EXPECT_LT(HTTPClient_SinkWrite(s, "xy", 2), 0);
    EXPECT_LT(s->limit, uint64_t(1) << 31);
    s->length = had;
}

TEST(HTTPClientSink, FileModeKeepsOnlyWholeBodies) {
    const std::string path = ::testing::TempDir() + "/qv_http_sink_" + std::to_string(getpid());
    auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::string("<no file>");
        std::stringstream got;
        got << in.rdbuf();
        return got.str();
    };
    for (int32_t end : {0, -1}) {
        Client c;
        HTTPTransferSink* s = &c->defaultSink;
        s->toFile = 1;
        s->fileName = strdup(path.c_str());
        EXPECT_EQ(HTTPClient_SinkWrite(s, "hello ", 6), 6);
        EXPECT_EQ(HTTPClient_SinkWrite(s, "file", 4), 4);
        EXPECT_EQ(contents(), "<no file>") << "written beside the target until the end";
        EXPECT_EQ(HTTPClient_SinkWrite(s, "", end), end);
        EXPECT_EQ(s->file, -1);
        EXPECT_EQ(s->fileName, nullptr);
        EXPECT_EQ(contents(), end == 0 ? "hello file" : "<no file>") << "end call " << end;
        std::remove(path.c_str());
    }
    Client c;
    c->defaultSink.toFile = 1;
    c->defaultSink.fileName = strdup("/nonexistent-dir-qv/x");
    EXPECT_EQ(HTTPClient_SinkWrite(&c->defaultSink, "x", 1), -1);
}

TEST(HTTPClientRedirect, LocationsResolveAgainstTheCurrentURL) {
    Client c;
    HTTPClient_SetURL(c.get(), "http://u:p@h:81/a/b/c?q=1");
    struct Case {
        const char *location, *expected;
    } cases[] = {
        {"https://other/x", "https://other/x"},
        {"//other:90/y", "http://other:90/y"},
        {"/abs?z=2", "http://u:p@h:81/abs?z=2"},
        {"rel", "http://u:p@h:81/a/b/rel"},
        {"../up/./x", "http://u:p@h:81/a/up/x"},
        {"../../../../top", "http://u:p@h:81/top"},
        {"./", "http://u:p@h:81/a/b/"},
        {"?only=query", "http://u:p@h:81/a/b/c?only=query"},
        {"#frag", "http://u:p@h:81/a/b/c?q=1#frag"},
        {"mailto:x@y", "mailto:x@y"},
    };
    for (const Case& k : cases) EXPECT_EQ(HTTPClient_ResolveLocation(c.get(), k.location), k.expected) << k.location;
}

// ---- reply reading from memory ----

struct ReplyCase {
    const char* name;
    std::string reply;
    int32_t head;         // RecvHeader
    int32_t body;         // HTTPClient_ReceiveData (when the head was read)
    std::string bytes;    // what the sink got
    bool connectedAfter;  // the connection may serve another request: the
                          // bytes behind the reply are still to be read
};

std::string Filler(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

std::vector<ReplyCase> ReplyCases() {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    std::string manyLines = ok, bigHead = ok;
    for (int i = 0; i < 1001; ++i) manyLines += "X-" + std::to_string(i) + ": y\r\n";
    for (int i = 0; i < 300; ++i) bigHead += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    return {
        {"counted body", ok + "Content-Length: 5\r\n\r\nhello", 0, 0, "hello", true},
        {"counted body of 200000 bytes", ok + "Content-Length: 200000\r\n\r\n" + Filler(200000), 0, 0, Filler(200000),
         true},
        {"Content-Length 0 on a kept connection is empty", ok + "Content-Length: 0\r\nConnection: Keep-Alive\r\n\r\n",
         0, 0, "", true},
        {"no length: up to the close", "HTTP/1.0 200 OK\r\n\r\nuntil the close", 0, 0, "until the close", false},
        {"204 without a length", "HTTP/1.1 204 No Content\r\n\r\n", 0, 0, "", true},
        {"404 read like any reply", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 0, 0, "not found",
         true},
        {"chunked with extension and trailer", chunked + "3\r\nabc\r\n2;name=value\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n",
         0, 0, "abcde", true},
        {"chunk sizes in upper case with blanks", chunked + "A \r\n0123456789\r\n 0\r\n\r\n", 0, 0, "0123456789", true},
        {"gzip, chunked is de-chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 0, 0,
         "abc", true},
        {"chunked wins over Content-Length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
              "2\r\nab\r\n0\r\n\r\n",
         0, 0, "ab", true},
        {"LF-only lines, CR inside a line dropped", "HTTP/1.1 200 OK\nX-A: a\rb\nContent-Length: 2\n\nok", 0, 0, "ok",
         true},
        {"a 5000-byte header line is cut and drained",
         ok + "X-Long: " + std::string(5000, 'x') + "\r\nContent-Length: 2\r\n\r\nok", 0, 0, "ok", true},
        {"trailer cut by the close: data kept", chunked + "1\r\na\r\n0\r\nX-T: 1\r\n", 0, 0, "a", false},
        // Refused heads.
        {"Content-Length -1", ok + "Content-Length: -1\r\n\r\nbody", -3, 0, "", false},
        {"Content-Length with letters", ok + "Content-Length: 12abc\r\n\r\n", -3, 0, "", false},
        {"Content-Length beyond 63 bits", ok + "Content-Length: 99999999999999999999\r\n\r\n", -3, 0, "", false},
        {"two different lengths", ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", -3, 0, "", false},
        {"closed in a header line", ok + "X-A: par", -2, 0, "", false},
        {"closed before the empty line", ok + "Content-Length: 1\r\n", -2, 0, "", false},
        {"more than 1000 head lines", manyLines + "\r\n", -3, 0, "", false},
        {"more than 256 KiB of head", bigHead + "\r\n", -3, 0, "", false},
        // Bodies that end before their end.
        {"counted body cut short", ok + "Content-Length: 10\r\n\r\nhello", 0, -3, "hello", false},
        {"chunk size of 64 bits", chunked + "ffffffffffffffff\r\nabc", 0, -3, "", false},
        {"negative chunk size", chunked + "-1\r\nabc\r\n0\r\n\r\n", 0, -3, "", false},
        {"chunk size not hexadecimal", chunked + "zz\r\n", 0, -3, "", false},
        {"empty chunk-size line", chunked + "\r\n3\r\nabc\r\n0\r\n\r\n", 0, -3, "", false},
        {"chunk not followed by its line end", chunked + "3\r\nabcX\r\n0\r\n\r\n", 0, -3, "abc", false},
        {"chunked without its last chunk", chunked + "3\r\nabc\r\n", 0, -3, "abc", false},
        {"endless chunk-size line", chunked + std::string(100000, '1'), 0, -3, "", false},
    };
}

TEST(HTTPReplyReading, TableInPiecesOfEverySize) {
    for (const ReplyCase& k : ReplyCases()) {
        for (size_t piece : {size_t(1), size_t(7), size_t(65536)}) {
            Client c;
            MemoryReply reply{k.connectedAfter ? k.reply + "NEXT\n" : k.reply, piece};
            reply.Attach(c.get());
            RecordingSink sink;
            sink.Install(c.get());
            const std::string where = std::string(k.name) + " / pieces of " + std::to_string(piece);
            ASSERT_EQ(RecvHeader(c.get()), k.head) << where;
            if (k.head != 0) {
                EXPECT_FALSE(HTTPClient_IsConnected(c.get())) << where;
                continue;
            }
            EXPECT_EQ(HTTPClient_ReceiveData(c.get()), k.body) << where;
            EXPECT_EQ(sink.body, k.bytes) << where;
            EXPECT_EQ(sink.ends, 1) << where << ": one end signal, also after a failure";
            EXPECT_EQ(HTTPClient_IsConnected(c.get()), k.connectedAfter) << where;
            if (k.connectedAfter) {
                char next[16];
                EXPECT_EQ(HTTPClient_ReadLine(c.get(), next, 15), 4) << where;
                EXPECT_STREQ(next, "NEXT") << where;
            }
            // The same into the default sink (which a counted body is
            // received into directly).
            Client d;
            MemoryReply again{reply.data, piece};
            again.Attach(d.get());
            ASSERT_EQ(RecvHeader(d.get()), 0) << where;
            EXPECT_EQ(HTTPClient_ReceiveData(d.get()), k.body) << where;
            EXPECT_EQ(std::string(d->defaultSink.buffer ? d->defaultSink.buffer : "", d->defaultSink.length), k.bytes)
                << where;
            EXPECT_EQ(HTTPClient_IsConnected(d.get()), k.connectedAfter) << where;
        }
    }
}

TEST(HTTPReplyReading, HeadFieldsAndCookies) {
    Client c;
    MemoryReply reply{
        "HTTP/1.1 302 Found\r\n"
        "Location: /next\r\n"
        "X-Spaces:   three  \r\n"
        "Set-Cookie: a=1; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT\r\n"
        "Set-Cookie: b=2=x; HttpOnly; Max-Age=60; SameSite=Lax; Domain=h\r\n"
        "Set-Cookie: gone=1\r\n"
        "Set-Cookie: gone=; Max-Age=0\r\n"
        "Set-Cookie: stale=1\r\n"
        "Set-Cookie: stale=2; max-age=-1\r\n"
        "Set-Cookie: noequals\r\n"
        "location: /last\r\n"
        "Content-Length: 0\r\n"
        "\r\n"};
    reply.Attach(c.get());
    ASSERT_EQ(RecvHeader(c.get()), 0);
    EXPECT_EQ(c->status, 302);
    EXPECT_EQ(ValueOf(c->replyHeaders.head, "LOCATION"), "/last") << "a repeated name keeps its last value";
    EXPECT_EQ(ValueOf(c->replyHeaders.head, "X-Spaces"), "  three  ");
    EXPECT_EQ(ValueOf(c->replyHeaders.head, "Set-Cookie"), "<none>");
    std::string jar;
    for (const NameValueNode* n = c->cookies.head; n; n = n->next) jar += n->name + "=" + n->value + ";";
    EXPECT_EQ(jar, "a=1;b=2=x;") << "each Set-Cookie sets its cookie; attributes are no cookies";

    // The Part's reader: at most `most` bytes, the rest of the line next time.
    Client d;
    MemoryReply lines{"abcdef\r\nx\n"};
    lines.Attach(d.get());
    char buffer[8];
    EXPECT_EQ(HTTPClient_ReadLine(d.get(), buffer, 4), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(HTTPClient_ReadLine(d.get(), buffer, 4), 2);
    EXPECT_STREQ(buffer, "ef");
    EXPECT_EQ(HTTPClient_ReadLine(d.get(), buffer, 4), 1);
    EXPECT_EQ(HTTPClient_ReadLine(d.get(), buffer, 4), 0);
    EXPECT_FALSE(HTTPClient_IsConnected(d.get()));
    EXPECT_EQ(HTTPClient_ReadLineIfConnected(d.get(), buffer, 4), -2);
}

TEST(HTTPReplyReading, SinkRefusalEndsTheBody) {
    Client c;
    MemoryReply reply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 4};
    reply.Attach(c.get());
    RecordingSink sink;
    sink.refuseAfter = 4;
    sink.Install(c.get());
    ASSERT_EQ(RecvHeader(c.get()), 0);
    EXPECT_EQ(HTTPClient_ReceiveData(c.get()), HTTP_SINK_REFUSED);
    // The pieces as they came ("0", "1234"), then the refusal: nothing more is read.
    EXPECT_EQ(sink.body, "01234");
    EXPECT_EQ(sink.ends, 1);
}

}  // namespace
