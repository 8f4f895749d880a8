// FTPClient: a small FTP client (passive mode and image type only) behind the
// FTP handles (kind 10) and the HTTP client's ftp:// requests.
//
// One control connection; commands end in LF alone. Data moves over a passive
// data connection between the server and two replaceable callbacks (see
// net/transfer.h); the default ones collect into memory or a local file
// through the client's own TransferSink. Operations that need a logged-in
// connection open one themselves when the client is not connected and close
// it again (QUIT) at their end; a connection opened with FTPClient_DoLogin
// stays open across operations.
//
// Results: 0 or a byte count, or a negative code:
//   -1 FTPClient_Connect: no control connection, or no 2xx welcome reply
//   -2 not connected; no reply arrived (failed or expired wait, closed
//      connection, a reply over kFtpReplyLimit bytes); no data connection
//   -3 a reply line was empty
//   -4 login refused (USER not answered with 3xx, PASS not with 2xx), or an
//      empty user or password, or one holding CR or LF (nothing is sent then)
//   -5 no passive address; the SIZE, CWD or PWD reply was not 2xx
//   -6 no memory for a command, or the sink refused a piece: a download into
//      memory that could not keep all its bytes (no memory, or
//      kTransferBufferLimit reached), a local file that could not be written
//   -7 a path holding CR or LF, or longer than kFtpPathLimit (nothing is sent)
//   -8 a transfer that did not end whole: the server refused or aborted it
//      (its last reply to the data command was not 2xx, e.g. 550, 553, 426,
//      451), the data connection broke or stalled past the time-out, the
//      call was cancelled or stopped, or a download brought other than the
//      bytes SIZE announced (see expectBytes). A download that did not end
//      whole hands nothing over: no buffer, no file put in place.
//
// A transfer is whole only when its data ended normally (the server closed
// the data connection after a download; the source ran out for an upload)
// and the server's last reply to the data command is 2xx. Downloads give the
// sink its end call only then (with 0); otherwise the end call is -1.
//
// Waits: the time-out (seconds, 0 no limit) bounds connecting, each wait of
// the data loop (where 0 means not waiting at all) and the whole of each
// reply. Within a SockWaitScope every wait also ends on a stop request, and
// every wait ends once FTPClient_Cancel was called (the calls open a
// SockCancelScope on the client's flag).
//
// A client is used by one thread at a time: the builtins serialise calls on
// one client through `busy`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/transfer.h"

struct Pattern;

// The anonymous password setting: the environment variable names the text
// sent with PASS while no password was set; without it, the built-in one.
constexpr const char* kFtpAnonPasswordVariable = "QVSCRIPT_FTP_ANON_PASSWORD";
constexpr const char* kFtpAnonPasswordDefault = "kwzmb@";

constexpr int32_t kFtpReplyText = 1024;      // reply text buffer (a line keeps at most 1023 bytes)
constexpr int32_t kFtpReplyLimit = 4 << 20;  // most bytes of one reply, all lines together
constexpr int32_t kFtpPathLimit = 4096;      // longest path put into a command
constexpr int32_t kFtpPiece = 64 * 1024;     // most bytes per receive or source call

constexpr int64_t kFtpSinkRefused = -6;  // the sink refused a piece (see above)
constexpr int64_t kFtpNotWhole = -8;     // a transfer that did not end whole

struct FTPClient {
    int32_t control = -4;            // control socket; -4..-1: not connected
    const char* user = nullptr;      // the constant "anonymous" or an owned copy
    const char* password = nullptr;  // the setting's text or an owned copy
    char* server = nullptr;          // owned
    uint16_t port = 21;
    int32_t timeout = 5;                 // seconds
    int32_t replyCode = 0;               // code of the last reply (0 while reading or after a failed read)
    char replyText[kFtpReplyText] = {};  // last line of the last reply
    Pattern* passive = nullptr;          // matches the address part of a passive reply
    uint8_t dataAddress[4] = {};         // as the passive reply named it (network order)
    uint16_t dataPort = 0;               // host order
    uint8_t verbose = 0;
    TransferSourceFn source = nullptr;
    TransferSinkFn sink = nullptr;
    void* sourceContext = nullptr;
    void* sinkContext = nullptr;
    TransferSink* record = nullptr;  // the default record (owned)
    // The size SIZE gave for the file the next download fetches (-1: not
    // asked): that download is whole only with exactly that many bytes. Set
    // by the caller that asked; the next data command takes and clears it.
    int64_t expectBytes = -1;

