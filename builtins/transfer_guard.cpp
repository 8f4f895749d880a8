/*
 * Counts the transfers in flight per (owner, object) key in one process-wide map guarded by a
 * mutex. TransferUse adds one to its key's count when built while the interpreter lock is on, and
 * takes it off when destroyed. Transfer_WaitIdle sleeps on the shared condition variable until the
 * key has no entry, and Transfer_InUse checks for an entry once.
 */
#include "builtins/transfer_guard.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "interp/script_lock.h"

namespace {

struct Transfers {
    std::mutex lock;
    std::condition_variable idle;
    std::map<std::pair<const void*, intptr_t>, int32_t> users;
};

Transfers& State() {
    static Transfers* state = new Transfers;  // never destroyed: detached threads may still end transfers
    return *state;
}

std::pair<const void*, intptr_t> Key(TransferKey key) { return {key.owner, key.object}; }

}  // namespace

TransferUse::TransferUse(TransferKey key) : key_(key) {
    if (!ScriptLock_IsOn()) return;
    counted_ = true;
    Transfers& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.users[Key(key_)];
}

TransferUse::~TransferUse() {
    if (!counted_) return;
    Transfers& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.users.find(Key(key_));
        // An entry is erased when its count reaches zero, so the map only holds keys with a
        // positive count; WaitIdle and InUse rely on that by testing only whether the key is
        // present.
        if (it != s.users.end() && --it->second <= 0) s.users.erase(it);
    }
    // The notify wakes every waiter, whatever key it waits on; each one rechecks its own key under
    // the mutex and goes back to sleep if that key is still counted.
    s.idle.notify_all();
}

void Transfer_WaitIdle(TransferKey key) {
    Transfers& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    s.idle.wait(guard, [&] { return s.users.find(Key(key)) == s.users.end(); });
}

bool Transfer_InUse(TransferKey key) {
    Transfers& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.users.find(Key(key)) != s.users.end();
}
