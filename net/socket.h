// Socket helpers: free functions over the platform's sockets (platform/socket.h)
// for the socket builtins and the FTP and HTTP clients. They add connecting by
// host name and service text with small negative result codes, connecting with
// a time-out, a readiness wait before each read or write, and line reading.
// Only IPv4 stream sockets are made. The helpers keep no state.
//
// Sockets are descriptors held as int32_t. The connect helpers give a socket
// or -1 (host lookup failed), -2 (no such service), -3 (no socket could be
// made), -4 (connection failed); callers treat -4..-1 as "not connected".
//
// Time-outs are whole seconds for each single wait, never for a whole
// operation; 0 means no limit (except in Sock_ReadLineLocalEcho, where it
// means "do not wait").
//
// Every wait runs with the interpreter lock released. Within a SockWaitScope
// a wait also ends (as a failed wait) as soon as the script is asked to stop,
// so a stopped script never hangs in a socket call: every builtin that calls
// these helpers opens one first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket.h"

struct Interpreter;

// Makes the helpers called on this thread, while it lives, watch the
// interpreter's stop request. Scopes nest; the innermost one counts.
class SockWaitScope {
public:
    explicit SockWaitScope(const Interpreter* ip);
    ~SockWaitScope();
    SockWaitScope(const SockWaitScope&) = delete;
    SockWaitScope& operator=(const SockWaitScope&) = delete;

private:
    const Interpreter* previous_;
};

