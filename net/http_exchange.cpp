// One fetch of the HTTP client: the connection (direct or through a proxy,
// with a CONNECT tunnel and a TLS session for https), the request, the reply
// head, the redirects and the body. ftp:// URLs without a proxy go to the
// FTP client. Every exchange ends with the connection closed.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/text_encoding.h"
#include "net/ftp_client.h"
#include "net/http_client.h"
#include "net/http_internal.h"
#include "net/socket.h"
#include "net/tls_session.h"

namespace {

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Headers that the client itself writes (its defaults, the framing of a
// form, the host): they go to every server, whoever set their values.
bool IsClientHeader(const std::string& name) {
    for (const char* own : {"Connection", "Content-Length", "Content-Type", "User-Agent", "Host"})
        if (HTTP_EqualsIgnoreCase(name, own)) return true;
    return false;
}

// Whether a cookie of that path goes with a request for `path`: the same
// path, or one below it.
bool PathMatches(const std::string& path, const std::string& cookiePath) {
    if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// Whether the cookie of that name may go with the request for the client's
// URL: a reply's cookie to its own host and path (Secure ones over https
// alone), the script's to the exchange's first origin.
bool CookieGoes(const HTTPClient* c, const std::string& name, bool foreign) {
    const auto scope = c->cookieScopes.find(HTTP_Lowered(name));
    if (scope == c->cookieScopes.end()) return !foreign;
    const HTTPCookieScope& s = scope->second;
    if (HTTP_Lowered(c->host.value_or("")) != s.host) return false;
    if (s.secure && !(c->scheme && HTTP_EqualsIgnoreCase(*c->scheme, "https"))) return false;
    return PathMatches(c->path.value_or("/"), s.path);
}

std::string Encoded(const std::string& text) {
    std::string out(text.size() * 3 + 1, '\0');
    out.resize(size_t(Text_URLEncode(text.c_str(), out.data(), TEXT_URL_ALL)));
    return out;
}

// The user values as a form: every byte of names and values as "%XX",
// "name=value" pairs joined by "&".
std::string FormText(const HTTPClient* c) {
    std::string form;
    for (const NameValueNode* n = c->userValues.head; n; n = n->next) {
        if (!form.empty()) form += '&';
        form += Encoded(n->name);
        form += '=';
        form += Encoded(n->value);
    }
    return form;
}

int32_t AppendRequestLine(HTTPClient* c, int32_t method, std::string* out) {
    if (!HTTPClient_IsConnected(c)) return -2;
    Net_Trace(c->verbose, "Preparing request uri...\n");
    const std::string form = FormText(c);
    std::string line;
    if (method == 1) {
        if (!form.empty()) {
            const std::string length = std::to_string(form.size());
            NameValueList_Set(&c->requestHeaders, "Content-Length", length.c_str());
            NameValueList_Set(&c->requestHeaders, "Content-Type", "application/x-www-form-urlencoded");
            Net_Trace(c->verbose, "Content-Length will be %s\n", length.c_str());
        } else {
            NameValueList_Set(&c->requestHeaders, "Content-Length", "0");
        }
        line = "POST ";
    } else if (method == 0) {
        NameValueList_Set(&c->requestHeaders, "Content-Length", nullptr);
        line = "GET ";
    } else {
        return -3;
    }
    // A proxy is asked for the absolute URL, without user information or
    // fragment; a server (or a proxy's tunnel) for the path.
    if (c->proxyHost && !c->tls) {
        line += c->scheme.value_or("") + "://" + c->host.value_or("");
        if (c->portText) line += ":" + *c->portText;
    }
    std::string target = c->path.value_or("");
    if (c->query) target += "?" + *c->query;
    // Blanks, controls and other bytes outside the URI grammar (a Location
    // may carry them) would break the request line: they go escaped.
    line += HTTP_EscapeURIBytes(target);
    if (method == 0 && !form.empty()) line += (c->query ? "&" : "?") + form;
    Net_Trace(c->verbose, "URI: %s\n", line.c_str());
    *out += line;
    *out += " HTTP/1.1\r\n";
    return 0;
}

int32_t AppendHeaders(HTTPClient* c, std::string* out) {
    if (!HTTPClient_IsConnected(c)) return -2;
    // Authorization from the user information of the URL being requested,
    // made afresh for each request: it never outlives that URL.
    const bool urlCredentials = c->user || c->password;
    if (urlCredentials) {
        const std::string plain = c->user.value_or("") + ":" + c->password.value_or("");
        std::string coded(((plain.size() + 2) / 3) * 4, '\0');
        Text_Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()), coded.data(), uint32_t(plain.size()));
        c->urlAuthorization = "Basic " + coded;
        NameValueList_Set(&c->requestHeaders, "Authorization", c->urlAuthorization.c_str());
    } else if (!c->urlAuthorization.empty()) {
        const NameValueNode* n = NameValueList_Find(c->requestHeaders.head, "Authorization");
        if (n && n->value == c->urlAuthorization) NameValueList_Set(&c->requestHeaders, "Authorization", nullptr);
        c->urlAuthorization.clear();
    }
    // A redirect to another origin takes none of the script's headers and
    // cookies (an Authorization made from the new URL's own user
    // information excepted), and the recorded referer goes to its own
    // origin alone.
    const std::string origin = HTTP_OriginOf(c);
    const bool foreign = !c->exchangeOrigin.empty() && origin != c->exchangeOrigin;
    NameValueList_Set(&c->requestHeaders, "Host", c->host ? c->host->c_str() : nullptr);
    if (c->referer) NameValueList_Set(&c->requestHeaders, "Referer", c->referer->c_str());
    for (const NameValueNode* n = c->requestHeaders.head; n; n = n->next) {
        if (c->referer && HTTP_EqualsIgnoreCase(n->name, "Referer")) {
            if (origin != c->refererOrigin) continue;
        } else if (foreign && !IsClientHeader(n->name) &&
                   !(urlCredentials && HTTP_EqualsIgnoreCase(n->name, "Authorization"))) {
            continue;
        }
        const std::string line = n->name + ": " + n->value + "\r\n";
        Net_Trace(c->verbose, "Send Header : %s", line.c_str());
        *out += line;
    }
    bool first = true;
    for (const NameValueNode* n = c->cookies.head; n; n = n->next) {
        if (HTTP_EqualsIgnoreCase(n->name, "path") || HTTP_EqualsIgnoreCase(n->name, "expires") ||
            HTTP_EqualsIgnoreCase(n->name, "domain") || !CookieGoes(c, n->name, foreign))
            continue;
        *out += first ? "Cookie: " : "; ";
        *out += n->name + "=" + n->value;
        first = false;
    }
    if (!first) *out += "\r\n";
    *out += "\r\n";
    Net_Trace(c->verbose, "Header sent success\n");
    return 0;
}

void AppendPostData(HTTPClient* c, std::string* out) {
    Net_Trace(c->verbose, "Send post data\n");
    const std::string form = FormText(c);
    Net_Trace(c->verbose, "%s", form.c_str());
    *out += form;
    *out += "\r\n";
    Net_Trace(c->verbose, "\nSend post data success\n");
}

int32_t Send(HTTPClient* c, const std::string& bytes) {
    return Connection_Write(c, bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) ? 0 : -1;
}

// The proxy's answer to CONNECT: "HTTP/1.x 2.." and further lines up to the
// empty line.
struct TunnelReply {
    bool first = true;
    bool accepted = false;
};

void OnTunnelLine(void* context, const char* line, int32_t n) {
    TunnelReply* t = static_cast<TunnelReply*>(context);
    if (!t->first) return;
    t->first = false;
    std::string head(line, size_t(n < 10 ? n : 10));
    for (char& ch : head) ch = HTTP_Lower(ch);
    t->accepted = head.size() == 10 && head.compare(0, 7, "http/1.") == 0 && head[8] == ' ' && head[9] == '2';
}

bool OpenTunnel(HTTPClient* c) {
    const std::string target = c->host.value_or("") + ":" + std::to_string(c->port);
    Net_Trace(c->verbose, "Send to ssl cmd to proxy server\n");
    if (Send(c, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n") != 0) return false;
    TunnelReply reply;
    if (HTTP_ReadHeadLines(c, OnTunnelLine, &reply) != HTTP_OK || !reply.accepted) return false;
    // The TLS session reads the socket itself: nothing may wait in the read-ahead.
    return c->inputPos == c->inputEnd;
}

// The FTP client's time-out for the client's: the same seconds; no limit (0
// here) is the FTP client's longest time-out, since its data loop reads 0 as
// "do not wait".
constexpr int32_t kFtpLongestTimeout = 65535;

// After a whole body: the default sink's buffer (into memory) and its count
// go to the caller.
void HandOver(HTTPClient* c, bool toBuffer, char** body, int64_t* count) {
    if (toBuffer) {
        char* collected = TransferSink_TakeBuffer(&c->defaultSink);
        if (body) *body = collected;
        else std::free(collected);
    }
    if (count) *count = int64_t(c->defaultSink.length);
}

// The client's sink as the FTP client's: every piece and the end call pass
// through, and what the end was is kept. A transfer that ended without its
// end call with 0 (a stall, a failed receive, a refusal during the data) or
// whose sink refused a piece hands nothing over.
struct FtpRelay {
    HTTPClient* c;
    bool whole = false;    // the end call with 0 came
    bool refused = false;  // the sink refused a piece
};

int32_t RelayToSink(void* context, const char* bytes, int32_t count) {
    FtpRelay* r = static_cast<FtpRelay*>(context);
    const int32_t taken = r->c->sinkCallback(r->c->sinkContext, bytes, count);
    if (count == 0) r->whole = true;
    if (count > 0 && taken <= 0) r->refused = true;
    return taken;
}

// ftp:// URLs (and, without a proxy, URLs the parser did not take) are
// fetched by the FTP client: a client made for this exchange logs in with the
// URL's user and password (or its own defaults), then fetches the path's
// file, or its name list when the server refuses SIZE for it and the path is
// a directory, into this client's sink. The transfer's result: the bytes moved, 0 or a negative
// code of the FTP client; -1 when the login failed.
int64_t FetchFromFTP(HTTPClient* c, bool toBuffer, char** body, int64_t* count) {
    Net_Trace(c->verbose, "Connection ftp server..\n");
    HTTPClient_Disconnect(c);
    FTPClient* ftp = new (std::nothrow) FTPClient;
    if (!ftp) return HTTP_FAILED;
    FTPClient_Init(ftp);
    FTPClient_SetServerAddr(ftp, c->host ? c->host->c_str() : nullptr);
    FTPClient_SetServerPort(ftp, c->port);
    FTPClient_SetTimeout(ftp, c->timeout > 0 ? c->timeout : kFtpLongestTimeout);
    FTPClient_SetVerbose(ftp, c->verbose);
    if (c->user) FTPClient_SetUserID(ftp, c->user->c_str());
    if (c->password) FTPClient_SetPassword(ftp, c->password->c_str());
    int64_t result = FTPClient_DoLogin(ftp) < 0 ? HTTP_FAILED : 0;
    if (result == 0) {
        FtpRelay relay{c};
        FTPClient_SetCallbacks(ftp, &relay, RelayToSink, nullptr);
        const char* path = c->path ? c->path->c_str() : "/";
        // A path that is neither a file nor a directory fails (the name
        // list alone would list the login directory instead).
        const int64_t size = FTPClient_GetFileSize(ftp, path);
        if (size >= 0) {
            // The file must come with as many bytes as SIZE announced.
            ftp->expectBytes = size;
            result = FTPClient_GetFileToBuffer(ftp, path, nullptr, nullptr);
        } else if ((result = FTPClient_SetDir(ftp, path)) == 0) {
            result = FTPClient_GetFilenameList(ftp, path, nullptr, nullptr);
        }
        if (result >= 0 && relay.refused) result = kFtpSinkRefused;
        else if (result >= 0 && !relay.whole) result = kFtpNotWhole;
        // A download that got no end call leaves nothing behind.
        if (!relay.whole) c->sinkCallback(c->sinkContext, "", -1);
    }
    FTPClient_Close(ftp);
    FTPClient_Destroy(ftp);
    delete ftp;
    if (result > 0) HandOver(c, toBuffer, body, count);
    return result;
}

void RecordReferer(HTTPClient* c) {
    std::string r;
    if (c->scheme) r += *c->scheme + "://";
    if (c->host) r += *c->host;
    if (c->portText) r += ":" + *c->portText;
    r += c->path.value_or("/");
    if (c->query) r += "?" + *c->query;
    c->referer = r;
    c->refererOrigin = HTTP_OriginOf(c);
}

void PrepareSink(HTTPClient* c, bool toFile, const char* fileName) {
    HTTPTransferSink& s = c->defaultSink;
    TransferSink_Clear(&s, true);
    s.toFile = toFile ? 1 : 0;
    s.fileName = toFile ? strdup(fileName ? fileName : "") : nullptr;
    s.discardBody = &c->discardBody;
}

int64_t Exchange(HTTPClient* c, int32_t method, bool toBuffer, char** body, int64_t* count) {
    SockCancelScope cancel(&c->cancelled);
    int32_t redirects = 0;
    int64_t result = HTTP_FAILED;
    c->exchangeOrigin.clear();
    bool reuse = false;  // the next request goes out on the open connection
    for (;;) {
        if (!reuse) {
            if (!c->proxyHost && (!c->scheme || HTTP_EqualsIgnoreCase(*c->scheme, "ftp"))) {
                c->exchangeOrigin.clear();
                return FetchFromFTP(c, toBuffer, body, count);
            }
            // No URL, or one the parser did not take.
            if (!c->scheme || !c->host || (method != 0 && method != 1)) break;
            Net_Trace(c->verbose, "Connection http server..\n");
            if (HTTPClient_Connect(c) != 0) break;
            if (c->exchangeOrigin.empty()) c->exchangeOrigin = HTTP_OriginOf(c);
        }
        reuse = false;
        std::string request;
        if (AppendRequestLine(c, method, &request) != 0 || AppendHeaders(c, &request) != 0) break;
        if (method == 1) AppendPostData(c, &request);
        if (Send(c, request) != 0 || RecvHeader(c) != HTTP_OK) break;
        const NameValueNode* connection = NameValueList_Find(c->replyHeaders.head, "Connection");
        const bool keepAlive = connection && HTTP_EqualsIgnoreCase(connection->value, "Keep-Alive");
        const NameValueNode* location = NameValueList_Find(c->replyHeaders.head, "Location");
        if (c->followRedirects && (location || c->emptyLocation)) {
            const std::string value = HTTP_EscapeURIBytes(TrimBlanks(location ? location->value : ""));
            if (value.empty()) {
                result = HTTP_BAD_REDIRECT;
                break;
            }
            if (++redirects > HTTP_MAX_REDIRECTS) {
                result = HTTP_TOO_MANY_REDIRECTS;
                break;
            }
            c->discardBody = 1;
            const int32_t drained = HTTPClient_ReceiveData(c);
            c->discardBody = 0;
            const std::string before = HTTP_OriginOf(c);
            if (!HTTPClient_SetURL(c, HTTPClient_ResolveLocation(c, value).c_str())) break;
            Net_Trace(c->verbose, "Re-location: %s\n", value.c_str());
            // The connection serves the next request only when the server
            // keeps it, the redirect's body was read whole and the new URL
            // names the same server.
            reuse = keepAlive && drained == HTTP_OK && HTTPClient_IsConnected(c) && HTTP_OriginOf(c) == before;
            if (!reuse) HTTPClient_Disconnect(c);
            continue;
        }
        result = HTTPClient_ReceiveData(c);
        if (result == HTTP_OK) {
            HandOver(c, toBuffer, body, count);
            if (c->firstPage) {
                c->firstPage = 0;
                RecordReferer(c);
            }
        }
        break;
    }
    HTTPClient_Disconnect(c);
    c->exchangeOrigin.clear();
    return result;
}

// RFC 3986 5.2.4: "." and ".." segments out of a path.
std::string RemoveDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            const size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            const size_t next = in.find('/', 1);
            const size_t n = next == std::string::npos ? in.size() : next;
            out += in.substr(0, n);
            in.erase(0, n);
        }
    }
    return out;
}

}  // namespace

