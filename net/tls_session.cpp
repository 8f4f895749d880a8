// TLS is not built into this program yet: no session can be opened, so every
// https connection fails at its handshake. The other calls behave as they do
// without a session.
#include "net/tls_session.h"

TlsSession* TlsSession_Open(int32_t, const char*, int32_t, int32_t, const char*) { return nullptr; }
void TlsSession_Close(TlsSession*) {}
int32_t TlsSession_Write(TlsSession*, const char*, int32_t) { return -1; }
int32_t TlsSession_Read(TlsSession*, char*, int32_t) { return -1; }
int32_t TlsSession_WriteOnce(TlsSession*, const char*, int32_t) { return -1; }
int32_t TlsSession_ReadOnce(TlsSession*, char*, int32_t) { return -1; }
int32_t TlsSession_Pending(const TlsSession*) { return 0; }
