// The HTTP client's connection: the byte transport (TLS session or socket),
// the read-ahead that reply lines and bodies are taken from, the reply-head
// reader with its cookie handling, and the body readers (counted, to the
// peer's close, chunked).
//
// Received bytes go into a read-ahead of kInputSize bytes; lines are cut out
// of it and bodies handed from it to the sink in pieces of what arrived, so
// a reply costs a few receives, not one per byte. A counted body collected in
// memory by the default sink gets its room at once and is received straight
// into it. Every receive is preceded by one readiness wait of at most the
// client's time-out.
#include <cstring>

#include "builtins/pattern.h"
#include "host/strutil.h"
#include "net/http_client.h"
#include "net/http_internal.h"
#include "net/socket.h"
#include "net/tls_session.h"

namespace {

constexpr size_t kInputSize = 65536;
// A chunk-size line keeps at most 1023 bytes; it may take at most this many
// (chunk extensions included) before the body counts as broken.
constexpr int32_t kChunkLineMax = 1023;
constexpr size_t kChunkLineBudget = 16384;
// Room taken at once for a counted body in memory, at most.
constexpr uint64_t kReserveMax = 256u << 20;

uint32_t WaitSeconds(const HTTPClient* c) { return c->timeout > 0 ? uint32_t(c->timeout) : 0; }

// One receive into `buffer` after a readiness wait: the bytes that came, 0
// when the peer closed, -1 when the wait or the receive failed, -2 when
// nothing came within the time-out. Closes the connection on 0 and -1.
int32_t Receive(HTTPClient* c, char* buffer, int32_t n) {
    if (!HTTPClient_IsConnected(c)) return -1;
    int32_t got;
    if (c->readSource) {
        got = c->readSource(c->readContext, buffer, n);
    } else {
        if (!c->tls || TlsSession_Pending(c->tls) <= 0) {
            const int32_t w = Sock_WaitReady(c->socket, PLATFORM_POLL_READ, WaitSeconds(c));
            if (w == 0) return -2;
            if (w < 0) {
                Net_Trace(c->verbose, "socket error when data receiving ret=%d. socket=%d\n", w, c->socket);
                HTTPClient_Disconnect(c);
                return -1;
            }
        }
        got = Connection_Read(c, buffer, n);
    }
    if (got > 0) return got;
    HTTPClient_Disconnect(c);
    return got == 0 ? 0 : -1;
}

// Refills the (used up) read-ahead; Receive's results.
int32_t Fill(HTTPClient* c) {
    if (!c->input) c->input.reset(new char[kInputSize]);
    c->inputPos = c->inputEnd = 0;
    const int32_t n = Receive(c, c->input.get(), int32_t(kInputSize));
    if (n > 0) c->inputEnd = size_t(n);
    return n;
}

// The default sink collecting into memory, grown (geometrically) to room
// for the `left` bytes still to come or for a block of them: they can be
// received straight into it (what the sink would have appended, without the
// copy). Null for other sinks, and near the sink's limit.
TransferSink* DirectTarget(HTTPClient* c, int64_t left) {
    if (c->discardBody || c->sinkCallback != HTTPClient_SinkWrite) return nullptr;
    TransferSink* sink = static_cast<HTTPTransferSink*>(c->sinkContext);
    if (sink->toFile) return nullptr;
    const uint64_t want = uint64_t(left) < kInputSize ? uint64_t(left) : kInputSize;
    return TransferSink_Grow(sink, want) >= want ? sink : nullptr;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// A Content-Length value: decimal digits only, at most 2^63 - 1.
bool ParseContentLength(const std::string& text, int64_t* out) {
    const std::string t = Trimmed(text);
    if (t.empty()) return false;
    uint64_t v = 0;
    for (char d : t) {
        if (d < '0' || d > '9') return false;
        if (v > (uint64_t(INT64_MAX) - uint64_t(d - '0')) / 10) return false;
        v = v * 10 + uint64_t(d - '0');
    }
    *out = int64_t(v);
    return true;
}

// A chunk-size line: blanks, hexadecimal digits (a value below 2^60), blanks,
// then nothing or ";" and extensions. -1 when the line is no such line.
int64_t ParseChunkSize(const char* line, int32_t n) {
    int32_t i = 0;
    while (i < n && IsBlank(line[i])) ++i;
    const int32_t start = i;
    int64_t v = 0;
    int32_t significant = 0;
    for (; i < n; ++i) {
        const char ch = HTTP_Lower(line[i]);
        int32_t d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else break;
        if (v != 0 || d != 0) ++significant;
        if (significant > 15) return -1;
        v = v * 16 + d;
    }
    if (i == start) return -1;
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n && line[i] != ';') return -1;
    return v;
}

// The codings of a Transfer-Encoding value. The body is chunked only when
// "chunked" is the last coding; a value naming no known coding changes
// nothing.
void SetTransferCoding(HTTPClient* c, const std::string& value) {
    uint32_t codings = 0;
    bool chunkedLast = false, known = false;
    size_t at = 0;
    while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        const std::string coding = Trimmed(value.substr(at, comma - at));
        chunkedLast = false;
        if (HTTP_EqualsIgnoreCase(coding, "chunked")) {
            chunkedLast = known = true;
        } else if (HTTP_EqualsIgnoreCase(coding, "gzip") || HTTP_EqualsIgnoreCase(coding, "x-gzip")) {
            codings |= 2;
            known = true;
        } else if (HTTP_EqualsIgnoreCase(coding, "compress") || HTTP_EqualsIgnoreCase(coding, "x-compress")) {
            codings |= 4;
            known = true;
        } else if (HTTP_EqualsIgnoreCase(coding, "deflate")) {
            codings |= 8;
            known = true;
        }
        at = comma + 1;
    }
    if (known) c->transferCoding = codings | (chunkedLast ? 1u : 0u);
}