// ---- the exchange ----

int64_t HTTPClient_GetContentsToBuffer(HTTPClient* c, int32_t method, char** body, int64_t* count) {
    if (body) *body = nullptr;
    if (count) *count = 0;
    PrepareSink(c, false, nullptr);
    return Exchange(c, method, true, body, count);
}

int64_t HTTPClient_GetContents(HTTPClient* c, int32_t method, const char* fileName, int64_t* count) {
    PrepareSink(c, true, fileName);
    const int64_t r = Exchange(c, method, false, nullptr, count);
    TransferSink_Finish(&c->defaultSink);  // a download that got no end call
    return r;
}

// ---- connecting ----

int32_t HTTPClient_ConnectHost(HTTPClient* c, const char* host, uint16_t port) {
    const std::string service = std::to_string(port);
    c->socket = Sock_ConnectTimeout(host ? host : "", service.c_str(), 1, c->timeout > 0 ? uint32_t(c->timeout) : 0);
    c->inputPos = c->inputEnd = 0;
    if (!HTTPClient_IsConnected(c)) {
        Net_Trace(c->verbose, "Can not connect to host(%s:%d)\n", host ? host : "", port);
        return -1;
    }
    Net_Trace(c->verbose, "Connected successfully %d\n", c->socket);
    return 0;
}

