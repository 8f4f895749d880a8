#include "net/ftp_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "builtins/pattern.h"
#include "host/filesys.h"
#include "net/socket.h"
#include "numeric/intparse.h"

namespace {

constexpr const char* kAnonymousUser = "anonymous";
constexpr const char* kPassivePattern = "\\(([0-9]+),([0-9]+),([0-9]+),([0-9]+),([0-9]+),([0-9]+)\\)";
// Preliminary replies read after a data command before the reply ends the
// wait regardless (a server that sends them without end is refused).
constexpr int32_t kMostPreliminaryReplies = 64;
// Bytes asked of the control connection per receive.
constexpr size_t kControlChunk = 4096;

using Clock = std::chrono::steady_clock;

// Seconds of a wait: negative time-outs count as the default of 5.
uint32_t WaitSeconds(int32_t seconds) { return seconds < 0 ? 5u : uint32_t(seconds); }

bool Connected(const FTPClient* c) { return c->control < -4 || c->control > -1; }
bool HasPassiveAddress(const FTPClient* c) {
    return c->dataPort != 0 && (c->dataAddress[0] | c->dataAddress[1] | c->dataAddress[2] | c->dataAddress[3]) != 0;
}
bool Is2xx(int32_t code) { return code >= 200 && code <= 299; }
bool Is3xx(int32_t code) { return code >= 300 && code <= 399; }

// The anonymous password setting: the variable's value when it is set to a
// text that may go into a command, else the built-in one.
const char* AnonPasswordSetting() {
    const char* value = std::getenv(kFtpAnonPasswordVariable);
    if (value && *value && Ftp_IsCommandSafe(value, std::strlen(value))) return value;
    return kFtpAnonPasswordDefault;
}

// Replaces an owned-or-constant text with a copy of `text`: 1, or 0 (and an
// empty text) for a null or empty text or a failed copy.
int32_t SetText(const char** field, bool* owned, const char* text) {
    if (*owned) std::free(const_cast<char*>(*field));
    *field = "";
    *owned = false;
    if (!text || !*text) return 0;
    char* copy = strdup(text);
    if (!copy) return 0;
    *field = copy;
    *owned = true;
    return 1;
}

bool PathSafe(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    return n <= size_t(kFtpPathLimit) && Ftp_IsCommandSafe(path ? path : "", n);
}

// Sends one command line (the text and a LF) on the control connection.
void SendLine(FTPClient* c, const std::string& text) {
    std::string line = text;
    line += '\n';
    Sock_SendTimeout(c->control, line.data(), int32_t(line.size()), WaitSeconds(c->timeout));
}

void CloseControl(FTPClient* c) {
    if (Connected(c)) PlatformSock_Close(c->control);
    c->control = -4;
    c->pending.clear();
}

// Milliseconds left before the deadline (-1: no deadline), 0 once it passed.
int64_t MsLeft(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? left : 0;
}

// Reads one line of the control connection into `line` (kFtpReplyText bytes):
// CR bytes are dropped, LF ends the line; the first kFtpReplyText - 1 bytes
// are kept and the rest of a longer line is read and dropped. *budget counts
// down the bytes the reply may still use. The kept length; -2 when no line
// came in time, the connection failed or closed before any byte of the line,
// or the budget ran out.
int32_t ReadControlLine(FTPClient* c, bool limited, Clock::time_point deadline, int64_t* budget, char* line) {
    int32_t kept = 0;
    bool any = false;
    for (;;) {
        if (!c->pending.empty()) {
            const char* p = c->pending.data();
            const size_t n = c->pending.size();
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
            const size_t run = lf ? size_t(lf - p) : n;
            for (size_t i = 0; i < run && kept < kFtpReplyText - 1; ++i)
                if (p[i] != '\r') line[kept++] = p[i];
            const size_t used = lf ? run + 1 : n;
            c->pending.erase(0, used);
            any = true;
            *budget -= int64_t(used);
            if (*budget < 0) return -2;
            if (lf) {
                line[kept] = 0;
                return kept;
            }
        }
        const int64_t left = MsLeft(limited, deadline);
        if (left == 0) return -2;
        PlatformPollEntry e{c->control, PLATFORM_POLL_READ, 0};
        if (Sock_Wait(&e, 1, left) <= 0 || (e.ready & PLATFORM_POLL_INVALID)) return -2;
        char chunk[kControlChunk];
        const int64_t got = PlatformSock_Recv(c->control, chunk, sizeof chunk, PLATFORM_RECV_NOWAIT);
        if (got < 0 && PlatformSock_WouldBlock()) continue;
        if (got <= 0) {
            // The server closed: what came of the line is the line.
            if (!any) return -2;
            line[kept] = 0;
            return kept;
        }
        c->pending.append(chunk, size_t(got));
    }
}

// The number in the first three characters of a reply line (up to the first
// character that is not a digit).
int32_t ReplyCode(const char* line) {
    int32_t code = 0;
    for (int i = 0; i < 3 && line[i] >= '0' && line[i] <= '9'; ++i) code = code * 10 + (line[i] - '0');
    return code;
}

// A passive reply's address: the six numbers of the pattern, each of at most
// three digits and at most 255. A reply that matches with any other numbers
// is refused: the address and port are cleared.
void TakePassiveAddress(FTPClient* c, const char* line, int32_t length) {
    if (!c->passive || Pattern_Exec(c->passive, line, length, 0, 0) != 7) return;
    int32_t numbers[6];
    bool valid = true;
    for (int32_t g = 1; g <= 6; ++g) {
        int32_t start = 0, end = 0;
        Pattern_GetGroupRange(c->passive, g, &start, &end);
        numbers[g - 1] = 0;
        if (end - start < 1 || end - start > 3) {
            valid = false;
            continue;
        }
        for (int32_t i = start; i < end; ++i) numbers[g - 1] = numbers[g - 1] * 10 + (line[i] - '0');
        if (numbers[g - 1] > 255) valid = false;
    }
    std::memset(c->dataAddress, 0, sizeof c->dataAddress);
    c->dataPort = 0;
    if (!valid) return;
    for (int i = 0; i < 4; ++i) c->dataAddress[i] = uint8_t(numbers[i]);
    c->dataPort = uint16_t(numbers[4] * 256 + numbers[5]);
    Net_Trace(c->verbose, "Makes data connection = %d,%d,%d,%d,%d,%d(%d)\n", numbers[0], numbers[1], numbers[2],
              numbers[3], numbers[4], numbers[5], c->dataPort);
}

// One step of the login: sends the command and reads its reply, which must
// be of the accepted kind. 0; else the connection is ended and the result is
// the failed read's code or -4.
int32_t LoginStep(FTPClient* c, const char* trace, const char* keyword, const char* text, bool (*accepted)(int32_t)) {
    Net_Trace(c->verbose, "%s", trace);
    SendLine(c, std::string(keyword) + text);
    int32_t r = FTPClient_ReadReply(c, -1);
    if (r == 0 && !accepted(c->replyCode)) {
        Net_Trace(c->verbose, "Reply code is not valid.\n");
        r = -4;
    }
    if (r != 0) FTPClient_Quit(c);
    return r;
}

// Reads one reply (lines up to one whose fourth character is a blank) as
// FTPClient_ReadReply does, without ending the connection on failure.
int32_t ReadReplyLines(FTPClient* c, int32_t seconds) {
    if (!Connected(c)) return -2;
    c->replyCode = 0;
    if (seconds == -1) seconds = c->timeout;
    const uint32_t wait = WaitSeconds(seconds);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wait);
    int64_t budget = kFtpReplyLimit;
    char line[kFtpReplyText];
    int32_t n;
    for (;;) {
        n = ReadControlLine(c, wait > 0, deadline, &budget, line);
        if (n < 0) return -2;
        if (n == 0) return -3;
        std::memcpy(c->replyText, line, size_t(n) + 1);
        if (n >= 4 && line[3] == ' ') break;
    }
    c->replyCode = ReplyCode(line);
    TakePassiveAddress(c, line, n);
    return 0;
}

