// Loopback peers for GoogleTest programs (see README.md beside this file).
//
//   qv_peers::PrivateNetwork   a global test environment: the test program
//                              moves into a network namespace of its own (only
//                              loopback) before its first test, when allowed
//   qv_peers::Peer             starts "peers.py serve KIND options..." and
//                              reads its READY words (port, dir, ca, root...);
//                              stops it by process id when it goes out of
//                              scope, also when the test fails
//   qv_peers::Run              runs a program (qvscript on a script) with a
//                              time limit; its status, output and duration
//
// Including this header registers PrivateNetwork in the test program (once).
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace qv_peers {

inline std::string PeersScript() { return std::string(QV_SOURCE_DIR) + "/tests/peers/peers.py"; }
inline std::string Qvscript() { return std::string(QV_BINARY_DIR) + "/app/qvscript"; }
inline std::string SourcePath(const std::string& relative) { return std::string(QV_SOURCE_DIR) + "/" + relative; }

// Whether this process runs in a private network namespace.
inline bool& InPrivateNetwork() {
    static bool in = false;
    return in;
}

// Moves the calling thread (and every thread and process it starts later)
// into a new network namespace and brings its loopback device up. Call it
// before any other thread starts. False, with nothing changed, when the
// machine does not allow it or QV_NO_NETNS is set.
inline bool EnterPrivateNetwork() {
    if (InPrivateNetwork()) return true;
    if (std::getenv("QV_NO_NETNS")) return false;
    if (std::getenv("QV_IN_NETNS")) return InPrivateNetwork() = true;
    if (unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    if (up) setenv("QV_IN_NETNS", "1", 1);
    return InPrivateNetwork() = up;
}

class PrivateNetwork : public ::testing::Environment {
public:
    void SetUp() override {
        const bool in = EnterPrivateNetwork();
        std::printf("[ network  ] %s\n", in ? "private namespace (loopback only)" : "machine loopback, free ports");
    }
};

inline ::testing::Environment* const kPrivateNetwork = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// Result of one program run.
struct RunResult {
    int status = -1;  // exit status, 128 + signal, or -1 when it could not start
    bool timedOut = false;
    std::string out, err;
    double seconds = 0;
};

// Runs argv[0] (a path) with the arguments, the input on its standard input,
// and at most `limit` seconds (then it is killed by process id).
inline RunResult Run(const std::vector<std::string>& argv, double limit = 60, const std::string& input = "") {
    RunResult r;
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
    if (pipe2(errPipe, O_CLOEXEC) != 0) return r;
    if (pipe2(inPipe, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    // The input is small: written at once (a program that does not read it
    // gets EPIPE, which is ignored).
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(inPipe[1], input.data(), input.size()) < 0) {}
    close(inPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    const auto deadline = start + std::chrono::milliseconds(int64_t(limit * 1000));
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return r;
}

// qvscript on a script file with arguments.
inline RunResult RunScript(const std::string& script, const std::vector<std::string>& args = {}, double limit = 60) {
    std::vector<std::string> argv{Qvscript(), script};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, limit);
}

// One peer process ("peers.py serve KIND options..."), stopped by process id
// when the object goes (SIGTERM, then SIGKILL after five seconds). It also
// ends by itself when this process dies.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& options) {
        std::vector<std::string> argv{"/usr/bin/python3", PeersScript(), "serve"};
        argv.insert(argv.end(), options.begin(), options.end());
        int outPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(outPipe[1]);
        if (rc != 0) {
            pid_ = -1;
            close(outPipe[0]);
            return;
        }
        // The READY line, within 300 seconds (a hang stop: a loaded machine
        // may take long to start a Python peer).
        std::string line;
        pollfd f{outPipe[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&f, 1, int(left.count())) <= 0) break;
            char c[256];
            const ssize_t n = read(outPipe[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        close(outPipe[0]);
        std::istringstream words(line.substr(0, line.find('\n')));
        std::string w;
        words >> w;
        if (w != "READY") {
            Stop();
            return;
        }
        while (words >> w) {
            const size_t eq = w.find('=');
            if (eq != std::string::npos) info_[w.substr(0, eq)] = w.substr(eq + 1);
        }
        port_ = std::atoi(Info("port").c_str());
    }
    ~Peer() { Stop(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Ready() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    std::string Info(const std::string& key) const {
        auto it = info_.find(key);
        return it == info_.end() ? std::string() : it->second;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::map<std::string, std::string> info_;
};

}  // namespace qv_peers
