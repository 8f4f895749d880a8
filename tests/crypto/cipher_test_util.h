// Helpers shared by the block-cipher tests: hex conversion, the openssl
// vector files of tests/crypto/data and the nettle oracle's output.

#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// One line of a vector file: <case> <key> <iv or -> <plaintext> <ciphertext>.
struct CipherVector {
    std::string name;
    Bytes key, iv, plain, cipher;
};

inline std::vector<CipherVector> LoadVectors(const std::string& file) {
    std::vector<CipherVector> out;
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/crypto/data/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string name, key, iv, plain, cipher;
        if (!(ss >> name >> key >> iv >> plain >> cipher)) continue;
        out.push_back({name, FromHex(key), FromHex(iv), FromHex(plain), FromHex(cipher)});
    }
    return out;
}

// Lines of the nettle oracle for one cipher: <cipher> <key> <plaintext> <ciphertext>.
inline std::vector<CipherVector> NettleVectors(const std::string& cipher) {
    std::vector<CipherVector> out;
#ifdef QV_NETTLE_ORACLE
    FILE* p = popen(QV_NETTLE_ORACLE, "r");
    if (p == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
        std::istringstream ss(buf);
        std::string name, key, plain, ct;
        if (!(ss >> name >> key >> plain >> ct) || name != cipher) continue;
        out.push_back({name, FromHex(key), {}, FromHex(plain), FromHex(ct)});
    }
    pclose(p);
#else
    (void)cipher;
#endif
    return out;
}
