// libFuzzer target over what a server or a URL can put in front of the HTTP
// client, fed from memory. The first byte chooses:
//   0  a reply stream: the second byte sets the size of the pieces it arrives
//      in (0: one block); up to three replies are read from it while the
//      connection lasts (head, then body: counted, to the close or chunked),
//      and a Location is resolved as a redirect would be
//   1  a URL and a Location (split at the first NUL): parsed, escaped and
//      resolved, the result parsed again; the escaped text holds no byte
//      outside the URI grammar
//   2  Set-Cookie values, one a line, set by a page with a path (their
//      scopes), and the same text as a cookie list
// Nothing may crash, hang or read out of bounds; the body handed to the sink
// can never be longer than the input.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// inputs into <dir> and exits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/http_client.h"
#include "tests/fuzz_seeds.h"
#include "tests/net/http_test_support.h"

namespace {

using qv_http_test::Client;
using qv_http_test::MemoryReply;
using qv_http_test::RecordingSink;

void MakeSeeds(const char* folder) {
    const auto seed = [folder](const char* name, const std::string& bytes) {
        FuzzSeed_Write(std::string(folder) + "/" + name, bytes);
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string reply = std::string(1, '\0') + std::string(1, '\0');
    seed("counted",
         reply + ok + "Content-Length: 5\r\nSet-Cookie: a=1; Path=/\r\n\r\nhello" + ok + "Content-Length: 0\r\n\r\n");
    seed("chunked", std::string(1, '\0') + std::string(1, '\3') + ok +
                        "Transfer-Encoding: gzip, chunked\r\n\r\n3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\n");
    seed("open", reply + "HTTP/1.0 302 Found\nLocation: ../x/./y?q#f\n\nbody to the close");
    seed("no_content", reply + "HTTP/1.1 204 No Content\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nok");
    seed("url", std::string(1, '\1') + "http://u:p@h:8080/a/b?c=d#e" + std::string(1, '\0') + "../z?y");
    seed("url_plain", std::string(1, '\1') + "ftp://h" + std::string(1, '\0') + "//other/p");
    seed("url_blanks", std::string(1, '\1') + "http://h/p" + std::string(1, '\0') + " /a b\x01\xc3\xa4?x=\"<y>\" ");
    seed("cookies", std::string(1, '\2') + "a=1; Path=/; HttpOnly\nb=; Max-Age=0\n c = 2 = 3 ;SameSite=Lax");
}

void Replies(const uint8_t* data, size_t size) {
    if (size < 1) return;
    Client c;
    MemoryReply reply{std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                      data[0] ? size_t(data[0]) : size_t(65536)};
    reply.Attach(c.get());
    RecordingSink sink;
    sink.Install(c.get());
    for (int i = 0; i < 3 && HTTPClient_IsConnected(c.get()); ++i) {
        if (RecvHeader(c.get()) != HTTP_OK) break;
        if (const NameValueNode* location = NameValueList_Find(c->replyHeaders.head, "Location")) {
            HTTPClient_SetURL(c.get(), "http://u:p@host:81/a/b?q");
            HTTPClient_SetURL(c.get(), HTTPClient_ResolveLocation(c.get(), location->value).c_str());
        }
        HTTPClient_ReceiveData(c.get());
        if (sink.body.size() > size) std::abort();
    }
}

void URLs(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\0');
    const std::string url = text.substr(0, cut);
    const std::string location = cut == std::string::npos ? "" : text.substr(cut + 1);
    Client c;
    HTTPClient_SetURL(c.get(), url.c_str());
    const std::string escaped = HTTP_EscapeURIBytes(location);
    for (const char ch : escaped) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || std::strchr("\"<>\\^`{|}", ch)) std::abort();
    }
    const std::string next = HTTPClient_ResolveLocation(c.get(), escaped);
    HTTPClient_SetURL(c.get(), next.c_str());
}

void Cookies(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Client c;
    HTTPClient_SetURL(c.get(), "http://Host.example/a/b/page?q");
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        HTTPClient_SetCookiesFromReply(c.get(), text.substr(at, end - at).c_str());
        at = end + 1;
    }
    // Every cookie a reply set has its scope: this host, a path from "/".
    for (const NameValueNode* n = c->cookies.head; n; n = n->next) {
        std::string key = n->name;
        for (char& ch : key) ch = (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
        const auto scope = c->cookieScopes.find(key);
        if (scope == c->cookieScopes.end() || scope->second.host != "host.example" || scope->second.path.empty() ||
            scope->second.path[0] != '/')
            std::abort();
    }
    HTTPClient_ParseCookies(c.get(), &c->userValues, text.c_str(), ';');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSeed_MakeIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0: Replies(data + 1, size - 1); break;
        case 1: URLs(data + 1, size - 1); break;
        default: Cookies(data + 1, size - 1); break;
    }
    return 0;
}
