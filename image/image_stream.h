// The adapters between the image kit and the program's streams:
//
//   ImageHostStream  a Stream over the HostSystem file callbacks, so image
//                    files obey the host like every other file access;
//   ImageHostFile    the kit's file interface (KitFile) over any Stream.
//
// Loading and saving open an ImageHostStream on the path (mode 1 to load,
// mode 8 to save) and decode or encode through an ImageHostFile built for
// that one call.
#pragma once

#include <cstdint>

#include "host/hostsystem.h"
#include "host/stream.h"
#include "image/kit/kit_file.h"
#include "image/kit/kit_image.h"

class ImageHostStream : public Stream {
public:
    ImageHostStream() = default;
    // Closes the file when there is a host and a file.
    ~ImageHostStream() override;
    ImageHostStream(const ImageHostStream&) = delete;
    ImageHostStream& operator=(const ImageHostStream&) = delete;

    void SetHost(HostSystem* host) { host_ = host; }
    // 1 with the file open, 0 without a host or when the host reports the
    // new handle failed (the stream then has no file). An open file is
    // closed first.
    int32_t Open(const char* path, uint32_t mode);

    // -1 without a host, without a file or for a failed file. A peek
    // (advance false) reads and seeks back to where it was.
    int32_t Read(void* buffer, int32_t count, bool advance) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Origins 0, 1, 2; any other: -1.
    int64_t Seek(int64_t offset, int whence) override;
    // The host's position and length, each taken as a signed 32-bit number.
    int64_t Tell() override;
    int64_t Size() override;
    // Closes the file (when there is a host) and forgets it.
    void Close() override;

    HostSystem* Host() const { return host_; }
    int32_t File() const { return file_; }

private:
    // The host and a usable file.
    bool Usable();

    HostSystem* host_ = nullptr;
    int32_t file_ = 0;  // 0: no file
};

// The kit's file interface over a Stream (not owned; null gives each
// operation its result for a missing stream).
class ImageHostFile : public KitFile {
public:
    explicit ImageHostFile(Stream* stream) : stream_(stream) {}

    bool Close() override;
    // size * count bytes; the result is a byte count, 0 for a failed read.
    int32_t Read(void* buffer, size_t size, size_t count) override;
    // size * count bytes; the stream's result (-1 on failure).
    int32_t Write(const void* buffer, size_t size, size_t count) override;
    // true with a stream, whatever the stream reports.
    bool Seek(int32_t offset, int origin) override;
    int32_t Tell() override;
    int32_t Size() override;
    bool Flush() override { return true; }
    bool Eof() override;
    bool Error() override { return false; }
    bool PutByte(int byte) override;
    // 0-255; 0 at the end of the data; -1 without a stream.
    int32_t GetByte() override;
    char* GetLine(char* buffer, int32_t n) override;
    int32_t Scan(const char*, void*) override { return 0; }

private:
    Stream* stream_;
};

// Decodes the stream (format id 0: by content) into the image; the kit's
// success flag.
bool ImageHostFile_DecodeStream(KitImage* image, Stream* stream, int32_t formatId);
// Encodes the image into the stream with the format id's encoder.
bool ImageHostFile_EncodeStream(const KitImage& image, Stream* stream, int32_t formatId);
