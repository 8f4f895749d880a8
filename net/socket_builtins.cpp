// Socket builtins: the Net* family over the socket helpers, the classic
// socket calls under their own names (socket, bind, listen, accept,
// closesocket, select) and descriptor sets for select as handles of kind 9
// (FD_ZERO, FD_SET, FD_ISSET, FD_CLOSE).
//
// A socket is an ordinary integer in a script: the descriptor. Only sockets
// that these builtins made (and have not closed) are taken; any other number
// (0 or less, a number never handed out, one already closed) is refused like
// a socket of 0 or less, so a script can never read, write or close the
// program's own files or standard streams through them.
//
// Every wait runs with the interpreter lock released and ends when the
// script is asked to stop. Transfers are counted per socket, so that closing
// a socket another thread waits on first wakes that thread (shutdown), waits
// for it to leave, and only then frees the descriptor number.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "builtins/builtin_args.h"
#include "builtins/format.h"
#include "builtins/format_script.h"
#include "builtins/handle_args.h"
#include "builtins/transfer_guard.h"
#include "interp/builtin_table.h"
#include "interp/script_lock.h"
#include "interp/variables.h"
#include "net/socket.h"
#include "net/socket_builtins.h"

namespace {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;
constexpr int32_t kErrSocket = 20;

constexpr int32_t kAfInet = 2;
constexpr int32_t kListenBacklog = 5;

ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }

// ---- the sockets of the script ----

class ScriptSockets {
public:
    void Add(int32_t s) {
        if (s <= 0) return;
        std::lock_guard<std::mutex> guard(lock_);
        if (size_t(s) >= live_.size()) live_.resize(size_t(s) + 1, false);
        live_[size_t(s)] = true;
    }
    bool Has(int32_t s) {
        std::lock_guard<std::mutex> guard(lock_);
        return s > 0 && size_t(s) < live_.size() && live_[size_t(s)];
    }
    bool Remove(int32_t s) {
        std::lock_guard<std::mutex> guard(lock_);
        if (s <= 0 || size_t(s) >= live_.size() || !live_[size_t(s)]) return false;
        live_[size_t(s)] = false;
        return true;
    }

private:
    std::mutex lock_;
    std::vector<bool> live_;
};

ScriptSockets& Sockets() {
    static ScriptSockets* sockets = new ScriptSockets;  // never destroyed: detached threads may still use it
    return *sockets;
}

const char kSocketTransfers = 0;
TransferKey SocketKey(int32_t s) { return TransferKey{&kSocketTransfers, intptr_t(s)}; }

// The socket of a number (of an argument), or 0 when it is no live script
// socket.
int32_t LiveSocket(int32_t s) { return s > 0 && Sockets().Has(s) ? s : 0; }
int32_t SocketOf(const ScriptValue* v) { return LiveSocket(Value_ToInt32(v)); }

// A new socket from a helper or the platform becomes the script's.
int32_t Adopt(int32_t s) {
    if (s > 0) Sockets().Add(s);
    else Builtin_SetLastError(kErrSocket);
    return s;
}

// Closes a script socket: refused numbers are left alone. A thread waiting
// on the socket is woken first and the descriptor is freed after it left.
void CloseSocket(int32_t s) {
    if (s <= 0 || !Sockets().Remove(s)) return;
    const TransferKey key = SocketKey(s);
    if (Transfer_InUse(key)) {
        PlatformSock_Shutdown(s);
        ScriptLockUnlocked unlocked;
        Transfer_WaitIdle(key);
    }
    PlatformSock_Close(s);
}

// One transfer on a script socket: counted, watching the stop request.
struct SocketUse {
    SocketUse(Interpreter* ip, int32_t s) : use(SocketKey(s)), scope(ip) {}
    TransferUse use;
    SockWaitScope scope;
};

ScriptValue* Text(Interpreter* ip, const char* text, size_t length) {
    ScriptValue* v = length > 0 ? Value_NewFromBuffer(ip, VT_STRING, text, int32_t(length)) : Value_NewEmptyString();
    if (!v) Builtin_SetLastError(kErrNoMemory);
    return v;
}

// A heap copy of a text argument; null for the empty string.
struct CText {
    CText(Interpreter* ip, const ScriptValue* v) : text(Value_ToCString(ip, v, &length)) {}
    ~CText() { std::free(text); }
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;
    int32_t length = 0;  // before `text`: the constructor of `text` sets it
    char* text;
};

// ---- connecting and queries ----

