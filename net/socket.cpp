#include "net/socket.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "interp/interpreter.h"
#include "interp/script_lock.h"

namespace {

thread_local const Interpreter* t_waitFor = nullptr;
thread_local const SockCancelScope* t_cancel = nullptr;

// A wait watching for a stop request wakes this often to look at it.
constexpr int64_t kStopCheckMs = 100;
// poll() takes an int of milliseconds.
constexpr int64_t kLongestPollMs = 0x7FFFFFFF;

bool StopRequested() {
    return (t_waitFor && Interpreter_StopRequested(t_waitFor)) || (t_cancel && t_cancel->Cancelled());
}

int64_t SecondsToMs(uint32_t seconds) { return seconds == 0 ? -1 : int64_t(seconds) * 1000; }

// ---- connecting ----

bool Verbose(int32_t mode) { return (mode & ~4) == 2; }

// The port of a service text: atoi of the text when it is not 0 (its low 16
// bits), otherwise the service table's entry for that name.
bool ServicePort(const char* service, uint16_t* portNet) {
    const long n = service ? std::strtol(service, nullptr, 10) : 0;
    if (static_cast<int32_t>(n) != 0) {
        const uint16_t port = static_cast<uint16_t>(n);
        *portNet = static_cast<uint16_t>((port >> 8) | (port << 8));
        return true;
    }
    return PlatformSock_ServicePortNet(service, portNet);
}

uint16_t ToNet(uint16_t port) { return static_cast<uint16_t>((port >> 8) | (port << 8)); }

// Connects a new socket to the address: the socket, or -4 (the socket is
// closed) when the attempt fails, is refused or takes longer than `seconds`
// (0: no limit). The socket is left in blocking mode. A connection that the
// peer resets as soon as it is made counts as made: the reset is its first
// read's or write's failure, not a failed connect.
int32_t ConnectSocket(int32_t s, uint32_t address, uint16_t portNet, uint32_t seconds) {
    ScriptLockUnlocked unlocked;
    bool connected = false;
    if (PlatformSock_SetNonBlocking(s, true) == 0) {
        const int32_t start = PlatformSock_ConnectStart(s, address, portNet);
        if (start == 0) {
            connected = true;
        } else if (start > 0 && Sock_WaitReady(s, PLATFORM_POLL_READ | PLATFORM_POLL_WRITE, seconds) > 0) {
            connected = PlatformSock_ConnectResult(s, address, portNet) == 0;
        }
    }
    if (connected && PlatformSock_SetNonBlocking(s, false) == 0) return s;
    PlatformSock_Close(s);
    return -4;
}

int32_t ConnectByName(const char* host, const char* service, int32_t mode, uint32_t seconds) {
    const bool verbose = Verbose(mode);
    uint32_t address;
    bool resolved;
    {
        ScriptLockUnlocked unlocked;  // a lookup may ask a name server
        resolved = PlatformSock_ResolveIPv4(host, &address);
    }
    if (!resolved) {
        if (verbose) std::printf("%s: Host name lookup failure\r\n", host ? host : "");
        return -1;
    }
    uint16_t portNet;
    if (!ServicePort(service, &portNet)) {
        if (verbose) std::printf("%s: bad port number\r\n", service ? service : "");
        return -2;
    }
    const int32_t s = PlatformSock_OpenTcp4();
    if (s < 0) {
        if (verbose) std::puts("Cannot open socket\r");
        return -3;
    }
    if (verbose) {
        char dotted[16];
        Sock_FormatIPv4(address, dotted);
        std::printf("Trying %s...\r\n", dotted);
    }
    const int32_t r = ConnectSocket(s, address, portNet, seconds);
    if (verbose) {
        if (r < 0) std::puts("telnet: Unable to connect to remote host: Connection refused\r");
        else std::printf("Connected to %s.\r\n", host);
        std::fflush(stdout);
    }
    return r;
}

// Moves up to n bytes in steps: before each step a wait of at most `seconds`
// (0: no limit) for `events`; a wait that ends without the socket ready, or a
// step of 0 or less, ends it. `step(done)` moves bytes from offset `done`
// without blocking and gives what the platform call gave. Bytes moved.
template <typename Step> int32_t Transfer(int32_t s, uint16_t events, uint32_t seconds, int32_t n, Step step) {
    ScriptLockUnlocked unlocked;
    int32_t total = 0;
    while (total < n) {
        if (Sock_WaitReady(s, events, seconds) <= 0) break;
        const int64_t r = step(total);
        if (r < 0 && PlatformSock_WouldBlock()) continue;
        if (r <= 0) break;
        total += int32_t(r);
    }
    return total;
}

// Runs `call`, which never blocks. While it would block on a socket in
// blocking mode, waits (no limit) for `events` and calls again. The call's
// result; -1 when the wait failed or the script was asked to stop.
template <typename Call> int64_t UntilDone(int32_t s, uint16_t events, Call call) {
    ScriptLockUnlocked unlocked;
    for (;;) {
        if (StopRequested()) return -1;
        const int64_t r = call();
        if (r >= 0 || !PlatformSock_WouldBlock() || PlatformSock_IsNonBlocking(s)) return r;
        if (Sock_WaitReady(s, events, 0) < 0) return -1;
    }
}

// ---- lines ----

// Where a line reader puts the bytes it keeps.
struct BufferStore {
    char* buffer;
    void Put(int32_t at, const char* bytes, size_t n) { std::memcpy(buffer + at, bytes, n); }
    void End(int32_t at) { buffer[at] = 0; }
};
struct StringStore {
    std::string* line;
    void Put(int32_t, const char* bytes, size_t n) { line->append(bytes, n); }
    void End(int32_t) {}
};

// The line reader. Bytes already waiting are looked at in blocks without
// taking them; then exactly the bytes the line used (through its LF, or up to
// the max-th stored byte) are taken, so what follows stays in the socket.
// The block looked at starts small (most lines are short) and doubles while
// the line goes on.
template <typename Store> int32_t ReadLineWith(int32_t s, int32_t max, uint32_t seconds, Store store) {
    ScriptLockUnlocked unlocked;
    char block[16384];
    size_t look = 256;
    int32_t count = 0;
    while (count < max) {
        // Bytes that are already there need no wait.
        if (StopRequested()) return -1;
        const int64_t got = PlatformSock_Recv(s, block, look, PLATFORM_RECV_PEEK | PLATFORM_RECV_NOWAIT);
        if (got < 0 && PlatformSock_WouldBlock()) {
            const int32_t w = Sock_WaitReady(s, PLATFORM_POLL_READ, seconds);
            if (w == 0) return -2;
            if (w < 0) return -1;
            continue;
        }
        look = std::min(look * 2, sizeof block);
        if (got < 0 && PlatformSock_NotASocket()) return -1;  // as a wait on it would fail
        if (got <= 0) {
            // The peer closed (or the connection failed): what arrived of the
            // line is the line.
            if (count == 0) return -3;
            store.End(count);
            return count;
        }
        size_t used = 0, run = 0;
        bool ended = false;
        while (used < size_t(got) && count < max) {
            const char c = block[used];
            if (c == '\n' || c == '\r') {
                store.Put(count - int32_t(used - run), block + run, used - run);
                run = ++used;
                if (c == '\n') {
                    ended = true;
                    break;
                }
                continue;
            }
            ++used;
            ++count;
        }
        if (!ended) store.Put(count - int32_t(used - run), block + run, used - run);
        // Take the bytes looked at; they are there, so this never waits.
        size_t taken = 0;
        while (taken < used) {
            const int64_t r = PlatformSock_Recv(s, block, used - taken, PLATFORM_RECV_NOWAIT);
            if (r <= 0) break;
            taken += size_t(r);
        }
        if (ended) {
            store.End(count);
            return count;
        }
    }
    return count;
}

}  // namespace

