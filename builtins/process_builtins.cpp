// Process, command and thread builtins: system, the pipe family, sleep,
// fork, the script-thread builtins, native_call, and the plug-in library
// builtins LoadLibrary and FreeLibrary.
//
// Every call that may block (a command, a pipe transfer, a pause) runs with
// the global interpreter lock released so that other script threads go on.
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/builtin_args.h"
#include "builtins/runtime_lib.h"
#include "builtins/transfer_guard.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/plugin.h"
#include "interp/script_lock.h"
#include "interp/script_thread.h"
#include "interp/variables.h"
#include "platform/clock.h"

namespace {

ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }

// Largest single pipe read: a script count above it reads at most this much.
constexpr int32_t kMaxPipeRead = 64 << 20;

// Exit status of a finished command from its wait status: the exit code, or
// 128 + the signal for a command ended by a signal; -1 for a failed wait.
int32_t CommandStatus(int status) {
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The record of a handle argument when it is of that kind.
HandleRecord* RecordOfKind(const ScriptValue* h, int32_t kind) {
    HandleRecord* r = Value_GetHandle(h);
    return r && r->kind == kind ? r : nullptr;
}

// ---- commands and pipes ----

// A transfer on a pipe stream: counted (pclose waits for it) and run with
// the interpreter lock released.
TransferKey PipeKey(FILE* stream) { return TransferKey{nullptr, intptr_t(stream)}; }

template <typename Fn> void TransferUnlocked(FILE* stream, Fn transfer) {
    TransferUse use(PipeKey(stream));
    ScriptLockUnlocked unlocked;
    transfer();
}

ScriptValue* H_system(Interpreter* ip, BuiltinArgs& a) {
    char* text = Value_ToCString(ip, a[0], nullptr);
    if (!text || !*text) {
        std::free(text);
        Builtin_SetLastError(15);
        return Int(-1);
    }
    int status;
    {
        ScriptLockUnlocked unlocked;
        ConsoleOut_Flush();  // what the script printed comes before the command's output
        status = std::system(text);
    }
    std::free(text);
    return Int(CommandStatus(status));
}

// popen(string command, string mode)
ScriptValue* H_popen(Interpreter* ip, BuiltinArgs& a) {
    FILE* stream = nullptr;
    char* c = Value_ToCString(ip, a[0], nullptr);
    char* m = Value_ToCString(ip, a[1], nullptr);
    if (c && *c && m && *m) {
        // The C library knows only "r" and "w": the binary and text letters of
        // the mode are dropped (pipes carry bytes unchanged anyway), and the
        // pipe is not inherited by other commands ("e").
        std::string pm;
        for (const char* p = m; *p; ++p)
            if (*p != 'b' && *p != 't') pm += *p;
        if (pm == "r" || pm == "w") {
            pm += 'e';
            ScriptLockUnlocked unlocked;
            if (pm[0] == 'w') ConsoleOut_Flush();
            stream = popen(c, pm.c_str());
        }
    }
    std::free(c);
    std::free(m);
    if (!stream) Builtin_SetLastError(15);
    HandleRecord* r = HandleRecord_New(HK_PIPE, stream);
    if (!r) {
        if (stream) pclose(stream);
        Builtin_SetLastError(17);
        return nullptr;
    }
    return Value_NewHandle(VT_HANDLE, r);
}

// pread(pipe, var, integer count)
ScriptValue* H_pread(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_PIPE);
    if (!r) return nullptr;
    auto* stream = static_cast<FILE*>(r->object);
    int32_t count = Value_ToInt32(a[1]);
    if (!stream || count <= 0) {
        Builtin_SetLastError(15);
        return Int(0);
    }
    if (count > kMaxPipeRead) count = kMaxPipeRead;
    char* buf = static_cast<char*>(std::calloc(size_t(count) + 1, 1));
    if (!buf) {
        Builtin_SetLastError(17);
        return Int(0);
    }
    size_t got = 0;
    TransferUnlocked(stream, [&] { got = std::fread(buf, 1, size_t(count), stream); });
    const bool stored = a.StoreBytes(0, buf, got);
    std::free(buf);
    if (!stored) {
        Builtin_SetLastError(17);
        return Int(0);
    }
    return Int(int32_t(got));
}