// NetConnectHost(string host, integer port)
ScriptValue* H_NetConnectHost(Interpreter* ip, BuiltinArgs& a) {
    CText host(ip, a[0]), port(ip, a[1]);
    if (!host.text || !port.text) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(-1);
    }
    SockWaitScope scope(ip);
    return Int(Adopt(Sock_Connect(host.text, port.text, 1)));
}

// NetTimeoutConnectHost(string host, integer port, integer seconds)
ScriptValue* H_NetTimeoutConnectHost(Interpreter* ip, BuiltinArgs& a) {
    CText host(ip, a[0]), port(ip, a[1]);
    const uint32_t seconds = Value_ToUInt32(a[2]);
    if (!host.text || !port.text || seconds == 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(-1);
    }
    SockWaitScope scope(ip);
    return Int(Adopt(Sock_ConnectTimeout(host.text, port.text, 1, seconds)));
}

// NetSetBlockMode(integer socket, integer flag): non-zero blocking, 0 non-blocking.
ScriptValue* H_NetSetBlockMode(Interpreter*, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    if (s == 0) return Int(-1);
    Sock_SetBlocking(s, a.Int(1) != 0 ? 1 : 0);
    return Int(0);
}

// NetGetMyPort(integer socket) / NetGetDestPort(integer socket)
template <uint16_t (*Query)(int32_t)> ScriptValue* H_Port(Interpreter*, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    return Int(s == 0 ? 0 : Query(s));
}

// NetGetHostname(string dotted address)
ScriptValue* H_NetGetHostname(Interpreter* ip, BuiltinArgs& a) {
    CText dotted(ip, a[0]);
    char name[256] = {};
    if (dotted.text) Sock_LookupHostName(name, sizeof name, dotted.text);
    return Text(ip, name, std::strlen(name));
}

// NetGetIPAddress(string host name)
ScriptValue* H_NetGetIPAddress(Interpreter* ip, BuiltinArgs& a) {
    CText host(ip, a[0]);
    char dotted[16];
    const int32_t n = Sock_FormatIPv4(host.text ? Sock_ResolveIPv4(host.text) : 0, dotted);
    return Text(ip, dotted, size_t(n));
}

// NetGetDestIPAddress(integer socket)
ScriptValue* H_NetGetDestIPAddress(Interpreter* ip, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    char dotted[16] = {};
    if (s != 0) Sock_GetPeerAddress(s, nullptr, 0, dotted);
    return Text(ip, dotted, strnlen(dotted, sizeof dotted));
}

// ---- reading and writing ----

// NetPrintf(integer socket, string format, arguments...). The text is made
// first (the arguments are script expressions and may do anything, even
// close the socket) and then sent at once. A conversion that meets an
// argument it cannot take sends nothing: the result, 0, is then what went.
ScriptValue* H_NetPrintf(Interpreter* ip, BuiltinArgs& a) {
    CText format(ip, a[1]);
    if (SocketOf(a[0]) == 0 || !format.text) {
        Builtin_SetLastError(kErrBadArgument);
        a.Abandon();
        return Int(0);
    }
    // (The socket's number is read before the arguments run.)
    const int32_t number = a.Int(0);
    StringSinkBuffer text;
    const int32_t made = Format_WriteTail(a, format.text, Sprintf_StringSink, &text, FORMAT_JOIN_PLAIN);
    int32_t result = 0;
    const int32_t s = LiveSocket(number);
    if (made != text.length) {
        // The text stopped at a conversion (the sink took every piece whole).
        Builtin_SetLastError(kErrBadArgument);
    } else if (text.length > 0) {
        int32_t sent = -1;
        if (s != 0) {
            SocketUse use(ip, s);
            sent = Sock_Send(s, text.text, text.length);
        }
        if (sent < 0) Builtin_SetLastError(kErrSocket);
        result = sent;
    }
    StringSinkBuffer_Free(&text);
    return Int(result);
}

// The read builtins: (integer socket, variable, integer count[, integer
// seconds]). A refused socket or a count of 0 or less gives `refused` and
// leaves the variable alone; otherwise the variable gets what was read (the
// empty string when the result is 0 or less) and the result is the reader's.
using SocketReader = int32_t (*)(int32_t s, std::string* out, int32_t n, uint32_t seconds);