SockWaitScope::SockWaitScope(const Interpreter* ip) : previous_(t_waitFor) { t_waitFor = ip; }
SockWaitScope::~SockWaitScope() { t_waitFor = previous_; }

SockCancelScope::SockCancelScope(const std::atomic<bool>* flag) : flag_(flag), previous_(t_cancel) { t_cancel = this; }
SockCancelScope::~SockCancelScope() { t_cancel = previous_; }
bool SockCancelScope::Cancelled() const {
    for (const SockCancelScope* s = this; s; s = s->previous_)
        if (s->flag_ && s->flag_->load(std::memory_order_acquire)) return true;
    return false;
}

int32_t Sock_Wait(PlatformPollEntry* entries, size_t count, int64_t milliseconds) {
    ScriptLockUnlocked unlocked;
    const bool watch = t_waitFor != nullptr || t_cancel != nullptr;
    int64_t left = milliseconds;
    for (;;) {
        if (watch && StopRequested()) return -1;
        int64_t slice = left < 0 ? kLongestPollMs : std::min(left, kLongestPollMs);
        if (watch) slice = std::min(slice, kStopCheckMs);
        const int32_t rc = PlatformSock_Poll(entries, count, int32_t(slice));
        if (rc != 0) return rc;
        if (left >= 0) {
            left -= slice;
            if (left <= 0) return 0;
        }
    }
}

