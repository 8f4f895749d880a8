/*
 * Adapts a host file handle to the Stream interface: Open picks read or write mode and records the
 * size, and each operation checks the mode before passing through to the File_ helpers. In write
 * mode the size is counted from successful writes rather than asked of the file, and Tell reports
 * that count.
 */
#include "host/file_stream.h"

#include "host/filesys.h"

bool FileStream::Open(const char* path, bool write) {
    if (!path || !*path) return false;
    Close();
    if (write) {
        handle_ = File_Open(path, FILE_OPEN_CREATE);
        size_ = 0;
    } else {
        handle_ = File_Open(path, FILE_OPEN_READ);
        if (handle_ != FILE_INVALID) {
            size_ = File_GetSize(handle_);
            if (size_ < 0) size_ = 0;
        }
    }
    if (handle_ == FILE_INVALID) {
        size_ = 0;
        return false;
    }
    writable_ = write;
    return true;
}

int32_t FileStream::Read(void* buffer, int32_t count, bool advance) {
    if (writable_ || handle_ == FILE_INVALID) return -1;
    int32_t n = File_Read(handle_, buffer, count);
    // A peek moves the position back by the bytes just read, so the next Read sees them again.
    if (!advance && n > 0) File_Seek(handle_, -int64_t(n), 1);
    return n;
}

int32_t FileStream::Write(const void* buffer, int32_t count) {
    if (!writable_ || handle_ == FILE_INVALID) return -1;
    int32_t n = File_Write(handle_, buffer, count);
    if (n > 0) size_ += n;
    return n;
}

int64_t FileStream::Seek(int64_t offset, int whence) {
    if (writable_ || handle_ == FILE_INVALID) return -1;
    return File_Seek(handle_, offset, whence);
}

int64_t FileStream::Tell() {
    if (writable_) return size_;
    if (handle_ == FILE_INVALID) return -1;
    return File_Seek(handle_, 0, 1);
}

void FileStream::Close() {
    if (handle_ != 0 && handle_ != FILE_INVALID) File_Close(handle_);
    handle_ = FILE_INVALID;
    size_ = 0;
    writable_ = false;
}