template <SocketReader kRead, int32_t kRefused, bool kTimed> ScriptValue* H_Read(Interpreter* ip, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    const int32_t n = a.Int(1);
    if (s == 0 || n <= 0) return Int(kRefused);
    std::string bytes;
    int32_t r;
    {
        SocketUse use(ip, s);
        r = kRead(s, &bytes, n, kTimed ? Value_ToUInt32(a[2]) : 0);
    }
    if (!a.StoreBytes(0, bytes.data(), r > 0 ? bytes.size() : 0)) Builtin_SetLastError(kErrNoMemory);
    return Int(r);
}

// NetRead: one receive, without a time-out.
int32_t ReadOnce(int32_t s, std::string* out, int32_t n, uint32_t) { return Sock_RecvString(s, out, n); }

// The bytes a value sends: its text for strings and big numbers, the
// little-endian bytes of the number for the other numeric types. False for a
// value without a byte form (a handle, no value).
bool ByteForm(Interpreter* ip, const ScriptValue* v, std::string* out) {
    if (!v) return false;
    auto little = [out](uint64_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) out->push_back(char((x >> (8 * i)) & 0xFF));
    };
    switch (v->tag) {
        case VT_STRING:
        case VT_BIGINT:
        case VT_BIGFLOAT: {
            CText text(ip, v);
            if (text.text) out->assign(text.text, size_t(text.length));
            return true;
        }
        case VT_CHAR:
        case VT_BYTE:
        case VT_INT8:
        case VT_UINT8: little(Value_ToUInt8(v), 1); return true;
        case VT_INT16:
        case VT_UINT16: little(Value_ToUInt16(v), 2); return true;
        case VT_INT:
        case VT_UINT32: little(Value_ToUInt32(v), 4); return true;
        case VT_INT64:
        case VT_UINT64: little(Value_ToUInt64(v), 8); return true;
        case VT_FLOAT: {
            const float f = Value_ToFloat(ip, v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            little(bits, 4);
            return true;
        }
        case VT_FLOAT64: {
            const double d = Value_ToDouble(ip, v);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            little(bits, 8);
            return true;
        }
        default: return false;
    }
}

// NetWrite(integer socket, value, integer n) and
// NetWriteTimeout(integer socket, value, integer n, integer seconds)
template <bool kTimed> ScriptValue* H_Write(Interpreter* ip, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    const int32_t n = a.Int(2);
    // A string is sent from where it is kept (the argument read in place, or
    // this call's own copy while other script threads run); other values
    // from their byte form.
    std::string bytes;
    const char* data = nullptr;
    size_t size = 0;
    if (s == 0 || n < 1) return Int(0);
    if (a[1] && a[1]->tag == VT_STRING) {
        data = a[1]->text;
        size = a[1]->text && a[1]->length > 0 ? size_t(a[1]->length) : 0;
    } else {
        if (!ByteForm(ip, a[1], &bytes)) return Int(0);
        data = bytes.data();
        size = bytes.size();
    }
    const int32_t count = int32_t(std::min<size_t>(size, size_t(n)));
    SocketUse use(ip, s);
    const int32_t r = kTimed ? Sock_SendTimeout(s, data ? data : "", count, Value_ToUInt32(a[3]))
                             : Sock_Send(s, data ? data : "", count);
    return Int(r);
}

// NetClose(integer socket): always 0. closesocket(integer socket): no value.
ScriptValue* H_NetClose(Interpreter*, BuiltinArgs& a) {
    CloseSocket(SocketOf(a[0]));
    return Int(0);
}

ScriptValue* H_closesocket(Interpreter*, BuiltinArgs& a) {
    CloseSocket(SocketOf(a[0]));
    return nullptr;
}

// ---- listening and the classic calls ----

uint16_t PortNet(const ScriptValue* v) {
    const uint16_t port = Value_ToUInt16(v);
    return uint16_t((port >> 8) | (port << 8));
}

// NetTCPListenSocket(integer port, string address)
ScriptValue* H_NetTCPListenSocket(Interpreter* ip, BuiltinArgs& a) {
    CText address(ip, a[1]);
    if (!address.text) return Int(-1);
    const int32_t s = PlatformSock_OpenTcp4();
    if (s < 0) {
        Builtin_SetLastError(kErrSocket);
        return Int(-1);
    }
    PlatformSock_AllowPortReuse(s);
    if (PlatformSock_BindIPv4(s, kAfInet, Sock_InetAddr(address.text), PortNet(a[0])) != 0 ||
        PlatformSock_Listen(s, kListenBacklog) != 0) {
        PlatformSock_Close(s);
        Builtin_SetLastError(kErrSocket);
        return Int(-1);
    }
    return Int(Adopt(s));
}