// Makes the waits on this thread, while it lives, also end (as failed waits)
// once *flag is true: for an object that another thread may close while a
// call on it waits. Scopes nest; the innermost one counts.
class SockCancelScope {
public:
    explicit SockCancelScope(const std::atomic<bool>* flag);
    ~SockCancelScope();
    SockCancelScope(const SockCancelScope&) = delete;
    SockCancelScope& operator=(const SockCancelScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Waits until an entry is ready, `milliseconds` pass (-1: no limit) or the
// script is asked to stop: the number of ready entries, 0 when the time ran
// out, -1 on failure or a stop request.
int32_t Sock_Wait(PlatformPollEntry* entries, size_t count, int64_t milliseconds);
// One socket: 1 ready (an error or hang-up counts as ready), 0 time-out, -1
// failure or stop. Seconds 0: no limit.
int32_t Sock_WaitReady(int32_t s, uint16_t events, uint32_t seconds);

// ---- connecting ----
// Mode: 1 prints nothing; 2 and 6 print telnet-style progress lines.
int32_t Sock_Connect(const char* host, const char* service, int32_t mode);
int32_t Sock_ConnectPort(const char* host, uint16_t port);
// As Sock_Connect, but a connection not made within `seconds` gives -4.
int32_t Sock_ConnectTimeout(const char* host, const char* service, int32_t mode, uint32_t seconds);

// ---- reading and writing ----
// One receive of at most n bytes (waiting for data unless the socket is in
// non-blocking mode): bytes, 0 when the peer closed, negative on failure.
int32_t Sock_Recv(int32_t s, char* buffer, int32_t n);
// Receives until n bytes arrived or a receive gives 0 or less: bytes received.
int32_t Sock_RecvAll(int32_t s, char* buffer, int32_t n);
// As Sock_RecvAll, with a wait of at most `seconds` before each receive; ends
// early when a wait times out or fails. Bytes received (0 for n <= 0).
int32_t Sock_RecvTimeout(int32_t s, char* buffer, int32_t n, uint32_t seconds);
// One send of n bytes (all of them on a socket in blocking mode): bytes sent,
// negative on failure.
int32_t Sock_Send(int32_t s, const char* data, int32_t n);
// Sends until all n bytes went or a send gives 0 or less: bytes sent.
int32_t Sock_SendAll(int32_t s, const char* data, int32_t n);
// As Sock_SendAll, with a wait of at most `seconds` before each send.
int32_t Sock_SendTimeout(int32_t s, const char* data, int32_t n, uint32_t seconds);
// Formats into a buffer of kSockPrintfBuffer bytes (longer text is cut there)
// and hands the text, up to its first NUL, to one send: the send's result.
constexpr size_t kSockPrintfBuffer = 80008;
int32_t Sock_Printf(int32_t s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads one line: CR bytes are dropped, LF ends the line (not stored) and a
// NUL is written after it; at most `max` bytes are stored, and a line that
// fills them gets no NUL (the rest stays in the socket for the next call).
// Result: the line length; -1 a wait failed, -2 a wait timed out, -3 the
// receive failed or the peer closed before any byte of the line arrived (a
// peer that closes mid-line ends the read with what arrived).
int32_t Sock_ReadLine(int32_t s, char* buffer, int32_t max, uint32_t seconds);
// Sock_ReadLine into a string (grown as the bytes arrive; `line` is cleared
// first): the same results. For callers whose `max` is large.
int32_t Sock_ReadLineString(int32_t s, std::string* line, int32_t max, uint32_t seconds);
// As Sock_ReadLine, but LF bytes are dropped, CR ends the line (and "\r\n" is
// sent to the echo socket), and every stored byte is also sent to the echo
// socket.
int32_t Sock_ReadLineEcho(int32_t source, int32_t echo, char* buffer, int32_t max, uint32_t seconds);
// Waits at most `seconds` (0: not at all) before each byte: 0 when nothing
// came in time (even after bytes were stored; no NUL), -1 on a failed
// receive, else the line length with a NUL. When max bytes are stored and a
// further byte arrives, that byte is dropped, a NUL goes to buffer[max] and
// max is returned. With `echo` each byte is echoed on descriptor 0.
int32_t Sock_ReadLineLocalEcho(int32_t s, char* buffer, int32_t max, uint32_t seconds, bool echo);
// Sock_RecvTimeout into a string (appended to, grown as bytes arrive).
int32_t Sock_RecvTimeoutString(int32_t s, std::string* out, int32_t n, uint32_t seconds);
// Sock_Recv into a string (replaced; sized by what is there to read).
int32_t Sock_RecvString(int32_t s, std::string* out, int32_t n);

// ---- queries, lookups and options ----
// The peer's dotted address into `address` (16 bytes), and when `name` is
// given its host name (at most nameSize - 1 bytes): 0 success, 1 failure.
int32_t Sock_GetPeerAddress(int32_t s, char* name, size_t nameSize, char* address);
// The peer's address word, or 0xFFFFFFFF when the socket has no peer.
uint32_t Sock_GetPeerIPv4(int32_t s);
// Local and peer port in host order; 0 when the query fails.
uint16_t Sock_GetLocalPort(int32_t s);
uint16_t Sock_GetPeerPort(int32_t s);
// Reverse lookup of a dotted address: 0 and the name (at most size - 1
// bytes); 1 and "unknown" when nothing is found; 1 and `out` untouched when
// the text is no dotted address.
int32_t Sock_LookupHostName(char* out, size_t size, const char* dotted);
// The first IPv4 address of a host; 0 when the lookup fails.
uint32_t Sock_ResolveIPv4(const char* host);
// The address word of a dotted text (all ones when it does not parse).
uint32_t Sock_InetAddr(const char* dotted);
// "%d.%d.%d.%d" of the four bytes in memory order into out (16 bytes): its length.
int32_t Sock_FormatIPv4(uint32_t address, char* out);
// A zero flag makes the socket non-blocking, a non-zero one blocking; 0 or -1.
int32_t Sock_SetBlocking(int32_t s, int32_t flag);
int32_t Sock_SetBlockingMode(int32_t s, uint8_t flag);
int32_t Sock_SetLinger(int32_t s, uint16_t seconds);
// SO_SNDBUF, then SO_RCVBUF: the second call's result.
int32_t Sock_SetBufferSizes(int32_t s, int32_t receiveSize, int32_t sendSize);
// A socket on every local address and the port, listening with backlog 5;
// -1 no socket, -2 bind failed, -3 listen failed.
int32_t Sock_Listen(uint16_t port);
// Waits for and accepts a connection: the new socket or -1.
int32_t Sock_Accept(int32_t s);
// As Sock_Accept, with the peer's address word and port (host order); both
// 0 when it fails.
int32_t Sock_AcceptFrom(int32_t s, uint32_t* address, uint16_t* port);