// The connection rule of the remote operations: a client that is not
// connected connects and logs in for the operation and quits at its end.
class Session {
public:
    explicit Session(FTPClient* c) : c_(c) {}
    ~Session() { End(); }
    int32_t Open() {
        if (Connected(c_)) return 0;
        int32_t r = FTPClient_Connect(c_, c_->timeout);
        if (r == 0) r = FTPClient_Login(c_);
        owned_ = r == 0;
        return r;
    }
    void End() {
        if (owned_) FTPClient_Quit(c_);
        owned_ = false;
    }

private:
    FTPClient* c_;
    bool owned_ = false;
};

// CWD (0), or "TYPE I" and SIZE (the size); a non-2xx reply gives -5.
int64_t PathCommand(FTPClient* c, const char* keyword, const char* path, bool size) {
    if (!PathSafe(path)) return -7;
    Session session(c);
    int32_t r = session.Open();
    if (r != 0) return r;
    if (size && (r = FTPClient_SendCommand(c, "TYPE I")) != 0) return r;
    std::string command = keyword;
    command += ' ';
    command += path ? path : "";
    if ((r = FTPClient_SendCommand(c, command.c_str())) != 0) return r;
    if (!Is2xx(c->replyCode)) {
        Net_Trace(c->verbose, "reply code is not valid.\n");
        return -5;
    }
    return size ? StrUtil_ParseInt64(c->replyText + 4, 0, 10) : 0;
}

