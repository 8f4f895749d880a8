// Byte streams: the abstract Stream and the layers that stack on it.
//
//   XorStream          XORs bytes with a repeating key from a base offset on
//   SubstitutionStream maps every byte through a stored 256-byte permutation
//   CompressedStream   stores data as a chain of independently deflated blocks
//
// A layer never owns its base; closing a SubstitutionStream closes its base,
// closing the XOR and compressed layers leaves their bases open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Stream {
public:
    virtual ~Stream() = default;

    // Bytes read (0 at the end of the data in the layers, -1 on failure).
    // With advance false the position stays where it was (a peek).
    virtual int32_t Read(void* buffer, int32_t count, bool advance) = 0;
    // Bytes written, -1 on failure. The caller's buffer is never changed.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // whence: 0 from the start, 1 from the position, 2 from the end.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Size() = 0;
    virtual void Close() {}

    // Reads one line byte by byte: carriage returns are skipped, `delimiter`
    // ends the line and is not stored. At most `maximum` bytes are stored and
    // then a NUL (the buffer holds maximum + 1 bytes). Returns the bytes
    // stored, or -1 when the first read fails.
    int32_t ReadLine(char* buffer, int32_t maximum, char delimiter);
    // Formats into at most 2048 bytes (longer text is cut) and writes them.
    int32_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// XORs plain byte n (counted from the base offset) with key byte n % keyLength.
class XorStream : public Stream {
public:
    XorStream() = default;
    ~XorStream() override { Close(); }
    XorStream(const XorStream&) = delete;
    XorStream& operator=(const XorStream&) = delete;

    // Closes itself, copies the key, seeks the base to baseOffset and measures
    // the size as the base's size minus baseOffset. 1, or 0 for an empty key.
    int32_t Attach(Stream* base, const unsigned char* key, uint32_t keyLength, int64_t baseOffset);
    // XORs `count` bytes as if they stood at the current position.
    void Apply(unsigned char* buffer, int32_t count) const;

    int32_t Read(void* buffer, int32_t count, bool advance) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return position_; }
    int64_t Size() override { return size_; }
    // Frees the key and forgets the base without closing it.
    void Close() override;

private:
    Stream* base_ = nullptr;
    int64_t baseOffset_ = 0;
    int64_t position_ = -1;
    int64_t size_ = 0;
    std::vector<unsigned char> key_;
};

// Maps every byte through a 256-byte permutation stored as the first 256
// bytes of the base.
class SubstitutionStream : public Stream {
public:
    // Makes the table from `seed` (0: a fresh random table).
    explicit SubstitutionStream(uint32_t seed = 0);
    ~SubstitutionStream() override { Close(); }
    SubstitutionStream(const SubstitutionStream&) = delete;
    SubstitutionStream& operator=(const SubstitutionStream&) = delete;

    // Fills the table with a permutation drawn from a private generator
    // seeded with `seed` (0: seeded from the clock and the system's entropy).
    // The process-wide rand() sequence is never touched.
    void MakeTable(uint32_t seed);
    // Over a non-empty base: reads the stored table (1, or 0 when fewer than
    // 256 bytes come or they are not a permutation). Over an empty base:
    // writes the table as its first 256 bytes (1, or 0 when that write fails).
    int32_t Attach(Stream* base);
    const unsigned char* Table() const { return table_; }

    int32_t Read(void* buffer, int32_t count, bool advance) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return position_; }
    int64_t Size() override { return size_; }
    // Closes the base (when attached) and forgets it.
    void Close() override;

private:
    void BuildInverse();

    Stream* base_ = nullptr;
    unsigned char table_[256];
    unsigned char inverse_[256];
    int64_t size_ = 0;
    int64_t position_ = -1;
};

// The 8-byte header of a compressed block (little-endian on disk).
struct CompressedBlockHeader {
    uint16_t rawLength;     // plain bytes in the block, 1..4096
    uint16_t packedLength;  // raw deflate bytes after the header
    uint16_t magic;         // 0x636B
    uint16_t zero;
};

constexpr uint16_t kCompressedBlockMagic = 0x636B;
constexpr uint32_t kCompressedBlockSize = 4096;

// Data as a chain of blocks, each an 8-byte header and raw deflate data of at
// most 4096 plain bytes, from the base offset on without gaps. Writing
// appends; reading uses the index built when attaching.
class CompressedStream : public Stream {
public:
    CompressedStream() = default;
    ~CompressedStream() override { Close(); }
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;

    // Closes itself, then indexes the blocks of the base. A block size outside
    // 1..4096 means 4096. Returns 1.
    int32_t Attach(Stream* base, uint32_t blockSize, int64_t baseOffset);
    // Indexes the blocks from the base offset on; the first header that cannot
    // be read, has another magic, a raw length of 0 or above 4096, or whose
    // packed data runs past the end of the base ends the index.
    void BuildIndex();
    // Writes the pending bytes as one block; true when there was nothing to
    // write or the block was written completely.
    bool FlushBlock();
    // False when a block could not be written since attaching (the data
    // written is then incomplete).
    bool Failed() const { return failed_; }

    int32_t Read(void* buffer, int32_t count, bool advance) override;
    // Returns the bytes taken, or -1 when a block could not be written.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int whence) override;
    int64_t Tell() override { return position_; }
    int64_t Size() override { return size_; }
    // Writes the last partial block, then forgets the base without closing it.
    void Close() override;

private:
    struct Block {
        CompressedBlockHeader header;
        int64_t offset;       // of the header, relative to the base offset
        int64_t plainOffset;  // plain position of the block's first byte
    };
    // Inflates block `index` into the cache; false when it cannot be read or
    // does not inflate to exactly its raw length.
    bool LoadBlock(size_t index);
    // Index of the block whose plain range holds `position`, or -1.
    int64_t FindBlock(int64_t position) const;

    Stream* base_ = nullptr;
    int64_t position_ = -1;
    int64_t size_ = -1;
    uint32_t blockSize_ = kCompressedBlockSize;
    int64_t baseOffset_ = 0;
    int64_t cachedBlock_ = -1;  // index into blocks_
    std::vector<unsigned char> cache_;
    std::vector<unsigned char> writeBuffer_;
    uint32_t pending_ = 0;
    bool failed_ = false;
    std::vector<Block> blocks_;
};