int32_t HTTPClient_ConnectIfNeeded(HTTPClient* c, const char* host, uint16_t port) {
    return HTTPClient_IsConnected(c) ? 0 : HTTPClient_ConnectHost(c, host, port);
}

int32_t HTTPClient_Connect(HTTPClient* c) {
    std::string host;
    uint16_t port;
    if (c->proxyHost) {
        host = *c->proxyHost;
        port = c->proxyPort ? c->proxyPort : 8080;
        Net_Trace(c->verbose, "Connecting via Proxy Server(%s:%u)\n", host.c_str(), unsigned(port));
    } else {
        host = c->host.value_or("");
        port = c->port;
        Net_Trace(c->verbose, "Connecting direct server(%s:%u)\n", host.c_str(), unsigned(port));
    }
    if (!HTTPClient_IsConnected(c) && HTTPClient_ConnectHost(c, host.c_str(), port) != 0) return -1;
    if (c->scheme && !HTTP_EqualsIgnoreCase(*c->scheme, "https")) return 0;
    Net_Trace(c->verbose, "Trying to make ssl tunnelling..\n");
    bool ok = !c->proxyHost || OpenTunnel(c);
    if (ok) {
        Net_Trace(c->verbose, "Do SSL handshake..\n");
        TlsSession_Close(c->tls);
        // The handshake ends within the client's time-out, and the session
        // keeps it for its reads and writes.
        c->tls = TlsSession_OpenTimeout(c->socket, nullptr, 0, 1, c->host.value_or("").c_str(),
                                        uint32_t(c->timeout > 0 ? c->timeout : 0));
        ok = c->tls != nullptr;
    }
    if (!ok) {
        Net_Trace(c->verbose, "Failed make ssl tunnel.\n");
        HTTPClient_Disconnect(c);
        return -1;
    }
    Net_Trace(c->verbose, "Okay.. we makes ssl tunnel.\n");
    return 0;
}

