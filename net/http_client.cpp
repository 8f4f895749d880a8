// The HTTP client record: construction, the URL parser, the settings, the
// name-value lists, the resets and the default body sink.
#include <cstdlib>
#include <cstring>

#include "builtins/pattern.h"
#include "net/http_client.h"
#include "net/http_internal.h"
#include "net/tls_session.h"
#include "platform/socket.h"

namespace {

const char kURLPattern[] =
    "^([a-zA-Z0-9_-]+)://(([^:^/^@^\\?]+):([^@^/^\\?]+)?@|([^@^\\?^/]+)?@)?([^/^:]+)(:([0-9]+))?([^\\?^#]+)?"
    "(\\?([^#]+)?(#(.+))?)*";
const char kHeaderPattern[] = "^([^:]+): (.+)";
const char kCookiePattern[] = "([^=]+)=(.+)*";

// Clears only the parts that the parser fills; the URL text itself stays. Init, Destroy,
// ResetBrowser and each failure path of SetURL rely on this.
void ClearURLParts(HTTPClient* c) {
    c->scheme.reset();
    c->user.reset();
    c->password.reset();
    c->host.reset();
    c->portText.reset();
    c->port = 0;
    c->path.reset();
    c->query.reset();
    c->fragment.reset();
}

// Group `index` of the last match when it matched a non-empty text.
OptionalText Group(const Pattern* p, const std::string& subject, int32_t index) {
    std::string text;
    if (Pattern_GetGroupText(p, subject.data(), int32_t(subject.size()), index, &text) <= 0) return std::nullopt;
    return text;
}

// Compares without case, so "HTTPS" gives 443. Any other scheme gives 0, and SetURL then stores
// port 0 when the URL names no port.
uint16_t SchemeDefaultPort(const std::string& scheme) {
    if (HTTP_EqualsIgnoreCase(scheme, "http")) return 80;
    if (HTTP_EqualsIgnoreCase(scheme, "https")) return 443;
    if (HTTP_EqualsIgnoreCase(scheme, "ftp")) return 21;
    return 0;
}

// A null text counts as having no line break. NUL needs no check here because a C string ends at
// its first NUL.
bool HasLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

// Gives the lower-case form used as the key of cookieScopes, so names that differ only in case
// share one scope.
std::string HTTP_Lowered(const std::string& s) {
    std::string out = s;
    for (char& ch : out) ch = HTTP_Lower(ch);
    return out;
}

// Lengths are compared first, so "Host" against "hostname" fails without a loop. `b` must not be
// null because strlen reads it.
bool HTTP_EqualsIgnoreCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (HTTP_Lower(a[i]) != HTTP_Lower(b[i])) return false;
    return true;
}

// ---- name-value lists ----

namespace {

bool SameName(const std::string& a, const char* b) { return HTTP_EqualsIgnoreCase(a, b); }

}  // namespace

// A null name returns `first` itself, which is null for an empty list. An empty name matches
// nothing, since Set never stores a pair with an empty name.
const NameValueNode* NameValueList_Find(const NameValueNode* first, const char* name) {
    if (!name) return first;
    for (const NameValueNode* n = first; n; n = n->next)
        if (SameName(n->name, name)) return n;
    return nullptr;
}