// The client's default record when it collects a download into memory
// (the default sink in buffer mode), else null.
TransferSink* DirectRecord(FTPClient* c) {
    TransferSink* r = c->record;
    return r && c->sink == FTPClient_SinkWrite && c->sinkContext == r && !r->toFile ? r : nullptr;
}

// How the data loop ended, beyond its total.
struct DataEnd {
    bool finalReply = false;  // the data command's last reply was read during the transfer
    bool stalled = false;     // a wait ended without the data ending (time-out, failure, stop)
    bool dataEnded = false;   // the data ended normally: the server closed it (download) or
                              // the source had no more (upload)
    bool refused = false;     // the sink refused a piece
};

// The data loop. With `end` it also watches the control connection: a reply
// that arrives there meanwhile is read, and one that is no 1xx is the data
// command's last reply; a refusal (4xx, 5xx) ends the transfer at once. With
// `end` the sink gets no end call here: whether the transfer was whole is
// known only from the last reply (the caller makes the end call). Without
// it, the sink's end call carries the receive's result, as it came.
int64_t DataLoop(FTPClient* c, uint8_t upload, DataEnd* end) {
    if (!HasPassiveAddress(c)) return -5;
    SockCancelScope cancel(&c->cancelled);
    Net_Trace(c->verbose, "Make data connection.\n");
    // The data connection goes to the server of the control connection,
    // whatever address the passive reply named.
    const uint32_t peer = Connected(c) ? Sock_GetPeerIPv4(c->control) : 0xFFFFFFFFu;
    char address[16] = "0.0.0.0";
    if (peer != 0xFFFFFFFFu) Sock_FormatIPv4(peer, address);
    char port[16];
    std::snprintf(port, sizeof port, "%u", unsigned(c->dataPort));
    Net_Trace(c->verbose, "Make data connection with %s:%d\n", address, int(c->dataPort));
    const int32_t data = peer == 0xFFFFFFFFu ? -1 : Sock_ConnectTimeout(address, port, 1, WaitSeconds(c->timeout));
    if (data < 0) {
        Net_Trace(c->verbose, "Can not make data connection.\n");
        if (end) end->stalled = true;
        return -2;
    }
    Net_Trace(c->verbose, "Data processing is started.\n");
    const int64_t waitMs = int64_t(WaitSeconds(c->timeout)) * 1000;
    static thread_local char piece[kFtpPiece];
    int64_t total = 0;
    int32_t held = 0;  // upload: bytes of `piece` not sent yet
    int32_t preliminary = 0;
    bool watchControl = end != nullptr;
    const uint16_t dataEvents = uint16_t((upload ? PLATFORM_POLL_WRITE : PLATFORM_POLL_READ) | PLATFORM_POLL_PRIORITY);
    for (;;) {
        if (upload && held == 0) {
            held = c->source ? c->source(c->sourceContext, piece, kFtpPiece) : -1;
            if (held <= 0) {
                if (held == 0 && end) end->dataEnded = true;
                break;
            }
            held = std::min(held, kFtpPiece);
        }
        PlatformPollEntry e[2] = {{data, dataEvents, 0}, {c->control, PLATFORM_POLL_READ, 0}};
        const int32_t ready = Sock_Wait(e, watchControl && Connected(c) ? 2 : 1, waitMs);
        if (ready <= 0) {
            if (end) end->stalled = true;
            break;
        }
        if (watchControl && e[1].ready) {
            // A reply during the transfer: 1xx goes on (up to a bound), any
            // other ends the watch and the data still drains; a refusal or a
            // failed read ends the transfer.
            if (FTPClient_ReadReply(c, -1) != 0) break;
            const int32_t code = c->replyCode;
            if (code >= 100 && code <= 199) {
                if (++preliminary > kMostPreliminaryReplies) {
                    end->stalled = true;
                    break;
                }
            } else {
                end->finalReply = true;
                watchControl = false;
                if (code >= 400 || code < 100) break;
            }
        }
        if (!e[0].ready) continue;
        if (e[0].ready & PLATFORM_POLL_INVALID) break;
        if (upload) {
            const int32_t sent = Sock_SendTimeout(data, piece, held, WaitSeconds(c->timeout));
            if (sent > 0) total += sent;
            if (sent < held) {
                if (end) end->stalled = true;
                break;
            }
            held = 0;
        } else {
            // Into the default record's buffer: received in place, grown
            // geometrically, without a copy per piece.
            TransferSink* direct = DirectRecord(c);
            const uint64_t room = direct ? TransferSink_Grow(direct, uint64_t(kFtpPiece)) : 0;
            char* into = room > 0 ? direct->buffer + direct->length : piece;
            const int64_t got =
                PlatformSock_Recv(data, into, room > 0 ? size_t(std::min<uint64_t>(room, 1u << 30)) : size_t(kFtpPiece),
                                  PLATFORM_RECV_NOWAIT);
            if (got < 0 && PlatformSock_WouldBlock()) continue;
            if (got <= 0 && end) {
                end->dataEnded = got == 0;  // a failed receive is no end
                break;
            }
            if (got > 0 && room > 0) {
                // What the sink would have appended, in place.
                direct->length += uint64_t(got);
                direct->buffer[direct->length] = 0;
                total += got;
            } else {
                const int32_t taken = c->sink ? c->sink(c->sinkContext, piece, int32_t(got)) : -1;
                if (got <= 0) break;  // the end call ends the loop whatever the sink says
                if (taken <= 0) {
                    if (end) end->refused = true;
                    break;
                }
                total += taken;
            }
        }
        if (e[0].ready & (PLATFORM_POLL_PRIORITY | PLATFORM_POLL_ERROR)) break;
    }
    PlatformSock_Close(data);
    Net_Trace(c->verbose, "Data processing is completed. ret=%d\n", int32_t(total));
    return total;
}

