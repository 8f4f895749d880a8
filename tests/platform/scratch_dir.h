// A fresh temporary directory per test, removed with everything in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
public:
    // mkdtemp fills in the XXXXXX in place. When it fails, path_ stays empty and the destructor
    // removes nothing.
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest.XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path_ = made != nullptr ? made : "";
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a removal failure from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // Joins with '/' and returns a std::string, so callers can take c_str() directly.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream f(*this / name, std::ios::binary);
        f << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream f(*this / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

// Sets TZ for the life of the object and restores the previous value.
class ScopedTz {
public:
    // getenv's result is copied into old_ before setenv, which may overwrite it. tzset makes the C
    // library re-read TZ for later local-time conversions.
    explicit ScopedTz(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};