// Example: with [Connection, Content-Length, User-Agent], Set("content-length", "") stops at the
// second node with `before` on the first. It unlinks that node, leaves the tail as it was and
// returns 1. A replaced pair keeps its stored name and case; only its value changes.
int32_t NameValueList_Set(NameValueList* list, const char* name, const char* value) {
    // An empty name is refused here. Together with the removal of empty values, this keeps every
    // stored name and value non-empty.
    if (name && !*name) return 0;
    const bool remove = !value || !*value;
    NameValueNode* before = nullptr;
    NameValueNode* node = list->head;
    if (name) {
        while (node && !SameName(node->name, name)) {
            before = node;
            node = node->next;
        }
    }
    if (node) {
        if (!remove) {
            node->value = value;
            return 1;
        }
        (before ? before->next : list->head) = node->next;
        // Keeps `tail` valid so that the append below goes to the true end.
        if (list->tail == node) list->tail = before;
        delete node;
        return 1;
    }
    // Neither a removal of a missing pair nor a null name can add a pair, because a null name has
    // no name to store.
    if (remove || !name) return 0;
    // A failed allocation returns 0 rather than throwing.
    NameValueNode* added = new (std::nothrow) NameValueNode;
    if (!added) return 0;
    added->name = name;
    added->value = value;
    (list->tail ? list->tail->next : list->head) = added;
    list->tail = added;
    return 1;
}

// Stored values are never empty, so a return of 0 always means no pair was found. `out` must hold
// the value's length plus one byte for the terminator.
int32_t NameValueList_Get(const NameValueNode* first, const char* name, char* out) {
    const NameValueNode* n = NameValueList_Find(first, name);
    if (!n) return 0;
    if (out) std::memcpy(out, n->value.c_str(), n->value.size() + 1);
    return int32_t(n->value.size());
}

void NameValueList_Clear(NameValueList* list) {
    for (NameValueNode* n = list->head; n;) {
        NameValueNode* next = n->next;
        delete n;
        n = next;
    }
    list->head = list->tail = nullptr;
}

// ---- construction ----

void HTTPClient_Init(HTTPClient* c) {
    // -4 lies in the range -4..-1 that IsConnected treats as not connected.
    c->socket = -4;
    c->tls = nullptr;
    c->url.reset();
    ClearURLParts(c);
    // Each client compiles its own patterns. If a compile gives null, every later SetURL returns 0
    // at the Pattern_Exec check.
    c->urlPattern = Pattern_Compile(kURLPattern, 0, 50);
    c->headerPattern = Pattern_Compile(kHeaderPattern, 0, 50);
    c->cookiePattern = Pattern_Compile(kCookiePattern, 0, 50);
    c->proxyHost.reset();
    c->proxyPort = 0;
    c->timeout = 5;
    c->referer.reset();
    c->firstPage = 1;
    c->transferCoding = 0;
    c->contentLength = 0;
    c->verbose = 0;
    c->followRedirects = 1;
    c->discardBody = 0;
    // The default sink points at this client's own flag, so it sees each change of discardBody as
    // it happens.
    c->defaultSink.discardBody = &c->discardBody;
    c->sinkCallback = HTTPClient_SinkWrite;
    c->sinkContext = &c->defaultSink;
    c->cancelled.store(false);
    HTTPClient_SetDefaultHeaders(&c->requestHeaders);
}

// Only sets the flag, with release order. The running exchange's waits notice it; nothing is
// closed here.
void HTTPClient_Cancel(HTTPClient* c) { c->cancelled.store(true, std::memory_order_release); }

void HTTPClient_Destroy(HTTPClient* c) {
    // Closes the socket only when connected. The -1 stored next still reads as not connected.
    if (HTTPClient_IsConnected(c)) PlatformSock_Close(c->socket);
    c->socket = -1;
    c->url.reset();
    ClearURLParts(c);
    Pattern_Free(c->urlPattern);
    Pattern_Free(c->headerPattern);
    Pattern_Free(c->cookiePattern);
    c->urlPattern = c->headerPattern = c->cookiePattern = nullptr;
    c->proxyHost.reset();
    c->referer.reset();
    NameValueList_Clear(&c->requestHeaders);
    NameValueList_Clear(&c->replyHeaders);
    // Goes through CookieReset so that the cookie scopes are emptied along with the cookies.
    HTTPClient_CookieReset(c);
    NameValueList_Clear(&c->userValues);
    TransferSink_Clear(&c->defaultSink, true);
    TlsSession_Close(c->tls);
    c->tls = nullptr;
    c->input.reset();
    c->inputPos = c->inputEnd = 0;
}

