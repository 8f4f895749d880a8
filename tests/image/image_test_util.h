// Helpers of the image tests: a scratch directory, shell commands with their
// output (ImageMagick by its Debian names, Debian's python3), files, and
// scripts run through the real qvscript binary.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace image_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs a shell command; its standard output (standard error too when
// `withErrors`), and its exit status in *status.
inline std::string Sh(const std::string& command, int* status = nullptr, bool withErrors = false) {
    const std::string full = withErrors ? "(" + command + ") 2>&1" : command;
    std::FILE* p = popen(full.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A fresh directory, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/qv_image_XXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchDir() {
        if (!path_.empty()) Sh("rm -rf " + Quote(path_));
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

#ifdef QV_QVSCRIPT
// Runs a script (its text written into the directory) through qvscript in
// that directory with the given words after the script's path; standard
// output with the console's CR LF turned into LF.
inline std::string RunScript(const ScratchDir& dir, const std::string& text, const std::vector<std::string>& words,
                             const std::string& prefix = "") {
    const std::string script = dir / "script.qvs";
    WriteFile(script, text);
    std::string command = "cd " + Quote(dir.Path()) + " && " + prefix + Quote(QV_QVSCRIPT) + " " + Quote(script);
    for (const std::string& w : words) command += " " + Quote(w);
    std::string out = Sh(command + " </dev/null");
    std::string plain;
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain += out[i];
    return plain;
}
#endif

constexpr const char* kConvert = "convert-im6.q16";
constexpr const char* kIdentify = "identify-im6.q16";
constexpr const char* kCompare = "compare-im6.q16";
constexpr const char* kPython = "/usr/bin/python3";

// ImageMagick's count of differing pixels between two files ("0" when equal).
inline std::string DifferentPixels(const std::string& a, const std::string& b) {
    return Sh(std::string(kCompare) + " -metric AE " + Quote(a) + " " + Quote(b) + " null: 2>&1");
}

}  // namespace image_test