struct HeadState {
    HTTPClient* c;
    bool first = true;
    bool badLength = false;
};

// The status code of a status line "HTTP/x.y NNN ...", else 0.
int32_t StatusOf(const char* line, int32_t n) {
    if (n < 12 || std::strncmp(line, "HTTP/", 5) != 0) return 0;
    const char* blank = static_cast<const char*>(std::memchr(line, ' ', size_t(n)));
    if (!blank || blank + 4 > line + n) return 0;
    int32_t code = 0;
    for (int32_t i = 1; i <= 3; ++i) {
        if (blank[i] < '0' || blank[i] > '9') return 0;
        code = code * 10 + (blank[i] - '0');
    }
    return code;
}

void OnHeadLine(void* context, const char* line, int32_t n) {
    HeadState* st = static_cast<HeadState*>(context);
    HTTPClient* c = st->c;
    if (st->first) {
        st->first = false;
        c->status = StatusOf(line, n);
    }
    if (!c->headerPattern || Pattern_Exec(c->headerPattern, line, n, 0, 0) < 0) {
        // "Location:" with nothing (or blanks) behind it: a redirect to nowhere.
        if (n >= 9 && HTTP_EqualsIgnoreCase(std::string(line, 9), "location:")) {
            int32_t i = 9;
            while (i < n && IsBlank(line[i])) ++i;
            if (i == n) c->emptyLocation = 1;
        }
        return;
    }
    std::string name, value;
    if (Pattern_GetGroupText(c->headerPattern, line, n, 1, &name) <= 0) return;
    if (Pattern_GetGroupText(c->headerPattern, line, n, 2, &value) <= 0) return;
    if (HTTP_EqualsIgnoreCase(name, "Set-Cookie")) {
        HTTPClient_SetCookiesFromReply(c, value.c_str());
    } else {
        NameValueList_Set(&c->replyHeaders, name.c_str(), value.c_str());
    }
    if (HTTP_EqualsIgnoreCase(name, "Transfer-Encoding")) {
        SetTransferCoding(c, value);
    } else if (HTTP_EqualsIgnoreCase(name, "Content-Length")) {
        int64_t length;
        if (!ParseContentLength(value, &length) || (c->hasContentLength && length != c->contentLength)) {
            st->badLength = true;
        } else {
            c->contentLength = length;
            c->hasContentLength = 1;
        }
    }
    Net_Trace(c->verbose, "RecvHeader: %s = %s\n", name.c_str(), value.c_str());
}

void IgnoreLine(void*, const char*, int32_t) {}