enum class Transfer { List, NameList, Get, GetToBuffer, Put, PutFromBuffer };

int64_t RunTransfer(FTPClient* c, Transfer kind, const char* path, const char* localName, const char* data,
                    char** outBuffer, uint64_t* outLength) {
    if (!PathSafe(path)) return -7;
    SockCancelScope cancel(&c->cancelled);
    TransferSink* record = c->record;
    const bool toBuffer = kind == Transfer::List || kind == Transfer::NameList || kind == Transfer::GetToBuffer;
    const bool upload = kind == Transfer::Put || kind == Transfer::PutFromBuffer;
    if (record) {
        TransferSink_Clear(record, true);
        if (kind == Transfer::Get || kind == Transfer::Put) {
            record->toFile = 1;
            record->fileName = strdup(localName ? localName : "");
        } else if (kind == Transfer::PutFromBuffer) {
            record->buffer = const_cast<char*>(data);
            record->length = *outLength;
        }
    }
    const bool defaultSink = c->sink == FTPClient_SinkWrite && c->sinkContext == record && record;
    const bool defaultSource = c->source == FTPClient_SourceRead && c->sourceContext == record && record;
    // An upload from a local file that cannot be read sends nothing: a STOR
    // would replace the remote file with an empty one.
    if (kind == Transfer::Put && defaultSource) {
        const int32_t file = record->fileName ? File_Open(record->fileName, FILE_OPEN_READ) : -1;
        const int64_t size = file >= 0 ? File_GetSize(file) : -1;
        if (size < 0) {
            if (file >= 0) File_Close(file);
            TransferSink_Clear(record, false);
            return 0;
        }
        record->file = file;
        record->length = uint64_t(size);
    }

    Session session(c);
    int64_t result = session.Open();
    if (result == 0) {
        if (kind == Transfer::NameList && path && *path) FTPClient_SetDir(c, path);
        const char* keyword = kind == Transfer::List       ? "LIST "
                              : kind == Transfer::NameList ? "NLST "
                              : upload                     ? "STOR "
                                                           : "RETR ";
        std::string command = keyword;
        if (kind != Transfer::NameList && path) command += path;
        result = FTPClient_RunDataCommand(c, command.c_str(), upload ? 1 : 0);
    }
    session.End();
    if (record) {
        TransferSink_Finish(record);  // a download that got no end call
        if (defaultSink && record->failed && result >= 0) result = kFtpSinkRefused;
        if (result > 0) {
            if (toBuffer && defaultSink) {
                char* buffer = TransferSink_TakeBuffer(record);
                if (outBuffer) *outBuffer = buffer;
                else std::free(buffer);
            }
            if (outLength) *outLength = record->length;
        }
        if (kind == Transfer::PutFromBuffer) record->buffer = nullptr;
        TransferSink_Clear(record, kind != Transfer::PutFromBuffer);
    }
    return result;
}

}  // namespace

