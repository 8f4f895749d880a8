// The global interpreter lock. Script threads share the program text, the
// globals, the function list and the host with the interpreter that started
// them; none of that is guarded on its own. While any script thread exists, a
// thread interprets only while it holds this lock. It releases the lock around
// every blocking builtin (sleep, keyboard waits, file, pipe, process and socket
// I/O) and offers it to waiting threads every few thousand statements, so
// threads interleave fairly (waiters are served in arrival order).
//
// Until the first script thread is started the lock is off and every call here
// costs one relaxed load. The thread that starts the first script thread
// becomes the holder at that moment. A thread that ends while holding the lock
// keeps it held: script threads left behind by a finished program then never
// run again, so shutdown cannot free what they use.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_scriptLockOn;

// Turns the lock on (once); the calling thread then holds it (if it did not).
void ScriptLock_Enable();
inline bool ScriptLock_IsOn() { return g_scriptLockOn.load(std::memory_order_relaxed); }

// Take and give back the lock (counted: nested pairs are allowed). No-ops while
// the lock is off.
void ScriptLock_Acquire();
void ScriptLock_Release();
// Whether the calling thread holds the lock.
bool ScriptLock_Held();

// Statement counter: every kScriptLockTicks statements the holder lets a
// waiting thread run.
constexpr int32_t kScriptLockTicks = 2000;
void ScriptLock_TickSlow();
inline void ScriptLock_Tick() {
    if (ScriptLock_IsOn()) ScriptLock_TickSlow();
}
// Gives the lock to the next waiting thread now (when one waits).
void ScriptLock_Yield();

// Releases the lock entirely for the lifetime of the object (a blocking call)
// and takes it back, at the same depth, afterwards.
class ScriptLockUnlocked {
public:
    ScriptLockUnlocked();
    ~ScriptLockUnlocked();
    ScriptLockUnlocked(const ScriptLockUnlocked&) = delete;
    ScriptLockUnlocked& operator=(const ScriptLockUnlocked&) = delete;

private:
    int32_t depth_ = 0;
};
