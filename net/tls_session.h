// TLS sessions over a connected socket, for the HTTP client's https
// connections. The session never closes its socket: the client closes the
// socket first and then releases the session.
#pragma once

#include <cstdint>

struct TlsSession;

// A new session after a completed handshake on `socket`, or null. CA source
// null: the CA certificate file setting; with caLength > 0: certificate data
// in memory; with caLength 0: the name of a certificate file. clientFlag set:
// the client end. serverName: the host the server's certificate must name.
TlsSession* TlsSession_Open(int32_t socket, const char* caSource, int32_t caLength, int32_t clientFlag,
                            const char* serverName);
// Releases a session; null is allowed.
void TlsSession_Close(TlsSession* session);
// Writes or reads until all `length` bytes moved, the peer ended the
// connection or the library failed: the bytes moved; -1 without a session.
int32_t TlsSession_Write(TlsSession* session, const char* bytes, int32_t length);
int32_t TlsSession_Read(TlsSession* session, char* buffer, int32_t length);
// One library write or read: bytes, 0 at the peer's close, or the library's
// negative code; -1 without a session.
int32_t TlsSession_WriteOnce(TlsSession* session, const char* bytes, int32_t length);
int32_t TlsSession_ReadOnce(TlsSession* session, char* buffer, int32_t length);
// Decrypted bytes the session holds that a read gives without waiting on the
// socket (a readiness wait on the socket does not see them); 0 without a
// session.
int32_t TlsSession_Pending(const TlsSession* session);