bool Ftp_IsCommandSafe(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return false;
    return true;
}

// ---- construction, settings, teardown ----

void FTPClient_Init(FTPClient* c) {
    c->control = -4;
    c->user = kAnonymousUser;
    c->userOwned = false;
    c->password = "";
    c->passwordOwned = false;
    SetText(&c->password, &c->passwordOwned, AnonPasswordSetting());
    c->server = nullptr;
    c->port = 21;
    c->timeout = 5;
    c->replyCode = 0;
    c->replyText[0] = 0;
    c->passive = Pattern_Compile(kPassivePattern, 0, 50);
    std::memset(c->dataAddress, 0, sizeof c->dataAddress);
    c->dataPort = 0;
    c->verbose = 0;
    c->record = new (std::nothrow) TransferSink;
    c->sink = FTPClient_SinkWrite;
    c->source = FTPClient_SourceRead;
    c->sinkContext = c->record;
    c->sourceContext = c->record;
    c->pending.clear();
    c->expectBytes = -1;
    c->cancelled.store(false);
}

int32_t FTPClient_SetUserID(FTPClient* c, const char* user) { return SetText(&c->user, &c->userOwned, user); }
int32_t FTPClient_SetPassword(FTPClient* c, const char* password) {
    return SetText(&c->password, &c->passwordOwned, password);
}
int32_t FTPClient_SetServerAddr(FTPClient* c, const char* server) {
    std::free(c->server);
    c->server = nullptr;
    if (!server || !*server) return 0;
    c->server = strdup(server);
    return c->server ? 1 : 0;
}
int32_t FTPClient_SetServerPort(FTPClient* c, int32_t port) {
    if ((port & 0xFFFF) == 0) return 0;
    c->port = uint16_t(port);
    return 1;
}
int32_t FTPClient_SetTimeout(FTPClient* c, int32_t seconds) {
    c->timeout = seconds;
    return 1;
}
uint8_t FTPClient_SetVerbose(FTPClient* c, uint8_t flag) {
    c->verbose = flag;
    return flag;
}
void FTPClient_SetCallbacks(FTPClient* c, void* context, TransferSinkFn sink, TransferSourceFn source) {
    c->sink = sink ? sink : FTPClient_SinkWrite;
    c->sinkContext = sink ? context : c->record;
    c->source = source ? source : FTPClient_SourceRead;
    c->sourceContext = source ? context : c->record;
}
const char* FTPClient_GetUserID(const FTPClient* c) { return c->user; }
const char* FTPClient_GetPassword(const FTPClient* c) { return c->password; }
const char* FTPClient_GetServerAddr(const FTPClient* c) { return c->server; }
uint16_t FTPClient_GetServerPort(const FTPClient* c) { return c->port; }
int32_t FTPClient_GetTimeout(const FTPClient* c) { return c->timeout; }
bool FTPClient_IsConnected(const FTPClient* c) { return Connected(c); }