// pwrite(pipe, string data, integer count)
ScriptValue* H_pwrite(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_PIPE);
    if (!r) return nullptr;
    auto* stream = static_cast<FILE*>(r->object);
    const ScriptValue* data = a[1];
    int32_t count = Value_ToInt32(a[2]);
    if (count > data->length) count = data->length;
    if (!stream || count <= 0 || !data->text) {
        if (!stream) Builtin_SetLastError(15);
        return Int(0);
    }
    size_t put = 0;
    bool failed = false;
    TransferUnlocked(stream, [&] {
        put = std::fwrite(data->text, 1, size_t(count), stream);
        // Written through at once: the command sees the bytes now, and a
        // command that has gone shows as an error here (not as a signal).
        const bool flushed = std::fflush(stream) == 0;
        failed = !flushed || put < size_t(count) || std::ferror(stream);
        if (failed) std::clearerr(stream);
    });
    if (failed) {
        Builtin_SetLastError(15);
        return Int(-1);
    }
    return Int(int32_t(put));
}

// The one-handle builtins read their ")" before they look at the handle.
ScriptValue* H_peof(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_PIPE);
    if (!r) return nullptr;
    auto* stream = static_cast<FILE*>(r->object);
    if (!stream) return Int(1);
    // The stream's own lock may be held by a transfer of another thread.
    bool ended = false;
    TransferUnlocked(stream, [&] { ended = std::feof(stream) != 0; });
    return Int(ended ? 1 : 0);
}

ScriptValue* H_pclose(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_PIPE);
    if (!r) return nullptr;
    auto* stream = static_cast<FILE*>(r->object);
    HandleRecord_Free(r);  // copies of the handle now read as the empty handle
    if (!stream) return Int(0);
    int status;
    {
        ScriptLockUnlocked unlocked;
        Transfer_WaitIdle(PipeKey(stream));
        ConsoleOut_Flush();  // what the script printed comes before the command's last output
        status = pclose(stream);
    }
    return Int(CommandStatus(status));
}

// ---- pauses and processes ----

void PauseMs(int64_t ms) {
    if (ms <= 0) return;
    if (ms > int64_t(UINT32_MAX)) ms = int64_t(UINT32_MAX);
    ScriptLockUnlocked unlocked;
    ConsoleOut_Flush();
    Platform_SleepMs(uint32_t(ms));
}

// sleep takes seconds, usleep milliseconds.
template <int64_t Scale> ScriptValue* H_Pause(Interpreter*, BuiltinArgs& a) {
    PauseMs(int64_t(a.Int(0)) * Scale);
    return nullptr;
}

ScriptValue* H_fork(Interpreter*, BuiltinArgs&) { return Int(-1); }

// ---- script threads ----

// Hands the tail's items to the thread's child in order: arrays passed as a
// script call passes them, values pushed (no child: the items passed over).
void QueueItems(void* context, Interpreter* parent, Interpreter* child) {
    BuiltinArgs& a = *static_cast<BuiltinArgs*>(context);
    if (!child) {
        a.Abandon();
        return;
    }
    BuiltinItem item;
    while (a.Item(&item, kItemArrays)) {
        if (item.array) Interpreter_PassArray(parent, item.array, child);
        else Interpreter_PushArgument(parent, a.TakeItem(), child);
    }
}

// (function, arguments...): the function's name is one token as it stands.
ScriptValue* H_thread_create(Interpreter* ip, BuiltinArgs& a) {
    BuiltinItem item;
    if (!a.Item(&item, kItemFunction)) return nullptr;  // the rest passed over
    char name[256];
    std::memcpy(name, item.name.data(), item.name.size());
    name[item.name.size()] = 0;
    ScriptThread* rec = Interpreter_CreateThread(ip, name, QueueItems, &a);
    if (!rec) Builtin_SetLastError(15);
    HandleRecord* r = HandleRecord_New(HK_SCRIPT_THREAD, rec);
    if (!r) {
        // The thread runs on; nobody can reach its record, so it frees it itself.
        ScriptThread_Release(rec);
        Builtin_SetLastError(17);
        return nullptr;
    }
    return Value_NewHandle(VT_HANDLE, r);
}

ScriptValue* H_thread_delete(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_SCRIPT_THREAD);
    if (!r) return nullptr;
    auto* rec = static_cast<ScriptThread*>(r->object);
    HandleRecord_Free(r);  // copies of the handle now read as the empty handle
    ScriptThread_Release(rec);
    return nullptr;
}

ScriptValue* H_thread_isRunning(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_SCRIPT_THREAD);
    if (!r) return nullptr;
    return Int(ScriptThread_IsRunning(static_cast<ScriptThread*>(r->object)) ? 1 : 0);
}

// ---- native_call ----

constexpr int kNativeArgSlots = 41;

