// Transfers that run without the interpreter lock (a pipe read, a file copy)
// are counted per object, so that closing the object can first wait until
// they have ended: a thread then never reads a stream another thread closed,
// nor writes through a file descriptor that was closed and handed out again.
//
// The closer frees the handle record first (under the lock, so no new
// transfer can start), then waits without the lock, then closes.
#pragma once

#include <cstdint>

// An object: its owner (the host of a host file, null for a pipe stream) and
// its number or address.
struct TransferKey {
    const void* owner;
    intptr_t object;
};

// Counts one transfer on the object for the lifetime of this guard. While
// the interpreter lock is off there is no other script thread (only a script
// thread could start one), so nothing is counted then.
class TransferUse {
public:
    explicit TransferUse(TransferKey key);
    ~TransferUse();
    TransferUse(const TransferUse&) = delete;
    TransferUse& operator=(const TransferUse&) = delete;

private:
    TransferKey key_;
    bool counted_ = false;
};

// Waits until no transfer on the object is counted. Call without the lock.
void Transfer_WaitIdle(TransferKey key);
// Whether a transfer on the object is counted now (a closer that can wake it,
// such as a socket's, does so before it waits).
bool Transfer_InUse(TransferKey key);
