#include "net/tls_session.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/socket.h"
#include "platform/random.h"

struct TlsSession {
    mbedtls_net_context socket;  // the caller's descriptor; never closed here
    mbedtls_ctr_drbg_context random;
    mbedtls_entropy_context entropy;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config config;
    mbedtls_x509_crt caChain;
    uint32_t timeoutSeconds;  // 0: no limit
    int64_t deadlineMs;       // steady-clock end of the current operation; -1: none
    // Bytes taken from the socket and not yet given to the library: one
    // receive fetches many records at once (the library asks for each
    // record's header and body apart).
    unsigned char* ahead;
    size_t aheadPos, aheadEnd;
    // The end (0 or a library code) that a read met after it had bytes to
    // give: the next read gives it.
    bool endHeld;
    int32_t heldEnd;
};

namespace {

constexpr size_t kPersonalisationBytes = 15;
// Room of the read-ahead: several records of the largest size.
constexpr size_t kAheadBytes = 256 * 1024;
// A record's header: type, version (2 bytes), length (2 bytes).
constexpr size_t kRecordHeader = 5;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts the time-out of an operation, or of its next stretch after progress.
void ArmDeadline(TlsSession* s) {
    s->deadlineMs = s->timeoutSeconds == 0 ? -1 : NowMs() + int64_t(s->timeoutSeconds) * 1000;
}

// Waits until the socket is ready for `events` or the operation's time is
// up: 1 ready, 0 time-out, -1 a failed wait or a stop request.
int WaitOnSocket(TlsSession* s, uint16_t events) {
    int64_t left = -1;
    if (s->deadlineMs >= 0) {
        left = s->deadlineMs - NowMs();
        if (left <= 0) return 0;
    }
    PlatformPollEntry e{s->socket.fd, events, 0};
    const int32_t rc = Sock_Wait(&e, 1, left);
    return rc > 0 ? 1 : rc;
}

// The library's transport. Both ends try the socket first and wait only when
// it would block, so a socket in either mode works and no call blocks past
// the time-out. They never report want-read or want-write: a wait that ends
// without the socket being ready is a time-out or a failure.
template <typename Move>
int Transport(void* context, uint16_t events, int failed, Move move) {
    TlsSession* s = static_cast<TlsSession*>(context);
    for (;;) {
        const int64_t moved = move(s->socket.fd);
        if (moved >= 0) return int(moved);
        if (!PlatformSock_WouldBlock()) return failed;
        const int w = WaitOnSocket(s, events);
        if (w == 0) return MBEDTLS_ERR_SSL_TIMEOUT;
        if (w < 0) return failed;
    }
}

int SendCallback(void* context, const unsigned char* bytes, size_t length) {
    return Transport(context, PLATFORM_POLL_WRITE, MBEDTLS_ERR_NET_SEND_FAILED,
                     [&](int32_t fd) { return PlatformSock_Send(fd, bytes, length, true); });
}

// The library's receive: from the read-ahead, which one receive refills
// with what the socket holds (up to kAheadBytes) once it is used up.
int RecvCallback(void* context, unsigned char* buffer, size_t length) {
    TlsSession* s = static_cast<TlsSession*>(context);
    if (s->ahead == nullptr)
        return Transport(context, PLATFORM_POLL_READ, MBEDTLS_ERR_NET_RECV_FAILED,
                         [&](int32_t fd) { return PlatformSock_Recv(fd, buffer, length, PLATFORM_RECV_NOWAIT); });
    if (s->aheadPos == s->aheadEnd) {
        s->aheadPos = s->aheadEnd = 0;
        const int got = Transport(context, PLATFORM_POLL_READ, MBEDTLS_ERR_NET_RECV_FAILED, [&](int32_t fd) {
            return PlatformSock_Recv(fd, s->ahead, kAheadBytes, PLATFORM_RECV_NOWAIT);
        });
        if (got <= 0) return got;
        s->aheadEnd = size_t(got);
    }
    const size_t n = std::min(length, s->aheadEnd - s->aheadPos);
    std::memcpy(buffer, s->ahead + s->aheadPos, n);
    s->aheadPos += n;
    return int(n);
}

// Whether the read-ahead holds a whole record (which the library then reads
// without waiting).
bool WholeRecordAhead(const TlsSession* s) {
    const size_t held = s->aheadEnd - s->aheadPos;
    if (s->ahead == nullptr || held < kRecordHeader) return false;
    const unsigned char* h = s->ahead + s->aheadPos;
    return held >= kRecordHeader + (size_t(h[3]) << 8 | h[4]);
}

bool WantsRepeat(int rc) { return rc == MBEDTLS_ERR_SSL_WANT_READ || rc == MBEDTLS_ERR_SSL_WANT_WRITE; }

// Parses the CA certificates of the source (see TlsSession_Open). A positive
// result (some certificates of a bundle could not be read) is accepted.
bool LoadCAChain(mbedtls_x509_crt* chain, const char* source, int32_t length) {
    int rc;
    if (source == nullptr) {
        rc = mbedtls_x509_crt_parse_file(chain, TlsSession_CAFile());
    } else if (length == 0) {
        rc = mbedtls_x509_crt_parse_file(chain, source);
    } else if (length > 0) {
        // The library takes PEM text only with its terminating NUL counted;
        // text given by its length gets one.
        static constexpr char kBegin[] = "-----BEGIN CERTIFICATE-----";
        const bool pem = memmem(source, size_t(length), kBegin, sizeof kBegin - 1) != nullptr;
        if (pem && source[length - 1] != '\0') {
            std::string text(source, size_t(length));
            rc = mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(text.c_str()),
                                        text.size() + 1);
        } else {
            rc = mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(source), size_t(length));
        }
    } else {
        return false;
    }
    return rc >= 0;
}

