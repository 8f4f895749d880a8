/*
 * Holds the process-wide state behind the runtime builtins: a random generator advanced without a
 * lock, a one-time copy of the environment, a mutex shared by setenv and localtime_r, an appending
 * debug log, and a mutex-guarded console buffer. Console bytes wait in one buffer and go out
 * through WriteAll when it would overflow, after a line feed with line flushing on, on an explicit
 * flush, on a descriptor change, or in Runtime_Exit just before _exit.
 */
#include "builtins/runtime_lib.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <unistd.h>

extern char** environ;

// ---- random numbers ----

namespace {
std::atomic<uint32_t> g_randState{1};
}

// The compare-exchange retries until no other thread moved the state between the load and the
// store, so concurrent callers each advance it exactly once. From the starting state 1, next is
// 214013 + 2531011 = 2745024, and 2745024 >> 16 gives 41 as the first result.
int32_t Runtime_Rand() {
    uint32_t old = g_randState.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = old * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return int32_t((next >> 16) & 0x7FFF);
}

void Runtime_Srand(uint32_t seed) { g_randState.store(seed, std::memory_order_relaxed); }

// ---- environment ----

namespace {

std::mutex g_envLock;  // guards setenv (glibc's environment is not thread-safe)

const std::unordered_map<std::string, std::string>& EnvSnapshot() {
    // A function-local static, so the language builds it once even when threads race to it; setenv
    // calls made afterwards never reach it.
    static const std::unordered_map<std::string, std::string> snapshot = [] {
        std::unordered_map<std::string, std::string> m;
        std::lock_guard<std::mutex> guard(g_envLock);
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            // Entries without "=" or with an empty name are skipped; emplace keeps the first of
            // any duplicate names.
            if (!eq || eq == *e) continue;
            m.emplace(std::string(*e, size_t(eq - *e)), std::string(eq + 1));
        }
        return m;
    }();
    return snapshot;
}

}  // namespace

void Runtime_InitEnvironment() { (void)EnvSnapshot(); }

bool Runtime_GetEnv(const char* name, std::string* value) {
    if (!name || !*name) return false;
    const auto& env = EnvSnapshot();
    auto it = env.find(name);
    if (it == env.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool Runtime_SetEnv(const char* name, const char* value) {
    if (!name || !*name || !value || !*value) return false;
    if (std::strchr(name, '=')) return false;
    (void)EnvSnapshot();  // the copy keeps the values from before this change
    std::lock_guard<std::mutex> guard(g_envLock);
    return ::setenv(name, value, 1) == 0;
}

bool Runtime_LocalTime(int64_t t, struct tm* out) {
    const std::time_t tt = std::time_t(t);
    // localtime_r reads the time zone from the environment, so it takes the same lock that setenv
    // holds.
    std::lock_guard<std::mutex> guard(g_envLock);
    return localtime_r(&tt, out) != nullptr;
}

// ---- debug log ----

namespace {
std::mutex g_debugLock;  // keeps each line whole when threads log at once
}

bool Runtime_DebugLog(const char* text, int32_t number) {
    std::lock_guard<std::mutex> guard(g_debugLock);
    FILE* f = std::fopen("interpreter.log", "a+");
    if (!f) return false;
    std::fprintf(f, "%s : %d\n", text ? text : "", int(number));
    std::fclose(f);
    return true;
}

// ---- console output ----

namespace {

constexpr size_t kConsoleBufferSize = 8192;

struct ConsoleOut {
    std::mutex lock;
    char buffer[kConsoleBufferSize];
    size_t count = 0;
    int fd = 1;
    bool lineFlush = false;
};

ConsoleOut& Out() {
    static ConsoleOut* out = new ConsoleOut;  // never destroyed: used until _exit
    return *out;
}

void WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        // A short write advances p and writes the rest; EINTR retries the same bytes.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // a closed or failing descriptor: the output is lost
        }
        p += w;
        n -= size_t(w);
    }
}

void FlushLocked(ConsoleOut& o) {
    if (o.count > 0) WriteAll(o.fd, o.buffer, o.count);
    o.count = 0;
}

}  // namespace

void ConsoleOut_Write(const char* bytes, size_t length) {
    if (!bytes || length == 0) return;
    ConsoleOut& o = Out();
    std::lock_guard<std::mutex> guard(o.lock);
    // With 8000 bytes waiting and 500 arriving, 8500 exceeds 8192, so the 8000 go first to keep
    // the order. A write of 8192 bytes or more then bypasses the buffer.
    if (o.count + length > kConsoleBufferSize) {
        FlushLocked(o);
        if (length >= kConsoleBufferSize) {
            WriteAll(o.fd, bytes, length);
            return;
        }
    }
    std::memcpy(o.buffer + o.count, bytes, length);
    o.count += length;
    // The whole buffer is flushed, not just the bytes up to the line feed.
    if (o.lineFlush && std::memchr(bytes, '\n', length)) FlushLocked(o);
}

void ConsoleOut_Flush() {
    ConsoleOut& o = Out();
    std::lock_guard<std::mutex> guard(o.lock);
    FlushLocked(o);
}

void ConsoleOut_SetLineFlush(bool on) {
    ConsoleOut& o = Out();
    std::lock_guard<std::mutex> guard(o.lock);
    o.lineFlush = on;
}

size_t ConsoleOut_Pending() {
    ConsoleOut& o = Out();
    std::lock_guard<std::mutex> guard(o.lock);
    return o.count;
}

void ConsoleOut_SetDescriptor(int fd) {
    ConsoleOut& o = Out();
    std::lock_guard<std::mutex> guard(o.lock);
    // Pending bytes go to the old descriptor before the switch.
    FlushLocked(o);
    o.fd = fd < 0 ? 1 : fd;
}

void Runtime_Exit(int32_t status) {
    // _exit flushes nothing, so the console buffer goes first and then every C stream.
    ConsoleOut_Flush();
    std::fflush(nullptr);
    ::_exit(int(status));
}
