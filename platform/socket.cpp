/*
 * Wraps POSIX sockets in small calls that return plain int32_t descriptors, network-order IPv4
 * words and 0/-1 results. Every new descriptor is opened close-on-exec and passed through Lift, so
 * it never occupies 0, 1 or 2. Blocking system calls are retried on EINTR. Non-blocking connects
 * run in two steps: PlatformSock_ConnectStart first, then PlatformSock_ConnectResult with the same
 * address once PlatformSock_Poll reports the socket writable. PlatformSock_WouldBlock and
 * PlatformSock_NotASocket read errno, so they must be called right after the failing call.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Moves a socket that landed on 0, 1 or 2 (a standard stream was closed) to
// a higher number: the builtins refuse sockets of 0 and the standard streams
// must keep their meaning.
int32_t Lift(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // F_DUPFD_CLOEXEC gives the lowest free descriptor at or above 3. The original is closed even
    // if the dup fails, in which case the result is -1.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// The address and port are stored exactly as given, so callers pass both already in network order.
sockaddr_in IPv4Address(uint32_t address, uint16_t portNet) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = portNet;
    return sa;
}

// Serves both PlatformSock_PeerIPv4 (peer true) and PlatformSock_LocalIPv4. sockaddr_storage is
// large enough for any family, so a non-IPv4 end is rejected rather than overflowing the buffer.
bool EndIPv4(int32_t s, bool peer, uint32_t* address, uint16_t* port) {
    sockaddr_storage ss;
    socklen_t len = sizeof ss;
    const int rc = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&ss), &len)
                        : getsockname(s, reinterpret_cast<sockaddr*>(&ss), &len);
    if (rc != 0 || ss.ss_family != AF_INET) return false;
    const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    if (address) *address = sa->sin_addr.s_addr;
    // Unlike the Net calls, this converts the port to host order; the address stays in network
    // order.
    if (port) *port = ntohs(sa->sin_port);
    return true;
}

}  // namespace

int32_t PlatformSock_Open(int32_t family, int32_t type, int32_t protocol) {
    // SOCK_CLOEXEC is added to every type so the socket is never inherited by started commands.
    return Lift(socket(family, type | SOCK_CLOEXEC, protocol));
}

int32_t PlatformSock_OpenTcp4() { return PlatformSock_Open(AF_INET, SOCK_STREAM, 0); }

// A negative descriptor is refused before close is called.
bool PlatformSock_Close(int32_t s) { return s >= 0 && close(s) == 0; }

int32_t PlatformSock_Shutdown(int32_t s) { return shutdown(s, SHUT_RDWR) == 0 ? 0 : -1; }

bool PlatformSock_ResolveIPv4(const char* host, uint32_t* address) {
    // Null or empty host names are refused before the resolver is asked.
    if (host == nullptr || *host == 0) return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc;
    do {
        rc = getaddrinfo(host, nullptr, &hints, &list);
    } while (rc == EAI_SYSTEM && errno == EINTR);
    if (rc != 0 || list == nullptr) return false;
    bool found = false;
    // The loop stops at the first IPv4 entry with a full-sized address, so later addresses of the
    // host are ignored.
    for (const addrinfo* ai = list; ai && !found; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            found = true;
        }
    }
    freeaddrinfo(list);
    return found;
}

bool PlatformSock_ServicePortNet(const char* service, uint16_t* port) {
    if (service == nullptr || *service == 0) return false;
    servent entry;
    servent* result = nullptr;
    std::vector<char> scratch(1024);
    for (;;) {
        const int rc = getservbyname_r(service, "tcp", &entry, scratch.data(), scratch.size(), &result);
        // On ERANGE the scratch buffer doubles, 1024, 2048 and so on, and stops growing once it
        // reaches 1 MiB; after that, ERANGE is returned as false.
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr) return false;
        *port = static_cast<uint16_t>(result->s_port);
        return true;
    }
}

bool PlatformSock_ReverseLookup(uint32_t address, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    const sockaddr_in sa = IPv4Address(address, 0);
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes the call fail when there is no name, instead of returning the dotted
    // address as text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return false;
    const size_t n = strnlen(name, sizeof name - 1);
    // The name is truncated to fit the buffer: a 20-byte name with size 8 copies 7 bytes and the
    // NUL.
    const size_t keep = n < size - 1 ? n : size - 1;
    std::memcpy(out, name, keep);
    out[keep] = 0;
    return true;
}

uint32_t PlatformSock_InetAddr(const char* text) {
    if (text == nullptr) return PLATFORM_INADDR_NONE;
    return inet_addr(text);
}

int32_t PlatformSock_BindIPv4(int32_t s, int32_t family, uint32_t address, uint16_t portNet) {
    sockaddr_in sa = IPv4Address(address, portNet);
    // The caller's family number overrides the AF_INET set by IPv4Address.
    sa.sin_family = static_cast<sa_family_t>(family);
    return bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

void PlatformSock_AllowPortReuse(int32_t s) {
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int32_t PlatformSock_Listen(int32_t s, int32_t backlog) { return listen(s, backlog) == 0 ? 0 : -1; }

bool PlatformSock_IsListening(int32_t s) {
    int on = 0;
    socklen_t len = sizeof on;
    // SO_ACCEPTCONN is nonzero only after listen has succeeded on the socket.
    return getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &on, &len) == 0 && on != 0;
}

int32_t PlatformSock_AcceptNow(int32_t s, uint32_t* address, uint16_t* portNet) {
    sockaddr_storage ss;
    socklen_t len;
    int fd;
    do {
        len = sizeof ss;
        std::memset(&ss, 0, sizeof ss);
        // ss and len are reset on each pass, so a retried accept never sees values left from the
        // interrupted one.
        fd = accept4(s, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        // A listening socket in blocking mode is only asked once it is ready;
        // should another thread take the connection first, this one waits again.
    } while (fd < 0 && errno == EINTR);
    uint32_t a = 0;
    uint16_t p = 0;
    // The address and port stay 0 when accept fails or the peer is not IPv4.
    if (fd >= 0 && ss.ss_family == AF_INET) {
        const sockaddr_in* sa = reinterpret_cast<const sockaddr_in*>(&ss);
        a = sa->sin_addr.s_addr;
        p = sa->sin_port;
    }
    if (address) *address = a;
    if (portNet) *portNet = p;
    // The accepted descriptor also goes through Lift, so it too avoids 0 to 2.
    return fd < 0 ? -1 : Lift(fd);
}

int32_t PlatformSock_ConnectStart(int32_t s, uint32_t address, uint16_t portNet) {
    const sockaddr_in sa = IPv4Address(address, portNet);
    if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // An interrupted connect goes on in the background, as one under way.
    return errno == EINPROGRESS || errno == EINTR || errno == EAGAIN ? 1 : -1;
}

int32_t PlatformSock_ConnectResult(int32_t s, uint32_t address, uint16_t portNet) {
    // A second connect tells the outcome: EISCONN once the connection is
    // made; else the error that ended it. A reset (ECONNRESET, EPIPE) can only
    // end a connection that was made; a connect that failed ends with the
    // error of the attempt (ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH, ...). The
    // kernel then leaves the socket unconnected, so its reads fail as well.
    const sockaddr_in sa = IPv4Address(address, portNet);
    int rc;
    do {
        rc = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 || errno == EISCONN || errno == ECONNRESET || errno == EPIPE) return 0;
    // EALREADY and EINPROGRESS mean the attempt is still pending. Any other errno is the failure
    // of the attempt.
    return errno == EALREADY || errno == EINPROGRESS ? 1 : -1;
}

int32_t PlatformSock_SetNonBlocking(int32_t s, bool on) {
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0) return -1;
    const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    // When the flag already has the wanted value, F_SETFL is skipped.
    if (wanted == flags) return 0;
    return fcntl(s, F_SETFL, wanted) == 0 ? 0 : -1;
}

bool PlatformSock_IsNonBlocking(int32_t s) {
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

int64_t PlatformSock_Available(int32_t s) {
    int n = 0;
    // FIONREAD reports the bytes queued for reading. A failed or negative answer is reported as 0.
    if (ioctl(s, FIONREAD, &n) != 0 || n < 0) return 0;
    return n;
}

int64_t PlatformSock_Recv(int32_t s, void* buffer, size_t n, int32_t flags) {
    int f = 0;
    if (flags & PLATFORM_RECV_PEEK) f |= MSG_PEEK;
    if (flags & PLATFORM_RECV_NOWAIT) f |= MSG_DONTWAIT;
    ssize_t r;
    do {
        r = recv(s, buffer, n, f);
    } while (r < 0 && errno == EINTR);
    return r;
}

int64_t PlatformSock_Send(int32_t s, const void* data, size_t n, bool noWait) {
    ssize_t r;
    do {
        // MSG_NOSIGNAL makes a write to a closed peer return -1 with EPIPE instead of raising
        // SIGPIPE.
        r = send(s, data, n, MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0));
    } while (r < 0 && errno == EINTR);
    return r;
}

bool PlatformSock_WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

bool PlatformSock_NotASocket() { return errno == EBADF || errno == ENOTSOCK; }

bool PlatformSock_PeerIPv4(int32_t s, uint32_t* address, uint16_t* port) { return EndIPv4(s, true, address, port); }

bool PlatformSock_LocalIPv4(int32_t s, uint32_t* address, uint16_t* port) { return EndIPv4(s, false, address, port); }

int32_t PlatformSock_SetLinger(int32_t s, uint16_t seconds) {
    linger l;
    l.l_onoff = 1;
    // l_onoff is always set, so this only turns lingering on, with the given timeout in seconds; 0
    // seconds makes close reset the connection.
    l.l_linger = seconds;
    return setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : -1;
}

int32_t PlatformSock_SetSendBuffer(int32_t s, int32_t size) {
    return setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 ? 0 : -1;
}

int32_t PlatformSock_SetReceiveBuffer(int32_t s, int32_t size) {
    return setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 ? 0 : -1;
}

int32_t PlatformSock_Poll(PlatformPollEntry* entries, size_t count, int32_t milliseconds) {
    // Up to four entries use the stack array; larger counts use a vector of the same length.
    pollfd local[4];
    std::vector<pollfd> heap;
    pollfd* fds = local;
    if (count > 4) {
        heap.resize(count);
        fds = heap.data();
    }
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = 0;
        if (entries[i].events & PLATFORM_POLL_READ) fds[i].events |= POLLIN;
        if (entries[i].events & PLATFORM_POLL_WRITE) fds[i].events |= POLLOUT;
        if (entries[i].events & PLATFORM_POLL_PRIORITY) fds[i].events |= POLLPRI;
        fds[i].revents = 0;
        // Every ready field is cleared first, so on a timeout or failure all entries report
        // nothing ready.
        entries[i].ready = 0;
    }
    using Clock = std::chrono::steady_clock;
    // A negative timeout produces a deadline of now, but wait stays -1, so poll still waits
    // without limit.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    int32_t wait = milliseconds;
    int rc;
    for (;;) {
        rc = poll(fds, count, wait);
        if (rc >= 0 || errno != EINTR) break;
        if (milliseconds >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // After an interruption only the time left is waited: a 1000 ms wait interrupted at
            // 300 ms resumes with 700, and a passed deadline resumes with 0.
            wait = left > 0 ? static_cast<int32_t>(left) : 0;
        }
    }
    if (rc <= 0) return rc < 0 ? -1 : 0;
    for (size_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        uint16_t ready = 0;
        if (r & POLLIN) ready |= PLATFORM_POLL_READ;
        if (r & POLLOUT) ready |= PLATFORM_POLL_WRITE;
        if (r & POLLPRI) ready |= PLATFORM_POLL_PRIORITY;
        if (r & POLLERR) ready |= PLATFORM_POLL_ERROR;
        if (r & POLLHUP) ready |= PLATFORM_POLL_HANGUP;
        if (r & POLLNVAL) ready |= PLATFORM_POLL_INVALID;
        entries[i].ready = ready;
    }
    return rc;
}
