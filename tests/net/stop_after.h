// An interpreter whose stop request is raised from another thread after a
// delay, for tests of waits that only a stop request ends: open a
// SockWaitScope on `ip`.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "interp/interpreter.h"

struct StopAfter {
    explicit StopAfter(int milliseconds) {
        Interpreter_Construct(&ip);
        Interpreter_SetStopFlag(&ip, &stop);
        stopper = std::thread([this, milliseconds] {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
        });
    }
    ~StopAfter() {
        stopper.join();
        Interpreter_Destroy(&ip);
    }
    StopAfter(const StopAfter&) = delete;
    StopAfter& operator=(const StopAfter&) = delete;

    Interpreter ip;
    int32_t stop = 0;
    std::thread stopper;
};
