/*
 * Runs one named script function on its own detached pthread, in a child interpreter that shares
 * the parent's program, and manages the record linking the caller to that thread. Creation builds
 * the child, queues its arguments, wraps it in a record, turns the script lock on and starts the
 * thread. ScriptThread_Main waits for the lock, calls the function, and then either frees the
 * record itself or leaves it to its owner. Ownership passes through the record's handover mutex:
 * whichever of the thread's exit and ScriptThread_Release comes second frees the record.
 */
#include "interp/script_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "interp/arrays.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/statements.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// Raised before pthread_create and lowered when the thread's function returns or creation fails,
// so the count includes threads still waiting for the lock.
std::atomic<int32_t> g_liveThreads{0};
void (*g_beforeStart)() = nullptr;

// Returns a malloc'd copy, empty for a null name, or null when allocation fails; FreeRecord
// releases it with free.
char* CopyName(const char* name) {
    const char* n = name ? name : "";
    size_t len = std::strlen(n);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy) std::memcpy(copy, n, len + 1);
    return copy;
}

// Returns null on allocation failure; Interpreter_CreateThread still passes that null child to its
// argument queue.
Interpreter* NewChild(Interpreter* parent) {
    auto* child = new (std::nothrow) Interpreter();
    if (!child) return nullptr;
    Interpreter_Construct(child, parent);
    Interpreter_ShareParent(child, parent);
    Interpreter_ResetScopePath(child);
    // The parent's options without touching the process-wide switches, which
    // already hold the parent's settings.
    child->options = parent->options;
    child->bigfloatLiterals = parent->bigfloatLiterals;
    child->realBitwise = parent->realBitwise;
    return child;
}

void FreeChild(Interpreter* child) {
    if (!child) return;
    Interpreter_Destroy(child);
    delete child;
}

// Starts the thread on the record; false when it could not be started.
bool StartThread(ScriptThread* rec) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kScriptThreadStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The thread counts as running from here: a thread_delete that comes before
    // the thread got the lock must hand the record over, not free it.
    rec->running.store(1, std::memory_order_release);
    g_liveThreads.fetch_add(1, std::memory_order_relaxed);
    pthread_t th;
    int rc;
    {
        // Mapping the large stack takes milliseconds: other script threads run
        // meanwhile. The new thread waits for the lock like any other.
        ScriptLockUnlocked unlocked;
        if (g_beforeStart) g_beforeStart();
        rc = pthread_create(&th, &attr, ScriptThread_Main, rec);
    }
    pthread_attr_destroy(&attr);
    // Undoes the running flag and live count set above, so the caller can free the record at once
    // with no thread left to touch it.
    if (rc != 0) {
        rec->running.store(0, std::memory_order_release);
        g_liveThreads.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// autoFree 1 makes the thread free the record and child when its function returns; 0 leaves that
// to ScriptThread_Release.
ScriptThread* NewRecord(const char* name, Interpreter* child, int32_t autoFree) {
    auto* rec = new (std::nothrow) ScriptThread();
    if (!rec) return nullptr;
    rec->functionName = CopyName(name);
    if (!rec->functionName) {
        delete rec;
        return nullptr;
    }
    rec->child = child;
    rec->autoFree = autoFree;
    return rec;
}

void FreeRecord(ScriptThread* rec) {
    std::free(rec->functionName);
    delete rec;
}

}  // namespace

ScriptThread* Interpreter_CreateThread(Interpreter* parent, const char* functionName, ThreadArgumentsFn queue,
                                       void* context) {
    if (!parent || !queue) return nullptr;
    Interpreter* child = NewChild(parent);
    queue(context, parent, child);  // (with no child: the arguments passed over)
    if (!child) return nullptr;
    ScriptThread* rec = NewRecord(functionName, child, 0);
    if (!rec) {
        FreeChild(child);
        return nullptr;
    }
    // From now on interpreting threads take turns under the lock.
    ScriptLock_Enable();
    // No thread exists on this path, so the record is freed here instead.
    if (!StartThread(rec)) {
        FreeChild(rec->child);
        FreeRecord(rec);
        return nullptr;
    }
    return rec;
}

