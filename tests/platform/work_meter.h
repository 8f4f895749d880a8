// What a piece of test code cost the process, in measures that do not depend
// on how loaded or fast the machine is: bytes read through read(2) and its
// kin (the kernel's "rchar" count) and CPU seconds. Tests that must "end in
// bounded time" bound these instead of the wall clock, which on a busy CI
// machine says more about the neighbours than about the code.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace work_meter {

// Bytes the whole process has read from files, pipes and sockets so far
// (page-cache hits included); -1 when /proc is not there.
inline int64_t BytesRead() {
    FILE* f = std::fopen("/proc/self/io", "r");
    if (f == nullptr) return -1;
    char key[64];
    long long value = 0;
    int64_t result = -1;
    while (std::fscanf(f, "%63s %lld", key, &value) == 2) {
        if (std::string_view(key) == "rchar:") {
            result = value;
            break;
        }
    }
    std::fclose(f);
    return result;
}

// CPU seconds (user and system) the calling thread has used so far.
inline double ThreadCpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user and system) of every thread of the process so far.
inline double ProcessCpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The bytes read and CPU seconds used since it was made.
struct Meter {
    int64_t bytes0 = BytesRead();
    double cpu0 = ThreadCpuSeconds();
    int64_t Bytes() const { return BytesRead() - bytes0; }
    double CpuSeconds() const { return ThreadCpuSeconds() - cpu0; }
};

}  // namespace work_meter