// `count` bytes (-1: up to the peer's close) from the connection to the sink.
int32_t ReceiveBytes(HTTPClient* c, int64_t count) {
    int64_t left = count;
    while (count < 0 || left > 0) {
        if (c->inputPos == c->inputEnd && count >= 0) {
            if (TransferSink* sink = DirectTarget(c, left)) {
                uint64_t room = sink->capacity - 1 - sink->length;
                if (room > uint64_t(left)) room = uint64_t(left);
                if (room > 0x40000000u) room = 0x40000000u;
                const int32_t r = Receive(c, sink->buffer + sink->length, int32_t(room));
                if (r <= 0) {
                    Net_Trace(c->verbose, "can not read data.\n");
                    HTTPClient_Disconnect(c);
                    return HTTP_BODY_CUT;
                }
                sink->length += uint64_t(r);
                sink->buffer[sink->length] = 0;
                left -= r;
                continue;
            }
        }
        if (c->inputPos == c->inputEnd) {
            const int32_t r = Fill(c);
            if (r == 0) {
                Net_Trace(c->verbose, "can not read data.\n");
                return count < 0 ? HTTP_OK : HTTP_BODY_CUT;
            }
            if (r < 0) {
                Net_Trace(c->verbose, "can not read data.\n");
                HTTPClient_Disconnect(c);
                return HTTP_BODY_CUT;
            }
        }
        size_t take = c->inputEnd - c->inputPos;
        if (count >= 0 && int64_t(take) > left) take = size_t(left);
        const char* piece = c->input.get() + c->inputPos;
        c->inputPos += take;
        left -= int64_t(take);
        if (!c->discardBody && c->sinkCallback(c->sinkContext, piece, int32_t(take)) <= 0) {
            Net_Trace(c->verbose, "stopped by callback\n");
            return HTTP_SINK_REFUSED;
        }
    }
    return HTTP_OK;
}

int32_t ReceiveChunked(HTTPClient* c) {
    char line[kChunkLineMax + 1];
    for (;;) {
        size_t budget = kChunkLineBudget;
        int32_t n = 0;
        if (HTTP_ReadLine(c, line, kChunkLineMax, true, &budget, &n) != HTTPLineEnd::Feed) {
            HTTPClient_Disconnect(c);
            return HTTP_BODY_CUT;
        }
        const int64_t size = ParseChunkSize(line, n);
        if (size < 0) {
            HTTPClient_Disconnect(c);
            return HTTP_BODY_CUT;
        }
        if (size == 0) {
            c->contentLength = 0;
            // The trailer lines, up to the empty line, are read and dropped.
            // The data is whole either way; a broken trailer only costs the
            // connection.
            HTTP_ReadHeadLines(c, IgnoreLine, nullptr);
            return HTTP_OK;
        }
        c->contentLength = size + 2;
        const int32_t r = ReceiveBytes(c, size);
        if (r != HTTP_OK) return r;
        budget = kChunkLineBudget;
        if (HTTP_ReadLine(c, line, kChunkLineMax, true, &budget, &n) != HTTPLineEnd::Feed || n != 0) {
            HTTPClient_Disconnect(c);
            return HTTP_BODY_CUT;
        }
    }
}

}  // namespace

// ---- transport ----

int32_t Connection_Write(HTTPClient* c, const char* bytes, int32_t length) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    const int32_t r =
        c->tls ? TlsSession_Write(c->tls, bytes, length) : Sock_SendTimeout(c->socket, bytes, length, WaitSeconds(c));
    if (r != length) Net_Trace(c->verbose, "Connection_Write Return = %d, Request = %d\n", r, length);
    return r;
}

int32_t Connection_Read(HTTPClient* c, char* buffer, int32_t length) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    // One receive: what is there, at most `length` bytes.
    int32_t r = c->tls ? TlsSession_ReadAvailable(c->tls, buffer, length) : Sock_Recv(c->socket, buffer, length);
    // The server's close alert, or the connection's end between two
    // records, over TLS: the peer's close, as for a plain socket (a body
    // that runs to the close ends there). An end inside a record is a
    // failed receive.
    if (c->tls && TlsSession_IsClosed(r)) r = 0;
    if (r <= 0) Net_Trace(c->verbose, "Connection_Read Return = %d, Request = %d\n", r, length);
    return r;
}

void HTTPClient_Disconnect(HTTPClient* c) {
    if (HTTPClient_IsConnected(c)) PlatformSock_Close(c->socket);
    TlsSession_Close(c->tls);
    c->tls = nullptr;
    c->socket = -1;
    c->inputPos = c->inputEnd = 0;
}

// ---- lines ----

