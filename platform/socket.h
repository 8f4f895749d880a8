// Small POSIX layer for sockets: the calls the socket helpers of the network
// clients need, with the conventions of the platform they were written for.
//
// - A socket is a plain descriptor held as int32_t; -1 is the invalid socket.
//   A new socket never gets descriptor 0, 1 or 2 and is not inherited by
//   commands the program starts.
// - Addresses are IPv4 words in network byte order, ports 16-bit numbers in
//   network byte order where the name says "Net", host order otherwise.
// - Name lookups are the thread-safe resolver calls (getaddrinfo,
//   getnameinfo, getservbyname_r).
// - Readiness waits are poll(): no limit on descriptor numbers; an error or
//   hang-up counts as ready.
// - send never raises SIGPIPE; every call is retried on EINTR.
// Every call reports failure through its result; nothing prints.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t PLATFORM_INVALID_SOCKET = -1;
constexpr uint32_t PLATFORM_INADDR_NONE = 0xFFFFFFFFu;

// Opens a socket of the given family, type and protocol; -1 on failure.
int32_t PlatformSock_Open(int32_t family, int32_t type, int32_t protocol);
// A TCP socket over IPv4 (AF_INET, SOCK_STREAM, 0).
int32_t PlatformSock_OpenTcp4();
// Closes the socket; false when it was not open.
bool PlatformSock_Close(int32_t s);
// Ends both directions (wakes every thread waiting on the socket); 0 or -1.
int32_t PlatformSock_Shutdown(int32_t s);

// The first IPv4 address of a host name or dotted address; false when the
// name does not resolve (or to no IPv4 address).
bool PlatformSock_ResolveIPv4(const char* host, uint32_t* address);
// The TCP port of a service name ("ftp") from the service table, in network
// order; false when there is no such service.
bool PlatformSock_ServicePortNet(const char* service, uint16_t* port);
// The host name of an IPv4 address by reverse lookup, at most size - 1 bytes
// and a NUL; false when nothing is found (out untouched).
bool PlatformSock_ReverseLookup(uint32_t address, char* out, size_t size);
// The address word of a dotted text; PLATFORM_INADDR_NONE when it does not
// parse (as for "255.255.255.255").
uint32_t PlatformSock_InetAddr(const char* text);

// Binds to an IPv4 address and port, with the given family number in the
// address record; 0 or -1.
int32_t PlatformSock_BindIPv4(int32_t s, int32_t family, uint32_t address, uint16_t portNet);
// Lets a listening socket take its port over connections of an earlier one
// that are still closing (the port is free again at once, as on the platform
// these programs were written for).
void PlatformSock_AllowPortReuse(int32_t s);
int32_t PlatformSock_Listen(int32_t s, int32_t backlog);
// Whether the socket is listening.
bool PlatformSock_IsListening(int32_t s);
// Accepts a pending connection without waiting: the new socket, or -1 (errno
// EAGAIN when none is pending on a socket that would otherwise block). The
// peer's address and port (network order) are stored, 0 when not IPv4.
int32_t PlatformSock_AcceptNow(int32_t s, uint32_t* address, uint16_t* portNet);

// Starts a connect to an IPv4 address on a non-blocking socket: 0 connected,
// 1 under way, -1 refused or failed at once.
int32_t PlatformSock_ConnectStart(int32_t s, uint32_t address, uint16_t portNet);
// The outcome of a connect that PlatformSock_ConnectStart left under way, to
// the same address, once a wait saw the socket ready: 0 the connection was
// made (also when the peer reset it since: that reset is the connection's,
// and its reads and writes fail), 1 still under way, -1 the connect failed
// (refused, unreachable, timed out).
int32_t PlatformSock_ConnectResult(int32_t s, uint32_t address, uint16_t portNet);

// Non-blocking mode on or off; 0 or -1.
int32_t PlatformSock_SetNonBlocking(int32_t s, bool on);
// Whether the socket is in non-blocking mode (false when it cannot be read).
bool PlatformSock_IsNonBlocking(int32_t s);
// Bytes that a receive would give at once (0 when unknown).
int64_t PlatformSock_Available(int32_t s);

// Receive flags.
enum : int32_t {
    PLATFORM_RECV_PEEK = 1,    // leave the bytes in the socket
    PLATFORM_RECV_NOWAIT = 2,  // never block (-1 with errno EAGAIN instead)
};
// One receive: bytes, 0 when the peer closed, -1 on failure.
int64_t PlatformSock_Recv(int32_t s, void* buffer, size_t n, int32_t flags);
// One send (no SIGPIPE): bytes, -1 on failure; `noWait` never blocks.
int64_t PlatformSock_Send(int32_t s, const void* data, size_t n, bool noWait);
// Whether the last failed call failed only because it would have blocked.
bool PlatformSock_WouldBlock();
// Whether the last failed call was given no open socket.
bool PlatformSock_NotASocket();

// Addresses of the two ends: false when the socket has no such end or is not
// IPv4. The port is in host order.
bool PlatformSock_PeerIPv4(int32_t s, uint32_t* address, uint16_t* port);
bool PlatformSock_LocalIPv4(int32_t s, uint32_t* address, uint16_t* port);

int32_t PlatformSock_SetLinger(int32_t s, uint16_t seconds);
int32_t PlatformSock_SetSendBuffer(int32_t s, int32_t size);
int32_t PlatformSock_SetReceiveBuffer(int32_t s, int32_t size);

// Readiness wait.
enum : uint16_t {
    PLATFORM_POLL_READ = 1,      // data, a pending connection, or the peer closed
    PLATFORM_POLL_WRITE = 2,     // room to send, or a connect that ended
    PLATFORM_POLL_PRIORITY = 4,  // urgent data
    PLATFORM_POLL_ERROR = 8,     // (result only) an error is pending
    PLATFORM_POLL_HANGUP = 16,   // (result only) the connection is closed
    PLATFORM_POLL_INVALID = 32,  // (result only) not an open descriptor
};
struct PlatformPollEntry {
    int32_t socket;
    uint16_t events;  // what to wait for
    uint16_t ready;   // what happened
};
// Waits until one entry is ready or `milliseconds` pass (-1: no limit):
// the number of ready entries, 0 when the time ran out, -1 on failure.
// An interrupted wait goes on for the time that is left.
int32_t PlatformSock_Poll(PlatformPollEntry* entries, size_t count, int32_t milliseconds);
