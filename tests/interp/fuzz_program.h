// Shared by the whole-program fuzz targets: random bytes as a program text in
// a fresh interpreter, prescanned and then run by the caller, with a watchdog
// that raises the stop flag when a run takes too long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "interp/interpreter.h"
#include "interp/statements.h"

namespace fuzzprog {

// Long digit runs make arrays of millions of elements: bounded work, but slow
// for a fuzzer.
inline bool LongNumber(const uint8_t* data, size_t size) {
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = (data[i] >= '0' && data[i] <= '9') || data[i] == 'x' ? run + 1 : 0;
        if (run > 4) return true;
    }
    return false;
}

// Runs body(ip) on the prescanned program; false when the watchdog stopped it.
template <class Body> bool Run(const uint8_t* data, size_t size, long watchdogMs, Body body) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    ip.programText = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(ip.programText, data, size);
    ip.programText[size] = 0;
    ip.ownsText = 1;
    Interpreter_ResetScopePath(&ip);
    int32_t stop = 0;
    Interpreter_SetStopFlag(&ip, &stop);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool fired = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(watchdogMs), [&] { return done; })) {
            fired = true;
            __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
        }
    });
    Interpreter_Prescan(&ip, ip.programText);
    body(&ip);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    Interpreter_Destroy(&ip);
    return !fired;
}

}  // namespace fuzzprog
