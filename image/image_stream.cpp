/*
 * ImageHostStream reads and writes a file only through the HostSystem callbacks, holding one host
 * file handle where 0 means none. ImageHostFile gives the image kit's KitFile calls on top of any
 * Stream. It checks byte counts, clamps them, and turns stream failures into the results the kit
 * expects. The decode and encode helpers wrap a stream for a single kit call.
 */
#include "image/image_stream.h"

#include <climits>

#include "image/kit/kit_codec.h"

ImageHostStream::~ImageHostStream() {
    if (host_ && file_ != 0) HostSystem_CloseFile(host_, file_);
}

int32_t ImageHostStream::Open(const char* path, uint32_t mode) {
    if (!host_) return 0;
    if (file_ != 0) {
        HostSystem_CloseFile(host_, file_);
        file_ = 0;
    }
    const int32_t file = HostSystem_OpenFile(host_, path, mode);
    // A failed open leaves the stream without a file, since the old one is already closed.
    if (HostSystem_IsFileFailed(host_, file)) return 0;
    file_ = file;
    return 1;
}

// A stream without a file never reaches the host: handle 0 would otherwise
// pass for a usable descriptor.
bool ImageHostStream::Usable() { return host_ && file_ != 0 && !HostSystem_IsFileFailed(host_, file_); }

int32_t ImageHostStream::Read(void* buffer, int32_t count, bool advance) {
    if (!Usable()) return -1;
    if (advance) return HostSystem_ReadFile(host_, file_, buffer, count);
    // The peek saves the position, reads, and seeks back to it from the start; the count read is
    // kept.
    const int64_t at = HostSystem_TellFile(host_, file_);
    const int32_t got = HostSystem_ReadFile(host_, file_, buffer, count);
    HostSystem_SeekFile(host_, file_, at, 0);
    return got;
}

int32_t ImageHostStream::Write(const void* buffer, int32_t count) {
    if (!Usable()) return -1;
    return HostSystem_WriteFile(host_, file_, buffer, count);
}

int64_t ImageHostStream::Seek(int64_t offset, int whence) {
    if (!Usable() || whence < 0 || whence > 2) return -1;
    return HostSystem_SeekFile(host_, file_, offset, whence);
}

int64_t ImageHostStream::Tell() {
    if (!Usable()) return -1;
    // The host's 64-bit value keeps its low 32 bits as a signed number: 0x100000005 gives 5, and
    // 0xFFFFFFFF gives -1.
    return int64_t(int32_t(uint32_t(uint64_t(HostSystem_TellFile(host_, file_)))));
}

int64_t ImageHostStream::Size() {
    if (!Usable()) return -1;
    return int64_t(int32_t(uint32_t(uint64_t(HostSystem_FileLength(host_, file_)))));
}

void ImageHostStream::Close() {
    if (host_ && file_ != 0) HostSystem_CloseFile(host_, file_);
    file_ = 0;
}

bool ImageHostFile::Close() {
    if (stream_) stream_->Close();
    return true;
}

int32_t ImageHostFile::Read(void* buffer, size_t size, size_t count) {
    if (!stream_) return 0;
    // The 128-bit product cannot wrap: size 4 with count 0x40000000 gives 2^32, which exceeds
    // INT32_MAX, so nothing is read.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(size) * count;
    if (bytes > INT32_MAX) return 0;
    const int32_t got = stream_->Read(buffer, int32_t(bytes), true);
    if (got < 0) return 0;
    // A host callback cannot make the kit believe it got more than it asked.
    return got > int32_t(bytes) ? int32_t(bytes) : got;
}

int32_t ImageHostFile::Write(const void* buffer, size_t size, size_t count) {
    if (!stream_) return 0;
    const unsigned __int128 bytes = static_cast<unsigned __int128>(size) * count;
    if (bytes > INT32_MAX) return -1;
    return stream_->Write(buffer, int32_t(bytes));
}

bool ImageHostFile::Seek(int32_t offset, int origin) {
    if (!stream_) return false;
    // Other origins are skipped without an error.
    if (origin >= 0 && origin <= 2) stream_->Seek(int64_t(offset), origin);
    return true;
}

int32_t ImageHostFile::Tell() { return stream_ ? int32_t(uint32_t(uint64_t(stream_->Tell()))) : 0; }

int32_t ImageHostFile::Size() { return stream_ ? int32_t(uint32_t(uint64_t(stream_->Size()))) : 0; }

bool ImageHostFile::Eof() {
    if (!stream_) return true;
    // An unusable stream reports -1 for both Tell and Size, so it counts as at the end.
    return stream_->Tell() >= stream_->Size();
}

bool ImageHostFile::PutByte(int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return Write(&b, 1, 1) == 1;
}

int32_t ImageHostFile::GetByte() {
    if (!stream_) return -1;
    unsigned char b = 0;
    // Read's result is not checked: b stays 0 when nothing arrives.
    Read(&b, 1, 1);
    return b;
}

char* ImageHostFile::GetLine(char* buffer, int32_t n) {
    if (n <= 1) {
        if (n == 1) buffer[0] = 0;
        return buffer;
    }
    int32_t i = 0;
    while (i < n - 1) {
        const int32_t c = GetByte();
        // GetByte returns -1 only without a stream; a newline is kept in the line.
        if (c < 0) return nullptr;
        buffer[i++] = char(c);
        if (c == '\n') break;
    }
    buffer[i] = 0;
    return buffer;
}

bool ImageHostFile_DecodeStream(KitImage* image, Stream* stream, int32_t formatId) {
    ImageHostFile file(stream);
    return Kit_Decode(image, &file, formatId);
}

bool ImageHostFile_EncodeStream(const KitImage& image, Stream* stream, int32_t formatId) {
    ImageHostFile file(stream);
    return Kit_Encode(image, &file, formatId);
}