// socket(integer family, integer type, integer protocol)
ScriptValue* H_socket(Interpreter*, BuiltinArgs& a) {
    const int32_t s = PlatformSock_Open(a.Int(0), a.Int(1), a.Int(2));
    return Int(s < 0 ? -1 : Adopt(s));
}

// bind(integer socket, integer family, string address, integer port)
ScriptValue* H_bind(Interpreter* ip, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    CText address(ip, a[2]);
    if (s == 0 || !address.text) return Int(-1);
    return Int(PlatformSock_BindIPv4(s, a.Int(1) & 0xFFFF, Sock_InetAddr(address.text), PortNet(a[3])));
}

// listen(integer socket, integer backlog)
ScriptValue* H_listen(Interpreter*, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    if (s == 0) return Int(-1);
    return Int(PlatformSock_Listen(s, a.Int(1)));
}

// accept(integer socket, variable address, variable port)
ScriptValue* H_accept(Interpreter* ip, BuiltinArgs& a) {
    const int32_t s = SocketOf(a[0]);
    if (s == 0) return Int(-1);
    uint32_t address = 0;
    uint16_t port = 0;
    int32_t fd;
    {
        SocketUse use(ip, s);
        fd = Sock_AcceptFrom(s, &address, &port);
    }
    Adopt(fd);
    char dotted[16];
    const int32_t n = Sock_FormatIPv4(address, dotted);
    a.Assign(0, Value_NewFromBuffer(ip, VT_STRING, dotted, n));
    a.Assign(1, Value_NewUInt16(VT_UINT16, port));
    return Int(fd);
}

// ---- descriptor sets ----

constexpr uint32_t kSetSlots = 64;

struct DescriptorSet {
    uint32_t count = 0;
    int32_t slots[kSetSlots] = {};
};

DescriptorSet* SetOf(HandleRecord* r) { return r ? static_cast<DescriptorSet*>(r->object) : nullptr; }

// FD_ZERO(variable): a new empty set in a new handle.
ScriptValue* H_FD_ZERO(Interpreter*, BuiltinArgs& a) {
    DescriptorSet* set = new (std::nothrow) DescriptorSet;
    if (!set) {
        Builtin_SetLastError(kErrNoMemory);
        return nullptr;
    }
    a.Assign(0, Builtin_NewHandle(HK_DESCRIPTOR_SET, set, Builtin_Delete<DescriptorSet>));
    return nullptr;
}

// FD_SET(integer socket, set): appended while the set has room.
ScriptValue* H_FD_SET(Interpreter*, BuiltinArgs& a) {
    DescriptorSet* set = Builtin_LiveObject<DescriptorSet>(a[1], HK_DESCRIPTOR_SET);
    if (!set) return nullptr;
    const int32_t s = SocketOf(a[0]);
    if (s != 0 && set->count < kSetSlots) set->slots[set->count++] = s;
    return nullptr;
}

// FD_ISSET(integer socket, set): non-zero when the socket is in the set.
ScriptValue* H_FD_ISSET(Interpreter*, BuiltinArgs& a) {
    HandleRecord* record;
    if (Builtin_ResolveHandle(a[1], HK_DESCRIPTOR_SET, &record) == HandleArg::Refused) return nullptr;
    const DescriptorSet* set = SetOf(record);
    const int32_t s = a.Int(0);
    if (!set || s <= 0) return Int(0);
    for (uint32_t i = 0; i < set->count; ++i)
        if (set->slots[i] == s) return Int(1);
    return Int(0);
}

// FD_CLOSE(set): no value.
ScriptValue* H_FD_CLOSE(Interpreter*, BuiltinArgs& a) {
    delete Builtin_TakeObject<DescriptorSet>(a[0], HK_DESCRIPTOR_SET);
    return nullptr;
}

// What counts as ready in each of select's three sets.
constexpr uint16_t kWaitFor[3] = {PLATFORM_POLL_READ, PLATFORM_POLL_WRITE, PLATFORM_POLL_PRIORITY};
constexpr uint16_t kReadyAs[3] = {
    PLATFORM_POLL_READ | PLATFORM_POLL_HANGUP | PLATFORM_POLL_ERROR,
    PLATFORM_POLL_WRITE | PLATFORM_POLL_HANGUP | PLATFORM_POLL_ERROR,
    PLATFORM_POLL_PRIORITY | PLATFORM_POLL_ERROR,
};