int32_t Sock_WaitReady(int32_t s, uint16_t events, uint32_t seconds) {
    PlatformPollEntry e{s, events, 0};
    const int32_t rc = Sock_Wait(&e, 1, SecondsToMs(seconds));
    if (rc <= 0) return rc;
    return (e.ready & PLATFORM_POLL_INVALID) ? -1 : 1;
}

// ---- connecting ----

int32_t Sock_Connect(const char* host, const char* service, int32_t mode) {
    return ConnectByName(host, service, mode, 0);
}

int32_t Sock_ConnectTimeout(const char* host, const char* service, int32_t mode, uint32_t seconds) {
    return ConnectByName(host, service, mode, seconds);
}

int32_t Sock_ConnectPort(const char* host, uint16_t port) {
    uint32_t address;
    bool resolved;
    {
        ScriptLockUnlocked unlocked;
        resolved = PlatformSock_ResolveIPv4(host, &address);
    }
    if (!resolved) return -1;
    const int32_t s = PlatformSock_OpenTcp4();
    if (s < 0) return -3;
    return ConnectSocket(s, address, ToNet(port), 0);
}

// ---- reading and writing ----

int32_t Sock_Recv(int32_t s, char* buffer, int32_t n) {
    if (n <= 0) return 0;
    return int32_t(UntilDone(s, PLATFORM_POLL_READ,
                             [&] { return PlatformSock_Recv(s, buffer, size_t(n), PLATFORM_RECV_NOWAIT); }));
}

int32_t Sock_RecvString(int32_t s, std::string* out, int32_t n) {
    out->clear();
    if (n <= 0) return 0;
    const int64_t r = UntilDone(s, PLATFORM_POLL_READ, [&] {
        // Room for what is waiting (a datagram's whole size), never more than n.
        const int64_t size = std::min<int64_t>(n, std::max<int64_t>(PlatformSock_Available(s), 1));
        out->resize(size_t(size));
        return PlatformSock_Recv(s, out->data(), size_t(size), PLATFORM_RECV_NOWAIT);
    });
    out->resize(r > 0 ? size_t(r) : 0);
    return int32_t(r);
}

int32_t Sock_RecvAll(int32_t s, char* buffer, int32_t n) {
    int32_t total = 0;
    while (total < n) {
        const int32_t r = Sock_Recv(s, buffer + total, n - total);
        if (r <= 0) break;
        total += r;
    }
    return total;
}

int32_t Sock_RecvTimeoutString(int32_t s, std::string* out, int32_t n, uint32_t seconds) {
    if (n <= 0) return 0;
    const size_t base = out->size();
    return Transfer(s, PLATFORM_POLL_READ, seconds, n, [&](int32_t done) {
        // Room for what is there (at least a block), never more than is left.
        const int64_t room = std::min<int64_t>(n - done, std::max<int64_t>(PlatformSock_Available(s), 4096));
        out->resize(base + size_t(done) + size_t(room));
        const int64_t r = PlatformSock_Recv(s, out->data() + base + done, size_t(room), PLATFORM_RECV_NOWAIT);
        out->resize(base + size_t(done) + size_t(r > 0 ? r : 0));
        return r;
    });
}

int32_t Sock_RecvTimeout(int32_t s, char* buffer, int32_t n, uint32_t seconds) {
    if (n <= 0) return 0;
    return Transfer(s, PLATFORM_POLL_READ, seconds, n, [&](int32_t done) {
        return PlatformSock_Recv(s, buffer + done, size_t(n - done), PLATFORM_RECV_NOWAIT);
    });
}