int Interpreter_CreateDetachedThread(Interpreter* parent, const char* functionName, int32_t argCount,
                                     const char* const* argTexts) {
    if (!parent || !functionName || !*functionName) return 0;
    Interpreter* child = NewChild(parent);
    if (!child) return 0;
    if (argCount < 0 || !argTexts) argCount = 0;
    // The pushes are 1, then the text count, then one string per text; for texts "a" and null they
    // are 1, 2, "a" and an empty string.
    Interpreter_PushArgument(child, Value_NewInt32(VT_INT, 1));
    Interpreter_PushArgument(child, Value_NewInt32(VT_INT, argCount));
    for (int32_t i = 0; i < argCount; ++i) {
        const char* s = argTexts[i] ? argTexts[i] : "";
        size_t len = std::strlen(s);
        Interpreter_PushArgument(
            child, len ? Value_NewFromBuffer(nullptr, VT_STRING, s, int32_t(len)) : Value_NewEmptyString());
    }
    ScriptThread* rec = NewRecord(functionName, child, 1);
    if (!rec) {
        FreeChild(child);
        return 0;
    }
    ScriptLock_Enable();
    if (!StartThread(rec)) {
        FreeChild(rec->child);
        FreeRecord(rec);
        return 0;
    }
    return 1;
}

void* ScriptThread_Main(void* p) {
    auto* rec = static_cast<ScriptThread*>(p);
    if (!rec) return nullptr;
    // Blocks until this thread's turn in arrival order; until then it reads nothing shared.
    ScriptLock_Acquire();
    // Set here: a self-freeing record may be gone before pthread_create returns.
    rec->threadHandle = uint64_t(pthread_self());
    if (rec->child) {
        rec->running.store(1, std::memory_order_release);
        try {
            Interpreter_CallFunction(rec->child, rec->functionName);
        } catch (const std::bad_alloc&) {
            // Only allocation failure is caught; it is recorded as a memory failure of the child's
            // run.
            Interpreter_FailRun(rec->child, RUN_FAILURE_MEMORY, nullptr);
        }
    }
    bool freeIt;
    {
        // Clearing running and reading autoFree under the same mutex Release takes means Release
        // either sees running and sets autoFree, so this thread frees the record, or sees zero and
        // frees the record itself.
        std::lock_guard<std::mutex> lk(rec->handover);
        rec->running.store(0, std::memory_order_release);
        freeIt = rec->autoFree != 0;
    }
    g_liveThreads.fetch_sub(1, std::memory_order_relaxed);
    if (freeIt) ScriptThread_Delete(rec);
    // Still holding the lock while freeing means no other script thread runs during the child's
    // teardown.
    ScriptLock_Release();
    return nullptr;
}

bool ScriptThread_IsRunning(const ScriptThread* rec) {
    return rec && rec->running.load(std::memory_order_acquire) != 0;
}

void ScriptThread_Delete(ScriptThread* rec) {
    if (!rec) return;
    FreeChild(rec->child);
    rec->child = nullptr;
    FreeRecord(rec);
}

void ScriptThread_Release(ScriptThread* rec) {
    if (!rec) return;
    {
        std::lock_guard<std::mutex> lk(rec->handover);
        // A running thread still uses the child and record, so freeing is handed to it instead.
        if (rec->running.load(std::memory_order_acquire) != 0) {
            rec->autoFree = 1;  // the thread frees it when its function returns
            return;
        }
    }
    ScriptThread_Delete(rec);
}

int32_t ScriptThread_LiveCount() { return g_liveThreads.load(std::memory_order_relaxed); }

// The hook runs with the script lock released, immediately before each pthread_create.
void ScriptThread_SetBeforeStart(void (*hook)()) { g_beforeStart = hook; }
