// Batched queries to crypt_oracle.py (hashlib, hmac, base64, openssl enc,
// XTS from the cryptography package): collect the queries, run the oracle
// once, read one answer per query.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/crypto/cipher_test_util.h"

inline std::string HexOrDash(const Bytes& b) { return b.empty() ? "-" : ToHex(b); }

class CryptOracle {
public:
    // Returns the index of the query's answer.
    size_t Ask(const std::string& query) {
        queries_.push_back(query);
        return queries_.size() - 1;
    }
    // Runs every query asked so far; false when the oracle could not run.
    bool Run() {
        char path[] = "/tmp/qv_crypt_oracle_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        {
            std::ofstream out(path);
            for (const auto& q : queries_) out << q << "\n";
        }
        close(fd);
        const std::string cmd =
            std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/tests/crypto/crypt_oracle.py < " + path;
        FILE* p = popen(cmd.c_str(), "r");
        answers_.clear();
        if (p) {
            std::string line;
            int c;
            while ((c = std::fgetc(p)) != EOF) {
                if (c == '\n') {
                    answers_.push_back(line);
                    line.clear();
                } else {
                    line += char(c);
                }
            }
            pclose(p);
        }
        std::remove(path);
        return answers_.size() == queries_.size();
    }
    std::string Text(size_t i) const { return i < answers_.size() ? answers_[i] : "missing"; }
    Bytes Answer(size_t i) const { return FromHex(Text(i)); }

private:
    std::vector<std::string> queries_;
    std::vector<std::string> answers_;
};