// Text of one native_call argument (malloc'd), or null.
char* NativeArgText(Interpreter* ip, const ScriptValue* v) {
    if (!v) return nullptr;
    if (v->tag == VT_STRING) {
        if (!v->text || v->length <= 0) return nullptr;
        char* t = static_cast<char*>(std::malloc(size_t(v->length) + 1));
        if (!t) return nullptr;
        std::memcpy(t, v->text, size_t(v->length));
        t[v->length] = 0;
        return t;
    }
    if (v->tag == VT_CHAR || v->tag == VT_BYTE) {
        char* t = static_cast<char*>(std::malloc(2));
        if (!t) return nullptr;
        t[0] = v->tag == VT_CHAR ? char(BigInteger_ToChar(Value_Integer(v))) : char(BigInteger_ToUChar(Value_Integer(v)));
        t[1] = 0;
        return t;
    }
    int32_t len = 0;
    if (Type_IsInteger(v->tag)) return Value_IntegerText(Value_Integer(v), Value_Radix(ip), &len);
    if (Type_IsReal(v->tag)) return Value_RealText(Value_Real(v), Value_Radix(ip), &len);
    return nullptr;
}

// (result var, function name, values...): the values start right after the
// name (no separator passed over unread), each passed on as text; a "," with
// no value before it is passed over, an item that gives no value passes none.
ScriptValue* H_native_call(Interpreter* ip, BuiltinArgs& a) {
    char* table[kNativeArgSlots] = {};
    int32_t count = 0;
    BuiltinItem item;
    for (unsigned accept = kItemRightAfter; a.Item(&item, accept); accept = 0) {
        // The table holds 41 texts: further arguments are evaluated and dropped.
        if (count < kNativeArgSlots) table[count++] = NativeArgText(ip, item.value);
    }
    const ScriptValue* fn = a[0];
    char* name = Value_ToCString(ip, fn, nullptr);
    int32_t result = -1;
    char* resultText = nullptr;
    if (ip->nativeHook) {
        result =
            ip->nativeHook(ip->nativeUserData, &resultText, name ? name : "", count, const_cast<const char**>(table));
    }
    for (char*& t : table) {
        std::free(t);
        t = nullptr;
    }
    if (result > 0 && resultText) {
        ScriptValue* s = Value_NewFromBuffer(nullptr, VT_STRING, resultText, result);
        if (s) a.Assign(0, s);
        ip->nativeHook(ip->nativeUserData, &resultText, "FreeMemory", 0, nullptr);
    }
    std::free(name);
    return Int(result);
}

// ---- plug-in libraries ----

ScriptValue* H_LoadLibrary(Interpreter* ip, BuiltinArgs& a) {
    char* p = Value_ToCString(ip, a[0], nullptr);
    int32_t err = 0;
    void* lib = Plugin_Load(p, &err);
    std::free(p);
    if (err) Builtin_SetLastError(err);
    HandleRecord* r = HandleRecord_New(HK_NATIVE_LIBRARY, lib);
    if (!r) {
        // Nobody could free it through a handle: keep it loaded and registered.
        Builtin_SetLastError(17);
        return nullptr;
    }
    return Value_NewHandle(VT_HANDLE, r);
}

ScriptValue* H_FreeLibrary(Interpreter*, BuiltinArgs& a) {
    HandleRecord* r = RecordOfKind(a[0], HK_NATIVE_LIBRARY);
    if (!r) return nullptr;
    void* lib = r->object;
    HandleRecord_Free(r);  // copies of the handle now read as the empty handle
    if (!lib) return Int(-1);
    Plugin_Free(lib);
    return Int(0);
}

// Builtin family: Processes, commands and threads
const BuiltinRow kRows[] = {
    {"system", H_system, "s"},
    {"popen", H_popen, "ss"},
    {"pread", H_pread, "hvi"},
    {"pwrite", H_pwrite, "hsi"},
    {"peof", H_peof, "h"},
    {"pclose", H_pclose, "h"},
    {"sleep", H_Pause<1000>, "i"},
    {"usleep", H_Pause<1>, "i"},
    {"fork", H_fork, ""},
    {"thread_create", H_thread_create, "+"},
    {"thread_delete", H_thread_delete, "h"},
    {"thread_isRunning", H_thread_isRunning, "h"},
    {"native_call", H_native_call, "vs+"},
    // Builtin family: Native plug-in libraries
    {"LoadLibrary", H_LoadLibrary, "s"},
    {"FreeLibrary", H_FreeLibrary, "h"},
};

}  // namespace

void Builtins_InstallProcess() {
    // A command that stops reading its pipe must give the writer an error, not
    // end the interpreter.
    std::signal(SIGPIPE, SIG_IGN);
    Builtin_InstallRows(kRows);
}
