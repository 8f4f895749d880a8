#include "builtins/console_input.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "builtins/runtime_lib.h"
#include "host/hostsystem.h"
#include "host/keyqueue.h"
#include "interp/script_lock.h"

namespace {

struct KeySignal {
    std::mutex lock;
    std::condition_variable cv;
    uint64_t generation = 0;
    bool ended = false;
};

KeySignal& Signal() {
    static KeySignal* s = new KeySignal;  // never destroyed: readers may outlive static destruction
    return *s;
}

}  // namespace

void ConsoleIn_NotifyKeys() {
    KeySignal& s = Signal();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.generation;
    }
    s.cv.notify_all();
}

void ConsoleIn_SetEnded(bool ended) {
    KeySignal& s = Signal();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.ended = ended;
        ++s.generation;
    }
    s.cv.notify_all();
}

bool ConsoleIn_Ended() {
    KeySignal& s = Signal();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.ended;
}

int32_t ConsoleIn_ReadKey(HostSystem* host) {
    if (!host || !host->inputQueue) return -1;
    {
        // Writing pending output can wait on the console too.
        ScriptLockUnlocked unlocked;
        ConsoleOut_Flush();
    }
    KeySignal& s = Signal();
    for (;;) {
        uint64_t seen;
        bool ended;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            seen = s.generation;
            ended = s.ended;
        }
        const int32_t key = KeyInputQueue_Pop(host->inputQueue);
        if (key >= 0) return key;
        if (HostSystem_StopRequested(host)) return -1;
        if (ended) return -1;
        // Wait for the next push (or the end of the input); wake now and then
        // to see the stop flag. Other script threads run meanwhile.
        ScriptLockUnlocked unlocked;
        std::unique_lock<std::mutex> lock(s.lock);
        s.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.generation != seen; });
    }
}

int32_t ConsoleIn_ReadLine(HostSystem* host, char* buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    int32_t n = 0;
    for (;;) {
        const int32_t key = ConsoleIn_ReadKey(host);
        if (key < 0 || key == '\n' || key == '\r') break;
        if (n < size - 1) buffer[n++] = char(key);
    }
    buffer[n] = 0;
    return n;
}
