// KitFile: the file interface through which every decoder and encoder of the
// kit reads and writes. Positions and sizes are signed 32-bit numbers.
//
// What the codecs rely on: Read gives the bytes read (0 at the end or on
// failure); Write gives the bytes written (-1 on failure); Seek with origin
// 0, 1 or 2; Tell; Size; Eof; GetByte gives 0-255 (0 at the end, -1 without
// a file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class KitFile {
public:
    virtual ~KitFile() = default;
    virtual bool Close() = 0;
    // Reads size * count bytes; the result counts bytes, not items.
    virtual int32_t Read(void* buffer, size_t size, size_t count) = 0;
    virtual int32_t Write(const void* buffer, size_t size, size_t count) = 0;
    virtual bool Seek(int32_t offset, int origin) = 0;
    virtual int32_t Tell() = 0;
    virtual int32_t Size() = 0;
    virtual bool Flush() = 0;
    virtual bool Eof() = 0;
    virtual bool Error() = 0;
    virtual bool PutByte(int byte) = 0;
    virtual int32_t GetByte() = 0;
    // Up to n - 1 bytes up to and including a newline, then a zero byte.
    virtual char* GetLine(char* buffer, int32_t n) = 0;
    // Formatted reading is not offered: 0.
    virtual int32_t Scan(const char* format, void* out) = 0;
};

// A KitFile over bytes in memory: reads a caller's buffer or collects
// written bytes (tests, fuzzing, benchmarks).
class KitMemoryFile : public KitFile {
public:
    KitMemoryFile() = default;
    KitMemoryFile(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size > 0x7FFFFFFF ? 0x7FFFFFFF : size) {}

    const std::vector<uint8_t>& Written() const { return out_; }

    bool Close() override { return true; }
    int32_t Read(void* buffer, size_t size, size_t count) override {
        const size_t want = size * count;
        const size_t have = pos_ < Length() ? Length() - pos_ : 0;  // a seek may pass the end
        const size_t n = want < have ? want : have;
        if (n) std::memcpy(buffer, Data() + pos_, n);
        pos_ += n;
        return int32_t(n);
    }
    int32_t Write(const void* buffer, size_t size, size_t count) override {
        if (data_) return -1;
        const size_t n = size * count;
        if (pos_ + n > 0x7FFFFFFF) return -1;
        if (out_.size() < pos_ + n) out_.resize(pos_ + n);
        if (n) std::memcpy(out_.data() + pos_, buffer, n);
        pos_ += n;
        return int32_t(n);
    }
    bool Seek(int32_t offset, int origin) override {
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(pos_) : origin == 2 ? int64_t(Length()) : -1;
        if (base < 0) return true;
        const int64_t p = base + offset;
        if (p >= 0 && p <= 0x7FFFFFFF) pos_ = size_t(p);
        return true;
    }
    int32_t Tell() override { return int32_t(pos_); }
    int32_t Size() override { return int32_t(Length()); }
    bool Flush() override { return true; }
    bool Eof() override { return pos_ >= Length(); }
    bool Error() override { return false; }
    bool PutByte(int byte) override {
        const uint8_t b = uint8_t(byte);
        return Write(&b, 1, 1) == 1;
    }
    int32_t GetByte() override {
        uint8_t b = 0;
        Read(&b, 1, 1);
        return b;
    }
    char* GetLine(char* buffer, int32_t n) override {
        if (n <= 1) {
            if (n == 1) buffer[0] = 0;
            return buffer;
        }
        int32_t i = 0;
        while (i < n - 1) {
            const char c = char(GetByte());
            buffer[i++] = c;
            if (c == '\n') break;
        }
        buffer[i] = 0;
        return buffer;
    }
    int32_t Scan(const char*, void*) override { return 0; }

private:
    const uint8_t* Data() const { return data_ ? data_ : out_.data(); }
    size_t Length() const { return data_ ? size_ : out_.size(); }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    std::vector<uint8_t> out_;
};

// Buffered reading through a KitFile for decoders that take small pieces.
// The file position runs ahead of what was consumed; Offset() tells how far
// the decoder got, counted from where the reader started.
class KitReader {
public:
    explicit KitReader(KitFile* file, size_t bufferSize = 65536) : file_(file), buffer_(bufferSize) {}

    // Copies up to n bytes; the count copied.
    size_t Read(void* out, size_t n) {
        uint8_t* dst = static_cast<uint8_t*>(out);
        size_t done = 0;
        while (done < n) {
            if (at_ == end_) {
                // Large reads go straight to the destination.
                if (n - done >= buffer_.size()) {
                    const int32_t got = file_->Read(dst + done, 1, n - done);
                    if (got <= 0) break;
                    done += size_t(got);
                    consumed_ += uint64_t(got);
                    continue;
                }
                if (!Fill()) break;
            }
            const size_t take = (end_ - at_) < (n - done) ? (end_ - at_) : (n - done);
            std::memcpy(dst + done, buffer_.data() + at_, take);
            at_ += take;
            done += take;
            consumed_ += take;
        }
        return done;
    }
    // One byte, or -1 at the end.
    int Byte() {
        if (at_ == end_ && !Fill()) return -1;
        ++consumed_;
        return buffer_[at_++];
    }
    // Skips n bytes; false when the data ends first.
    bool Skip(uint64_t n) {
        while (n > 0) {
            if (at_ == end_ && !Fill()) return false;
            const uint64_t take = uint64_t(end_ - at_) < n ? uint64_t(end_ - at_) : n;
            at_ += size_t(take);
            n -= take;
            consumed_ += take;
        }
        return true;
    }
    uint64_t Offset() const { return consumed_; }

private:
    bool Fill() {
        const int32_t got = file_->Read(buffer_.data(), 1, buffer_.size());
        at_ = 0;
        end_ = got > 0 ? size_t(got) : 0;
        return end_ > 0;
    }

    KitFile* file_;
    std::vector<uint8_t> buffer_;
    size_t at_ = 0, end_ = 0;
    uint64_t consumed_ = 0;
};
