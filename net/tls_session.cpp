#include "net/tls_session.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/ssl.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <mbedtls/version.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "crypto/primitives/aes_gcm.h"
#include "net/socket.h"
#include "platform/random.h"

// Reading application data without the library (see "Own decryption" below)
// needs the key block, which mbed TLS 2.28 exports, and the record-layer
// fields of its context, whose meaning is that of the 2.28 branch.
#if defined(MBEDTLS_SSL_EXPORT_KEYS) && MBEDTLS_VERSION_NUMBER >= 0x021C0000 && MBEDTLS_VERSION_NUMBER < 0x021D0000
#define QV_TLS_OWN_RECORDS 1
#else
#define QV_TLS_OWN_RECORDS 0
#endif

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

    // Own decryption (see below). The server's write key and salt, when the
    // handshake exported them for an AES-GCM suite of TLS 1.2.
    AesGcmContext readKey;
    uint8_t readSalt[4];
    bool keyed;
    bool own;               // application records are read here, not by the library
    bool ownRefused;        // a record failed here: the library reads to the end
    uint64_t readSequence;  // the next record's sequence number while `own`
    int64_t ownRecords;     // records deciphered here in all
    // Plaintext of the current record, deciphered in place in the read-ahead.
    size_t plainPos, plainEnd;
    // A receive result that ended a read here, for the library's next receive.
    bool recvHeld;
    int heldRecv;
    // The records of the stream as the library received them: the header
    // bytes of the next one, what is left of the current one, and how many
    // ended since the peer's last change-cipher-spec record.
    uint8_t libHeader[5];
    size_t libHeaderGot, libBodyLeft;
    uint64_t libRecordsSinceChange;
};

namespace {

constexpr size_t kPersonalisationBytes = 15;
// Room of the read-ahead: several records of the largest size.
constexpr size_t kAheadBytes = 256 * 1024;
// A record's header: type, version (2 bytes), length (2 bytes).
constexpr size_t kRecordHeader = 5;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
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
template <typename Move> int Transport(void* context, uint16_t events, int failed, Move move) {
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

// One receive into the read-ahead after its end: the bytes, 0 at the peer's
// close, or a library code (time-out, failure).
int ReceiveAhead(TlsSession* s) {
    const int got = Transport(s, PLATFORM_POLL_READ, MBEDTLS_ERR_NET_RECV_FAILED, [&](int32_t fd) {
        return PlatformSock_Recv(fd, s->ahead + s->aheadEnd, kAheadBytes - s->aheadEnd, PLATFORM_RECV_NOWAIT);
    });
    if (got > 0) s->aheadEnd += size_t(got);
    return got;
}

// Follows the record framing of the bytes the library receives, so that a
// hand-over can prove the library stands between two records.
void TrackLibraryRecords(TlsSession* s, const unsigned char* p, size_t n) {
    while (n > 0) {
        if (s->libBodyLeft > 0) {
            const size_t k = std::min(n, s->libBodyLeft);
            s->libBodyLeft -= k;
            p += k;
            n -= k;
        } else {
            const size_t k = std::min(n, kRecordHeader - s->libHeaderGot);
            std::memcpy(s->libHeader + s->libHeaderGot, p, k);
            s->libHeaderGot += k;
            p += k;
            n -= k;
            if (s->libHeaderGot < kRecordHeader) break;
            s->libHeaderGot = 0;
            s->libBodyLeft = size_t(s->libHeader[3]) << 8 | s->libHeader[4];
        }
        if (s->libHeaderGot == 0 && s->libBodyLeft == 0) {
            // A record ended: the peer's change-cipher-spec starts the count.
            s->libRecordsSinceChange =
                s->libHeader[0] == MBEDTLS_SSL_MSG_CHANGE_CIPHER_SPEC ? 0 : s->libRecordsSinceChange + 1;
        }
    }
}

// A receive that ended (0) while the library stands inside a record (its
// header or body only partly received) is a cut stream, not the peer's
// close: the library gets a failed receive. At a record boundary the end
// stays the end.
int EndOrCut(const TlsSession* s, int got) {
    return got == 0 && (s->libHeaderGot != 0 || s->libBodyLeft != 0) ? MBEDTLS_ERR_NET_RECV_FAILED : got;
}

// The library's receive: from the read-ahead, which one receive refills
// with what the socket holds (up to kAheadBytes) once it is used up.
int RecvCallback(void* context, unsigned char* buffer, size_t length) {
    TlsSession* s = static_cast<TlsSession*>(context);
    if (s->ahead == nullptr) {
        const int got = Transport(context, PLATFORM_POLL_READ, MBEDTLS_ERR_NET_RECV_FAILED, [&](int32_t fd) {
            return PlatformSock_Recv(fd, buffer, length, PLATFORM_RECV_NOWAIT);
        });
        if (got > 0) TrackLibraryRecords(s, buffer, size_t(got));
        return EndOrCut(s, got);
    }
    if (s->aheadPos == s->aheadEnd) {
        s->aheadPos = s->aheadEnd = 0;
        if (s->recvHeld) {
            s->recvHeld = false;
            return EndOrCut(s, s->heldRecv);
        }
        const int got = ReceiveAhead(s);
        if (got <= 0) return EndOrCut(s, got);
    }
    const size_t n = std::min(length, s->aheadEnd - s->aheadPos);
    std::memcpy(buffer, s->ahead + s->aheadPos, n);
    TrackLibraryRecords(s, buffer, n);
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
            rc = mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);
        } else {
            rc = mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char*>(source), size_t(length));
        }
    } else {
        return false;
    }
    return rc >= 0;
}

