#include "interp/script_lock.h"

#include <condition_variable>
#include <mutex>

#include "interp/program_changes.h"

std::atomic<bool> g_scriptLockOn{false};

namespace {

// A ticket lock: each acquirer draws the next ticket and waits until it is
// served, so the lock passes to waiters in arrival order.
struct TicketLock {
    std::mutex m;
    std::condition_variable cv;
    uint64_t next = 0;     // next ticket to draw
    uint64_t serving = 0;  // ticket that holds the lock

    void Lock() {
        std::unique_lock<std::mutex> lk(m);
        uint64_t mine = next++;
        cv.wait(lk, [&] { return serving == mine; });
    }
    void Unlock() {
        {
            std::lock_guard<std::mutex> lk(m);
            ++serving;
        }
        cv.notify_all();
    }
    bool Waiters() {
        std::lock_guard<std::mutex> lk(m);
        return next - serving > 1;
    }
};

// Never destroyed: detached script threads may still be leaving the lock while
// the process exits.
TicketLock& Gil() {
    static TicketLock* lock = new TicketLock();
    return *lock;
}

std::mutex g_enableMutex;
thread_local int32_t t_depth = 0;
thread_local int32_t t_ticks = 0;

}  // namespace

void ScriptLock_Enable() {
    std::lock_guard<std::mutex> lk(g_enableMutex);
    if (g_scriptLockOn.load(std::memory_order_acquire)) return;
    Gil().Lock();
    t_depth = 1;
    g_scriptLockOn.store(true, std::memory_order_release);
    Program_Changed();
}

void ScriptLock_Acquire() {
    if (!ScriptLock_IsOn()) return;
    if (t_depth++ > 0) return;
    Gil().Lock();
}

void ScriptLock_Release() {
    if (t_depth <= 0) return;
    if (--t_depth > 0) return;
    Gil().Unlock();
}

bool ScriptLock_Held() { return t_depth > 0; }

void ScriptLock_Yield() {
    if (t_depth <= 0 || !Gil().Waiters()) return;
    Gil().Unlock();
    Gil().Lock();
}

void ScriptLock_TickSlow() {
    if (++t_ticks < kScriptLockTicks) return;
    t_ticks = 0;
    ScriptLock_Yield();
}

ScriptLockUnlocked::ScriptLockUnlocked() {
    if (t_depth <= 0) return;
    depth_ = t_depth;
    t_depth = 0;
    Gil().Unlock();
}

ScriptLockUnlocked::~ScriptLockUnlocked() {
    if (depth_ <= 0) return;
    Gil().Lock();
    t_depth = depth_;
}