int32_t FTPClient_Close(FTPClient* c) {
    if (Connected(c)) FTPClient_Quit(c);
    return 0;
}

void FTPClient_Destroy(FTPClient* c) {
    SetText(&c->user, &c->userOwned, nullptr);
    SetText(&c->password, &c->passwordOwned, nullptr);
    FTPClient_SetServerAddr(c, nullptr);
    FTPClient_Quit(c);
    Pattern_Free(c->passive);
    c->passive = nullptr;
    if (c->record) TransferSink_Clear(c->record, true);
    delete c->record;
    c->record = nullptr;
    c->sink = nullptr;
    c->source = nullptr;
    c->sinkContext = nullptr;
    c->sourceContext = nullptr;
}

void FTPClient_Cancel(FTPClient* c) { c->cancelled.store(true, std::memory_order_release); }

// ---- protocol steps ----

int32_t FTPClient_Connect(FTPClient* c, int32_t seconds) {
    SockCancelScope cancel(&c->cancelled);
    if (Connected(c)) CloseControl(c);
    char port[16];
    std::snprintf(port, sizeof port, "%d", int(c->port));
    Net_Trace(c->verbose, "Trying to connect to %s:%d\n", c->server ? c->server : "", int(c->port));
    if (!c->server || c->cancelled.load()) {
        c->control = -1;
    } else if (seconds == -1) {
        c->control = Sock_Connect(c->server, port, 1);
    } else {
        c->control = Sock_ConnectTimeout(c->server, port, 1, WaitSeconds(seconds));
    }
    if (!Connected(c)) {
        Net_Trace(c->verbose, "Can not connect host.\n");
        return -1;
    }
    Net_Trace(c->verbose, "Connected server. Wait for welcome message.\n");
    const int32_t r = FTPClient_ReadReply(c, -1);
    if (r != 0 || !Is2xx(c->replyCode)) {
        if (r == 0) Net_Trace(c->verbose, "Welcome code is not valid.\n");
        FTPClient_Quit(c);
        return -1;
    }
    Net_Trace(c->verbose, "Connect Okay.\n");
    return 0;
}

int32_t FTPClient_Login(FTPClient* c) {
    if (!Connected(c)) return -2;
    SockCancelScope cancel(&c->cancelled);
    // A cleared or refused user or password is never sent.
    if (!c->user || !*c->user || !c->password || !*c->password || !Ftp_IsCommandSafe(c->user, std::strlen(c->user)) ||
        !Ftp_IsCommandSafe(c->password, std::strlen(c->password))) {
        FTPClient_Quit(c);
        return -4;
    }
    int32_t r = LoginStep(c, "Send User command.\n", "USER ", c->user, Is3xx);
    if (r == 0) r = LoginStep(c, "Send Pass command.\n", "PASS ", c->password, Is2xx);
    if (r != 0) return r;
    Net_Trace(c->verbose, "Login success.\n");
    return 0;
}