// ---- Own decryption ----
//
// mbed TLS 2.28 deciphers AES-GCM one 16-byte block per call, a few times
// slower than the CPU allows. For a TLS 1.2 AES-GCM suite the client reads
// application records itself: the handshake exports the key block; once a
// library read has consumed a whole application record (no data, no partial
// record and no handshake message left in the library, and the library's
// stream position at a record boundary), the session takes each record from
// the read-ahead, checks its tag (AAD: sequence number, type, version,
// length; nonce: the server's salt and the record's explicit part) and
// deciphers it in place or straight into the caller's buffer. Anything else
// (another record type or version, a length out of range, a tag that does
// not match) goes back to the library untouched: its read counter is set to
// the next sequence number and it reads the record itself, so alerts,
// renegotiation requests, bad records and the end of the stream give the
// library's own results. A receive that ends or fails is handed over the
// same way (the library's next receive gets its result; an end inside a
// record reaches it as a failed receive, see EndOrCut). Writes never leave
// the library.

std::atomic<bool> gOwnDecryption{true};

#if QV_TLS_OWN_RECORDS
// The key block of a handshake (RFC 5246 6.3): client MAC key, server MAC
// key, client key, server key, client IV, server IV. An AES-GCM suite has no
// MAC keys and a 4-byte implicit IV (salt).
int ExportKeys(void* context, const unsigned char*, const unsigned char* block, size_t macLength, size_t keyLength,
               size_t ivLength, const unsigned char*, const unsigned char*, mbedtls_tls_prf_types) {
    TlsSession* s = static_cast<TlsSession*>(context);
    AesGcm_Wipe(&s->readKey);
    s->keyed = false;
    if (macLength == 0 && ivLength == sizeof s->readSalt && (keyLength == 16 || keyLength == 32) &&
        AesGcm_SetKey(&s->readKey, block + keyLength, int(keyLength)) == 1) {
        std::memcpy(s->readSalt, block + 2 * keyLength + ivLength, sizeof s->readSalt);
        s->keyed = true;
    }
    return 0;
}
#endif

// After the handshake: keeps the exported key only for a TLS 1.2 AES-GCM
// suite of that key's size.
void KeepKeyForSuite(TlsSession* s) {
    if (!s->keyed) return;
    const mbedtls_ssl_ciphersuite_t* suite = mbedtls_ssl_ciphersuite_from_string(mbedtls_ssl_get_ciphersuite(&s->ssl));
    const int keyBits = s->readKey.aes.rounds == 10 ? 128 : s->readKey.aes.rounds == 14 ? 256 : 0;
    const bool gcm = suite != nullptr && ((suite->cipher == MBEDTLS_CIPHER_AES_128_GCM && keyBits == 128) ||
                                          (suite->cipher == MBEDTLS_CIPHER_AES_256_GCM && keyBits == 256));
    if (!gcm || std::strcmp(mbedtls_ssl_get_version(&s->ssl), "TLSv1.2") != 0) {
        AesGcm_Wipe(&s->readKey);
        s->keyed = false;
    }
}

// Takes application records over from the library where it stands between
// two records with nothing of them left (see above).
void TakeOver(TlsSession* s) {
#if QV_TLS_OWN_RECORDS
    if (!s->keyed || s->own || s->ownRefused || s->ahead == nullptr || !gOwnDecryption.load(std::memory_order_relaxed))
        return;
    const mbedtls_ssl_context& l = s->ssl;
    if (l.state != MBEDTLS_SSL_HANDSHAKE_OVER || l.in_msgtype != MBEDTLS_SSL_MSG_APPLICATION_DATA ||
        l.in_offt != nullptr || l.in_msglen != 0 || l.in_left != 0 || l.in_hslen != 0 || l.keep_current_message != 0)
        return;
    if (s->libHeaderGot != 0 || s->libBodyLeft != 0) return;
    uint64_t counter = 0;
    for (int i = 0; i < 8; ++i) counter = counter << 8 | l.in_ctr[i];
    // The library's counter agrees with the records it was seen to read.
    if (counter != s->libRecordsSinceChange) return;
    s->readSequence = counter;
    s->own = true;
#else
    (void)s;
#endif
}

