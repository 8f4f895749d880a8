// The HTTP client behind the script handles of kind 11: one URL split into
// its parts, the settings of an exchange (proxy, time-out, trace output,
// redirect following), what the last exchange left (reply headers, cookies,
// transfer coding, content length, referer), four name-value lists and the
// sink that receives reply bodies.
//
// Three parts:
//   http_client.cpp      the record, the URL parser, the setters, the lists,
//                        the resets and the default body sink
//   http_connection.cpp  the byte transport, the reply-line, reply-head and
//                        body readers
//   http_exchange.cpp    one fetch: connect (proxy, tunnel, TLS), request,
//                        reply, redirects, and the ftp:// hand-over
//
// Every wait is one readiness wait of at most the client's time-out (0: no
// limit) through the socket helpers, so it runs with the interpreter lock
// released and ends when the script is asked to stop (under a SockWaitScope,
// which the builtins open).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/transfer.h"

struct Pattern;
struct TlsSession;

// ---- name-value lists ----

// A singly linked list of pairs with non-empty names and values. Names
// compare case-insensitively (ASCII), occur at most once and keep the order
// in which they were first added.
struct NameValueNode {
    NameValueNode* next = nullptr;
    std::string name;
    std::string value;
};

struct NameValueList {
    NameValueNode* head = nullptr;
    NameValueNode* tail = nullptr;
};

// Sets, replaces or (with an empty or null value) removes the pair of that
// name; a null name addresses the first pair, an empty name nothing. 1 when
// the list changed, 0 otherwise.
int32_t NameValueList_Set(NameValueList* list, const char* name, const char* value);
// The value length of the first pair with that name (null name: the first
// pair); 0 when none. With `out` (length + 1 bytes) the value is copied too.
int32_t NameValueList_Get(const NameValueNode* first, const char* name, char* out);
// The first pair with that name (null name: the first pair), or null.
const NameValueNode* NameValueList_Find(const NameValueNode* first, const char* name);
void NameValueList_Clear(NameValueList* list);

// ---- the client ----

// Result codes of the exchange and of the reply readers.
constexpr int32_t HTTP_OK = 0;
// Connection, proxy tunnel or TLS failed; bad method flag; an unusable URL;
// the reply head could not be read or was refused.
constexpr int32_t HTTP_FAILED = -1;
// The connection was not there (or was gone before the body).
constexpr int32_t HTTP_NOT_CONNECTED = -2;
// The body ended before its end: the peer closed or stalled past the
// time-out, a receive failed (over TLS also a stream that ended inside a
// record), or its chunked framing was broken. Also a reply head too large
// or with an unusable Content-Length (RecvHeader).
constexpr int32_t HTTP_BODY_CUT = -3;
// The sink refused a piece (file write failed, memory limit reached).
constexpr int32_t HTTP_SINK_REFUSED = -4;
// More than HTTP_MAX_REDIRECTS redirects in one exchange.
constexpr int32_t HTTP_TOO_MANY_REDIRECTS = -5;
// A reply whose "Location" is empty (blanks at most): a redirect to nowhere.
constexpr int32_t HTTP_BAD_REDIRECT = -6;

constexpr int32_t HTTP_MAX_REDIRECTS = 20;
// A reply-head line keeps at most this many bytes; the rest of a longer line
// is read and dropped.
constexpr int32_t HTTP_HEAD_LINE_MAX = 4095;
// Limits of one reply head (and of a chunked body's trailer): lines and bytes.
constexpr int32_t HTTP_HEAD_MAX_LINES = 1000;
constexpr size_t HTTP_HEAD_MAX_BYTES = 256 * 1024;
// The default body sink: the transfer record (its buffer grows
// geometrically and stays below 2^31 bytes) and the owning client's
// discard-body flag.
struct HTTPTransferSink : TransferSink {
    uint8_t* discardBody = nullptr;
};

// Where reply bytes come from instead of the connection (tests and the fuzz
// target feed them from memory): up to n bytes into buffer; the count, 0 at
// the end, negative on failure.
using HTTPReadSource = int32_t (*)(void* context, char* buffer, int32_t n);

using OptionalText = std::optional<std::string>;

// Where a cookie that a reply set may be sent: to the host that set it alone
// (a Domain attribute never widens that), on paths within its Path (the
// reply's directory without one), and over https alone when it was Secure.
struct HTTPCookieScope {
    std::string host;  // lower case
    std::string path;
    bool secure = false;
};

struct HTTPClient {
    int32_t socket = -4;        // -4..-1: not connected
    TlsSession* tls = nullptr;  // while an https connection is open
    OptionalText url;           // the last text given to HTTPClient_SetURL
    OptionalText scheme, user, password, host, portText;
    uint16_t port = 0;
    OptionalText path, query, fragment;
    Pattern* urlPattern = nullptr;
    Pattern* headerPattern = nullptr;
    Pattern* cookiePattern = nullptr;
    OptionalText proxyHost;  // any text, also an empty one, means a proxy
    uint16_t proxyPort = 0;  // 0: 8080
    int32_t timeout = 5;     // seconds for each wait; 0 no limit
    OptionalText referer;
    uint8_t firstPage = 1;
    uint32_t transferCoding = 0;  // 1 chunked, 2 gzip, 4 compress, 8 deflate
    int64_t contentLength = 0;
    uint8_t verbose = 0;
    uint8_t followRedirects = 1;
    uint8_t discardBody = 0;
    TransferSinkFn sinkCallback = nullptr;
    void* sinkContext = nullptr;
    HTTPTransferSink defaultSink;
    NameValueList requestHeaders, replyHeaders, cookies, userValues;

