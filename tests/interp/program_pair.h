// Runs a script through the real qvscript as a child process, with the
// interpreter's caches on or off (QV_NO_CACHES=1), and captures what it
// prints on both streams and its exit status: the differential tests compare
// the two runs of a program.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace program_pair {

// AddressSanitizer warns once, on standard error, when a function that does
// not return (an exit, a throw) is called more than 64 MB down a stack: the
// script thread's stack is 1 GB, and how deep the native stack is at the
// call-depth limit differs between the routes. The warning is not a report
// and says nothing of the program, so it is taken out before comparing.
inline void DropStackDepthWarning(std::string* err) {
    size_t at = err->find("WARNING: ASan is ignoring requested __asan_handle_no_return");
    if (at == std::string::npos) return;
    size_t from = err->rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    const char* const last = "sanitizers/issues/189\n";
    size_t to = err->find(last, at);
    if (to == std::string::npos) return;
    err->erase(from, to + std::char_traits<char>::length(last) - from);
}

struct Outcome {
    std::string out, err;
    int status = -1;
    bool timedOut = false;
};

// Runs `qvscript script` (in the directory dir when one is given, standard
// input from /dev/null) and stops it after timeoutMs (a time-out only stops a
// hang: timedOut, and the outcome is not to be compared).
inline Outcome Run(const std::string& qvscript, const std::string& script, bool caches, int timeoutMs,
                   const std::string& dir = std::string()) {
    Outcome o;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        if (caches) unsetenv("QV_NO_CACHES");
        else setenv("QV_NO_CACHES", "1", 1);
        execl(qvscript.c_str(), qvscript.c_str(), script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        long left = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            o.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, int(left));
        if (n < 0) continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                // (The first 8 MB of each stream, cut at the same byte
                // whatever sizes the reads come in.)
                std::string& to = k == 0 ? o.out : o.err;
                const size_t cap = size_t(8) << 20;
                if (to.size() < cap) to.append(buf, std::min(size_t(got), cap - to.size()));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int st = 0;
    waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    DropStackDepthWarning(&o.err);
    return o;
}

inline bool SanitizerReport(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

}  // namespace program_pair
