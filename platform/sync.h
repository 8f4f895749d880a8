// The one lock primitive of the host layer.
#pragma once

#include <mutex>

class PlatformMutex {
public:
    void Lock() { m_.lock(); }
    void Unlock() { m_.unlock(); }
    // BasicLockable, so std::lock_guard works.
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::mutex m_;
};