HTTPLineEnd HTTP_ReadLine(HTTPClient* c, char* out, int32_t most, bool drain, size_t* budget, int32_t* stored) {
    int32_t n = 0;
    HTTPLineEnd end;
    for (;;) {
        if (*budget == 0) {
            end = HTTPLineEnd::OverBudget;
            break;
        }
        if (c->inputPos == c->inputEnd) {
            const int32_t r = Fill(c);
            if (r <= 0) {
                end = r == 0 ? HTTPLineEnd::Closed : r == -2 ? HTTPLineEnd::TimedOut : HTTPLineEnd::Failed;
                break;
            }
        }
        const char* p = c->input.get() + c->inputPos;
        size_t avail = c->inputEnd - c->inputPos;
        if (avail > *budget) avail = *budget;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
        const size_t segment = lf ? size_t(lf - p) : avail;
        size_t i = 0;
        bool limit = false;
        for (; i < segment; ++i) {
            if (n >= most && !drain) {
                limit = true;
                break;
            }
            if (p[i] != '\r' && n < most) out[n++] = p[i];
        }
        if (!limit && lf && n >= most && !drain) limit = true;
        const bool fed = !limit && lf;
        const size_t used = i + (fed ? 1 : 0);
        c->inputPos += used;
        *budget -= used;
        if (limit) {
            end = HTTPLineEnd::Limit;
            break;
        }
        if (fed) {
            end = HTTPLineEnd::Feed;
            break;
        }
    }
    out[n] = 0;
    *stored = n;
    return end;
}

int32_t HTTP_ReadHeadLines(HTTPClient* c, void (*line)(void*, const char*, int32_t), void* context) {
    char text[HTTP_HEAD_LINE_MAX + 1];
    size_t budget = HTTP_HEAD_MAX_BYTES;
    for (int32_t lines = 0;; ++lines) {
        if (lines >= HTTP_HEAD_MAX_LINES) {
            HTTPClient_Disconnect(c);
            return HTTP_BODY_CUT;
        }
        int32_t n = 0;
        const HTTPLineEnd end = HTTP_ReadLine(c, text, HTTP_HEAD_LINE_MAX, true, &budget, &n);
        if (end == HTTPLineEnd::OverBudget) {
            HTTPClient_Disconnect(c);
            return HTTP_BODY_CUT;
        }
        if (end != HTTPLineEnd::Feed) {
            HTTPClient_Disconnect(c);
            return HTTP_NOT_CONNECTED;
        }
        if (n == 0) return HTTP_OK;
        line(context, text, n);
    }
}

int32_t HTTPClient_ReadLine(HTTPClient* c, char* buffer, int32_t most) {
    if (most <= 0) return 0;
    size_t budget = SIZE_MAX;
    int32_t n = 0;
    HTTP_ReadLine(c, buffer, most, false, &budget, &n);
    return n;
}

int32_t HTTPClient_ReadLineIfConnected(HTTPClient* c, char* buffer, int32_t most) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    return HTTPClient_ReadLine(c, buffer, most);
}

// ---- the reply head ----

int32_t RecvHeader(HTTPClient* c) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    c->transferCoding = 0;
    c->contentLength = 0;
    c->hasContentLength = 0;
    c->status = 0;
    c->emptyLocation = 0;
    NameValueList_Clear(&c->replyHeaders);
    HeadState st{c};
    const int32_t r = HTTP_ReadHeadLines(c, OnHeadLine, &st);
    if (r != HTTP_OK) return r;
    if (st.badLength && !(c->transferCoding & 1)) {
        // Where the body ends cannot be known.
        HTTPClient_Disconnect(c);
        return HTTP_BODY_CUT;
    }
    return HTTP_OK;
}

