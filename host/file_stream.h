// A Stream over a host file handle (the file-system helpers of host/filesys.h).
#pragma once

#include <cstdint>

#include "host/stream.h"

class FileStream : public Stream {
public:
    FileStream() = default;
    ~FileStream() override { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens for reading (an existing file) or for writing (created or
    // truncated, readable too). An open file is closed first. False for a
    // null or empty path or when the file cannot be opened.
    bool Open(const char* path, bool write);

    // -1 when writable or closed; -1 at the end of the file.
    int32_t Read(void* buffer, int32_t count, bool advance) override;
    // -1 when not writable or closed.
    int32_t Write(const void* buffer, int32_t count) override;
    // -1 when writable or closed.
    int64_t Seek(int64_t offset, int whence) override;
    // The bytes written so far when writable, else the file position.
    int64_t Tell() override;
    // The file's size when reading, the bytes written so far when writing.
    int64_t Size() override { return size_; }
    void Close() override;

    int32_t Handle() const { return handle_; }

private:
    int32_t handle_ = -1;
    int64_t size_ = 0;
    bool writable_ = false;
};