// ---- the request ----

int32_t HTTPClient_SendRequestLine(HTTPClient* c, int32_t method) {
    std::string line;
    const int32_t r = AppendRequestLine(c, method, &line);
    if (r != 0) return r;
    Send(c, line);
    return 0;
}

int32_t HTTPClient_SendHeaders(HTTPClient* c, int32_t) {
    std::string head;
    const int32_t r = AppendHeaders(c, &head);
    if (r != 0) return r;
    Send(c, head);
    return 0;
}

void HTTPClient_SendPostData(HTTPClient* c) {
    std::string data;
    AppendPostData(c, &data);
    Send(c, data);
}

int32_t HTTPClient_SendBody(HTTPClient* c, int32_t method) {
    if (method == 1) HTTPClient_SendPostData(c);
    return 0;
}

// ---- redirects ----

std::string HTTP_OriginOf(const HTTPClient* c) {
    return HTTP_Lowered(c->scheme.value_or("")) + "://" + HTTP_Lowered(c->host.value_or("")) + ":" +
           std::to_string(c->port);
}

std::string HTTP_EscapeURIBytes(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || std::strchr("\"<>\\^`{|}", ch)) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string HTTPClient_ResolveLocation(const HTTPClient* c, const std::string& location) {
    // An absolute reference ("scheme:...") stands as it is.
    size_t i = 0;
    while (i < location.size() && (std::isalnum(static_cast<unsigned char>(location[i])) || location[i] == '+' ||
                                   location[i] == '-' || location[i] == '.'))
        ++i;
    if ((i > 0 && i < location.size() && location[i] == ':' && std::isalpha(static_cast<unsigned char>(location[0]))) ||
        !c->scheme || !c->host)
        return location;
    if (location.compare(0, 2, "//") == 0) return *c->scheme + ":" + location;
    std::string authority = *c->scheme + "://";
    if (c->user || c->password) {
        authority += c->user.value_or("");
        if (c->password) authority += ":" + *c->password;
        authority += "@";
    }
    authority += *c->host;
    if (c->portText) authority += ":" + *c->portText;
    const std::string basePath = c->path.value_or("/");
    const size_t cut = location.find_first_of("?#");
    const std::string refPath = location.substr(0, cut);
    const std::string rest = cut == std::string::npos ? "" : location.substr(cut);
    if (refPath.empty()) {
        if (!rest.empty() && rest[0] == '?') return authority + basePath + rest;
        return authority + basePath + (c->query ? "?" + *c->query : "") + rest;
    }
    if (refPath[0] == '/') return authority + RemoveDotSegments(refPath) + rest;
    const size_t slash = basePath.rfind('/');
    const std::string merged = (slash == std::string::npos ? "/" : basePath.substr(0, slash + 1)) + refPath;
    return authority + RemoveDotSegments(merged) + rest;
}