    // Beyond the protocol state:
    bool userOwned = false;
    bool passwordOwned = false;
    std::string pending;  // control bytes received beyond the last line read
    std::atomic<bool> cancelled{false};
    std::mutex busy;  // held by the builtins for each call
};

// ---- construction, settings, teardown ----
void FTPClient_Init(FTPClient* c);
int32_t FTPClient_SetUserID(FTPClient* c, const char* user);
int32_t FTPClient_SetPassword(FTPClient* c, const char* password);
int32_t FTPClient_SetServerAddr(FTPClient* c, const char* server);
int32_t FTPClient_SetServerPort(FTPClient* c, int32_t port);
int32_t FTPClient_SetTimeout(FTPClient* c, int32_t seconds);
uint8_t FTPClient_SetVerbose(FTPClient* c, uint8_t flag);
// A given sink is installed with the context, a missing one restores
// FTPClient_SinkWrite with the default record; the same for the source.
void FTPClient_SetCallbacks(FTPClient* c, void* context, TransferSinkFn sink, TransferSourceFn source);
const char* FTPClient_GetUserID(const FTPClient* c);
const char* FTPClient_GetPassword(const FTPClient* c);
const char* FTPClient_GetServerAddr(const FTPClient* c);
uint16_t FTPClient_GetServerPort(const FTPClient* c);
int32_t FTPClient_GetTimeout(const FTPClient* c);
bool FTPClient_IsConnected(const FTPClient* c);
int32_t FTPClient_Close(FTPClient* c);
void FTPClient_Destroy(FTPClient* c);
// From another thread: makes every wait of a call running on the client end
// at once (as a failed wait) and every later call fail; for closing a client
// that is in use.
void FTPClient_Cancel(FTPClient* c);

// ---- protocol steps ----
int32_t FTPClient_Connect(FTPClient* c, int32_t seconds);
int32_t FTPClient_Login(FTPClient* c);
int64_t FTPClient_DoLogin(FTPClient* c);
int32_t FTPClient_ReadReply(FTPClient* c, int32_t seconds);  // -1: the client's time-out
int32_t FTPClient_SendCommand(FTPClient* c, const char* command);
void FTPClient_Quit(FTPClient* c);
int64_t FTPClient_DataTransfer(FTPClient* c, uint8_t upload);
int64_t FTPClient_RunDataCommand(FTPClient* c, const char* command, uint8_t upload);

// ---- remote operations ----
int64_t FTPClient_GetFileSize(FTPClient* c, const char* path);
int64_t FTPClient_SetDir(FTPClient* c, const char* path);
// out: kFtpReplyText bytes or null.
int64_t FTPClient_GetCurrentDir(FTPClient* c, char* out);
// The out buffers are malloc'd, NUL-terminated, and the caller's to free().
int64_t FTPClient_GetFileList(FTPClient* c, const char* path, char** outBuffer, uint64_t* outLength);
int64_t FTPClient_GetFilenameList(FTPClient* c, const char* path, char** outBuffer, uint64_t* outLength);
int64_t FTPClient_GetFile(FTPClient* c, const char* remotePath, const char* localName, uint64_t* outLength);
int64_t FTPClient_GetFileToBuffer(FTPClient* c, const char* remotePath, char** outBuffer, uint64_t* outLength);
int64_t FTPClient_PutFile(FTPClient* c, const char* remotePath, const char* localName, uint64_t* outLength);
// `data` is not copied; *length: bytes to send in, bytes sent out.
int64_t FTPClient_PutFileFromBuffer(FTPClient* c, const char* remotePath, const char* data, uint64_t* length);

// ---- the default sink and source (context: the client's TransferSink) ----
int32_t FTPClient_SinkWrite(void* record, const char* bytes, int32_t count);
int32_t FTPClient_SourceRead(void* record, char* buffer, int32_t room);

// Whether a text may go into a command: no CR, LF or NUL among its bytes.
bool Ftp_IsCommandSafe(const char* bytes, size_t length);