// Seeds the generator, loads the CA chain, configures the connection and
// runs the handshake, on a zeroed and initialised session: false on any
// failure.
bool SetUpAndShake(TlsSession* s, int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                   const char* serverName) {
    unsigned char personal[kPersonalisationBytes];
    const bool seeded = TlsSession_RandomBytes(personal, sizeof personal) &&
                        mbedtls_ctr_drbg_seed(&s->random, mbedtls_entropy_func, &s->entropy, personal,
                                              sizeof personal) == 0;
    mbedtls_platform_zeroize(personal, sizeof personal);
    if (!seeded) return false;
    if (!LoadCAChain(&s->caChain, caSource, caLength)) return false;
    if (mbedtls_ssl_config_defaults(&s->config, client ? MBEDTLS_SSL_IS_CLIENT : MBEDTLS_SSL_IS_SERVER,
                                    MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return false;
    mbedtls_ssl_conf_authmode(&s->config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&s->config, &s->caChain, nullptr);
    mbedtls_ssl_conf_rng(&s->config, mbedtls_ctr_drbg_random, &s->random);
    if (mbedtls_ssl_setup(&s->ssl, &s->config) != 0) return false;
    if (mbedtls_ssl_set_hostname(&s->ssl, serverName) != 0) return false;
    s->socket.fd = socket;
    mbedtls_ssl_set_bio(&s->ssl, s, SendCallback, RecvCallback, nullptr);
    ArmDeadline(s);
    return mbedtls_ssl_handshake(&s->ssl) == 0;
}

}  // namespace

const char* TlsSession_CAFile() {
    const char* path = std::getenv(kTlsCAFileVariable);
    return path != nullptr ? path : kTlsDefaultCAFile;
}

bool TlsSession_RandomBytes(unsigned char* buffer, size_t count) { return Platform_RandomBytes(buffer, count); }

TlsSession* TlsSession_OpenTimeout(int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                                   const char* serverName, uint32_t seconds) {
    // Without a name the library would accept a certificate for any host.
    if (serverName == nullptr || serverName[0] == '\0' || socket < 0) return nullptr;
    TlsSession* s = new (std::nothrow) TlsSession;
    if (s == nullptr) return nullptr;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    mbedtls_net_init(&s->socket);
    mbedtls_ssl_init(&s->ssl);
    mbedtls_ssl_config_init(&s->config);
    mbedtls_x509_crt_init(&s->caChain);
    mbedtls_ctr_drbg_init(&s->random);
    mbedtls_entropy_init(&s->entropy);
    s->timeoutSeconds = seconds;
    s->deadlineMs = -1;
    // Without room for it the session reads the socket record by record.
    s->ahead = static_cast<unsigned char*>(std::malloc(kAheadBytes));
    if (!SetUpAndShake(s, socket, caSource, caLength, client, serverName)) {
        TlsSession_Free(s);
        return nullptr;
    }
    return s;
}

TlsSession* TlsSession_Open(int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                            const char* serverName) {
    return TlsSession_OpenTimeout(socket, caSource, caLength, client, serverName, 0);
}

void TlsSession_SetTimeout(TlsSession* session, uint32_t seconds) {
    if (session != nullptr) session->timeoutSeconds = seconds;
}

void TlsSession_Close(TlsSession* session) {
    if (session != nullptr) TlsSession_Free(session);
}

void TlsSession_Free(TlsSession* session) {
    if (session == nullptr) return;
    // The descriptor is the caller's: the library's release must close nothing.
    session->socket.fd = -1;
    mbedtls_net_free(&session->socket);
    // Each release wipes what it held (records, keys, the generator state).
    mbedtls_x509_crt_free(&session->caChain);
    mbedtls_ssl_free(&session->ssl);
    mbedtls_ssl_config_free(&session->config);
    mbedtls_ctr_drbg_free(&session->random);
    mbedtls_entropy_free(&session->entropy);
    if (session->ahead != nullptr) {
        mbedtls_platform_zeroize(session->ahead, kAheadBytes);
        std::free(session->ahead);
    }
    mbedtls_platform_zeroize(session, sizeof *session);
    delete session;
}

namespace {

// The loop of Write and Read: until `length` bytes moved, a library call per
// piece; want-read and want-write repeat it; anything else ends the loop.
// The time-out runs afresh after each piece.
template <typename Call>
int32_t MoveAll(TlsSession* s, int32_t length, Call call) {
    if (s == nullptr) return -1;
    int32_t done = 0;
    ArmDeadline(s);
    while (done < length) {
        const int rc = call(done);
        if (rc > 0) {
            done += rc;
            ArmDeadline(s);
        } else if (!WantsRepeat(rc)) {
            break;
        }
    }
    return done;
}

template <typename Call>
int32_t CallOnce(TlsSession* s, Call call) {
    if (s == nullptr) return -1;
    ArmDeadline(s);
    int rc;
    do {
        rc = call();
    } while (WantsRepeat(rc));
    return rc;
}

}  // namespace

int32_t TlsSession_Write(TlsSession* session, const char* bytes, int32_t length) {
    return MoveAll(session, length, [&](int32_t done) {
        return mbedtls_ssl_write(&session->ssl, reinterpret_cast<const unsigned char*>(bytes) + done,
                                 size_t(length - done));
    });
}

int32_t TlsSession_Read(TlsSession* session, char* buffer, int32_t length) {
    return MoveAll(session, length, [&](int32_t done) {
        return mbedtls_ssl_read(&session->ssl, reinterpret_cast<unsigned char*>(buffer) + done,
                                size_t(length - done));
    });
}

int32_t TlsSession_WriteOnce(TlsSession* session, const char* bytes, int32_t length) {
    return CallOnce(session, [&] {
        return mbedtls_ssl_write(&session->ssl, reinterpret_cast<const unsigned char*>(bytes),
                                 size_t(length > 0 ? length : 0));
    });
}

int32_t TlsSession_ReadOnce(TlsSession* session, char* buffer, int32_t length) {
    return CallOnce(session, [&] {
        return mbedtls_ssl_read(&session->ssl, reinterpret_cast<unsigned char*>(buffer),
                                size_t(length > 0 ? length : 0));
    });
}

int32_t TlsSession_ReadAvailable(TlsSession* session, char* buffer, int32_t length) {
    if (session != nullptr && session->endHeld) {
        session->endHeld = false;
        return session->heldEnd;
    }
    int32_t done = TlsSession_ReadOnce(session, buffer, length);
    // More records while they are there already: decrypted bytes left in the
    // library, or a whole record in the read-ahead.
    while (done > 0 && done < length &&
           (mbedtls_ssl_get_bytes_avail(&session->ssl) > 0 || WholeRecordAhead(session))) {
        const int32_t more = TlsSession_ReadOnce(session, buffer + done, length - done);
        if (more <= 0) {
            session->endHeld = true;
            session->heldEnd = more;
            break;
        }
        done += more;
    }
    return done;
}

bool TlsSession_IsClosed(int32_t result) {
    return result == 0 || result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || result == MBEDTLS_ERR_SSL_CONN_EOF;
}

int32_t TlsSession_Pending(const TlsSession* session) {
    if (session == nullptr) return 0;
    if (session->endHeld) return 1;  // the next read gives that end at once
    return int32_t(mbedtls_ssl_get_bytes_avail(&session->ssl) + (session->aheadEnd - session->aheadPos));
}