    // Status code of the last reply head (0 when its first line was no
    // status line) and whether it gave a valid Content-Length.
    int32_t status = 0;
    uint8_t hasContentLength = 0;
    // The Authorization value last made from a URL's user information, and
    // the origin (scheme, host, port) of the first request of the running
    // exchange: a header the script set is not sent to another origin.
    std::string urlAuthorization;
    std::string exchangeOrigin;
    // The scopes of the cookies that replies set, by lower-case name. A
    // cookie without one was set by the script: like the script's headers,
    // it goes to the origin of an exchange's first request alone, never to
    // another server that a redirect leads to.
    std::map<std::string, HTTPCookieScope> cookieScopes;
    // The origin of the recorded referer: the Referer goes there alone.
    std::string refererOrigin;
    // The last reply head held a "Location" line with no value.
    uint8_t emptyLocation = 0;
    // Bytes received on the connection and not yet used.
    std::unique_ptr<char[]> input;
    size_t inputPos = 0, inputEnd = 0;
    HTTPReadSource readSource = nullptr;
    void* readContext = nullptr;
    // Set by HTTPClient_Cancel: every wait of an exchange then ends at once.
    std::atomic<bool> cancelled{false};
    // Held by the builtins for each call: one call at a time per client.
    std::mutex busy;

    HTTPClient() = default;
    HTTPClient(const HTTPClient&) = delete;
    HTTPClient& operator=(const HTTPClient&) = delete;
};

// Construction and destruction. Destroy closes the connection and frees what
// the client owns; the caller frees the record.
void HTTPClient_Init(HTTPClient* c);
void HTTPClient_Destroy(HTTPClient* c);
// From another thread: makes every wait of an exchange running on the client
// (the FTP route's included) end at once, as a failed wait, and every later
// exchange fail; for closing a client that is in use.
void HTTPClient_Cancel(HTTPClient* c);

// 1 when the text was parsed into the URL parts, 0 otherwise (the parts are
// then cleared; an empty text keeps the previous URL text). A text holding
// CR or LF is refused.
int32_t HTTPClient_SetURL(HTTPClient* c, const char* text);
int32_t HTTPClient_SetProxyServer(HTTPClient* c, const char* text);  // 0
int32_t HTTPClient_SetProxyPort(HTTPClient* c, int32_t port);        // 1
int32_t HTTPClient_SetTimeout(HTTPClient* c, int32_t seconds);       // the value stored
void HTTPClient_SetVerbose(HTTPClient* c, int32_t flag);
void HTTPClient_SetFollowRedirects(HTTPClient* c, int32_t flag);
// With a callback installs it with the context; without, the default sink.
void HTTPClient_SetSink(HTTPClient* c, void* context, TransferSinkFn callback);
bool HTTPClient_IsConnected(const HTTPClient* c);

// True when a text of that length holds no CR, LF or NUL: what header names
// and values, cookies and URLs must be. The list setters below refuse names
// and values with CR or LF; callers holding texts with a length (the
// builtins) refuse embedded NULs with this first.
bool HTTPText_IsSafe(const char* text, size_t length);

// Clears the list and sets "Connection: Keep-Alive", "Content-Length: 0" and
// "User-Agent: QVNetHTTPClient", in this order.
void HTTPClient_SetDefaultHeaders(NameValueList* list);

int32_t HTTPClient_RequestHeaderSet(HTTPClient* c, const char* name, const char* value);
const NameValueNode* HTTPClient_RequestHeaders(const HTTPClient* c);
void HTTPClient_RequestHeaderSetDefault(HTTPClient* c);
int32_t HTTPClient_ReplyHeaderSet(HTTPClient* c, const char* name, const char* value);
const NameValueNode* HTTPClient_ReplyHeaders(const HTTPClient* c);
void HTTPClient_ReplyHeaderReset(HTTPClient* c);
int32_t HTTPClient_CookieSet(HTTPClient* c, const char* name, const char* value);
const NameValueNode* HTTPClient_Cookies(const HTTPClient* c);
void HTTPClient_CookieReset(HTTPClient* c);
int32_t HTTPClient_UserValueSet(HTTPClient* c, const char* name, const char* value);
const NameValueNode* HTTPClient_UserValues(const HTTPClient* c);
void HTTPClient_UserValueReset(HTTPClient* c);

// ResetBrowser: URL parts, proxy, referer, request headers (defaults), reply
// headers, cookies, user values; sets the first-page flag. ResetPage: reply
// headers and user values; sets the first-page flag.
void HTTPClient_ResetBrowser(HTTPClient* c);
void HTTPClient_ResetPage(HTTPClient* c);