int32_t Sock_Send(int32_t s, const char* data, int32_t n) {
    if (n <= 0) return 0;
    ScriptLockUnlocked unlocked;
    if (StopRequested()) return -1;
    const int64_t first = PlatformSock_Send(s, data, size_t(n), true);
    if (first == n) return n;
    if (first < 0 && !PlatformSock_WouldBlock()) return -1;
    const int32_t sent = first > 0 ? int32_t(first) : 0;
    // In non-blocking mode one send is all; in blocking mode the send ends
    // when every byte went, and the waits in between are the stop request's
    // chance.
    if (PlatformSock_IsNonBlocking(s)) return sent > 0 ? sent : -1;
    const int32_t total = sent + Sock_SendTimeout(s, data + sent, n - sent, 0);
    return total > 0 ? total : -1;
}

int32_t Sock_SendAll(int32_t s, const char* data, int32_t n) {
    int32_t total = 0;
    while (total < n) {
        const int32_t r = Sock_Send(s, data + total, n - total);
        if (r <= 0) break;
        total += r;
    }
    return total;
}

int32_t Sock_SendTimeout(int32_t s, const char* data, int32_t n, uint32_t seconds) {
    if (n <= 0) return 0;
    return Transfer(s, PLATFORM_POLL_WRITE, seconds, n,
                    [&](int32_t done) { return PlatformSock_Send(s, data + done, size_t(n - done), true); });
}

int32_t Sock_Printf(int32_t s, const char* format, ...) {
    // Short texts (protocol commands) are formatted on the stack; longer ones
    // again into a heap buffer of the full size.
    char small[1024];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    if (size_t(n) < sizeof small) {
        va_end(again);
        return Sock_Send(s, small, int32_t(std::strlen(small)));
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[kSockPrintfBuffer]);
    if (!text) {
        va_end(again);
        return -1;
    }
    std::vsnprintf(text.get(), kSockPrintfBuffer, format, again);
    va_end(again);
    return Sock_Send(s, text.get(), int32_t(std::strlen(text.get())));
}

int32_t Sock_ReadLine(int32_t s, char* buffer, int32_t max, uint32_t seconds) {
    return ReadLineWith(s, max, seconds, BufferStore{buffer});
}

int32_t Sock_ReadLineString(int32_t s, std::string* line, int32_t max, uint32_t seconds) {
    line->clear();
    return ReadLineWith(s, max, seconds, StringStore{line});
}

int32_t Sock_ReadLineEcho(int32_t source, int32_t echo, char* buffer, int32_t max, uint32_t seconds) {
    ScriptLockUnlocked unlocked;
    int32_t count = 0;
    while (count < max) {
        const int32_t w = Sock_WaitReady(source, PLATFORM_POLL_READ, seconds);
        if (w == 0) return -2;
        if (w < 0) return -1;
        char c;
        if (Sock_RecvAll(source, &c, 1) != 1) {
            if (count == 0) return -3;
            buffer[count] = 0;
            return count;
        }
        if (c == '\n') continue;
        if (c == '\r') {
            buffer[count] = 0;
            Sock_Printf(echo, "\r\n");
            return count;
        }
        buffer[count++] = c;
        PlatformSock_Send(echo, &c, 1, false);
    }
    return count;
}

int32_t Sock_ReadLineLocalEcho(int32_t s, char* buffer, int32_t max, uint32_t seconds, bool echo) {
    ScriptLockUnlocked unlocked;
    int32_t count = 0;
    for (;;) {
        PlatformPollEntry e{s, PLATFORM_POLL_READ, 0};
        if (Sock_Wait(&e, 1, int64_t(seconds) * 1000) <= 0) return 0;
        char c;
        if (PlatformSock_Recv(s, &c, 1, PLATFORM_RECV_NOWAIT) != 1) return -1;
        if (echo) {
            if (c == '\r' || c == '\n') Sock_Printf(0, "\r\n");
            else Sock_Printf(0, "%c", c);
        }
        if (count >= max) {
            buffer[max] = 0;
            return max;
        }
        if (c == '\n') {
            buffer[count] = 0;
            return count;
        }
        if (c != '\r') buffer[count++] = c;
    }
}

// ---- queries, lookups and options ----