void HTTPClient_SetCookiesFromReply(HTTPClient* c, const char* value) {
    if (!value) return;
    // "name=value" first, then attributes (Path, Expires, Max-Age, ...).
    const char* semi = std::strchr(value, ';');
    const std::string first = Trimmed(semi ? std::string(value, size_t(semi - value)) : std::string(value));
    const size_t eq = first.find('=');
    if (eq == std::string::npos) return;
    const std::string name = Trimmed(first.substr(0, eq));
    std::string cookie = Trimmed(first.substr(eq + 1));
    if (name.empty()) return;
    // The cookie belongs to this host alone (a Domain attribute would widen
    // that and is not followed); its path is its Path, else the directory of
    // the page that set it.
    HTTPCookieScope scope;
    scope.host = HTTP_Lowered(c->host.value_or(""));
    std::string path;
    for (const char* at = semi; at && *at;) {
        const char* next = std::strchr(at + 1, ';');
        const std::string attribute = Trimmed(std::string(at + 1, next ? size_t(next - at - 1) : std::strlen(at + 1)));
        const size_t aeq = attribute.find('=');
        const std::string key = Trimmed(attribute.substr(0, aeq));
        const std::string text = aeq == std::string::npos ? "" : Trimmed(attribute.substr(aeq + 1));
        if (aeq != std::string::npos && HTTP_EqualsIgnoreCase(key, "Max-Age")) {
            if (!text.empty() && (text[0] == '-' || text.find_first_not_of('0') == std::string::npos)) cookie.clear();
        } else if (aeq != std::string::npos && HTTP_EqualsIgnoreCase(key, "Path")) {
            path = text;
        } else if (aeq == std::string::npos && HTTP_EqualsIgnoreCase(key, "Secure")) {
            scope.secure = true;
        }
        at = next;
    }
    if (path.empty() || path[0] != '/') {
        const std::string page = c->path.value_or("/");
        const size_t slash = page.rfind('/');
        path = page.empty() || page[0] != '/' || slash == 0 || slash == std::string::npos ? "/" : page.substr(0, slash);
    }
    scope.path = path;
    NameValueList_Set(&c->cookies, name.c_str(), cookie.c_str());
    if (NameValueList_Find(c->cookies.head, name.c_str())) c->cookieScopes[HTTP_Lowered(name)] = scope;
    else c->cookieScopes.erase(HTTP_Lowered(name));
}

void HTTPClient_ParseCookies(HTTPClient* c, NameValueList* list, const char* text, char separator) {
    if (!text || !c->cookiePattern) return;
    const int32_t fields = StrUtil_TokenCount(text, separator, true);
    const size_t size = std::strlen(text) + 1;
    std::string field(size, '\0'), trimmed(size, '\0');
    for (int32_t i = 0; i < fields; ++i) {
        int32_t length = 0;
        StrUtil_TokenGet(field.data(), size, text, i, separator, true, &length);
        const int32_t n = StrUtil_Trim(trimmed.data(), size, field.c_str());
        if (n <= 0 || Pattern_Exec(c->cookiePattern, trimmed.data(), n, 0, 0) < 0) continue;
        std::string name, value;
        if (Pattern_GetGroupText(c->cookiePattern, trimmed.data(), n, 1, &name) <= 0) continue;
        if (Pattern_GetGroupText(c->cookiePattern, trimmed.data(), n, 2, &value) <= 0) continue;
        NameValueList_Set(list, name.c_str(), value.c_str());
    }
}

// ---- the body ----

int32_t HTTPClient_ReceiveBody(HTTPClient* c, int64_t count) { return ReceiveBytes(c, count > 0 ? count : -1); }

int32_t HTTPClient_ReceiveBodyIfConnected(HTTPClient* c, int64_t count) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    return HTTPClient_ReceiveBody(c, count);
}

int32_t HTTPClient_ReceiveData(HTTPClient* c) {
    if (!HTTPClient_IsConnected(c)) return HTTP_NOT_CONNECTED;
    Net_Trace(c->verbose, "Recv data start\n");
    int32_t r;
    if (c->transferCoding & 1) r = ReceiveChunked(c);
    else if (c->status == 204 || c->status == 304) r = HTTP_OK;  // no body
    else {  // counted (0 is an empty body), or up to the peer's close
        // A counted body into memory gets its room at once, up to a bound
        // that a false length cannot make costly.
        if (c->hasContentLength && !c->discardBody && c->sinkCallback == HTTPClient_SinkWrite &&
            !static_cast<HTTPTransferSink*>(c->sinkContext)->toFile) {
            HTTPTransferSink* sink = static_cast<HTTPTransferSink*>(c->sinkContext);
            const uint64_t want = uint64_t(c->contentLength) < kReserveMax ? uint64_t(c->contentLength) : kReserveMax;
            TransferSink_Reserve(sink, sink->length + want);
        }
        r = ReceiveBytes(c, c->hasContentLength ? c->contentLength : -1);
    }
    Net_Trace(c->verbose, "Recv data completed.\n");
    // The end call, also after a failure: a file sink puts a whole body in
    // place and drops a broken one.
    if (!c->discardBody) c->sinkCallback(c->sinkContext, "", r == HTTP_OK ? 0 : -1);
    return r;
}