int64_t FTPClient_DoLogin(FTPClient* c) {
    if (!Connected(c)) {
        const int32_t r = FTPClient_Connect(c, c->timeout);
        if (r != 0) return r;
    }
    return FTPClient_Login(c);
}

int32_t FTPClient_ReadReply(FTPClient* c, int32_t seconds) {
    if (!Connected(c)) return -2;
    SockCancelScope cancel(&c->cancelled);
    const int32_t r = ReadReplyLines(c, seconds);
    // The server cannot be asked to QUIT on a connection that failed.
    if (r == -2) CloseControl(c);
    return r;
}

int32_t FTPClient_SendCommand(FTPClient* c, const char* command) {
    if (!Connected(c)) return -2;
    SockCancelScope cancel(&c->cancelled);
    Net_Trace(c->verbose, "Send cmd %s\n", command);
    SendLine(c, command);
    const int32_t r = FTPClient_ReadReply(c, -1);
    if (r == -2 || r == -3) {
        Net_Trace(c->verbose, "Error was occured when wait for reply.\n");
        FTPClient_Quit(c);
        return r;
    }
    return 0;
}

void FTPClient_Quit(FTPClient* c) {
    if (Connected(c)) {
        SockCancelScope cancel(&c->cancelled);
        SendLine(c, "QUIT");
        ReadReplyLines(c, -1);
    }
    CloseControl(c);
}

int64_t FTPClient_DataTransfer(FTPClient* c, uint8_t upload) { return DataLoop(c, upload, nullptr); }

int64_t FTPClient_RunDataCommand(FTPClient* c, const char* command, uint8_t upload) {
    SockCancelScope cancel(&c->cancelled);
    // The size that SIZE announced holds for this transfer alone.
    const int64_t expected = c->expectBytes;
    c->expectBytes = -1;
    int32_t r = FTPClient_SendCommand(c, "TYPE I");
    if (r != 0) return r;
    if ((r = FTPClient_SendCommand(c, "PASV")) != 0) return r;
    if (!HasPassiveAddress(c)) return -5;
    Net_Trace(c->verbose, "Send cmd %s\n", command);
    SendLine(c, command);
    DataEnd end;
    const int64_t total = DataLoop(c, upload, &end);
    int32_t finalCode = end.finalReply ? c->replyCode : 0;
    if (end.stalled) {
        // The server's state is unknown (a reply may still come): the
        // connection is not used again.
        CloseControl(c);
    } else {
        for (int32_t n = 0; !end.finalReply && n < kMostPreliminaryReplies; ++n) {
            if (FTPClient_ReadReply(c, -1) != 0) break;
            end.finalReply = c->replyCode < 100 || c->replyCode > 199;
            finalCode = c->replyCode;
        }
        if (!end.finalReply) CloseControl(c);
    }
    // Whole: the data ended normally and the server's last reply says the
    // transfer completed (and the bytes are as many as SIZE announced).
    const bool whole = total >= 0 && !end.stalled && !end.refused && end.dataEnded && end.finalReply &&
                       Is2xx(finalCode) && (upload || expected < 0 || total == expected);
    // The end call of a download: 0 puts a whole one in place, -1 drops it.
    if (!upload && c->sink) c->sink(c->sinkContext, "", whole ? 0 : -1);
    if (total < 0) return total;
    if (end.refused) return kFtpSinkRefused;
    return whole ? total : kFtpNotWhole;
}

// ---- remote operations ----

int64_t FTPClient_GetFileSize(FTPClient* c, const char* path) {
    SockCancelScope cancel(&c->cancelled);
    return PathCommand(c, "SIZE", path, true);
}

int64_t FTPClient_SetDir(FTPClient* c, const char* path) {
    SockCancelScope cancel(&c->cancelled);
    return PathCommand(c, "CWD", path, false);
}