// ---- URL and settings ----

int32_t HTTPClient_SetURL(HTTPClient* c, const char* text) {
    // An empty or null text clears the parts but keeps the previous URL text.
    if (!text || !*text) {
        ClearURLParts(c);
        return 0;
    }
    // Clearing first means that every later failure leaves no stale parts behind.
    ClearURLParts(c);
    if (HasLineBreak(text)) {
        // Never part of a request: a URL may not carry line breaks.
        c->url.reset();
        return 0;
    }
    c->url = std::string(text);
    const std::string& s = *c->url;
    // When the text does not match, it is still kept in `url` while all parts stay cleared.
    if (!c->urlPattern || Pattern_Exec(c->urlPattern, s.data(), int32_t(s.size()), 0, 0) < 0) return 0;
    const Pattern* p = c->urlPattern;
    c->scheme = Group(p, s, 1);
    c->user = Group(p, s, 3);
    // Group 5 is the user of the form without a colon. It fills `user` when the form with a
    // password did not match.
    if (!c->user) c->user = Group(p, s, 5);
    c->password = Group(p, s, 4);
    c->host = Group(p, s, 6);
    c->portText = Group(p, s, 8);
    c->path = Group(p, s, 9);
    c->query = Group(p, s, 11);
    c->fragment = Group(p, s, 13);
    // Without a scheme and a host, a URL counts as unusable.
    if (!c->scheme || !c->host) {
        ClearURLParts(c);
        return 0;
    }
    // The decimal value cut to 16 bits, however many digits there are.
    uint32_t port = 0;
    if (c->portText)
        for (char d : *c->portText) port = (port * 10 + uint32_t(d - '0')) & 0xFFFF;
    c->port = port != 0 ? uint16_t(port) : SchemeDefaultPort(*c->scheme);
    // A URL with no path requests "/".
    if (!c->path) c->path = "/";
    return 1;
}

int32_t HTTPClient_SetProxyServer(HTTPClient* c, const char* text) {
    // A null text becomes the empty host, which still counts as a proxy setting.
    c->proxyHost = std::string(text ? text : "");
    return 0;
}

int32_t HTTPClient_SetProxyPort(HTTPClient* c, int32_t port) {
    // A port of 0 or less becomes 8080. The uint16_t cast cuts larger values, so 70000 becomes
    // 4464.
    c->proxyPort = uint16_t(port <= 0 ? 8080 : port);
    return 1;
}

int32_t HTTPClient_SetTimeout(HTTPClient* c, int32_t seconds) {
    // A negative value becomes 5, while 0 is kept as no limit. The stored value also goes to the
    // TLS session.
    c->timeout = seconds < 0 ? 5 : seconds;
    TlsSession_SetTimeout(c->tls, uint32_t(c->timeout));
    return c->timeout;
}

void HTTPClient_SetVerbose(HTTPClient* c, int32_t flag) { c->verbose = uint8_t(flag); }
void HTTPClient_SetFollowRedirects(HTTPClient* c, int32_t flag) { c->followRedirects = uint8_t(flag); }

// A null callback restores the default sink and ignores `context`.
void HTTPClient_SetSink(HTTPClient* c, void* context, TransferSinkFn callback) {
    if (callback) {
        c->sinkCallback = callback;
        c->sinkContext = context;
    } else {
        c->sinkCallback = HTTPClient_SinkWrite;
        c->sinkContext = &c->defaultSink;
    }
}

// Only -4..-1 means not connected. Any other value, including one below -4, counts as connected.
bool HTTPClient_IsConnected(const HTTPClient* c) { return c->socket < -4 || c->socket > -1; }

// Checks `length` bytes rather than stopping at a NUL, so an embedded NUL is caught. A null text
// passes.
bool HTTPText_IsSafe(const char* text, size_t length) {
    if (!text) return true;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n' || text[i] == 0) return false;
    return true;
}