int32_t Sock_GetPeerAddress(int32_t s, char* name, size_t nameSize, char* address) {
    std::memset(address, 0, 16);
    uint32_t word;
    if (!PlatformSock_PeerIPv4(s, &word, nullptr)) return 1;
    Sock_FormatIPv4(word, address);
    if (!name) return 0;
    std::memset(name, 0, std::min<size_t>(nameSize, 60));
    bool found;
    {
        ScriptLockUnlocked unlocked;
        found = PlatformSock_ReverseLookup(word, name, nameSize);
    }
    return found ? 0 : 1;
}

uint32_t Sock_GetPeerIPv4(int32_t s) {
    uint32_t word;
    return PlatformSock_PeerIPv4(s, &word, nullptr) ? word : 0xFFFFFFFFu;
}

uint16_t Sock_GetLocalPort(int32_t s) {
    uint16_t port = 0;
    return PlatformSock_LocalIPv4(s, nullptr, &port) ? port : 0;
}

uint16_t Sock_GetPeerPort(int32_t s) {
    uint16_t port = 0;
    return PlatformSock_PeerIPv4(s, nullptr, &port) ? port : 0;
}

int32_t Sock_LookupHostName(char* out, size_t size, const char* dotted) {
    const uint32_t word = PlatformSock_InetAddr(dotted);
    if (word == PLATFORM_INADDR_NONE || !out || size == 0) return 1;
    bool found;
    {
        ScriptLockUnlocked unlocked;
        found = PlatformSock_ReverseLookup(word, out, size);
    }
    if (found) return 0;
    std::snprintf(out, size, "unknown");
    return 1;
}

uint32_t Sock_ResolveIPv4(const char* host) {
    uint32_t word = 0;
    ScriptLockUnlocked unlocked;
    return PlatformSock_ResolveIPv4(host, &word) ? word : 0;
}

uint32_t Sock_InetAddr(const char* dotted) { return PlatformSock_InetAddr(dotted); }

int32_t Sock_FormatIPv4(uint32_t address, char* out) {
    unsigned char b[4];
    std::memcpy(b, &address, 4);
    return std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

int32_t Sock_SetBlocking(int32_t s, int32_t flag) { return PlatformSock_SetNonBlocking(s, flag == 0); }

int32_t Sock_SetBlockingMode(int32_t s, uint8_t flag) { return PlatformSock_SetNonBlocking(s, flag == 0); }

int32_t Sock_SetLinger(int32_t s, uint16_t seconds) { return PlatformSock_SetLinger(s, seconds); }

int32_t Sock_SetBufferSizes(int32_t s, int32_t receiveSize, int32_t sendSize) {
    PlatformSock_SetSendBuffer(s, sendSize);
    return PlatformSock_SetReceiveBuffer(s, receiveSize);
}

int32_t Sock_Listen(uint16_t port) {
    const int32_t s = PlatformSock_OpenTcp4();
    if (s < 0) return -1;
    PlatformSock_AllowPortReuse(s);
    if (PlatformSock_BindIPv4(s, 2 /* AF_INET */, 0 /* any address */, ToNet(port)) != 0) {
        PlatformSock_Close(s);
        return -2;
    }
    if (PlatformSock_Listen(s, 5) != 0) {
        PlatformSock_Close(s);
        return -3;
    }
    return s;
}

int32_t Sock_Accept(int32_t s) { return Sock_AcceptFrom(s, nullptr, nullptr); }

int32_t Sock_AcceptFrom(int32_t s, uint32_t* address, uint16_t* port) {
    // The accept itself runs unlocked too: should another thread take the
    // pending connection first, a blocking accept waits for the next one.
    ScriptLockUnlocked unlocked;
    // Only a listening socket in blocking mode is waited on; on any other the
    // accept answers at once (a failure for a socket that does not listen).
    const bool wait = PlatformSock_IsListening(s) && !PlatformSock_IsNonBlocking(s);
    uint32_t a = 0;
    uint16_t p = 0;
    int32_t fd;
    for (;;) {
        if (wait && Sock_WaitReady(s, PLATFORM_POLL_READ, 0) < 0) {
            fd = -1;
            break;
        }
        fd = PlatformSock_AcceptNow(s, &a, &p);
        if (fd < 0 && wait && PlatformSock_WouldBlock()) continue;
        break;
    }
    if (address) *address = fd >= 0 ? a : 0;
    if (port) *port = fd >= 0 ? ToNet(p) : 0;
    return fd;
}