// Gives the records back to the library at a record boundary: its read
// counter becomes the next sequence number, as if it had read the records
// itself. (Its count of consecutive empty records stays 0: the library's
// last record had data, and so had every record read here.)
void HandOver(TlsSession* s) {
#if QV_TLS_OWN_RECORDS
    for (int i = 0; i < 8; ++i) s->ssl.in_ctr[i] = uint8_t(s->readSequence >> (56 - 8 * i));
    s->libHeaderGot = s->libBodyLeft = 0;
    s->libRecordsSinceChange = s->readSequence;
#endif
    s->own = false;
}

// A library read; application records go back to the session when the
// library is done with one.
int LibraryRead(TlsSession* s, unsigned char* buffer, size_t length) {
    const int rc = mbedtls_ssl_read(&s->ssl, buffer, length);
    if (rc > 0) TakeOver(s);
    return rc;
}

// The longest application record taken here: explicit nonce, the most
// plaintext the library takes, tag.
constexpr size_t kGcmNonce = 8, kGcmTag = 16;
constexpr size_t kOwnRecordMost = kGcmNonce + MBEDTLS_SSL_IN_CONTENT_LEN + kGcmTag;
// Room kept after the read-ahead's end for a receive: below it, the bytes
// held move to the front first.
constexpr size_t kReceiveRoom = 2 * (kRecordHeader + kOwnRecordMost);
static_assert(kAheadBytes >= 2 * kReceiveRoom, "the read-ahead holds several records");

// One read of application data while the session reads records itself: as
// mbedtls_ssl_read, bytes of one record (at most `length`), or the library's
// result for what the session hands over.
int OwnRead(TlsSession* s, unsigned char* buffer, size_t length) {
    if (s->plainPos < s->plainEnd) {
        const size_t n = std::min(length, s->plainEnd - s->plainPos);
        std::memcpy(buffer, s->ahead + s->plainPos, n);
        s->plainPos += n;
        return int(n);
    }
    for (;;) {
        const size_t held = s->aheadEnd - s->aheadPos;
        if (held >= kRecordHeader) {
            unsigned char* h = s->ahead + s->aheadPos;
            const size_t body = size_t(h[3]) << 8 | h[4];
            // Application data of TLS 1.2 with at least one byte: anything
            // else is the library's.
            if (h[0] != MBEDTLS_SSL_MSG_APPLICATION_DATA || h[1] != MBEDTLS_SSL_MAJOR_VERSION_3 ||
                h[2] != MBEDTLS_SSL_MINOR_VERSION_3 || body <= kGcmNonce + kGcmTag || body > kOwnRecordMost)
                break;
            if (held >= kRecordHeader + body) {
                const size_t plain = body - kGcmNonce - kGcmTag;
                uint8_t nonce[12], aad[13];
                std::memcpy(nonce, s->readSalt, 4);
                std::memcpy(nonce + 4, h + kRecordHeader, kGcmNonce);
                for (int i = 0; i < 8; ++i) aad[i] = uint8_t(s->readSequence >> (56 - 8 * i));
                std::memcpy(aad + 8, h, 3);
                aad[11] = uint8_t(plain >> 8);
                aad[12] = uint8_t(plain);
                unsigned char* cipher = h + kRecordHeader + kGcmNonce;
                // Straight into the caller's buffer when the record fits.
                unsigned char* out = length >= plain ? buffer : cipher;
                if (!AesGcm_Decrypt(&s->readKey, nonce, sizeof nonce, aad, sizeof aad, cipher, plain, out,
                                    cipher + plain)) {
                    // The record is still whole: the library decides.
                    s->ownRefused = true;
                    break;
                }
                ++s->readSequence;
                ++s->ownRecords;
                s->aheadPos += kRecordHeader + body;
                if (out == buffer) return int(plain);
                s->plainPos = size_t(cipher - s->ahead);
                s->plainEnd = s->plainPos + plain;
                const size_t n = std::min(length, plain);
                std::memcpy(buffer, cipher, n);
                s->plainPos += n;
                return int(n);
            }
        }
        // More of the record is needed.
        if (s->aheadPos == s->aheadEnd) {
            s->aheadPos = s->aheadEnd = 0;
        } else if (kAheadBytes - s->aheadEnd < kReceiveRoom) {
            std::memmove(s->ahead, s->ahead + s->aheadPos, held);
            s->aheadPos = 0;
            s->aheadEnd = held;
        }
        const int got = ReceiveAhead(s);
        if (got <= 0) {
            s->recvHeld = true;
            s->heldRecv = got;
            break;
        }
    }
    HandOver(s);
    return LibraryRead(s, buffer, length);
}

