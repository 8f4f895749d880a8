// What the builtins of the FTP and HTTP clients share: the client behind a
// handle argument, a string argument's bytes, running a call on a client, and
// closing a client that another thread may be using.
//
// Threads: every call on a client runs without the interpreter lock, holding
// the client's own `busy` lock (taken once the interpreter lock is released,
// so the two never wait on each other): a client used from two script
// threads at once serves one call after the other. Calls are counted per
// client, so closing the handle while another thread's call waits on the
// network first cancels that call (its waits end at once) and waits for it to
// leave; only then is the client destroyed.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <string>

#include "builtins/builtin_args.h"
#include "builtins/handle_args.h"
#include "builtins/transfer_guard.h"
#include "interp/builtin_table.h"
#include "interp/script_lock.h"
#include "net/socket.h"

namespace net_client {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;

// The handle-making builtin (no arguments): a new client, set up with
// `init`, in a new record of `kind`; no value when memory runs out.
template <typename Client> ScriptValue* NewClientHandle(int32_t kind, void (*init)(Client*), void (*destroy)(Client*)) {
    Client* client = new (std::nothrow) Client;
    if (client) init(client);
    return Builtin_NewHandle(kind, client, [destroy](Client* c) {
        if (!c) return;
        destroy(c);
        delete c;
    });
}

// The key under which calls on a client are counted.
inline TransferKey CallKey(const void* client) {
    static const char kClientCalls = 0;
    return TransferKey{&kClientCalls, intptr_t(client)};
}

// The client of a handle argument: false (no value) for a refused handle;
// *client is null for a closed handle or one that holds no client.
template <typename Client> bool ClientOf(const ScriptValue* h, int32_t kind, Client** client) {
    HandleRecord* record;
    *client = nullptr;
    switch (Builtin_ResolveHandle(h, kind, &record)) {
        case HandleArg::Refused: return false;
        case HandleArg::Closed: break;
        case HandleArg::Live: *client = static_cast<Client*>(record->object); break;
    }
    if (!*client) Builtin_SetLastError(kErrBadArgument);
    return true;
}

// A string argument's bytes ("" for the empty string).
inline std::string Bytes(const ScriptValue* v) {
    return v->text && v->length > 0 ? std::string(v->text, size_t(v->length)) : "";
}

// Runs `call` on the client: counted, watching the stop request, without the
// interpreter lock, under the client's lock.
template <typename Client, typename Call> auto OnClient(Interpreter* ip, Client* c, Call call) {
    TransferUse use(CallKey(c));
    SockWaitScope scope(ip);
    ScriptLockUnlocked unlocked;
    std::lock_guard<std::mutex> guard(c->busy);
    return call();
}

// The closing builtin's part: frees the handle's record (every copy of the
// handle is closed then) and returns its client, after cancelling a call of
// another thread on it (`cancel`) and waiting for that call to leave. Null
// for a handle that is not a live one of `kind` or holds no client.
template <typename Client> Client* TakeForClose(const ScriptValue* h, int32_t kind, void (*cancel)(Client*)) {
    Client* c = Builtin_TakeObject<Client>(h, kind);
    if (!c) return nullptr;
    if (Transfer_InUse(CallKey(c))) {
        cancel(c);
        ScriptLockUnlocked unlocked;
        Transfer_WaitIdle(CallKey(c));
    }
    return c;
}

}  // namespace net_client
