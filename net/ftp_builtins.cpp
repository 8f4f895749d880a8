// The FTP builtins QVNet_FTPClient_*: an FTPClient behind a handle of kind 10.
//
// Threads (net/client_builtins.h): one call at a time per client, each
// without the interpreter lock; closing the handle cancels another thread's
// running call and waits for it to leave.
#include "net/ftp_builtins.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/variables.h"
#include "net/client_builtins.h"
#include "net/ftp_client.h"
#include "net/transfer.h"

namespace {

using net_client::Bytes;
using net_client::kErrNoMemory;
using net_client::OnClient;

// The code of a path that may not go into a command (see ftp_client.h).
constexpr int64_t kRefusedPath = -7;

ScriptValue* Int64(int64_t n) { return Value_NewInt64(VT_INT64, n); }

// The client of the first argument (net_client::ClientOf).
bool ClientArg(const BuiltinArgs& a, FTPClient** client) { return net_client::ClientOf(a[0], HK_FTP_CLIENT, client); }
bool Safe(const std::string& text) { return Ftp_IsCommandSafe(text.data(), text.size()); }

// ---- handle and settings ----

// QVNet_FTPClient_GetHandle()
ScriptValue* H_GetHandle(Interpreter*, BuiltinArgs&) {
    return net_client::NewClientHandle(HK_FTP_CLIENT, FTPClient_Init, FTPClient_Destroy);
}

// QVNet_FTPClient_SetUserID / SetPassword / SetServerAddr (handle, string):
// an empty text changes nothing. A text holding CR, LF or NUL is refused: it
// clears the setting, so that a login or connect then fails without sending.
template <int32_t (*Set)(FTPClient*, const char*)> ScriptValue* H_SetText(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    const std::string text = Bytes(a[1]);
    if (text.empty()) return nullptr;
    const bool refused = !Safe(text);
    OnClient(ip, c, [&] { return Set(c, refused ? nullptr : text.c_str()); });
    return nullptr;
}

int32_t PortArgument(const ScriptValue* v) { return Value_ToUInt16(v); }
int32_t SecondsArgument(const ScriptValue* v) { return Value_ToInt32(v) & 0xFFFF; }

// QVNet_FTPClient_SetServerPort(handle, integer): its low 16 bits (0 changes
// nothing). QVNet_FTPClient_SetTimeout(handle, integer seconds): the low 16
// bits (-1 gives 65535).
template <int32_t (*Convert)(const ScriptValue*), int32_t (*Set)(FTPClient*, int32_t)>
ScriptValue* H_SetNumber(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    const int32_t value = Convert(a[1]);
    OnClient(ip, c, [&] { return Set(c, value); });
    return nullptr;
}

// ---- transfers into a variable ----

using ToBufferFn = int64_t (*)(FTPClient*, const char*, char**, uint64_t*);

// QVNet_FTPClient_GetFileList / GetFilenameList / GetFileToBuffer
// (handle, string path, variable): the byte count or a negative code; the
// bytes go to the variable when any arrived.
template <ToBufferFn Get> ScriptValue* H_ToVariable(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string path = Bytes(a[1]);
    if (!c || path.empty()) return Int64(0);
    if (!Safe(path)) return Int64(kRefusedPath);
    char* buffer = nullptr;
    uint64_t length = 0;
    const int64_t r = OnClient(ip, c, [&] { return Get(c, path.c_str(), &buffer, &length); });
    // A string variable takes the collected buffer itself (no copy); any
    // other kind of variable a converted copy.
    if (r >= 0 && buffer && length <= uint64_t(kMaxTextLength) && a.AdoptBytes(0, buffer, int32_t(length)))
        buffer = nullptr;
    if (r >= 0 && buffer && !a.StoreBytes(0, buffer, size_t(length))) {
        std::free(buffer);
        Builtin_SetLastError(kErrNoMemory);
        return nullptr;
    }
    std::free(buffer);
    return Int64(r);
}

// ---- transfers between a local file and the server ----

// QVNet_FTPClient_GetFile(handle, string remote, string local): the bytes
// written to the local file (0 when the transfer failed or did not end whole:
// no file is left and an older one is untouched).
// QVNet_FTPClient_PutFile(handle, string remote, string local): the bytes
// read from the local file and handed to the transfer, or the negative code
// of an upload that failed or that the server refused (ftp_client.h); a local
// file that cannot be read sends nothing (no STOR, which would empty the
// remote file) and gives 0.
template <bool kUpload> ScriptValue* H_FileTransfer(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string remote = Bytes(a[1]), local = Bytes(a[2]);
    if (!c || remote.empty() || !Safe(remote) || !Safe(local)) return Int64(0);
    HostFileTransfer record;
    HostFileTransfer_Init(&record, ip->host, local.c_str());
    const int64_t r = OnClient(ip, c, [&]() -> int64_t {
        if (kUpload && !HostFileTransfer_Open(&record)) return 0;
        int64_t result;
        if (kUpload) {
            FTPClient_SetCallbacks(c, &record, nullptr, HostFileTransfer_Read);
            result = FTPClient_PutFile(c, remote.c_str(), nullptr, nullptr);
        } else {
            FTPClient_SetCallbacks(c, &record, HostFileTransfer_Write, nullptr);
            result = FTPClient_GetFile(c, remote.c_str(), nullptr, nullptr);
        }
        FTPClient_SetCallbacks(c, nullptr, nullptr, nullptr);
        HostFileTransfer_Finish(&record);
        return result;
    });
    if (kUpload) return Int64(r < 0 ? r : int64_t(record.position));
    return Int64(r < 0 ? 0 : int64_t(record.length));
}

// QVNet_FTPClient_PutFileFromBuffer(handle, string remote, string data,
// integer length): the bytes sent or a negative code. The length is cut to
// the data's bytes (a negative one sends nothing).
ScriptValue* H_PutFileFromBuffer(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string remote = Bytes(a[1]);
    if (!c || remote.empty()) return Int64(0);
    if (!Safe(remote)) return Int64(kRefusedPath);
    // The data is sent from where the argument keeps it: read in place only
    // while no other script thread exists, else this call's own copy.
    const char* data = a[2]->text && a[2]->length > 0 ? a[2]->text : "";
    const uint64_t size = a[2]->text && a[2]->length > 0 ? uint64_t(a[2]->length) : 0;
    const int64_t asked = a.Int64(3);
    uint64_t length = asked < 0 ? 0 : std::min<uint64_t>(uint64_t(asked), size);
    return Int64(OnClient(ip, c, [&] { return FTPClient_PutFileFromBuffer(c, remote.c_str(), data, &length); }));
}

// ---- remote directory and size ----

// QVNet_FTPClient_GetFileSize(handle, string path)
ScriptValue* H_GetFileSize(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const std::string path = Bytes(a[1]);
    if (!c || path.empty()) return Int64(0);
    if (!Safe(path)) return Int64(kRefusedPath);
    return Int64(OnClient(ip, c, [&] { return FTPClient_GetFileSize(c, path.c_str()); }));
}

// QVNet_FTPClient_SetDir(handle, string path): no value.
ScriptValue* H_SetDir(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c) || !c) return nullptr;
    const std::string path = Bytes(a[1]);
    if (path.empty() || !Safe(path)) return nullptr;
    OnClient(ip, c, [&] { return FTPClient_SetDir(c, path.c_str()); });
    return nullptr;
}

