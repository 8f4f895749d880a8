// A growable in-memory Stream for the stream tests: reads give 0 at the end,
// seeks are clamped to 0..size, writes at the position grow the data.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/stream.h"

// An in-memory Stream whose reads and closes counters show how often the code under test called
// it. Setting failWrites makes every Write return -1.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> data) : data_(std::move(data)) {}

    int32_t Read(void* buffer, int32_t count, bool advance) override {
        if (count < 0) return -1;
        int64_t left = int64_t(data_.size()) - pos_;
        // n is count limited to the bytes left, and never negative. With size 10, position 8 and
        // count 5, it gives 2. With advance false the position stays, so the call only peeks.
        // Every call counts in reads, including one that returns 0.
        int32_t n = int32_t(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
        if (n > 0) std::memcpy(buffer, data_.data() + pos_, size_t(n));
        if (advance) pos_ += n;
        ++reads;
        return n;
    }
    int32_t Write(const void* buffer, int32_t count) override {
        if (failWrites) return -1;
        if (count < 0) return -1;
        // The position is never past the end, so the vector grows without leaving a gap.
        if (size_t(pos_) + size_t(count) > data_.size()) data_.resize(size_t(pos_) + size_t(count));
        std::memcpy(data_.data() + pos_, buffer, size_t(count));
        pos_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, int whence) override {
        // whence 0, 1 and 2 count from the start, the position and the end; any other value keeps
        // the position. The result is clamped, so Seek(-5, 0) gives 0 and Seek(3, 2) gives Size().
        int64_t t = whence == 0 ? offset : whence == 1 ? pos_ + offset : whence == 2 ? Size() + offset : pos_;
        pos_ = std::clamp<int64_t>(t, 0, Size());
        return pos_;
    }
    int64_t Tell() override { return pos_; }
    int64_t Size() override { return int64_t(data_.size()); }
    // Only counts the call; the data stays readable.
    void Close() override { ++closes; }

    std::vector<unsigned char>& data() { return data_; }

    bool failWrites = false;
    int closes = 0;
    int reads = 0;

private:
    std::vector<unsigned char> data_;
    int64_t pos_ = 0;
};