int64_t FTPClient_GetCurrentDir(FTPClient* c, char* out) {
    SockCancelScope cancel(&c->cancelled);
    Session session(c);
    int32_t r = session.Open();
    if (r != 0) return r;
    if ((r = FTPClient_SendCommand(c, "PWD")) != 0) return r;
    if (!Is2xx(c->replyCode)) {
        Net_Trace(c->verbose, "reply code is not valid.\n");
        return -5;
    }
    // The second blank-separated field; a quoted one loses its quotes.
    const char* text = c->replyText;
    const char* blank = std::strchr(text, ' ');
    const char* field = blank ? blank + 1 : text + std::strlen(text);
    size_t length = std::strcspn(field, " ");
    if (length > 0 && (field[length - 1] == '"' || field[length - 1] == '<')) {
        length = length >= 2 ? length - 2 : 0;
        field += 1;
    }
    if (out) {
        std::memcpy(out, field, length);
        out[length] = 0;
    }
    return int64_t(length);
}

int64_t FTPClient_GetFileList(FTPClient* c, const char* path, char** outBuffer, uint64_t* outLength) {
    return RunTransfer(c, Transfer::List, path, nullptr, nullptr, outBuffer, outLength);
}
int64_t FTPClient_GetFilenameList(FTPClient* c, const char* path, char** outBuffer, uint64_t* outLength) {
    return RunTransfer(c, Transfer::NameList, path, nullptr, nullptr, outBuffer, outLength);
}
int64_t FTPClient_GetFile(FTPClient* c, const char* remotePath, const char* localName, uint64_t* outLength) {
    return RunTransfer(c, Transfer::Get, remotePath, localName, nullptr, nullptr, outLength);
}
int64_t FTPClient_GetFileToBuffer(FTPClient* c, const char* remotePath, char** outBuffer, uint64_t* outLength) {
    return RunTransfer(c, Transfer::GetToBuffer, remotePath, nullptr, nullptr, outBuffer, outLength);
}
int64_t FTPClient_PutFile(FTPClient* c, const char* remotePath, const char* localName, uint64_t* outLength) {
    return RunTransfer(c, Transfer::Put, remotePath, localName, nullptr, nullptr, outLength);
}
int64_t FTPClient_PutFileFromBuffer(FTPClient* c, const char* remotePath, const char* data, uint64_t* length) {
    uint64_t none = 0;
    if (!length) length = &none;
    if (!data) *length = 0;
    return RunTransfer(c, Transfer::PutFromBuffer, remotePath, nullptr, data, nullptr, length);
}

// ---- the default sink and source ----

int32_t FTPClient_SinkWrite(void* context, const char* bytes, int32_t count) {
    TransferSink* r = static_cast<TransferSink*>(context);
    if (r->toFile) return TransferSink_WriteFile(r, bytes, count);
    return TransferSink_Append(r, bytes, count);
}

int32_t FTPClient_SourceRead(void* context, char* buffer, int32_t room) {
    TransferSink* r = static_cast<TransferSink*>(context);
    if (room <= 0) return room;
    if (r->toFile) {
        if (r->file < 0) {
            if (r->position > 0 || !r->fileName) return -1;
            r->file = File_Open(r->fileName, FILE_OPEN_READ);
            const int64_t size = r->file >= 0 ? File_GetSize(r->file) : -1;
            if (size < 0) {
                if (r->file >= 0) File_Close(r->file);
                r->file = -1;
                return -1;
            }
            r->length = uint64_t(size);
            r->position = 0;
        }
        const uint64_t left = r->length > r->position ? r->length - r->position : 0;
        const int32_t count = int32_t(std::min<uint64_t>(uint64_t(room), left));
        const int32_t got = count > 0 ? File_Read(r->file, buffer, count) : 0;
        if (got <= 0) {
            File_Close(r->file);
            r->file = -1;
            std::free(r->fileName);
            r->fileName = nullptr;
            return got;
        }
        r->position += uint64_t(got);
        return got;
    }
    const uint64_t left = r->length > r->position ? r->length - r->position : 0;
    const int32_t count = int32_t(std::min<uint64_t>(uint64_t(room), left));
    if (count <= 0) return 0;
    std::memcpy(buffer, r->buffer + r->position, size_t(count));
    r->position += uint64_t(count);
    return count;
}
