// The HTTP builtins QVNet_HTTPClient_*: an HTTPClient behind a handle of
// kind 11.
//
// Threads (net/client_builtins.h): one call at a time per client, each
// without the interpreter lock; closing the handle cancels another thread's
// running exchange and waits for it to leave.
//
// Texts: header and cookie names and values holding CR, LF or NUL, and URLs
// or proxy hosts holding them, never reach the client (they would end a
// request line or cut a name short); user values may hold any byte but NUL
// (they are sent percent-encoded).
#include "net/http_builtins.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/variables.h"
#include "net/client_builtins.h"
#include "net/http_client.h"
#include "net/transfer.h"

namespace {

using net_client::Bytes;
using net_client::kErrNoMemory;
using net_client::OnClient;

// The client of the first argument (net_client::ClientOf).
bool ClientArg(const BuiltinArgs& a, HTTPClient** client) { return net_client::ClientOf(a[0], HK_HTTP_CLIENT, client); }

bool Safe(const std::string& text) { return HTTPText_IsSafe(text.data(), text.size()); }
bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name or value argument as the lists take it: none for the empty string
// (the first pair as a name, a removal as a value).
const char* TextOrNone(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

ScriptValue* Made(ScriptValue* v) {
    if (!v) Builtin_SetLastError(kErrNoMemory);
    return v;
}
ScriptValue* Byte(int32_t n) { return Made(Value_NewInt8(VT_BYTE, int8_t(n))); }
ScriptValue* Int64(int64_t n) { return Made(Value_NewInt64(VT_INT64, n)); }
ScriptValue* String(Interpreter* ip, const std::string& s) {
    return Made(s.empty() ? Value_NewEmptyString() : Value_NewFromBuffer(ip, VT_STRING, s.data(), int32_t(s.size())));
}

// ---- handle and settings ----

// QVNet_HTTPClient_GetHandle()
ScriptValue* H_GetHandle(Interpreter*, BuiltinArgs&) {
    return net_client::NewClientHandle(HK_HTTP_CLIENT, HTTPClient_Init, HTTPClient_Destroy);
}

// QVNet_HTTPClient_SetURL(handle, string): byte 1 when the URL was taken.
// The empty string changes nothing; a URL holding CR, LF or NUL is refused
// and clears the URL's parts (an exchange then fails without sending).
ScriptValue* H_SetURL(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string url = Bytes(a[1]);
    if (!c || url.empty()) return Byte(0);
    return Byte(OnClient(ip, c, [&] { return HTTPClient_SetURL(c, Safe(url) ? url.c_str() : ""); }));
}

// QVNet_HTTPClient_SetProxyServer(handle, string): byte 0. The empty string
// changes nothing. A host holding CR, LF or NUL is refused: the proxy becomes
// the empty host, so that an exchange fails rather than going elsewhere.
ScriptValue* H_SetProxyServer(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string host = Bytes(a[1]);
    if (c && !host.empty())
        OnClient(ip, c, [&] { return HTTPClient_SetProxyServer(c, Safe(host) ? host.c_str() : ""); });
    return Byte(0);
}

// QVNet_HTTPClient_SetProxyPort(handle, integer): byte 1 (0 or less: 8080).
ScriptValue* H_SetProxyPort(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    if (!c) return Byte(0);
    const int32_t port = a.Int(1);
    return Byte(OnClient(ip, c, [&] { return HTTPClient_SetProxyPort(c, port); }));
}

// QVNet_HTTPClient_SetTimeout(handle, integer seconds): no value (negative:
// 5, 0: no limit).
ScriptValue* H_SetTimeout(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    const int32_t seconds = a.Int(1);
    OnClient(ip, c, [&] { return HTTPClient_SetTimeout(c, seconds); });
    return nullptr;
}

// QVNet_HTTPClient_ResetBrowser / ResetPage / RequestHeader_SetDefault /
// UserValue_Reset / Cookie_Reset (handle): no value.
template <void (*Reset)(HTTPClient*)> ScriptValue* H_Reset(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    OnClient(ip, c, [&] {
        Reset(c);
        return 0;
    });
    return nullptr;
}

// ---- exchanges ----

// QVNet_HTTPClient_GetContentsToBuffer(handle, integer method, variable): the
// body's length, 0 when the exchange failed; the body (NUL bytes kept), or
// the empty string after a failure, goes to the variable.
ScriptValue* H_GetContentsToBuffer(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    if (!c) return Int64(0);
    const int32_t method = a.Int(1);
    char* body = nullptr;
    int64_t count = 0;
    OnClient(ip, c, [&] { return HTTPClient_GetContentsToBuffer(c, method, &body, &count); });
    if (!body) count = 0;
    // A string variable takes the collected body itself (no copy); any other
    // kind of variable a converted copy.
    bool stored = body && count <= int64_t(kMaxTextLength) && a.AdoptBytes(0, body, int32_t(count));
    if (stored) body = nullptr;
    else stored = a.StoreBytes(0, body, size_t(count));
    std::free(body);
    if (!stored) {
        Builtin_SetLastError(kErrNoMemory);
        return nullptr;
    }
    return Int64(count);
}

// QVNet_HTTPClient_GetContents(handle, integer method, string path): the
// bytes written to the local file. The body goes to a temporary file beside
// it that takes its place only when the whole body came: after a failure no
// file is left (0) and an older file of that name is untouched. A path
// holding NUL is refused without an exchange.
ScriptValue* H_GetContents(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string path = Bytes(a[2]);
    if (!c || path.empty() || HasNul(path)) return Int64(0);
    const int32_t method = a.Int(1);
    HostFileTransfer record;
    HostFileTransfer_Init(&record, ip->host, path.c_str());
    OnClient(ip, c, [&] {
        HTTPClient_SetSink(c, &record, HostFileTransfer_Write);
        HTTPClient_GetContents(c, method, nullptr, nullptr);
        HTTPClient_SetSink(c, nullptr, nullptr);
        HostFileTransfer_Finish(&record);
        return 0;
    });
    return Int64(int64_t(record.length));
}

// ---- the lists ----

using ListSetFn = int32_t (*)(HTTPClient*, const char*, const char*);
using ListFirstFn = const NameValueNode* (*)(const HTTPClient*);

// Whether a name and value may go into a list: request headers and cookies
// take no CR, LF or NUL; user values no NUL.
bool HeaderText(const std::string& text) { return Safe(text); }
bool FormText(const std::string& text) { return !HasNul(text); }

// QVNet_HTTPClient_RequestHeader_Set / UserValue_Set / Cookie_Set (handle,
// string name, string value): no value. A value adds or replaces the pair, the
// empty value removes it; the empty name addresses the first pair.
template <ListSetFn Set, bool (*Allowed)(const std::string&)> ScriptValue* H_ListSet(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    const std::string name = Bytes(a[1]), value = Bytes(a[2]);
    if (!Allowed(name) || !Allowed(value)) return nullptr;
    OnClient(ip, c, [&] { return Set(c, TextOrNone(name), TextOrNone(value)); });
    return nullptr;
}

// QVNet_HTTPClient_RequestHeader_Get / ReplyHeader_Get / UserValue_Get /
// Cookie_Get (handle, string name): the value of the pair with that name
// (compared without case; the empty name: the first pair), or the empty
// string.
template <ListFirstFn First> ScriptValue* H_ListGet(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string name = Bytes(a[1]);
    std::string value;
    if (c && !HasNul(name)) {
        OnClient(ip, c, [&] {
            const NameValueNode* n = NameValueList_Find(First(c), TextOrNone(name));
            if (n) value = n->value;
            return 0;
        });
    }
    return String(ip, value);
}

// QVNet_HTTPClient_CloseHandle(handle): closes every copy of the handle and
// frees the client; an exchange of another thread still running on it is
// cancelled and waited for first.
ScriptValue* H_CloseHandle(Interpreter* ip, BuiltinArgs& a) {
    HTTPClient* c = net_client::TakeForClose(a[0], HK_HTTP_CLIENT, HTTPClient_Cancel);
    if (!c) return nullptr;
    OnClient(ip, c, [&] {
        HTTPClient_Destroy(c);
        return 0;
    });
    delete c;
    return nullptr;
}

// Builtin family: Networking
const BuiltinRow kRows[] = {
    {"QVNet_HTTPClient_GetHandle", H_GetHandle, ""},
    {"QVNet_HTTPClient_SetURL", H_SetURL, "hs"},
    {"QVNet_HTTPClient_SetProxyServer", H_SetProxyServer, "hs"},
    {"QVNet_HTTPClient_SetProxyPort", H_SetProxyPort, "hi"},
    {"QVNet_HTTPClient_SetTimeout", H_SetTimeout, "hi"},
    {"QVNet_HTTPClient_ResetBrowser", H_Reset<HTTPClient_ResetBrowser>, "h"},
    {"QVNet_HTTPClient_ResetPage", H_Reset<HTTPClient_ResetPage>, "h"},
    {"QVNet_HTTPClient_GetContentsToBuffer", H_GetContentsToBuffer, "hiv"},
    {"QVNet_HTTPClient_GetContents", H_GetContents, "his"},
    {"QVNet_HTTPClient_RequestHeader_Set", H_ListSet<HTTPClient_RequestHeaderSet, HeaderText>, "hss"},
    {"QVNet_HTTPClient_RequestHeader_Get", H_ListGet<HTTPClient_RequestHeaders>, "hs"},
    {"QVNet_HTTPClient_RequestHeader_SetDefault", H_Reset<HTTPClient_RequestHeaderSetDefault>, "h"},
    {"QVNet_HTTPClient_ReplyHeader_Get", H_ListGet<HTTPClient_ReplyHeaders>, "hs"},
    {"QVNet_HTTPClient_UserValue_Set", H_ListSet<HTTPClient_UserValueSet, FormText>, "hss"},
    {"QVNet_HTTPClient_UserValue_Get", H_ListGet<HTTPClient_UserValues>, "hs"},
    {"QVNet_HTTPClient_UserValue_Reset", H_Reset<HTTPClient_UserValueReset>, "h"},
    {"QVNet_HTTPClient_Cookie_Set", H_ListSet<HTTPClient_CookieSet, HeaderText>, "hss"},
    {"QVNet_HTTPClient_Cookie_Get", H_ListGet<HTTPClient_Cookies>, "hs"},
    {"QVNet_HTTPClient_Cookie_Reset", H_Reset<HTTPClient_CookieReset>, "h"},
    {"QVNet_HTTPClient_CloseHandle", H_CloseHandle, "h"},
};

}  // namespace

void Net_InstallHTTP() { Builtin_InstallRows(kRows); }
