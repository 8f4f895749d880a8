#pragma once
// Shared helpers of the digest, HMAC and password-hash tests.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/primitives/digest_accel.h"

namespace digest_test {

inline std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

inline std::vector<uint8_t> Unhex(const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return v;
}

// The message of the digest tables: "abc" for length 3, else a fixed pattern.
inline std::vector<uint8_t> Message(size_t n) {
    if (n == 3) return {'a', 'b', 'c'};
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + 17 + (i >> 8)) & 0xff);
    return v;
}

// Lines of a data file split into words; comment lines (#) are skipped.
inline std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/crypto/data/" + name);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ws(line);
        std::vector<std::string> row;
        std::string w;
        while (ws >> w) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

// Runs body once on the portable code and, when the processor has them, once
// more on the SHA instructions; the switch is restored afterwards.
template <class F> void ForEachAccelMode(F body) {
    DigestAccel_SetEnabled(false);
    body(false);
    if (DigestAccel_Available()) {
        DigestAccel_SetEnabled(true);
        body(true);
    }
    DigestAccel_SetEnabled(true);
}

}  // namespace digest_test
