// TLS session: one TLS connection (mbed TLS) over a socket that the caller
// has connected (and, through a proxy, tunnelled). The session uses the
// socket but never closes it: its owner closes the socket itself, before or
// after releasing the session, and no close-notify alert is sent.
//
// Certificates: the server's chain must verify against the CA certificates
// and its certificate must carry the server name; an empty or missing server
// name is refused before anything is sent (the library would skip the name
// check without one). The CA certificates come from a PEM file named by the
// environment variable QVSCRIPT_CA_FILE (read on each open), by default the
// system bundle /etc/ssl/certs/ca-certificates.crt; none is built in.
//
// Waits: every wait on the socket runs through Sock_Wait (net/socket.h), so
// it releases the interpreter lock and, inside a SockWaitScope, ends when the
// script is asked to stop. A session keeps a time-out in whole seconds (0: no
// limit). The handshake as a whole ends within it; a read or write ends when
// no application byte has moved for that long (a peer that sends only
// records without data, or trickles a record, cannot hold it longer).
//
// Readiness: the session takes what the socket holds into a read-ahead of
// its own (many records per receive), and bytes of a record that a short read
// left behind sit inside the session too; neither makes the socket readable.
// A caller that waits for readiness before reading asks TlsSession_Pending
// first and waits on the socket only when it gives 0.
//
// Versions: TLS 1.2 at least; the setting QVSCRIPT_TLS_MIN_VERSION ("1.0" or
// "1.1", read on each open) lowers the minimum. mbed TLS 2.28 speaks no TLS
// 1.3, so 1.2 is also the most.
//
// The end of the stream: the peer's close alert, or the socket's end at a
// record boundary without one, is the peer's close (TlsSession_IsClosed). A
// socket that ends inside a record (its header or body partly received, in
// the session or in the library) is cut: the read gives a failed receive
// (MBEDTLS_ERR_NET_RECV_FAILED), as any receive that fails.
//
// Reading: with a TLS 1.2 AES-GCM suite on a CPU with AES-NI and PCLMULQDQ,
// the session deciphers application records itself (the library's GCM is
// several times slower); every other record, and any record that does not
// check out, goes to the library, so the results are the library's.
//
// Results of the library calls that the Once forms pass on are mbed TLS
// error codes (negative); the other operations give byte counts.
#pragma once

#include <cstddef>
#include <cstdint>

struct TlsSession;

// The setting that names the CA certificate file, and its default.
constexpr const char* kTlsCAFileVariable = "QVSCRIPT_CA_FILE";
constexpr const char* kTlsDefaultCAFile = "/etc/ssl/certs/ca-certificates.crt";
// The CA certificate file of the setting: the variable's value when it is
// set (also when empty: a file that cannot be read makes every open fail),
// else the default.
const char* TlsSession_CAFile();

// The setting that lowers the least protocol version, and the least minor
// version of the setting (mbed TLS's numbering: 1 TLS 1.0, 2 TLS 1.1, 3 TLS
// 1.2): "1.0" and "1.1" lower it, anything else (or no setting) gives 3.
constexpr const char* kTlsMinVersionVariable = "QVSCRIPT_TLS_MIN_VERSION";
int TlsSession_MinMinorVersion();

// A new session after a completed handshake, or none. `caSource` none: the CA
// certificate file of the setting; `caLength` above 0: certificate data (PEM
// or DER) of that length in memory; `caLength` 0: the name of a certificate
// file. `client` non-zero makes this the client end (the server end has no
// certificate of its own to offer, so its handshakes fail). `serverName` is
// the host the server's certificate must name. Without a time-out: the
// handshake's waits have no limit.
TlsSession* TlsSession_Open(int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                            const char* serverName);
// As TlsSession_Open, with the handshake ended within `seconds` (0: no limit);
// the session keeps the time-out for its reads and writes.
TlsSession* TlsSession_OpenTimeout(int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                                   const char* serverName, uint32_t seconds);
// Changes the time-out of later reads and writes (0: no limit).
void TlsSession_SetTimeout(TlsSession* session, uint32_t seconds);

// Releases a session (none does nothing). The socket stays open.
void TlsSession_Close(TlsSession* session);
// Releases the library state and the record; keys and buffers are wiped.
void TlsSession_Free(TlsSession* session);

// Writes all `length` bytes: the length, or fewer when the library reports an
// error, the peer goes or the time-out passes; -1 without a session.
int32_t TlsSession_Write(TlsSession* session, const char* bytes, int32_t length);
// Reads until `length` bytes arrived: the length, or fewer when the peer ends
// the connection, the library reports an error or the time-out passes; -1
// without a session.
int32_t TlsSession_Read(TlsSession* session, char* buffer, int32_t length);
// One library write or read (repeated only while the library asks to): its
// result, bytes, 0 or a negative library code; -1 without a session.
int32_t TlsSession_WriteOnce(TlsSession* session, const char* bytes, int32_t length);
int32_t TlsSession_ReadOnce(TlsSession* session, char* buffer, int32_t length);

// TlsSession_ReadOnce, then more records as long as they are in the session
// already (no further wait): the bytes read, or the first call's result.
int32_t TlsSession_ReadAvailable(TlsSession* session, char* buffer, int32_t length);

// Whether a result of TlsSession_ReadOnce is the peer's end of the
// connection: its close alert, or the socket closed without one at a record
// boundary (a socket that ends inside a record is a failed receive).
bool TlsSession_IsClosed(int32_t result);

// Bytes waiting inside the session (decrypted, or taken from the socket and
// not yet decrypted): a read then needs no readiness wait on the socket, and
// waits (within the time-out) only for the rest of a record; also above 0
// when the next read gives at once the end that a read of several records met
// behind its bytes. 0 without a session.
int32_t TlsSession_Pending(const TlsSession* session);

// Allows (1) or forbids (0) the session's own decryption of application
// records in sessions that reach a record boundary later (tests and
// benchmarks compare the two); returns whether it is in use then.
int TlsSession_SetOwnDecryption(int enabled);
// The application records the session deciphered itself so far.
int64_t TlsSession_OwnRecords(const TlsSession* session);

// Fills `count` bytes from the operating system's random source (the
// personalisation of the session's random generator); it leaves the script's
// `rand` sequence alone. False when the source cannot be read.
bool TlsSession_RandomBytes(unsigned char* buffer, size_t count);