// The default sink (context: an HTTPTransferSink); while the discard flag is
// set it drops every piece. Buffer mode collects the pieces (NUL-terminated)
// and refuses (-1) a piece that would pass the record's limit or that memory
// cannot take; file mode writes a temporary file beside the named one that
// the end call with 0 puts in its place and one with a negative count drops
// (TransferSink_WriteFile). Returns the bytes taken.
int32_t HTTPClient_SinkWrite(void* sink, const char* bytes, int32_t length);

// ---- connection and reply reading (http_connection.cpp) ----

// Bytes moved, or HTTP_NOT_CONNECTED. Writes wait at most the time-out for
// room; a read takes what one receive gives.
int32_t Connection_Write(HTTPClient* c, const char* bytes, int32_t length);
int32_t Connection_Read(HTTPClient* c, char* buffer, int32_t length);
void HTTPClient_Disconnect(HTTPClient* c);
// One reply line into buffer (most + 1 bytes): CR dropped, LF ends it (not
// stored); at most `most` bytes stored, the rest of a longer line left for the
// next call. The bytes stored (0 also after a time-out or the peer's close).
int32_t HTTPClient_ReadLine(HTTPClient* c, char* buffer, int32_t most);
int32_t HTTPClient_ReadLineIfConnected(HTTPClient* c, char* buffer, int32_t most);
// Reads one reply head into the reply headers, cookies, transfer coding,
// content length and status: HTTP_OK; HTTP_NOT_CONNECTED when the connection
// is not there or ended (closed, failed, timed out) before the empty line
// that ends the head; HTTP_BODY_CUT for a head over its limits or with an
// unusable Content-Length (the connection is closed).
int32_t RecvHeader(HTTPClient* c);
// A "Set-Cookie" value: its first "name=value" field sets (an empty value
// or "Max-Age" of 0 or less removes) that cookie, bound to the host of the
// current URL and to its Path (see HTTPCookieScope); the attributes behind
// it are not cookies.
void HTTPClient_SetCookiesFromReply(HTTPClient* c, const char* value);
// Every "name=value" field of the text, cut at the separator, into the list.
void HTTPClient_ParseCookies(HTTPClient* c, NameValueList* list, const char* text, char separator);
// Reads the body that the last head announced into the sink (dropped while
// the discard flag is set), then gives the sink its end call (0 after a
// whole body, -1 after a failure, so that a file sink keeps only whole
// bodies): HTTP_OK, HTTP_NOT_CONNECTED, HTTP_BODY_CUT or HTTP_SINK_REFUSED.
int32_t HTTPClient_ReceiveData(HTTPClient* c);
// One counted body of `count` bytes, or with 0 a body that runs to the
// peer's close; the same results.
int32_t HTTPClient_ReceiveBody(HTTPClient* c, int64_t count);
int32_t HTTPClient_ReceiveBodyIfConnected(HTTPClient* c, int64_t count);

// ---- the exchange (http_exchange.cpp) ----

// One fetch with method 0 (GET) or 1 (POST of the user values as a form).
// ToBuffer hands the body (malloc'ed and NUL-terminated; null for an empty
// body; the caller frees it) and its length over on success. Both
// return HTTP_OK for an HTTP body read to its end, or a negative code
// (nothing handed over). ftp:// URLs (and, without a proxy, URLs the parser
// did not take) go to an FTP client made for the exchange: its result is the
// transfer's, the bytes moved (a body is handed over only when positive) or
// a negative code of the FTP client (ftp_client.h; -1 a failed login).
int64_t HTTPClient_GetContentsToBuffer(HTTPClient* c, int32_t method, char** body, int64_t* count);
// With the default sink writing the named file, or the sink installed with
// HTTPClient_SetSink; stores the default sink's byte count in *count.
int64_t HTTPClient_GetContents(HTTPClient* c, int32_t method, const char* fileName, int64_t* count);

int32_t HTTPClient_Connect(HTTPClient* c);
int32_t HTTPClient_ConnectHost(HTTPClient* c, const char* host, uint16_t port);
int32_t HTTPClient_ConnectIfNeeded(HTTPClient* c, const char* host, uint16_t port);
int32_t HTTPClient_SendRequestLine(HTTPClient* c, int32_t method);
int32_t HTTPClient_SendHeaders(HTTPClient* c, int32_t method);
void HTTPClient_SendPostData(HTTPClient* c);
int32_t HTTPClient_SendBody(HTTPClient* c, int32_t method);

// The URL a "Location" value names, resolved against the client's URL (a
// relative reference keeps the scheme, user information, host and port).
std::string HTTPClient_ResolveLocation(const HTTPClient* c, const std::string& location);
// The text with every byte that may not stand in a URI (controls, blanks,
// DEL, bytes above 127, and " < > \ ^ ` { | }) written as "%XX"; "%" and
// every other byte stay as they are.
std::string HTTP_EscapeURIBytes(const std::string& text);
