// Script threads: a script function run on its own operating-system thread in
// a child interpreter that shares the parent's program text, globals, function
// list and host, with its own locals, scope path, return stack and argument
// queue. Threads run under the global interpreter lock (interp/script_lock.h)
// on a large native stack, detached (never joined).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct Interpreter;

// Native stack of a script thread (deep script recursion).
constexpr size_t kScriptThreadStackBytes = size_t(256) << 20;

struct ScriptThread {
    int32_t autoFree = 0;             // the thread frees the record when the function returns
    char* functionName = nullptr;     // owned copy ("" when there is none)
    std::atomic<int32_t> running{0};  // 1 from the start of the thread until its function returned
    Interpreter* child = nullptr;     // owned
    uint64_t threadHandle = 0;        // pthread_t of the thread
    std::mutex handover;              // orders the end of run against thread_delete's handover
};

// Builds the child, has `queue` hand it the call's arguments in order
// (Interpreter_PushArgument, Interpreter_PassArray with the child as target)
// and starts the thread. When no child can be made, `queue` is called with a
// null child (it passes the arguments over). Returns the record, or null when
// anything failed (nothing is left behind).
using ThreadArgumentsFn = void (*)(void* context, Interpreter* parent, Interpreter* child);
ScriptThread* Interpreter_CreateThread(Interpreter* parent, const char* functionName, ThreadArgumentsFn queue,
                                       void* context);

// For an embedder: starts a self-freeing thread that calls the function with
// the array form of arguments (int 1, int count, one string per text). 1 on
// success, 0 on failure (a null or empty name fails). Like thread_create it
// turns the interpreter lock on; a caller that thereby became its holder and is
// not itself interpreting gives it up with ScriptLock_Release() so the thread
// can run.
int Interpreter_CreateDetachedThread(Interpreter* parent, const char* functionName, int32_t argCount,
                                     const char* const* argTexts);

// The thread procedure (also callable directly on a record).
void* ScriptThread_Main(void* record);

// Whether the thread has not yet returned from its function (false for null).
bool ScriptThread_IsRunning(const ScriptThread* record);

// Frees the child interpreter, the name and the record (null: nothing).
void ScriptThread_Delete(ScriptThread* record);

// thread_delete: frees the record at once when its function has returned;
// otherwise hands it over to the thread, which frees it when the function
// returns. Never waits.
void ScriptThread_Release(ScriptThread* record);

// Number of script threads whose function has not yet returned (tests).
int32_t ScriptThread_LiveCount();

// Tests: a function called on the creating thread right before the native
// thread and its stack are made (null: none). The creator has given up the
// interpreter lock by then.
void ScriptThread_SetBeforeStart(void (*hook)());
