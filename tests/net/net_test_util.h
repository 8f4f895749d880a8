// Small helpers of the network tests: timing a call and reading a file.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace net_test {

using Clock = std::chrono::steady_clock;

// Bounds on how long a call may take. Only the lower bound of a time-out is
// tight; upper bounds leave room for a loaded machine under the sanitizers,
// so that no verdict rests on the machine's speed:
//  - a call that ends by its time-out of T seconds must end within
//    T + kSlack (it ended, and the time-out was seconds, not minutes);
//  - a call that must end at once, not by its time-out, is given a time-out
//    of kLongTimeOut and must end within kAtOnce, half of it.
constexpr double kSlack = 20.0;
constexpr int kLongTimeOut = 60;
constexpr double kAtOnce = kLongTimeOut / 2.0;

// Seconds since `t`.
inline double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A file's bytes ("" when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace net_test