// One read of application data, by the session or by the library.
int ReadRecords(TlsSession* s, unsigned char* buffer, size_t length) {
    return s->own ? OwnRead(s, buffer, length) : LibraryRead(s, buffer, length);
}

// Whether a read gives bytes without a wait.
bool DataWaiting(const TlsSession* s) {
    return s->plainPos < s->plainEnd || mbedtls_ssl_get_bytes_avail(&s->ssl) > 0 || WholeRecordAhead(s);
}

// Seeds the generator, loads the CA chain, configures the connection and
// runs the handshake, on a zeroed and initialised session: false on any
// failure.
bool SetUpAndShake(TlsSession* s, int32_t socket, const char* caSource, int32_t caLength, int32_t client,
                   const char* serverName) {
    unsigned char personal[kPersonalisationBytes];
    const bool seeded =
        TlsSession_RandomBytes(personal, sizeof personal) &&
        mbedtls_ctr_drbg_seed(&s->random, mbedtls_entropy_func, &s->entropy, personal, sizeof personal) == 0;
    mbedtls_platform_zeroize(personal, sizeof personal);
    if (!seeded) return false;
    if (!LoadCAChain(&s->caChain, caSource, caLength)) return false;
    if (mbedtls_ssl_config_defaults(&s->config, client ? MBEDTLS_SSL_IS_CLIENT : MBEDTLS_SSL_IS_SERVER,
                                    MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return false;
    mbedtls_ssl_conf_min_version(&s->config, MBEDTLS_SSL_MAJOR_VERSION_3, TlsSession_MinMinorVersion());
    mbedtls_ssl_conf_authmode(&s->config, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&s->config, &s->caChain, nullptr);
    mbedtls_ssl_conf_rng(&s->config, mbedtls_ctr_drbg_random, &s->random);
#if QV_TLS_OWN_RECORDS
    if (client) mbedtls_ssl_conf_export_keys_ext_cb(&s->config, ExportKeys, s);
#endif
    if (mbedtls_ssl_setup(&s->ssl, &s->config) != 0) return false;
    if (mbedtls_ssl_set_hostname(&s->ssl, serverName) != 0) return false;
    s->socket.fd = socket;
    mbedtls_ssl_set_bio(&s->ssl, s, SendCallback, RecvCallback, nullptr);
    ArmDeadline(s);
    if (mbedtls_ssl_handshake(&s->ssl) != 0) return false;
    KeepKeyForSuite(s);
    return true;
}

}  // namespace

const char* TlsSession_CAFile() {
    const char* path = std::getenv(kTlsCAFileVariable);
    return path != nullptr ? path : kTlsDefaultCAFile;
}

int TlsSession_MinMinorVersion() {
    const char* text = std::getenv(kTlsMinVersionVariable);
    if (text != nullptr && std::strcmp(text, "1.0") == 0) return MBEDTLS_SSL_MINOR_VERSION_1;
    if (text != nullptr && std::strcmp(text, "1.1") == 0) return MBEDTLS_SSL_MINOR_VERSION_2;
    return MBEDTLS_SSL_MINOR_VERSION_3;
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
    AesGcm_Wipe(&session->readKey);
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
template <typename Call> int32_t MoveAll(TlsSession* s, int32_t length, Call call) {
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

template <typename Call> int32_t CallOnce(TlsSession* s, Call call) {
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
        return ReadRecords(session, reinterpret_cast<unsigned char*>(buffer) + done, size_t(length - done));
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
        return ReadRecords(session, reinterpret_cast<unsigned char*>(buffer), size_t(length > 0 ? length : 0));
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
    while (done > 0 && done < length && DataWaiting(session)) {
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
    return int32_t(mbedtls_ssl_get_bytes_avail(&session->ssl) + (session->plainEnd - session->plainPos) +
                   (session->aheadEnd - session->aheadPos));
}

int TlsSession_SetOwnDecryption(int enabled) {
    gOwnDecryption.store(enabled != 0, std::memory_order_relaxed);
    return QV_TLS_OWN_RECORDS && enabled != 0 && AesGcm_Available() ? 1 : 0;
}

int64_t TlsSession_OwnRecords(const TlsSession* session) { return session != nullptr ? session->ownRecords : 0; }