// ---- lists of the client ----

void HTTPClient_SetDefaultHeaders(NameValueList* list) {
    // Clearing first makes the three defaults the whole list, in this order.
    NameValueList_Clear(list);
    NameValueList_Set(list, "Connection", "Keep-Alive");
    NameValueList_Set(list, "Content-Length", "0");
    NameValueList_Set(list, "User-Agent", "QVNetHTTPClient");
}

int32_t HTTPClient_RequestHeaderSet(HTTPClient* c, const char* name, const char* value) {
    // The reply-header setter below has no such check.
    if (HasLineBreak(name) || HasLineBreak(value)) return 0;
    return NameValueList_Set(&c->requestHeaders, name, value);
}
const NameValueNode* HTTPClient_RequestHeaders(const HTTPClient* c) { return c->requestHeaders.head; }
void HTTPClient_RequestHeaderSetDefault(HTTPClient* c) { HTTPClient_SetDefaultHeaders(&c->requestHeaders); }

int32_t HTTPClient_ReplyHeaderSet(HTTPClient* c, const char* name, const char* value) {
    return NameValueList_Set(&c->replyHeaders, name, value);
}
const NameValueNode* HTTPClient_ReplyHeaders(const HTTPClient* c) { return c->replyHeaders.head; }
void HTTPClient_ReplyHeaderReset(HTTPClient* c) { NameValueList_Clear(&c->replyHeaders); }

int32_t HTTPClient_CookieSet(HTTPClient* c, const char* name, const char* value) {
    if (HasLineBreak(name) || HasLineBreak(value)) return 0;
    // The script's cookie (the first one for a null name) takes the place of
    // a reply's, and its scope with it.
    const NameValueNode* n = NameValueList_Find(c->cookies.head, name);
    if (n) c->cookieScopes.erase(HTTP_Lowered(n->name));
    return NameValueList_Set(&c->cookies, name, value);
}
const NameValueNode* HTTPClient_Cookies(const HTTPClient* c) { return c->cookies.head; }
void HTTPClient_CookieReset(HTTPClient* c) {
    NameValueList_Clear(&c->cookies);
    c->cookieScopes.clear();
}

int32_t HTTPClient_UserValueSet(HTTPClient* c, const char* name, const char* value) {
    return NameValueList_Set(&c->userValues, name, value);
}
const NameValueNode* HTTPClient_UserValues(const HTTPClient* c) { return c->userValues.head; }
void HTTPClient_UserValueReset(HTTPClient* c) { NameValueList_Clear(&c->userValues); }

// ---- resets ----

void HTTPClient_ResetBrowser(HTTPClient* c) {
    // The URL text, time-out, flags and sink stay as they were.
    ClearURLParts(c);
    c->proxyHost.reset();
    c->proxyPort = 0;
    c->referer.reset();
    c->refererOrigin.clear();
    c->urlAuthorization.clear();
    HTTPClient_SetDefaultHeaders(&c->requestHeaders);
    NameValueList_Clear(&c->replyHeaders);
    HTTPClient_CookieReset(c);
    NameValueList_Clear(&c->userValues);
    c->firstPage = 1;
}

// Cookies and request headers survive from page to page.
void HTTPClient_ResetPage(HTTPClient* c) {
    NameValueList_Clear(&c->replyHeaders);
    NameValueList_Clear(&c->userValues);
    c->firstPage = 1;
}

// ---- the default sink ----

int32_t HTTPClient_SinkWrite(void* context, const char* bytes, int32_t length) {
    HTTPTransferSink* sink = static_cast<HTTPTransferSink*>(context);
    // A dropped piece still reports its full length, so the reader does not treat it as refused.
    if (sink->discardBody && *sink->discardBody) return length;
    if (sink->toFile) return TransferSink_WriteFile(sink, bytes, length);
    return TransferSink_Append(sink, bytes, length);
}