// select(integer count, set read, set write, set error, integer seconds,
// integer microseconds). The count is not used. The empty handle, or one
// whose set was closed, stands for no set.
ScriptValue* H_select(Interpreter* ip, BuiltinArgs& a) {
    DescriptorSet* sets[3] = {};
    for (int k = 0; k < 3; ++k) {
        HandleRecord* record;
        const ScriptValue* v = a[1 + k];
        if (!Arg_IsHandle(v)) return nullptr;
        if (v->handle != 0 && Builtin_ResolveHandle(v, HK_DESCRIPTOR_SET, &record) == HandleArg::Refused)
            return nullptr;
        sets[k] = v->handle != 0 ? SetOf(Value_GetHandle(v)) : nullptr;
    }
    if (!sets[0] && !sets[1] && !sets[2]) return Int(-1);

    const int64_t seconds = a.Int(4), micros = a.Int(5);
    if (seconds < 0 || micros < 0) return Int(-1);
    const int64_t ms = seconds == 0 && micros == 0 ? -1 : seconds * 1000 + (micros + 999) / 1000;

    // One entry per socket of each set (a socket that stands twice in a set
    // is asked once); every socket must be a live script socket.
    std::vector<PlatformPollEntry> entries;
    std::vector<int> setOf;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k]) continue;
        for (uint32_t i = 0; i < sets[k]->count; ++i) {
            const int32_t s = sets[k]->slots[i];
            bool twice = false;
            for (size_t e = 0; e < entries.size() && !twice; ++e) twice = setOf[e] == k && entries[e].socket == s;
            if (twice) continue;
            if (!Sockets().Has(s)) return Int(-1);
            entries.push_back(PlatformPollEntry{s, kWaitFor[k], 0});
            setOf.push_back(k);
        }
    }
    if (entries.empty()) return Int(-1);

    int32_t rc;
    {
        std::deque<TransferUse> uses;
        for (const PlatformPollEntry& e : entries) uses.emplace_back(SocketKey(e.socket));
        SockWaitScope scope(ip);
        rc = Sock_Wait(entries.data(), entries.size(), ms);
    }
    if (rc < 0) {
        Builtin_SetLastError(kErrSocket);
        return Int(-1);
    }
    // Each set keeps only its ready sockets.
    int32_t ready = 0;
    for (int k = 0; k < 3; ++k)
        if (sets[k]) sets[k]->count = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        DescriptorSet* set = sets[setOf[e]];
        if (rc > 0 && (entries[e].ready & kReadyAs[setOf[e]])) {
            set->slots[set->count++] = entries[e].socket;
            ++ready;
        }
    }
    return Int(ready);
}

// Builtin family: Networking
const BuiltinRow kRows[] = {
    {"NetConnectHost", H_NetConnectHost, "si"},
    {"NetTimeoutConnectHost", H_NetTimeoutConnectHost, "sii"},
    {"NetSetBlockMode", H_NetSetBlockMode, "ii"},
    {"NetGetMyPort", H_Port<Sock_GetLocalPort>, "i"},
    {"NetGetDestPort", H_Port<Sock_GetPeerPort>, "i"},
    {"NetGetHostname", H_NetGetHostname, "s"},
    {"NetGetIPAddress", H_NetGetIPAddress, "s"},
    {"NetGetDestIPAddress", H_NetGetDestIPAddress, "i"},
    {"NetPrintf", H_NetPrintf, "is*"},
    {"NetReadline", H_Read<Sock_ReadLineString, 0, true>, "ivii"},
    {"NetRead", H_Read<ReadOnce, -1, false>, "ivi"},
    {"NetWrite", H_Write<false>, "ixi"},
    {"NetClose", H_NetClose, "i"},
    {"NetTCPListenSocket", H_NetTCPListenSocket, "is"},
    {"socket", H_socket, "iii"},
    {"bind", H_bind, "iisi"},
    {"listen", H_listen, "ii"},
    {"accept", H_accept, "ivv"},
    {"closesocket", H_closesocket, "i"},
    {"NetReadTimeout", H_Read<Sock_RecvTimeoutString, 0, true>, "ivii"},
    {"NetWriteTimeout", H_Write<true>, "ixii"},
    {"FD_ZERO", H_FD_ZERO, "v"},
    {"FD_SET", H_FD_SET, "ih"},
    {"FD_ISSET", H_FD_ISSET, "ih"},
    {"FD_CLOSE", H_FD_CLOSE, "h"},
    {"select", H_select, "ixxxii"},
};

}  // namespace

void Net_InstallSockets() { Builtin_InstallRows(kRows); }