// QVNet_FTPClient_GetCurrentDir(handle): the directory, empty when PWD failed.
ScriptValue* H_GetCurrentDir(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    char dir[kFtpReplyText] = {};
    if (c) OnClient(ip, c, [&] { return FTPClient_GetCurrentDir(c, dir); });
    ScriptValue* v = dir[0] ? Value_NewFromBuffer(ip, VT_STRING, dir, 0) : Value_NewEmptyString();
    if (!v) Builtin_SetLastError(kErrNoMemory);
    return v;
}

// QVNet_FTPClient_DoLogin(handle): 0 or a negative code; -1 without a client.
ScriptValue* H_DoLogin(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c;
    if (!ClientArg(a, &c)) return nullptr;
    const int64_t r = c ? OnClient(ip, c, [&] { return FTPClient_DoLogin(c); }) : -1;
    ScriptValue* v = Value_NewInt32(VT_INT, int32_t(r));
    if (!v) Builtin_SetLastError(kErrNoMemory);
    return v;
}

// QVNet_FTPClient_CloseHandle(handle): closes every copy of the handle, ends
// the connection (QUIT) and frees the client. A call of another thread still
// running on the client is cancelled and waited for first.
ScriptValue* H_CloseHandle(Interpreter* ip, BuiltinArgs& a) {
    FTPClient* c = net_client::TakeForClose(a[0], HK_FTP_CLIENT, FTPClient_Cancel);
    if (!c) return nullptr;
    OnClient(ip, c, [&] { return FTPClient_Close(c); });
    FTPClient_Destroy(c);
    delete c;
    return nullptr;
}

// Builtin family: Networking
const BuiltinRow kRows[] = {
    {"QVNet_FTPClient_GetHandle", H_GetHandle, ""},
    {"QVNet_FTPClient_SetUserID", H_SetText<FTPClient_SetUserID>, "hs"},
    {"QVNet_FTPClient_SetPassword", H_SetText<FTPClient_SetPassword>, "hs"},
    {"QVNet_FTPClient_SetServerAddr", H_SetText<FTPClient_SetServerAddr>, "hs"},
    {"QVNet_FTPClient_SetServerPort", H_SetNumber<PortArgument, FTPClient_SetServerPort>, "hi"},
    {"QVNet_FTPClient_SetTimeout", H_SetNumber<SecondsArgument, FTPClient_SetTimeout>, "hi"},
    {"QVNet_FTPClient_GetFileList", H_ToVariable<FTPClient_GetFileList>, "hsv"},
    {"QVNet_FTPClient_GetFilenameList", H_ToVariable<FTPClient_GetFilenameList>, "hsv"},
    {"QVNet_FTPClient_GetFileToBuffer", H_ToVariable<FTPClient_GetFileToBuffer>, "hsv"},
    {"QVNet_FTPClient_GetFile", H_FileTransfer<false>, "hss"},
    {"QVNet_FTPClient_GetFileSize", H_GetFileSize, "hs"},
    {"QVNet_FTPClient_PutFileFromBuffer", H_PutFileFromBuffer, "hssi"},
    {"QVNet_FTPClient_PutFile", H_FileTransfer<true>, "hss"},
    {"QVNet_FTPClient_SetDir", H_SetDir, "hs"},
    {"QVNet_FTPClient_GetCurrentDir", H_GetCurrentDir, "h"},
    {"QVNet_FTPClient_DoLogin", H_DoLogin, "h"},
    {"QVNet_FTPClient_CloseHandle", H_CloseHandle, "h"},
};

}  // namespace

void Net_InstallFTP() { Builtin_InstallRows(kRows); }
